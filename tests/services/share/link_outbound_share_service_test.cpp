/*
 * Runs each way of sending out a link entry against a sheet and a dialog that record what they are
 * handed. The fixture lays out a documents folder and a temporary folder side by side and builds
 * the service over them, so a test stores a file, points the entry at it and shares. Text, local
 * files and generated exports end at the sheet, downloads at the dialog. Tests then read the
 * recorded values, which keep those of the last call when the service refuses before reaching
 * either one. The clock is fake, so generated file names can be predicted.
 */
#include "services/share/link_outbound_share_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/media_file_resolver.h"
#include "services/files/local_file_service.h"
#include "services/share/desktop_share_sheet.h"
#include "services/share/share_sheet.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace qn {
namespace {

// Keeps what the last call brought; calls shows whether a share got this far at all, since a
// refusal by the service leaves the old text and files in place.
class FakeShareSheet : public ShareSheet {
public:
    ShareSheetOutcome outcome = ShareSheetOutcome::shared;
    int calls = 0;
    std::optional<QString> text;
    QList<ShareSheetFile> files;
    // Throws instead of answering, when set.
    std::function<void()> fail;
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> t, QList<ShareSheetFile> f) override {
        ++calls;
        text = std::move(t);
        files = std::move(f);
        // The arguments are recorded before this throws. As the method is a coroutine, the
        // exception is kept in the task and comes out when the caller awaits it.
        if (fail) {
            fail();
        }
        co_return outcome;
    }
};

// Records the suggested name and the bytes, and then acts as a user who cancels. Empty bytes after
// a share therefore mean that the dialog was not reached.
class FakeSaveDialog : public SaveFileDialog {
public:
    QString suggested;
    QByteArray bytes;
    std::function<void()> fail;
    QCoro::Task<std::optional<QString>> saveFile(QString, QString name, QByteArray data) override {
        suggested = std::move(name);
        bytes = std::move(data);
        if (fail) {
            fail();
        }
        co_return std::nullopt; // the user cancels
    }
};

