// Opening an entry from its detail screen: which failure is reported for a document, a picture and
// a link, and where an address from the content goes.

#include "state/detail/link_detail_opener.h"

#include "core/utils/media_file_resolver.h"
#include "services/files/local_file_service.h"
#include "support/await.h"
#include "support/qt_print.h"
#include "support/fake_share_desktop.h"
#include "support/fake_url_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;

// Gives the opener a real file service and resolver, both rooted in one temporary folder, together
// with a fake launcher and clipboard. File checks therefore run against the disk, while nothing is
// really opened or copied.
class LinkDetailOpenerTest : public ::testing::Test {
protected:
    // The path is copied into both callbacks, so they don't refer back to the fixture. The
    // launcher and clipboard are shared with the opener, which lets a test steer and read them
    // after the dependencies have been moved away.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.path();
        LinkDetailOpener::Deps deps;
        deps.files = std::make_shared<LocalFileService>([path]() -> QCoro::Task<QString> { co_return path; });
        deps.resolver = std::make_shared<MediaFileResolver>([path]() -> QCoro::Task<QString> { co_return path; });
        deps.launcher = launcher;
        deps.clipboard = clipboard;
        opener = std::make_unique<LinkDetailOpener>(std::move(deps));
    }
    // Creates the missing parent folders first, since QFile does not. The file is 2048 bytes long,
    // a size the measuring test relies on. It is closed, and so fully written, when the function
    // returns.
    void putFile(const QString& relative) {
        QDir(folder.path()).mkpath(QFileInfo(relative).path());
        QFile file(folder.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }

    QTemporaryDir folder;
    std::shared_ptr<test::FakeUrlLauncher> launcher = std::make_shared<test::FakeUrlLauncher>();
    std::shared_ptr<test::FakeTextClipboard> clipboard = std::make_shared<test::FakeTextClipboard>();
    std::unique_ptr<LinkDetailOpener> opener;
};

// One entry, the state of the disk and the launcher, and the failure open() should give.
struct OpenerOpenCase {
    const char* name;
    const char* sourceType;
    std::optional<QString> url;
    // An empty string means the entry has no media path at all; fileThere is then ignored. That
    // differs from a path whose file is missing.
    const char* file;
    bool fileThere;
    bool launcherOpens;
    LinkDetailOpener::OpenFailure failure;
};

class LinkDetailOpenerOpens : public LinkDetailOpenerTest, public ::testing::WithParamInterface<OpenerOpenCase> {};

TEST_P(LinkDetailOpenerOpens, ReportsWhatKeptTheEntryFromOpening) {
    const OpenerOpenCase& c = GetParam();
    LinkEntity entry;
    entry.id = QStringLiteral("e1");
    entry.sourceType = QString::fromLatin1(c.sourceType);
    entry.url = c.url;
    if (c.file[0] != '\0') {
        entry.localMediaPath = QString::fromLatin1(c.file);
        if (c.fileThere) {
            putFile(*entry.localMediaPath);
        }
    }
    launcher->opens = c.launcherOpens;
    // Loading comes before opening, in the order used for an entry on the detail screen, so open()
    // meets whatever loadFile() found or failed to find.
    awaitTask(opener->loadFile(entry));
    EXPECT_EQ(awaitTask(opener->open(entry)), c.failure);
}

using OpenerFailure = LinkDetailOpener::OpenFailure;
const std::optional<QString> kOpenerWebUrl = QStringLiteral("https://news.example/a");

