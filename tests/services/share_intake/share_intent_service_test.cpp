/*
 * Runs the share service from a shared item to its published result, with real files in a
 * temporary folder and fakes for the repository, host and clock. An item is parsed, its file, if
 * it has one, is checked and copied, and then it is saved directly or offered for a dialog,
 * depending on showDialog. The fixture listens to the result stream before anything is processed,
 * and its process helper expects exactly one result for each item. Further tests cover saving from
 * the dialog, what the log may carry and the labels made from file names.
 */
#include "services/share_intake/share_intent_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/content_hash_generator.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "services/files/local_file_service.h"
#include "services/share_intake/fake_share_host.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::sharedItem;

const QString kOwner = QStringLiteral("user-1");
const QString kShareIntentServiceTestWorkspace = QStringLiteral("ws-1");

class ShareIntentServiceTest : public test::TempDirTest {
protected:
    // The base set-up goes first, before the first use of tempFile. Callbacks that capture this
    // read the fixture's fields when they are called, so a test can change showDialog or pageTitle
    // between two shares.
    void SetUp() override {
        TempDirTest::SetUp();
        documents = tempFile(QStringLiteral("docs"));
        auto files = std::make_shared<LocalFileService>([this]() -> QCoro::Task<QString> {
            QString folder = documents;
            co_return folder;
        });
        ShareIntentService::Callbacks callbacks;
        callbacks.pushToRemote = [this](QString id) -> QCoro::Task<> {
            pushed.append(id);
            co_return;
        };
        callbacks.ownerUserId = [] { return kOwner; };
        callbacks.saveWorkspaceId = [] { return kShareIntentServiceTestWorkspace; };
        // Only images start out private here, which lets a test tell this answer from the value
        // false that other kinds get.
        callbacks.initialIsPrivateFor = [](const QString& sourceType) { return sourceType == QLatin1String("image"); };
        callbacks.shouldShowDialog = [this] { return showDialog; };
        callbacks.waitForAuth = []() -> QCoro::Task<> { co_return; };
        callbacks.fetchPageTitle = [this](QString) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> title = pageTitle;
            co_return title;
        };
        // The service is built but not initialised, so the host's batches do not reach it. A test
        // that needs them calls initialize itself; the others hand items straight to
        // processSharedFile.
        service = std::make_shared<ShareIntentService>(links, files, std::make_shared<ChannelShareIntentSource>(host),
                                                       clock, tasks, callbacks, QStringLiteral("com.quorvelin.app"));
        subscription = service->resultStream().listen([this](const ShareProcessingResult& r) { results.push_back(r); });
    }
    void TearDown() override { service->dispose(); }

    // Runs one item to its end and returns its single result. Earlier results are cleared first,
    // so a test can call this repeatedly. ShareEmpty stands in when no result came, to avoid
    // reading from an empty vector; as it is also a real answer, the count check is what tells the
    // two apart.
    ShareProcessingResult process(const SharedMediaFile& item) {
        results.clear();
        test::awaitTask(service->processSharedFile(item));
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? ShareProcessingResult{ShareEmpty{}} : results.back();
    }

    // Sets the length without writing the bytes, so a file of many megabytes is cheap to make. It
    // reads as zeros and holds no real image or document; the tests rely on its name and size
    // alone.
    QString writeFile(const QString& name, qint64 size) {
        const QString path = tempFile(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Returns a default LinkEntity when nothing was saved, because value does not fail on an
    // absent key. The test then goes on to report its own mismatches as well as the wrong count.
    LinkEntity onlySaved() const {
        EXPECT_EQ(links->saveOrder.size(), 1);
        return links->links.value(links->saveOrder.value(0));
    }

    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<test::FakeShareHost> host = std::make_shared<test::FakeShareHost>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<ShareIntentService> service;
    StreamSubscription subscription;
    std::vector<ShareProcessingResult> results;
    QStringList pushed;
    QString documents;
    bool showDialog = false;
    std::optional<QString> pageTitle;
};

// The title has its runs of blanks joined, while the description is only trimmed and keeps the
// inner spaces and the line break. Without an address there is nothing to hash, so such a note
// gets no contentHash.
TEST_F(ShareIntentServiceTest, DirectAddOfPlainText) {
    const auto result = process(sharedItem(SharedMediaType::text, QStringLiteral("  Buy   milk\nand bread  ")));
    EXPECT_EQ(result, (ShareProcessingResult{ShareSaved{QStringLiteral("Buy milk and bread")}}));
    const LinkEntity saved = onlySaved();
    EXPECT_EQ(saved.sourceType, QStringLiteral("share_intent"));
    EXPECT_FALSE(saved.url.has_value());
    EXPECT_EQ(saved.description, QStringLiteral("Buy   milk\nand bread"));
    EXPECT_EQ(saved.userId, kOwner);
    EXPECT_EQ(saved.workspaceId, kShareIntentServiceTestWorkspace);
    EXPECT_FALSE(saved.isPrivate);
    EXPECT_FALSE(saved.contentHash.has_value());
    // The push may come after the result is published, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(test::pumpUntil([this] { return pushed.size() == 1; }));
}

TEST_F(ShareIntentServiceTest, DirectAddOfAUrlTakesTheHostAsTitleAndIsADuplicateTheSecondTime) {
    const auto item = sharedItem(SharedMediaType::url, QStringLiteral("https://www.example.com/page"));
    EXPECT_EQ(process(item), (ShareProcessingResult{ShareSaved{QStringLiteral("www.example.com")}}));
    const LinkEntity saved = onlySaved();
    EXPECT_EQ(saved.contentHash, ContentHashGenerator::hashUrl(QStringLiteral("https://www.example.com/page")));
    // The description is present but empty here; a save from the dialog leaves it absent instead.
    EXPECT_EQ(saved.description, QString());
    // The second answer names the entity saved by the first, found through the hash of its
    // address.
    EXPECT_EQ(process(item), (ShareProcessingResult{ShareDuplicate{saved.id, saved.title, saved.url}}));
}

TEST_F(ShareIntentServiceTest, DialogForASavedUrlReportsTheDuplicate) {
    LinkEntity existing;
    existing.id = QStringLiteral("old");
    existing.title = QStringLiteral("Saved");
    existing.workspaceId = kShareIntentServiceTestWorkspace;
    existing.contentHash = ContentHashGenerator::hashUrl(QStringLiteral("https://example.com/a"));
    links->links.insert(existing.id, existing);
    showDialog = true;
    EXPECT_EQ(process(sharedItem(SharedMediaType::url, QStringLiteral("https://EXAMPLE.com/a/"))),
              (ShareProcessingResult{ShareDuplicate{QStringLiteral("old"), QStringLiteral("Saved"),
                                                   QStringLiteral("https://EXAMPLE.com/a/")}}));
}

TEST_F(ShareIntentServiceTest, DialogPrefills) {
    showDialog = true;
    EXPECT_EQ(process(sharedItem(SharedMediaType::text, QStringLiteral("just a note"))),
              (ShareProcessingResult{ShareOpenPrefillDialog{std::nullopt, QStringLiteral("just a note"),
                                                           QStringLiteral("just a note"), std::nullopt, std::nullopt}}));
    // A plain note has no address to look up, so the repository is not asked for duplicates.
    EXPECT_EQ(links->findCalls, 0);
    EXPECT_EQ(process(sharedItem(SharedMediaType::url, QStringLiteral("read https://news.example/x"))),
              (ShareProcessingResult{ShareOpenPrefillDialog{QStringLiteral("https://news.example/x"),
                                                           QStringLiteral("read"), std::nullopt, std::nullopt,
                                                           std::nullopt}}));
    const QString pdf = writeFile(QStringLiteral("paper.pdf"), 10);
    const auto document = process(sharedItem(SharedMediaType::file, pdf));
    const auto* prefill = std::get_if<ShareOpenPrefillDialog>(&document);
    ASSERT_NE(prefill, nullptr);
    EXPECT_EQ(prefill->title, QStringLiteral("paper.pdf"));
    EXPECT_EQ(prefill->sourceType, QStringLiteral("document_pdf"));
    // The document is already copied into the service's folder when the dialog opens, and the path
    // is relative to that folder. Nothing is in the repository yet, as the last check shows.
    ASSERT_TRUE(prefill->localFilePath.has_value());
    EXPECT_TRUE(prefill->localFilePath->startsWith(QStringLiteral("documents/")));
    EXPECT_TRUE(prefill->localFilePath->endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(links->saveOrder.isEmpty());
}

TEST_F(ShareIntentServiceTest, DirectAddOfAScreenshotIsTitledByItsSourceAndTime) {
    const QString path = writeFile(QStringLiteral("Screenshot_20240101.png"), 100);
    const auto result = process(sharedItem(SharedMediaType::image, path));
    // Converted to local time just as the title is, so the test gives the same result in any time
    // zone.
    const QDateTime local = clock->now().toLocalTime();
    const QString expectedTitle = QStringLiteral("Screenshot ") + local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(result, (ShareProcessingResult{ShareSaved{expectedTitle}}));
    const LinkEntity saved = onlySaved();
    EXPECT_EQ(saved.sourceType, QStringLiteral("image"));
    EXPECT_TRUE(saved.isPrivate);
    ASSERT_TRUE(saved.localMediaPath.has_value());
    // The saved path is relative, so the documents folder has to be put in front of it to find the
    // copy.
    EXPECT_TRUE(QFile::exists(documents + QLatin1Char('/') + *saved.localMediaPath));
    EXPECT_TRUE(saved.contentHash.has_value());
}

// One row of the size table. The extension of fileName and the item's type together select the
// kind, and size is the exact length of the file in bytes.
struct SizeCase {
    const char* name;
    const char* fileName;
    SharedMediaType type;
    qint64 size;
    bool tooLarge;
};

class ShareIntentSizeTest : public ShareIntentServiceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ShareIntentSizeTest, AppliesTheLimitOfTheKind) {
    const SizeCase& c = GetParam();
    const auto result = process(sharedItem(c.type, writeFile(QString::fromUtf8(c.fileName), c.size)));
    if (c.tooLarge) {
        // The answer carries the real size of the file, not the limit it went over.
        EXPECT_EQ(result, (ShareProcessingResult{ShareTooLarge{c.size}}));
        EXPECT_TRUE(links->saveOrder.isEmpty());
    } else {
        EXPECT_TRUE(std::holds_alternative<ShareSaved>(result));
    }
}

// Each kind is tried at its limit and one byte above it, so an inclusive limit cannot turn into an
// exclusive one unnoticed. The limits are 25 × 1024 × 1024 = 26,214,400 bytes for the document and
// 10 × 1024 × 1024 = 10,485,760 for the image.
INSTANTIATE_TEST_SUITE_P(
    Files, ShareIntentSizeTest,
    ::testing::Values(SizeCase{"PdfAtTheLimit", "a.pdf", SharedMediaType::file, 26'214'400, false},
                      SizeCase{"PdfOneByteOver", "a.pdf", SharedMediaType::file, 26'214'401, true},
                      SizeCase{"PngAtTheLimit", "a.png", SharedMediaType::image, 10'485'760, false},
                      SizeCase{"PngOneByteOver", "a.png", SharedMediaType::image, 10'485'761, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Anything but a regular file (a named pipe that no one writes to, a device that never ends) is
// refused before it is opened: opening a pipe would wait for a writer for ever, and every later
// share and file copy would queue behind it.
struct SpecialFileCase {
    const char* name;
    const char* fileName; // a named pipe made in the temporary folder; empty: /dev/zero
    SharedMediaType type;
    bool showDialog;
    // Selects the expected error: the one for documents, or the general processing error that
    // images give.
    bool document;
};

class ShareIntentSpecialFileTest : public ShareIntentServiceTest,
                                   public ::testing::WithParamInterface<SpecialFileCase> {
protected:
    void TearDown() override {
        // Releases a reader still waiting on the pipe (today's fault), so the run can end.
        if (!pipePath.isEmpty()) {
            // With O_NONBLOCK this open fails at once when no reader holds the pipe, so the
            // tear-down itself cannot hang. If a reader is waiting, the open succeeds and lets it
            // go on, and the close then gives it end of file.
            const int fd = ::open(QFile::encodeName(pipePath).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ShareIntentServiceTest::TearDown();
    }
    // Set only by rows that make a pipe. It stays empty for the device, and TearDown then has
    // nothing to release.
    QString pipePath;
};

TEST_P(ShareIntentSpecialFileTest, IsRefusedAsUnreadableWithoutBlocking) {
    const SpecialFileCase& c = GetParam();
    QString path = QStringLiteral("/dev/zero");
    if (*c.fileName) {
        pipePath = tempFile(QString::fromUtf8(c.fileName));
        // The owner may read the pipe, so a refusal comes from the kind of file and not from its
        // permissions.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        path = pipePath;
    }
    showDialog = c.showDialog;
    results.clear();
    // Calls the service directly and not through process, in order to give awaitTask its own time
    // limit. An exception ends the test here, before the results are read.
    ASSERT_NO_THROW(test::awaitTask(service->processSharedFile(sharedItem(c.type, path)), 3000));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.back(), (ShareProcessingResult{c.document ? ShareError::document() : ShareError::processing()}));
    EXPECT_TRUE(links->saveOrder.isEmpty());
    // No copy, not even a partial one, may stay behind. A folder that does not exist also lists as
    // empty, so the check holds whether or not the service has created it.
    EXPECT_TRUE(QDir(documents + QStringLiteral("/media")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(documents + QStringLiteral("/documents")).entryList(QDir::Files).isEmpty());
}

// The pipes cover images and documents, with and without the dialog. The device has an endless
// content but reports a size of 0, so a check of the size alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Sources, ShareIntentSpecialFileTest,
    ::testing::Values(SpecialFileCase{"PipeAsImage", "pipe.png", SharedMediaType::image, false, false},
                      SpecialFileCase{"PipeAsImagePrefill", "pipe.png", SharedMediaType::image, true, false},
                      SpecialFileCase{"PipeAsPdf", "pipe.pdf", SharedMediaType::file, false, true},
                      SpecialFileCase{"PipeAsTextPrefill", "pipe.txt", SharedMediaType::file, true, true},
                      SpecialFileCase{"EndlessDevice", "", SharedMediaType::image, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither path is ever created. A document fails with its own error even when only the dialog was
// wanted, since the copy is made before the dialog opens.
TEST_F(ShareIntentServiceTest, VanishedDocumentCannotBeSaved) {
    showDialog = true;
    EXPECT_EQ(process(sharedItem(SharedMediaType::file, tempFile(QStringLiteral("gone.pdf")))),
              (ShareProcessingResult{ShareError::document()}));
    showDialog = false;
    EXPECT_EQ(process(sharedItem(SharedMediaType::image, tempFile(QStringLiteral("gone.png")))),
              (ShareProcessingResult{ShareError::processing()}));
}

// The parser's two skip reasons become two different answers: text without an address is
// unsupported, and an item with nothing in it is empty.
TEST_F(ShareIntentServiceTest, SkippedItemsAnswerUnsupportedOrEmpty) {
    EXPECT_EQ(process(sharedItem(SharedMediaType::video, QStringLiteral("no link"))),
              (ShareProcessingResult{ShareUnsupportedType{}}));
    EXPECT_EQ(process(sharedItem(SharedMediaType::video, QString())), (ShareProcessingResult{ShareEmpty{}}));
}

TEST_F(ShareIntentServiceTest, SaveFromPrefill) {
    // The fields are address, privacy, workspace and source type. The workspace differs from the
    // one the callback gives, so the checks below can tell which of the two was used.
    SharePrefillSaveRequest request{QStringLiteral("   "), false, QStringLiteral("ws-2"), QStringLiteral("clipboard")};
    test::awaitTask(service->saveFromPrefill(request));
    EXPECT_EQ(results, (std::vector<ShareProcessingResult>{ShareError::processing()}));

    // Only a web address is saved as one.
    for (const QString& notAnAddress : {QStringLiteral("https://docs.example/a") + QChar(0) + QStringLiteral("b"),
                                        QStringLiteral("javascript:alert(1)"),
                                        QStringLiteral(u"https://www.bank.example\u2028@evil.example/"),
                                        QStringLiteral(u"https://www.bank.example\u2029@evil.example/")}) {
        // These calls do not go through process, so the results have to be cleared by hand before
        // each one.
        results.clear();
        request.url = notAnAddress;
        test::awaitTask(service->saveFromPrefill(request));
        EXPECT_EQ(results, (std::vector<ShareProcessingResult>{ShareError::processing()}));
    }

    results.clear();
    // The blanks are trimmed before the address is checked and saved. As pageTitle is still
    // absent, the title falls back to the host, docs.example. Privacy, workspace and source type
    // come from the request and not from the callbacks.
    request.url = QStringLiteral(" https://docs.example/guide ");
    request.isPrivate = true;
    test::awaitTask(service->saveFromPrefill(request));
    EXPECT_EQ(results, (std::vector<ShareProcessingResult>{ShareSaved{QStringLiteral("docs.example")}}));
    const LinkEntity saved = onlySaved();
    EXPECT_EQ(saved.sourceType, QStringLiteral("clipboard"));
    EXPECT_EQ(saved.workspaceId, QStringLiteral("ws-2"));
    EXPECT_TRUE(saved.isPrivate);
    EXPECT_FALSE(saved.description.has_value());

    results.clear();
    // A page title is available now, yet the answer carries the title of the saved entry: the
    // address is already known, so nothing new is saved under "The Guide".
    pageTitle = QStringLiteral("  The Guide ");
    test::awaitTask(service->saveFromPrefill(request));
    EXPECT_EQ(results, (std::vector<ShareProcessingResult>{ShareDuplicate{saved.id, saved.title,
                                                                           QStringLiteral("https://docs.example/guide")}}));
}

// Covers the path from the host through the listener to the result stream. The fake clock is not
// advanced, so an event is handled without waiting for the cold start to run out of tries.
TEST_F(ShareIntentServiceTest, BatchesFromTheHostReachTheResultStream) {
    service->initialize();
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://a.example"))});
    ASSERT_TRUE(test::pumpUntil([this] { return !results.empty(); }));
    EXPECT_EQ(results.front(), (ShareProcessingResult{ShareSaved{QStringLiteral("a.example")}}));
}

// Where a long private text sits in the shared item.
enum class LongTextField { path, message, thumbnail };

struct RawDumpCase {
    const char* name;
    SharedMediaType type;
    LongTextField field;
};

// Adds a record of the log lines to the service fixture. The sink is removed before the base
// tear-down, so disposing of the service no longer writes into this object.
class ShareRawDumpTest : public ShareIntentServiceTest, public ::testing::WithParamInterface<RawDumpCase> {
protected:
    void SetUp() override {
        ShareIntentServiceTest::SetUp();
        AppLogger::setOutputSink([this](const QString& line) { logLines.append(line); });
    }
    void TearDown() override {
        AppLogger::setOutputSink({});
        ShareIntentServiceTest::TearDown();
    }
    QStringList logLines;
};

// The log tells what arrived (its kind, its size, a few words) and never carries a long shared text
// whole: shared texts may be private, and a text of many megabytes would flood the log.
TEST_P(ShareRawDumpTest, NamesKindSizeAndAShortHeadOnly) {
    const RawDumpCase& c = GetParam();
    const QString secret = QStringLiteral("Dear diary, ") + QString(200'000, u'x') + QStringLiteral(" PRIVATE-TAIL");
    // The short address keeps the item usable when the long text goes into the message or the
    // thumbnail. The switch replaces one field only, so a row that fails points to the field that
    // was logged too long.
    SharedMediaFile item = sharedItem(c.type, QStringLiteral("https://a.example/page"));
    switch (c.field) {
    case LongTextField::path:
        item.path = secret;
        break;
    case LongTextField::message:
        item.message = secret;
        break;
    case LongTextField::thumbnail:
        item.thumbnail = secret;
        break;
    }

    // The result itself does not matter here, but process still expects that there is exactly one.
    process(item);

    const auto dump = std::find_if(logLines.cbegin(), logLines.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("RAW SHARE INTENT DATA"));
    });
    // Stops the test when the line is absent, because the checks below read through the iterator.
    ASSERT_NE(dump, logLines.cend());
    EXPECT_LT(dump->size(), 600) << dump->left(600).toStdString();
    EXPECT_TRUE(dump->contains(QStringLiteral("type: ") + toWire(c.type))) << dump->toStdString();
    EXPECT_TRUE(dump->contains(QStringLiteral("Dear diary"))) << dump->toStdString();
    // The length is that of the whole text, 200,025 characters, although only its head is logged.
    EXPECT_TRUE(dump->contains(QString::number(secret.size()) + QStringLiteral(" chars"))) << dump->toStdString();
    // Looks at all the lines, not only at the dump, since later steps could log the text too. One
    // full copy would be ten times over the limit.
    qsizetype logged = 0;
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("PRIVATE-TAIL"))) << line.left(300).toStdString();
        logged += line.size();
    }
    EXPECT_LT(logged, 20'000);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ShareRawDumpTest,
    ::testing::Values(RawDumpCase{"SharedText", SharedMediaType::text, LongTextField::path},
                      RawDumpCase{"UrlWithLongMessage", SharedMediaType::url, LongTextField::message},
                      RawDumpCase{"LongThumbnail", SharedMediaType::url, LongTextField::thumbnail}),
    [](const auto& info) { return std::string(info.param.name); });

// One file name and the label it must give. The rows have no names, so gtest numbers them, and
// inserting one in the middle renames those after it.
struct LabelCase {
    const char* path;
    const char* label;
};

class SourceLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SourceLabelTest, NamesTheSource) {
    EXPECT_EQ(ShareIntentService::extractSourceFromFilename(QString::fromUtf8(GetParam().path)),
              QString::fromUtf8(GetParam().label));
}

// A leading word before a separator becomes the label with a capital: "holiday-01.jpg" gives
// "Holiday". Two letters as in "ab-1.jpg", nothing before the separator as in "_hidden.png", or no
// separator as in "vacation.png" give the general label. "IMG_0042.JPG" is labelled as a photo
// instead of by its first word. Only the file name counts, so the folder dcim has no effect.
INSTANTIATE_TEST_SUITE_P(Names, SourceLabelTest,
                         ::testing::Values(LabelCase{"/x/holiday-01.jpg", "Holiday"}, LabelCase{"/x/ab-1.jpg", "Shared image"},
                                           LabelCase{"/x/IMG_0042.JPG", "Photo"},
                                           LabelCase{"/x/WhatsApp Image 2024.jpeg", "WhatsApp"},
                                           LabelCase{"/x/signal-2024.png", "Signal"}, LabelCase{"", "Shared image"},
                                           LabelCase{"/x/_hidden.png", "Shared image"},
                                           LabelCase{"/dcim/x/vacation.png", "Shared image"}));

} // namespace
} // namespace qn