class LinkOutboundShareTest : public test::TempDirTest {
protected:
    // The folders are made before the service is used, because store() opens files without
    // creating their folders. The local file service and the media resolver get the same folder
    // function, so they agree on where a relative path leads, while exports go to tmp beside it.
    void SetUp() override {
        TempDirTest::SetUp();
        QDir().mkpath(tempFile(QStringLiteral("docs/media")));
        QDir().mkpath(tempFile(QStringLiteral("docs/documents")));
        QDir().mkpath(tempFile(QStringLiteral("tmp")));
        auto folder = [this]() -> QCoro::Task<QString> {
            QString path = tempFile(QStringLiteral("docs"));
            co_return path;
        };
        service.emplace(std::make_shared<LocalFileService>(folder), std::make_shared<MediaFileResolver>(folder), sheet,
                        dialog, clock, [this] { return tempFile(QStringLiteral("tmp")); });
    }
    // Takes a path relative to the documents folder, the form in which an entry names its local
    // file; only media and documents exist below it.
    void store(const QString& relative, const QByteArray& bytes) {
        QFile file(tempFile(QStringLiteral("docs/") + relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    LinkShareResult shareResult(const LinkEntity& link, LinkShareOutboundMode mode) {
        return test::awaitTask(service->share(link, mode, QStringLiteral("Save"), LinkShareExportSectionTitles{}));
    }
    // True means handed over, not completed: a sheet the user dismissed and a dialog the user
    // cancelled both count.
    bool share(const LinkEntity& link, LinkShareOutboundMode mode) { return shareResult(link, mode).handedOver; }

    std::shared_ptr<FakeShareSheet> sheet = std::make_shared<FakeShareSheet>();
    std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    // Optional because it can be built only in SetUp, once the folders are there.
    std::optional<LinkOutboundShareService> service;
};

TEST_F(LinkOutboundShareTest, LinkWithTitle) {
    LinkEntity link;
    // A blank title counts as none and the address is trimmed, so the shared text is the bare
    // address without a leading empty line.
    link.title = QStringLiteral("  ");
    link.url = QStringLiteral(" https://e.com ");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::linkWithTitle));
    EXPECT_EQ(sheet->text, QStringLiteral("https://e.com"));
    // With neither a title nor an address there is nothing to send; the sheet is not called and
    // its count stays at 1.
    link.url.reset();
    EXPECT_FALSE(share(link, LinkShareOutboundMode::linkWithTitle));
    EXPECT_EQ(sheet->calls, 1);
    // A title alone is enough to share. Dismissing the sheet is the user's own choice and still
    // answers true, while a sheet that is unavailable answers false.
    link.title = QStringLiteral("T");
    sheet->outcome = ShareSheetOutcome::dismissed;
    EXPECT_TRUE(share(link, LinkShareOutboundMode::linkWithTitle));
    sheet->outcome = ShareSheetOutcome::unavailable;
    EXPECT_FALSE(share(link, LinkShareOutboundMode::linkWithTitle));
}

TEST_F(LinkOutboundShareTest, LocalFilesWithTheirMimeTypes) {
    // The type follows the extension, whatever its case: JPG gives image/jpeg, and an extension
    // that is not known, such as xyz, falls back to application/octet-stream.
    store(QStringLiteral("media/a.JPG"), "img");
    store(QStringLiteral("documents/b.markdown"), "doc");
    store(QStringLiteral("documents/c.xyz"), "doc");
    LinkEntity link;
    link.title = QStringLiteral(" Caption ");
    link.localMediaPath = QStringLiteral("media/a.JPG");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::shareLocalImageWithCaption));
    EXPECT_EQ(sheet->text, QStringLiteral("Caption"));
    ASSERT_EQ(sheet->files.size(), 1);
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("image/jpeg"));
    link.localMediaPath = QStringLiteral("documents/b.markdown");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::shareLocalDocumentFile));
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("text/markdown"));
    // A document goes out without a caption although the entry has a title; an image carries the
    // trimmed title.
    EXPECT_FALSE(sheet->text.has_value());
    link.localMediaPath = QStringLiteral("documents/c.xyz");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::shareLocalDocumentFile));
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("application/octet-stream"));
    // The entry names a file that was not stored, so both modes must answer false instead of
    // passing on a dead path.
    link.localMediaPath = QStringLiteral("media/deleted.png");
    EXPECT_FALSE(share(link, LinkShareOutboundMode::shareLocalImageWithCaption));
    EXPECT_FALSE(share(link, LinkShareOutboundMode::shareLocalDocumentFile));
    link.localMediaPath.reset();
    EXPECT_FALSE(share(link, LinkShareOutboundMode::downloadLocalFile));
}

TEST_F(LinkOutboundShareTest, GeneratedFileIsNamedByIdAndTime) {
    LinkEntity link;
    link.id = QStringLiteral("3f2f5abf-2f11-4fec-b73d-f3ebc7f89362");
    link.title = QStringLiteral("Title");
    link.url = QStringLiteral("https://e.com");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::exportMarkdown));
    ASSERT_EQ(sheet->files.size(), 1);
    // The name joins the leading 3f2f5abf of the id, the clock's milliseconds and the extension of
    // the format.
    const QString expected = tempFile(QStringLiteral("tmp/quorvelin_share_3f2f5abf_%1.md").arg(clock->nowMs()));
    EXPECT_EQ(sheet->files[0], (ShareSheetFile{expected, QStringLiteral("text/markdown")}));
    // The file must outlast the call, since the sheet was given only its path.
    EXPECT_TRUE(QFile::exists(expected));
    EXPECT_TRUE(share(link, LinkShareOutboundMode::exportHtml));
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("text/html"));
    // Slashes, backslashes and dots are dropped from the id, so it cannot lead the name into
    // another folder: a/b\..c becomes abc.
    EXPECT_EQ(LinkOutboundShareService::temporaryShareFileName(QStringLiteral("a/b\\..c"), 5, QStringLiteral("md")),
              QStringLiteral("quorvelin_share_abc_5.md"));
}

TEST_F(LinkOutboundShareTest, DownloadAnswersTrueWhenCancelled) {
    store(QStringLiteral("documents/r.pdf"), "pdf-bytes");
    LinkEntity link;
    link.title = QStringLiteral("My: report");
    link.localMediaPath = QStringLiteral("documents/r.pdf");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::downloadLocalFile));
    EXPECT_EQ(dialog->bytes, QByteArray("pdf-bytes"));
    // The colon, which some file systems refuse, becomes an underscore, and the extension is taken
    // from the stored file: "My: report" with r.pdf gives "My_ report.pdf".
    EXPECT_EQ(dialog->suggested, QStringLiteral("My_ report.pdf"));
}

