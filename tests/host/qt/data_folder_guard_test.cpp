/*
 * Exercises DataFolderGuard on a real folder in a temporary directory, mostly by building a guard
 * and looking at its state. A second guard shows whether a first one still holds the folder, even
 * after the guard's file was changed. The remaining tests spoil the path before a guard is built
 * and expect it to be unavailable. The parameterised tests share the fixture's paths, and their
 * table rows supply the change to make.
 */
#include "host/qt/data_folder_guard.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>

namespace qn::host {
namespace {

using State = DataFolderGuard::State;

class DataFolderGuardTest : public test::TempDirTest {
protected:
    // Two levels below the temporary directory, so that a case can block the creation of the
    // folder by spoiling its parent.
    QString folder() const { return tempFile(QStringLiteral("data/Quorvelin")); }
    QString guardFile() const { return folder() + QLatin1Char('/') + QLatin1String(DataFolderGuard::kFileName); }
};

// One holder at a time; the folder goes free when its holder ends.
TEST_F(DataFolderGuardTest, OneHolderAtATime) {
    // The optional lets the test end this holder midway with reset(). The guards compared below
    // are temporaries that end with their statement, so none of them holds the folder for the next
    // check.
    std::optional<DataFolderGuard> first(std::in_place, folder());
    ASSERT_EQ(first->state(), State::held);
    EXPECT_EQ(DataFolderGuard(folder()).state(), State::heldElsewhere);
    first.reset();
    EXPECT_EQ(DataFolderGuard(folder()).state(), State::held);
}

// What happens to the guard's file under a running holder does not free the folder.
struct UnderTheHolderCase {
    const char* name;
    // Returns false when the change could not be made, which stops the test before it draws a
    // conclusion from an unchanged file.
    std::function<bool(const QString& guardFile)> change;
};

class GuardFileChangedUnderTheHolderTest : public DataFolderGuardTest,
                                           public ::testing::WithParamInterface<UnderTheHolderCase> {};

TEST_P(GuardFileChangedUnderTheHolderTest, TheFolderStaysHeld) {
    const DataFolderGuard holder(folder());
    ASSERT_EQ(holder.state(), State::held);
    ASSERT_TRUE(GetParam().change(guardFile()));
    EXPECT_EQ(DataFolderGuard(folder()).state(), State::heldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GuardFileChangedUnderTheHolderTest,
    ::testing::Values(UnderTheHolderCase{"Removed", [](const QString& file) { return QFile::remove(file); }},
                      UnderTheHolderCase{"ReplacedByANewFile",
                                         [](const QString& file) {
                                             // Only names the path; the file is created by open(),
                                             // after the removal. The path then leads to a
                                             // different file from the one present when the holder
                                             // took the folder.
                                             QFile fresh(file);
                                             return QFile::remove(file) && fresh.open(QIODevice::WriteOnly);
                                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// What cannot be a guard leaves the folder unguarded, with the reason, and never waits.
struct UnavailableCase {
    const char* name;
    std::function<bool(const QString& folder, const QString& guardFile)> spoil;
    // Only the beginning is compared, so the text after it may vary.
    const char* problemStart;
};

class UnavailableGuardTest : public DataFolderGuardTest, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailableGuardTest, SaysWhy) {
    ASSERT_TRUE(GetParam().spoil(folder(), guardFile()));
    const DataFolderGuard guard(folder());
    EXPECT_EQ(guard.state(), State::unavailable);
    EXPECT_TRUE(guard.problem().startsWith(QLatin1String(GetParam().problemStart))) << guard.problem().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, UnavailableGuardTest,
    ::testing::Values(UnavailableCase{"FolderCannotBeMade",
                                      [](const QString& folder, const QString&) {
                                          // For a folder ending in "data/Quorvelin" this is
                                          // "data": a plain file there leaves no directory to
                                          // create the folder in.
                                          QFile parent(QFileInfo(folder).path());
                                          return parent.open(QIODevice::WriteOnly);
                                      },
                                      "cannot create the folder"},
                      UnavailableCase{"DirectoryInPlaceOfTheFile",
                                      [](const QString&, const QString& file) { return QDir().mkpath(file); },
                                      "cannot open quorvelin.instance"},
                      UnavailableCase{"NamedPipeInPlaceOfTheFile",
                                      [](const QString& folder, const QString& file) {
                                          // mkfifo() creates no parent directories, so the folder
                                          // comes first. A blocking open of a pipe for reading
                                          // alone would wait for a writer, and this test has none.
                                          return QDir().mkpath(folder) &&
                                                 ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
                                      },
                                      "quorvelin.instance is not a file"},
                      UnavailableCase{"LinkInPlaceOfTheFile",
                                      [](const QString& folder, const QString& file) {
                                          // The link's target is never created, so the link
                                          // dangles.
                                          return QDir().mkpath(folder) && QFile::link(folder + "/elsewhere", file);
                                      },
                                      "cannot open quorvelin.instance"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolderGuardNoFolder, IsUnavailable) {
    EXPECT_EQ(DataFolderGuard(QString()).state(), State::unavailable);
}

} // namespace
} // namespace qn::host
