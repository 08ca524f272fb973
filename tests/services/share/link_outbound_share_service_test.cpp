#include "services/share/link_outbound_share_service.h"

#include "core/utils/media_file_resolver.h"
#include "services/files/local_file_service.h"
#include "services/share/share_sheet.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

class FakeShareSheet : public ShareSheet {
public:
    ShareSheetOutcome outcome = ShareSheetOutcome::shared;
    int calls = 0;
    std::optional<QString> text;
    QList<ShareSheetFile> files;
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> t, QList<ShareSheetFile> f) override {
        ++calls;
        text = std::move(t);
        files = std::move(f);
        co_return outcome;
    }
};

class FakeSaveDialog : public SaveFileDialog {
public:
    QString suggested;
    QByteArray bytes;
    QCoro::Task<std::optional<QString>> saveFile(QString, QString name, QByteArray data) override {
        suggested = std::move(name);
        bytes = std::move(data);
        co_return std::nullopt; // the user cancels
    }
};

class LinkOutboundShareTest : public test::TempDirTest {
protected:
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
    void store(const QString& relative, const QByteArray& bytes) {
        QFile file(tempFile(QStringLiteral("docs/") + relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool share(const LinkEntity& link, LinkShareOutboundMode mode) {
        return test::awaitTask(service->share(link, mode, QStringLiteral("Save"), LinkShareExportSectionTitles{}));
    }

    std::shared_ptr<FakeShareSheet> sheet = std::make_shared<FakeShareSheet>();
    std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::optional<LinkOutboundShareService> service;
};

TEST_F(LinkOutboundShareTest, LinkWithTitle) {
    LinkEntity link;
    link.title = QStringLiteral("  ");
    link.url = QStringLiteral(" https://e.com ");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::linkWithTitle));
    EXPECT_EQ(sheet->text, QStringLiteral("https://e.com"));
    link.url.reset();
    EXPECT_FALSE(share(link, LinkShareOutboundMode::linkWithTitle));
    EXPECT_EQ(sheet->calls, 1);
    link.title = QStringLiteral("T");
    sheet->outcome = ShareSheetOutcome::dismissed;
    EXPECT_TRUE(share(link, LinkShareOutboundMode::linkWithTitle));
    sheet->outcome = ShareSheetOutcome::unavailable;
    EXPECT_FALSE(share(link, LinkShareOutboundMode::linkWithTitle));
}

TEST_F(LinkOutboundShareTest, LocalFilesWithTheirMimeTypes) {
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
    EXPECT_FALSE(sheet->text.has_value());
    link.localMediaPath = QStringLiteral("documents/c.xyz");
    EXPECT_TRUE(share(link, LinkShareOutboundMode::shareLocalDocumentFile));
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("application/octet-stream"));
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
    const QString expected = tempFile(QStringLiteral("tmp/quorvelin_share_3f2f5abf_%1.md").arg(clock->nowMs()));
    EXPECT_EQ(sheet->files[0], (ShareSheetFile{expected, QStringLiteral("text/markdown")}));
    EXPECT_TRUE(QFile::exists(expected));
    EXPECT_TRUE(share(link, LinkShareOutboundMode::exportHtml));
    EXPECT_EQ(sheet->files[0].mimeType, QStringLiteral("text/html"));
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
    EXPECT_EQ(dialog->suggested, QStringLiteral("My_ report.pdf"));
}

TEST(UnavailableShareSheetTest, AnswersUnavailable) {
    UnavailableShareSheet sheet;
    EXPECT_EQ(test::awaitTask(sheet.share(QStringLiteral("t"), {})), ShareSheetOutcome::unavailable);
}

} // namespace
} // namespace qn