// A file that could not be written where the user chose comes back as its folder and why, whether
// the share sheet or the save dialog wrote it; any other failure says neither.
struct ShareNotWrittenPlaceCase {
    const char* name;
    LinkShareOutboundMode mode;
    // The failure is the chosen place's, not another.
    bool placeFailed;
};

class LinkOutboundNotWrittenTest : public LinkOutboundShareTest,
                                   public ::testing::WithParamInterface<ShareNotWrittenPlaceCase> {};

TEST_P(LinkOutboundNotWrittenTest, SaysWhereAndWhy) {
    const ShareNotWrittenPlaceCase& c = GetParam();
    store(QStringLiteral("documents/r.txt"), "text");
    // The entry has an address, a title and a local file at once, so each mode in the cases finds
    // what it needs and gets as far as the failing double.
    LinkEntity link;
    link.id = QStringLiteral("e1");
    link.title = QStringLiteral("Report");
    link.url = QStringLiteral("https://e.com");
    link.localMediaPath = QStringLiteral("documents/r.txt");
    const bool placeFailed = c.placeFailed;
    const auto fail = [placeFailed] {
        if (placeFailed) {
            throw SaveLocationNotWritten(QStringLiteral("Cannot write /x/missing/r.txt: No such file"),
                                         QStringLiteral("~/missing"), SaveLocationFailure::folderMissing);
        }
        throw std::runtime_error("the sheet broke");
    };
    // Both doubles fail alike, so the mode alone decides which of them throws.
    sheet->fail = fail;
    dialog->fail = fail;
    // The failure is expected, so its reports are swallowed during the share; the empty functions
    // afterwards take the test's sinks out again.
    AppLogger::setCrashSink([](const CrashReport&) {});
    AppLogger::setOutputSink([](const QString&) {});
    const LinkShareResult result = shareResult(link, c.mode);
    AppLogger::setCrashSink({});
    AppLogger::setOutputSink({});

    // The exception stops inside the service, which answers with a result even for an error it
    // does not know.
    EXPECT_FALSE(result.handedOver);
    if (c.placeFailed) {
        EXPECT_EQ(result.notWrittenIn, std::optional<QString>(QStringLiteral("~/missing")));
        EXPECT_EQ(result.failure, SaveLocationFailure::folderMissing);
    } else {
        EXPECT_EQ(result.notWrittenIn, std::nullopt);
    }
}