// For a document, a missing file and a missing application are told apart; a picture gives the
// same failure for both. Having nothing to open is no failure: a document without a path, a note
// without an address and a "javascript:" address all give none, the last two even though the
// launcher would refuse.
INSTANTIATE_TEST_SUITE_P(
    Entries, LinkDetailOpenerOpens,
    ::testing::Values(OpenerOpenCase{"documentOpens", "document_pdf", std::nullopt, "documents/a.pdf", true, true, OpenerFailure::none},
                      OpenerOpenCase{"documentMissing", "document_pdf", std::nullopt, "documents/a.pdf", false, true,
                               OpenerFailure::documentMissingFile},
                      OpenerOpenCase{"documentNothingOpensIt", "document_pdf", std::nullopt, "documents/a.pdf", true, false,
                               OpenerFailure::documentNoApplication},
                      OpenerOpenCase{"documentWithoutFile", "document_pdf", std::nullopt, "", false, true, OpenerFailure::none},
                      OpenerOpenCase{"pictureOpens", "image", std::nullopt, "media/a.png", true, true, OpenerFailure::none},
                      OpenerOpenCase{"pictureNothingOpensIt", "image", std::nullopt, "media/a.png", true, false, OpenerFailure::image},
                      OpenerOpenCase{"pictureNotThere", "image", std::nullopt, "media/a.png", false, true, OpenerFailure::image},
                      OpenerOpenCase{"linkOpens", "manual", kOpenerWebUrl, "", false, true, OpenerFailure::none},
                      OpenerOpenCase{"linkNothingOpensIt", "manual", kOpenerWebUrl, "", false, false, OpenerFailure::link},
                      OpenerOpenCase{"noteWithoutAddress", "manual", std::nullopt, "", false, false, OpenerFailure::none},
                      OpenerOpenCase{"notAWebAddress", "manual", QStringLiteral("javascript:alert(1)"), "", false, false,
                               OpenerFailure::none}),
    [](const auto& info) { return std::string(info.param.name); });

// One address, how the launcher reacts, and the outcome and clipboard content expected.
struct OpenerAddressCase {
    const char* name;
    const char* url;
    // Whether an address that is not a web address should be put on the clipboard instead of being
    // ignored.
    bool copyOtherwise;
    bool launcherOpens;
    LinkDetailOpener::AddressOutcome answer;
    bool copied;
    // What the clipboard gets when it is not the address as given.
    const char* copiedAs = nullptr;
};

class LinkDetailOpenerAddresses : public LinkDetailOpenerTest, public ::testing::WithParamInterface<OpenerAddressCase> {};

TEST_P(LinkDetailOpenerAddresses, AWebAddressOpensAndAnyOtherIsCopiedWhenAskedTo) {
    const OpenerAddressCase& c = GetParam();
    launcher->opens = c.launcherOpens;
    EXPECT_EQ(awaitTask(opener->openAddress(QString::fromUtf8(c.url), c.copyOtherwise)), c.answer);
    // The whole clipboard history is compared, so an empty list proves that nothing was copied,
    // and a second copy would fail too. Without copiedAs the address is expected exactly as given.
    EXPECT_EQ(clipboard->texts,
              c.copied ? QList<QString>{QString::fromUtf8(c.copiedAs ? c.copiedAs : c.url)} : QList<QString>());
}

// A web address that fails to open is reported as failed and not copied, although copying was
// asked for. In the last case the bytes E2 80 A8 are the UTF-8 form of U+2028, a line separator,
// and each is copied percent-encoded. The "@" after them also ends the hex escape in the literal.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkDetailOpenerAddresses,
    ::testing::Values(OpenerAddressCase{"webOpens", "https://a.example/", true, true, LinkDetailOpener::AddressOutcome::opened, false},
                      OpenerAddressCase{"webFails", "https://a.example/", true, false, LinkDetailOpener::AddressOutcome::failed, false},
                      OpenerAddressCase{"phoneCopied", "tel:+4912", true, true, LinkDetailOpener::AddressOutcome::copied, true},
                      OpenerAddressCase{"phoneLeftAlone", "tel:+4912", false, true, LinkDetailOpener::AddressOutcome::ignored, false},
                      // A line broken before the "@" would hide the real host where the text is pasted.
                      OpenerAddressCase{"separatedAddressCopiedEscaped", "https://www.bank.example\xE2\x80\xA8@evil.example/",
                                        true, true, LinkDetailOpener::AddressOutcome::copied, true,
                                        "https://www.bank.example%E2%80%A8@evil.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both results come from loadFile() alone, without opening anything: the size is the 2048 bytes
// putFile() writes, and the relative path has become a full path inside the temporary folder.
TEST_F(LinkDetailOpenerTest, ADocumentIsMeasuredOnceFound) {
    LinkEntity entry;
    entry.id = QStringLiteral("e1");
    entry.sourceType = QStringLiteral("document_pdf");
    entry.localMediaPath = QStringLiteral("documents/a.pdf");
    putFile(*entry.localMediaPath);
    awaitTask(opener->loadFile(entry));
    EXPECT_EQ(opener->fileSize(), std::optional<qint64>(2048));
    EXPECT_EQ(opener->resolvedMedia(), std::optional<QString>(folder.filePath(QStringLiteral("documents/a.pdf"))));
}

} // namespace
} // namespace qn
