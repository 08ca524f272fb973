#include "backend/preferences/settings_preferences_store.h"

#include "core/errors/app_exception.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

class SettingsPreferencesStoreTest : public test::TempDirTest {
protected:
    QString path() const { return tempFile("config/nested/preferences.ini"); }
};

TEST_F(SettingsPreferencesStoreTest, KeepsValuesAcrossReopeningInItsFolder) {
    {
        auto store = SettingsPreferencesStore::open(path());
        EXPECT_EQ(store->getString("themeMode"), std::nullopt);
        store->setString("themeMode", "2");
        store->setString("app_language", "zh_HK");
        store->setString("empty", "");
        store->setString("with, commas", "a, b");
        store->setString("active_workspace_id_0b5d1a9e-0000-4000-a000-000000000001", "ws-1");
    }
    EXPECT_TRUE(QFile::exists(path()));
    auto reopened = SettingsPreferencesStore::open(path());
    EXPECT_EQ(reopened->getString("themeMode"), QStringLiteral("2"));
    EXPECT_EQ(reopened->getString("app_language"), QStringLiteral("zh_HK"));
    EXPECT_EQ(reopened->getString("empty"), QString()); // present, empty
    EXPECT_EQ(reopened->getString("with, commas"), QStringLiteral("a, b"));
    EXPECT_EQ(reopened->getString("active_workspace_id_0b5d1a9e-0000-4000-a000-000000000001"),
              QStringLiteral("ws-1"));
}

TEST_F(SettingsPreferencesStoreTest, WritesAndRemovalsGoToTheFileAtOnce) {
    auto store = SettingsPreferencesStore::open(path());
    store->setString("viewMode", "0");
    store->setString("gone", "x");
    store->remove("gone");
    store->remove("never there");
    // A second store over the same file sees the change without the first being closed.
    auto other = SettingsPreferencesStore::open(path());
    EXPECT_EQ(other->getString("viewMode"), QStringLiteral("0"));
    EXPECT_EQ(other->getString("gone"), std::nullopt);
}

TEST_F(SettingsPreferencesStoreTest, AHandWrittenListReadsAsItsText) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nnames=a, b\n");
    file.close();
    EXPECT_EQ(SettingsPreferencesStore::open(path())->getString("names"), QStringLiteral("a, b"));
}

TEST_F(SettingsPreferencesStoreTest, AFailedWriteThrowsAStorageException) {
    auto store = SettingsPreferencesStore::open(path());
    store->setString("a", "1");
    // The file is replaced by a folder: it can no longer be written.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_THROW(store->setString("b", "2"), StorageException);
}

TEST_F(SettingsPreferencesStoreTest, AFolderThatCannotBeMadeFailsTheOpen) {
    QFile blocker(tempFile("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(SettingsPreferencesStore::open(path()), StorageException);
}

} // namespace
} // namespace qn
