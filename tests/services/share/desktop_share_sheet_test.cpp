// The desktop's own share sheet: texts go to the clipboard, files to where the user saves them,
// and each ending maps onto shared, dismissed or unavailable.

#include "services/share/desktop_share_sheet.h"

#include "support/await.h"
#include "support/fake_share_desktop.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

namespace qn {
namespace {

using test::awaitTask;

// The marker makes a file that cannot be opened differ from an empty one, so a comparison with
// expected bytes fails visibly.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces what the file held, since opening a QFile with WriteOnly truncates it, and closes it on
// return so the bytes are on hand for the next reader. A failed ASSERT leaves this helper only;
// the calling test goes on.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The picker and clipboard are declared before the sheet because its initializer uses them, and
// members are built in order of declaration. Tests keep the same pointers, so they can change an
// answer after the sheet is built.
class DesktopShareSheetTest : public test::TempDirTest {
protected:
    std::shared_ptr<test::FakeSaveLocationPicker> picker = std::make_shared<test::FakeSaveLocationPicker>();
    std::shared_ptr<test::FakeTextClipboard> clipboard = std::make_shared<test::FakeTextClipboard>();
    DesktopShareSheet sheet{picker, clipboard, [] { return QStringLiteral("Share file"); }};
};

TEST_F(DesktopShareSheetTest, ATextAloneGoesToTheClipboardAndNothingIsNoShare) {
    EXPECT_EQ(awaitTask(sheet.share(QStringLiteral("Title\nhttps://a.example/"), {})), ShareSheetOutcome::shared);
    EXPECT_EQ(clipboard->text(), QStringLiteral("Title\nhttps://a.example/"));
    // An empty text and no text at all count alike: there is nothing to share, the clipboard keeps
    // its single entry and no save dialog is asked for.
    EXPECT_EQ(awaitTask(sheet.share(QString(), {})), ShareSheetOutcome::unavailable);
    EXPECT_EQ(awaitTask(sheet.share(std::nullopt, {})), ShareSheetOutcome::unavailable);
    EXPECT_EQ(clipboard->texts.size(), 1);
    EXPECT_TRUE(picker->titles.isEmpty());
}

// How the picker and the source are set up, and what must follow; copied tells whether the target
// ends with the source's bytes or keeps its own.
struct FileCase {
    const char* name;
    bool unavailable;
    bool cancel;
    bool sourceMissing;
    ShareSheetOutcome outcome;
    bool copied;
};

// The parameter comes in through WithParamInterface because the fixture already is a gtest Test;
// TestWithParam would bring in a second Test base.
class DesktopShareSheetFiles : public DesktopShareSheetTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DesktopShareSheetFiles, SavesTheFileWhereTheUserChose) {
    const FileCase& c = GetParam();
    const QString source = tempFile(QStringLiteral("export.md"));
    const QString target = tempFile(QStringLiteral("chosen.md"));
    if (!c.sourceMissing) {
        write(source, "# Notes\n");
    }
    // The target already holds other bytes, so a save has to replace them, and each other ending
    // has to leave them as they were.
    write(target, "older");
    picker->unavailable = c.unavailable;
    // A picker without an answer stands for a user who cancelled. In the noDialog case an answer
    // is set too, but unavailable must win over it.
    if (!c.cancel) {
        picker->answer = target;
    }
    QList<ShareSheetFile> files{ShareSheetFile{source, QStringLiteral("text/markdown")}};
    EXPECT_EQ(awaitTask(sheet.share(QStringLiteral("caption"), files)), c.outcome);
    EXPECT_EQ(readAll(target), c.copied ? QByteArray("# Notes\n") : QByteArray("older"));
    // A caption that comes with a file is not put on the clipboard.
    EXPECT_TRUE(clipboard->texts.isEmpty());
    // With the source gone, the test leaves open whether the picker was asked.
    if (!c.sourceMissing) {
        ASSERT_EQ(picker->suggestedNames.size(), 1);
        EXPECT_EQ(picker->suggestedNames[0], QStringLiteral("export.md"));
        EXPECT_EQ(picker->titles[0], QStringLiteral("Share file"));
    }
}

// In sourceGone the user would have chosen a place, yet the outcome is unavailable and the target
// still reads "older".
INSTANTIATE_TEST_SUITE_P(
    Endings, DesktopShareSheetFiles,
    ::testing::Values(FileCase{"saved", false, false, false, ShareSheetOutcome::shared, true},
                      FileCase{"cancelled", false, true, false, ShareSheetOutcome::dismissed, false},
                      FileCase{"noDialog", true, false, false, ShareSheetOutcome::unavailable, false},
                      FileCase{"sourceGone", false, false, true, ShareSheetOutcome::unavailable, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopShareSheetTest, AFileThatCannotBeWrittenThereFails) {
    const QString source = tempFile(QStringLiteral("a.txt"));
    write(source, "x");
    picker->answer = tempFile(QStringLiteral("no/such/folder/a.txt"));
    QList<ShareSheetFile> files{ShareSheetFile{source, QStringLiteral("text/plain")}};
    // A failed write comes out as an exception, not as one of the three outcomes.
    EXPECT_ANY_THROW(awaitTask(sheet.share(std::nullopt, files)));
}

TEST_F(DesktopShareSheetTest, TheSaveDialogWritesTheBytesOrAnswersNothingWhenCancelled) {
    DesktopSaveFileDialog dialog(picker);
    const QString target = tempFile(QStringLiteral("copy.pdf"));
    picker->answer = target;
    // The dialog takes the bytes themselves and answers with the path chosen, which may differ
    // from the suggested name.
    EXPECT_EQ(awaitTask(dialog.saveFile(QStringLiteral("Download file"), QStringLiteral("Paper.pdf"), "%PDF")),
              std::optional<QString>(target));
    EXPECT_EQ(readAll(target), QByteArray("%PDF"));
    EXPECT_EQ(picker->titles.last(), QStringLiteral("Download file"));
    EXPECT_EQ(picker->suggestedNames.last(), QStringLiteral("Paper.pdf"));

    // Cancelling answers with no path and must not touch the file saved before, so the target
    // still holds the first bytes.
    picker->answer.reset();
    EXPECT_EQ(awaitTask(dialog.saveFile(QStringLiteral("Download file"), QStringLiteral("b.pdf"), "other")),
              std::nullopt);
    EXPECT_EQ(readAll(target), QByteArray("%PDF"));

    // Here a missing dialog throws, where the share sheet answers unavailable for the same picker
    // state.
    picker->unavailable = true;
    EXPECT_THROW(awaitTask(dialog.saveFile(QString(), QStringLiteral("b.pdf"), "x")), SaveLocationUnavailable);
}

// Each file written where the user chose is told with its name and its folder as the dialog showed
// it, for a shared file and a saved entry's file alike; a place that cannot be written is refused
// with that folder, and nothing is told. (A saved file ended without a word.)
TEST_F(DesktopShareSheetTest, EachFileSavedIsToldWithItsFolderAndAFailureNamesIt) {
    QStringList told;
    const DesktopShareSheet::Saved saved = [&](const QString& name, const QString& folder) {
        told << name + u'|' + folder;
    };
    // The title function is left empty here, and the share must still go through.
    DesktopShareSheet announcing(picker, clipboard, {}, saved);
    DesktopSaveFileDialog dialog(picker, saved);
    // The source has a generated name, so finding notes.md below proves that the name told is that
    // of the chosen place.
    const QString source = tempFile(QStringLiteral("quorvelin_share_e1_1.md"));
    write(source, "# note");
    picker->answer = tempFile(QStringLiteral("notes.md"));
    QList<ShareSheetFile> files{ShareSheetFile{source, QStringLiteral("text/markdown")}};
    EXPECT_EQ(awaitTask(announcing.share(std::nullopt, files)), ShareSheetOutcome::shared);
    picker->answer = tempFile(QStringLiteral("paper.pdf"));
    EXPECT_EQ(awaitTask(dialog.saveFile(QStringLiteral("Download file"), QStringLiteral("Paper.pdf"), "%PDF")),
              std::optional<QString>(tempFile(QStringLiteral("paper.pdf"))));
    // The path is worked out from text alone, so the file x need not exist.
    const QString folder = QDir::toNativeSeparators(QFileInfo(tempFile(QStringLiteral("x"))).absolutePath());
    EXPECT_EQ(told, (QStringList{QStringLiteral("notes.md|") + folder, QStringLiteral("paper.pdf|") + folder}));

    picker->answer = tempFile(QStringLiteral("no/such/folder/a.pdf"));
    try {
        awaitTask(dialog.saveFile(QStringLiteral("Download file"), QStringLiteral("a.pdf"), "x"));
        // ADD_FAILURE does not leave the test, so the count at the end is checked as well.
        ADD_FAILURE() << "written into a folder that is not there";
    } catch (const SaveLocationNotWritten& failure) {
        EXPECT_EQ(failure.folderShown,
                  QDir::toNativeSeparators(QFileInfo(tempFile(QStringLiteral("no/such/folder/a.pdf"))).absolutePath()));
    }
    EXPECT_EQ(told.size(), 2);
}

// A place that cannot be written says why, in a kind the screens word: the folder is not there
// (or a file stands where it should be), a folder has the name, the name is longer than the file
// system holds. (Every failure read the same, its reason in the log only.)
struct NotWrittenCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    // The place chosen, under the test's folder.
    QString chosen;
    SaveLocationFailure failure;
    // The folder as the dialog showed it, under the test's folder.
    const char* folder;
};

// gtest finds this by argument lookup, so it must stay in the namespace of the type. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const NotWrittenCase& c, std::ostream* os) { *os << c.name; }

class DesktopSaveNotWritten : public test::TempDirTest, public ::testing::WithParamInterface<NotWrittenCase> {};

TEST_P(DesktopSaveNotWritten, SaysWhy) {
    const NotWrittenCase& c = GetParam();
    // Both obstacles are made for every case: a file standing where one case needs a folder, and a
    // folder that already has another case's file name.
    write(tempFile(QStringLiteral("a-file.txt")), "the user's own");
    ASSERT_TRUE(tempDir().mkpath(QStringLiteral("taken.pdf")));
    auto picker = std::make_shared<test::FakeSaveLocationPicker>();
    picker->answer = tempFile(c.chosen);
    DesktopSaveFileDialog dialog(picker);
    try {
        awaitTask(dialog.saveFile(QStringLiteral("Download file"), QStringLiteral("a.pdf"), "%PDF"));
        ADD_FAILURE() << "written";
    } catch (const SaveLocationNotWritten& failure) {
        EXPECT_EQ(failure.failure, c.failure);
        // cleanPath drops the dot, so a folder of "." is expected as the test folder itself.
        EXPECT_EQ(failure.folderShown, QDir::toNativeSeparators(QDir::cleanPath(tempFile(QString::fromLatin1(c.folder)))));
    }
    // A refused save must leave the user's file and folder as they were.
    EXPECT_EQ(readAll(tempFile(QStringLiteral("a-file.txt"))), QByteArray("the user's own"));
    EXPECT_TRUE(QFileInfo(tempFile(QStringLiteral("taken.pdf"))).isDir());
}

// Both long names come to 264 bytes: 260 letters plus 4 for ".pdf", and 130 letters of two UTF-8
// bytes each plus 4. The second is only 134 characters long, so a check that counts characters
// against the usual limit of 255 would let it through.
INSTANTIATE_TEST_SUITE_P(
    Places, DesktopSaveNotWritten,
    ::testing::Values(
        NotWrittenCase{"FolderNotThere", QStringLiteral("no/such/folder/a.pdf"), SaveLocationFailure::folderMissing,
                       "no/such/folder"},
        NotWrittenCase{"UnderAFilesName", QStringLiteral("a-file.txt/a.pdf"), SaveLocationFailure::folderMissing,
                       "a-file.txt"},
        NotWrittenCase{"AFolderHasTheName", QStringLiteral("taken.pdf"), SaveLocationFailure::folderNamed, "."},
        NotWrittenCase{"NameTooLong", QString(260, u'n') + QStringLiteral(".pdf"), SaveLocationFailure::nameTooLong,
                       "."},
        NotWrittenCase{"LongNameInTwoByteLetters", QString(130, QChar(0x00e9)) + QStringLiteral(".pdf"),
                       SaveLocationFailure::nameTooLong, "."}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk without room for the file is told apart from a reason we cannot name.
TEST_F(DesktopShareSheetTest, ADiskWithoutRoomIsToldApart) {
    const QString place = tempFile(QStringLiteral("big.bin"));
    // The largest qint64 is more than a disk has free, while one byte fits. The folder exists and
    // the name is short and unused, so no other kind applies.
    EXPECT_EQ(saveLocationFailureOf(place, std::numeric_limits<qint64>::max()), SaveLocationFailure::diskFull);
    EXPECT_EQ(saveLocationFailureOf(place, 1), SaveLocationFailure::general);
}

} // namespace
} // namespace qn
