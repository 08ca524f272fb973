#include "core/utils/favicon_disk_cache.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace qn {
namespace {

// Every permission bit but Qt's "user" bits, which mirror the owner's for the current user.
constexpr QFileDevice::Permissions kAnyAccess = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                QFileDevice::ExeOther;

TEST(FaviconCacheFileNameTest, ReplacesUnsafeCharacters) {
    EXPECT_EQ(faviconCacheFileName(QStringLiteral("https://example.com:8080/a/b"), 32),
              QStringLiteral("https___example.com_8080_a_b_32.png"));
    EXPECT_EQ(faviconCacheFileName(QStringLiteral("a-b_c.D9"), 16), QStringLiteral("a-b_c.D9_16.png"));
    EXPECT_EQ(faviconCacheFileName(QStringLiteral("\u00e9/..\\x"), 64), QStringLiteral("__.._x_64.png"));
    EXPECT_EQ(faviconCacheFileName(QStringLiteral("site:1"), 32), faviconCacheFileName(QStringLiteral("site/1"), 32));
}

class FaviconDiskCacheTest : public test::TempDirTest {
protected:
    QString folder() const { return tempPath() + QStringLiteral("/nested/qn_favicons"); }
    FaviconDiskCache cache() const { return FaviconDiskCache(folder(), clock); }
    QString fileOf(const QString& key, int size) const { return folder() + "/" + faviconCacheFileName(key, size); }
    void ageFile(const QString& path, std::chrono::seconds age) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(clock->now().addSecs(-age.count()), QFileDevice::FileModificationTime));
    }

    std::shared_ptr<test::FakeClock> clock =
        std::make_shared<test::FakeClock>(QDateTime::currentDateTimeUtc().addSecs(60));
};

TEST_F(FaviconDiskCacheTest, MissingKeyIsAbsentAndCreatesTheFolder) {
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("a.example"), 32)), std::nullopt);
    EXPECT_TRUE(QFileInfo(folder()).isDir());
}

TEST_F(FaviconDiskCacheTest, TheFolderItCreatesIsPrivateToTheUser) {
    test::awaitTask(cache().write(QStringLiteral("a.example"), 32, QByteArray("icon")));
    EXPECT_EQ(QFileInfo(folder()).permissions() & kAnyAccess,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FaviconDiskCacheFolderTest, LivesInTheApplicationsCacheFolderNotTheSharedTemporaryOne) {
    const QString folder = FaviconDiskCache::defaultFolder();
    EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qn_favicons"));
    EXPECT_FALSE(folder.startsWith(QDir::tempPath() + QLatin1Char('/')));
}

TEST_F(FaviconDiskCacheTest, WriteThenReadPerKeyAndSize) {
    const QByteArray bytes("\x89PNG\r\n\x1a\nbytes", 13);
    test::awaitTask(cache().write(QStringLiteral("a.example"), 32, bytes));
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("a.example"), 32)), bytes);
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("a.example"), 64)), std::nullopt);

    test::awaitTask(cache().write(QStringLiteral("a.example"), 32, QByteArray("new")));
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("a.example"), 32)), QByteArray("new"));
}

TEST_F(FaviconDiskCacheTest, EmptyBytesWriteNothing) {
    test::awaitTask(cache().write(QStringLiteral("k"), 16, QByteArray()));
    EXPECT_FALSE(QFile::exists(fileOf(QStringLiteral("k"), 16)));
}

TEST_F(FaviconDiskCacheTest, SevenDaysAreFreshOlderIsIgnoredButKept) {
    test::awaitTask(cache().write(QStringLiteral("k"), 16, QByteArray("icon")));
    const QString path = fileOf(QStringLiteral("k"), 16);

    ageFile(path, 7 * 24h);
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("k"), 16)), QByteArray("icon"));

    ageFile(path, 8 * 24h);
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("k"), 16)), std::nullopt);
    EXPECT_TRUE(QFile::exists(path));

    test::awaitTask(cache().write(QStringLiteral("k"), 16, QByteArray("fresh")));
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("k"), 16)), QByteArray("fresh"));
}

struct FreshnessCase {
    const char* name;
    std::chrono::milliseconds age;
    bool fresh;
};

class FaviconFreshnessTest : public FaviconDiskCacheTest, public ::testing::WithParamInterface<FreshnessCase> {};

TEST_P(FaviconFreshnessTest, SevenDaysInclusiveToTheMillisecond) {
    test::awaitTask(cache().write(QStringLiteral("site"), 32, QByteArray("icon")));
    const QString path = fileOf(QStringLiteral("site"), 32);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(clock->now().addMSecs(-GetParam().age.count()), QFileDevice::FileModificationTime));
    f.close();
    const auto bytes = test::awaitTask(cache().read(QStringLiteral("site"), 32));
    EXPECT_EQ(bytes.has_value(), GetParam().fresh);
    EXPECT_TRUE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Ages, FaviconFreshnessTest,
    ::testing::Values(FreshnessCase{"JustWritten", 0ms, true}, FreshnessCase{"ModifiedInTheFuture", -1h, true},
                      FreshnessCase{"SixDays", 6 * 24h, true}, FreshnessCase{"ExactlySevenDays", 7 * 24h, true},
                      FreshnessCase{"SevenDaysAndHalfASecond", 7 * 24h + 500ms, false},
                      FreshnessCase{"SevenDaysAndOneSecond", 7 * 24h + 1s, false},
                      FreshnessCase{"EightDays", 8 * 24h, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaviconDiskCacheTest, FileErrorsAreSwallowed) {
    // A plain file where the folder should be: nothing can be created beneath it.
    QFile blocker(tempPath() + QStringLiteral("/nested"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(test::awaitTask(cache().write(QStringLiteral("k"), 16, QByteArray("icon"))));
    EXPECT_EQ(test::awaitTask(cache().read(QStringLiteral("k"), 16)), std::nullopt);
}

} // namespace
} // namespace qn