// Markdown and Download appear with both kinds of failure, so the same route is seen with and
// without a place to name.
INSTANTIATE_TEST_SUITE_P(
    Ways, LinkOutboundNotWrittenTest,
    ::testing::Values(ShareNotWrittenPlaceCase{"Markdown", LinkShareOutboundMode::exportMarkdown, true},
                      ShareNotWrittenPlaceCase{"Document", LinkShareOutboundMode::shareLocalDocumentFile, true},
                      ShareNotWrittenPlaceCase{"Download", LinkShareOutboundMode::downloadLocalFile, true},
                      ShareNotWrittenPlaceCase{"SheetBroke", LinkShareOutboundMode::exportMarkdown, false},
                      ShareNotWrittenPlaceCase{"DialogBroke", LinkShareOutboundMode::downloadLocalFile, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A path as an entry may hold it, the way it is sent, and whether the file may leave.
struct StoredFileCase {
    const char* name;
    // "{docs}" stands for the documents folder, "{out}" for a folder beside it.
    const char* stored;
    LinkShareOutboundMode mode;
    bool shared;
};

class LinkOutboundStoredFileTest : public LinkOutboundShareTest, public ::testing::WithParamInterface<StoredFileCase> {};

// Only a file of the documents folder leaves through a share or a download: an entry naming any other
// file of this computer (absolutely, or through a link that leads out) shares nothing. Absolute paths
// into the folder, which older rows of this device hold, still share their file.
TEST_P(LinkOutboundStoredFileTest, OnlyFilesOfTheDocumentsFolderAreHandedOut) {
    const StoredFileCase& c = GetParam();
    // This folder lies beside docs, so a file in it is outside what may be shared, though it
    // exists and can be read.
    QDir().mkpath(tempFile(QStringLiteral("out")));
    QFile secret(tempFile(QStringLiteral("out/secret.pdf")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    store(QStringLiteral("media/mine.png"), "mine");
    // These paths look like files of the documents folder and are refused only if the link is
    // followed before the place is judged.
    ASSERT_TRUE(QFile::link(secret.fileName(), tempFile(QStringLiteral("docs/media/link.png"))));
    ASSERT_TRUE(QFile::link(secret.fileName(), tempFile(QStringLiteral("docs/documents/link.pdf"))));
    LinkEntity link;
    link.title = QStringLiteral("Entry");
    // The real folder is known only at run time, so it is filled in here: {docs}/media/mine.png
    // becomes an absolute path, while media/link.png has no placeholder and stays relative.
    link.localMediaPath = QString::fromUtf8(c.stored)
                              .replace(QStringLiteral("{docs}"), tempFile(QStringLiteral("docs")))
                              .replace(QStringLiteral("{out}"), tempFile(QStringLiteral("out")));
    AppLogger::setCrashSink([](const CrashReport&) {});
    AppLogger::setOutputSink([](const QString&) {});
    const bool shared = share(link, c.mode);
    AppLogger::setCrashSink({});
    AppLogger::setOutputSink({});

    EXPECT_EQ(shared, c.shared);
    // A download goes through the dialog, so its bytes are the evidence and the sheet's record
    // does not apply.
    if (c.mode == LinkShareOutboundMode::downloadLocalFile) {
        EXPECT_EQ(dialog->bytes, c.shared ? QByteArray("mine") : QByteArray());
        return;
    }
    EXPECT_EQ(sheet->calls, c.shared ? 1 : 0);
    if (c.shared) {
        ASSERT_EQ(sheet->files.size(), 1);
        // The sheet gets the file's path in the documents folder.
        EXPECT_EQ(sheet->files[0].path, tempFile(QStringLiteral("docs/media/mine.png")));
    }
}

// On a Unix system /etc/passwd exists and can be read, so these refusals come from where the file
// lies and not from its absence. The last two cases keep the rule from being too strict: an
// absolute path is fine if it leads into the folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOutboundStoredFileTest,
    ::testing::Values(
        StoredFileCase{"SystemFileAsImage", "/etc/passwd", LinkShareOutboundMode::shareLocalImageWithCaption, false},
        StoredFileCase{"SystemFileAsDocument", "/etc/passwd", LinkShareOutboundMode::shareLocalDocumentFile, false},
        StoredFileCase{"SystemFileDownloaded", "/etc/passwd", LinkShareOutboundMode::downloadLocalFile, false},
        StoredFileCase{"OutsideFileAsImage", "{out}/secret.pdf", LinkShareOutboundMode::shareLocalImageWithCaption,
                       false},
        StoredFileCase{"OutsideFileDownloaded", "{out}/secret.pdf", LinkShareOutboundMode::downloadLocalFile, false},
        StoredFileCase{"LinkOutAsImage", "media/link.png", LinkShareOutboundMode::shareLocalImageWithCaption, false},
        StoredFileCase{"LinkOutAsDocument", "documents/link.pdf", LinkShareOutboundMode::shareLocalDocumentFile,
                       false},
        StoredFileCase{"LinkOutDownloaded", "documents/link.pdf", LinkShareOutboundMode::downloadLocalFile, false},
        StoredFileCase{"AbsoluteInsideAsImage", "{docs}/media/mine.png",
                       LinkShareOutboundMode::shareLocalImageWithCaption, true},
        StoredFileCase{"AbsoluteInsideDownloaded", "{docs}/media/mine.png", LinkShareOutboundMode::downloadLocalFile,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// Even a text that could be shared is answered with unavailable.
TEST(UnavailableShareSheetTest, AnswersUnavailable) {
    UnavailableShareSheet sheet;
    EXPECT_EQ(test::awaitTask(sheet.share(QStringLiteral("t"), {})), ShareSheetOutcome::unavailable);
}

} // namespace
} // namespace qn
