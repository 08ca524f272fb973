// The export and import page over a real run: an export goes through the save dialog and comes
// back through the import; an address import reaches the backend with its address; the
// controller's refusals show on the page.

#include "fake_desktop_dialogs.h"

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "services/repositories/link_repository_impl.h"
#include "state/account_tools/links_export_import_controller.h"

#include "support/screen_harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::waitUntil;


// Works the export and import page of a started app by clicks and typed text, then checks the
// page's texts, the message shown, the stored links, the files left behind and the requests sent.
// File imports and exports pass through the played dialogs, whose answers a test sets before it
// clicks; address imports end at the fake backend, whose replies are queued before the run starts.
// A run must be started before save, guestLinks or controller is used, since they reach into its
// services or its page. The parameterised suites reuse this fixture for tables of files,
// addresses, languages and users.
class LinksExportImportScreenTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        // The page's temporary files go here, where the test can see what is left behind.
        m_oldTmp = qgetenv("TMPDIR");
        // Set before any test starts its run, so that the run's temporary files land in the folder
        // leftInTemp reads.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
    }
    void TearDown() override {
        // The harness ends first, so that whatever the run does while stopping still uses the
        // redirected folder.
        test::ScreenHarness::TearDown();
        qputenv("TMPDIR", m_oldTmp);
    }

    // Stores a guest's link straight through the repository, without the page, and returns once it
    // is saved, so a page opened afterwards can count on it.
    void save(const QString& id, const QString& url, const QString& title, bool isPrivate = false) {
        LinkEntity link = test::pendingLink(id, kGuestUserId, url, clock().now());
        link.title = title;
        link.isPrivate = isPrivate;
        test::awaitTask(services().linkRepository()->saveLink(link));
    }
    QList<LinkEntity> guestLinks() {
        // Takes the first list the watch gives and stops there. It is a snapshot; a later change
        // needs another call.
        return test::awaitTask(services().linkRepository()->watchAllLinks(kGuestUserId).first());
    }
    // Looks one folder deep: a.json and x/b.json give "a.json" and "b.json". An empty folder does
    // not count as something left behind, and files nested deeper are not seen.
    QStringList leftInTemp() const {
        QStringList found;
        QDir dir(m_tmp.path());
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (info.isDir()) {
                for (const QString& name : QDir(info.filePath()).entryList(QDir::Files)) {
                    found << name;
                }
            } else {
                found << info.fileName();
            }
        }
        return found;
    }
    // Reads the controller from the page's section, so the page must be open. It is null when the
    // section is missing or its property holds no such controller; a test that leaves the page
    // keeps its own pointer.
    LinksExportImportController* controller() {
        QQuickItem* section = shown(QStringLiteral("linksExportImportSection"));
        return section ? section->property("controller").value<LinksExportImportController*>() : nullptr;
    }
    // The address field belongs to the second segment, so that is chosen first. The keys go to the
    // window and reach whichever item has the focus, hence forceActiveFocus before typing.
    void typeUrl(const QString& text) {
        clickItem(shown(QStringLiteral("segment1")));
        QQuickItem* field = shown(QStringLiteral("importUrl"));
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        test::typeText(window(), text);
    }

    // A signed-in run sends other requests as well, so only POSTs to the import path are kept. The
    // result is a copy and does not grow with later requests.
    QList<test::RecordedRequest> importRequests() {
        QList<test::RecordedRequest> found;
        for (const test::RecordedRequest& r : backend().http().requests()) {
            if (r.method == "POST" && r.path.endsWith(QStringLiteral("/links/import"))) {
                found << r;
            }
        }
        return found;
    }
    QString importPath() {
        return backend().apiBase().mid(backend().baseUrl().toString().size()) + QStringLiteral("/links/import");
    }

    // Shown and scrolled into view.
    QQuickItem* reach(const char* name) {
        // The page is longer than the window may show, and a click on an item outside the view
        // would miss it.
        QQuickItem* found = shown(QString::fromLatin1(name));
        test::scrollIntoView(found);
        return found;
    }

    // A member of the fixture, so it is in place before a test body can start a run, and it covers
    // both runs of a test that restarts.
    test::InstalledDialogs dialogs;
    // Made before the temporary folder is redirected: where the user saves.
    QTemporaryDir m_out;
    // Deleted with the fixture, by which time TearDown has already put the old TMPDIR back.
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
};

TEST_F(LinksExportImportScreenTest, AnExportSavedThroughTheDialogComesBackThroughTheImport) {
    start(false);
    save(QStringLiteral("l1"), QStringLiteral("https://example.com/a"), QStringLiteral("First"));
    save(QStringLiteral("l2"), QStringLiteral("https://example.com/b"), QStringLiteral("Second"));
    // The private link. Its address is the only place where "secret" occurs, so searching the
    // written bytes for that word tells whether the link was exported.
    save(QStringLiteral("l3"), QStringLiteral("https://example.com/secret"), QStringLiteral("Mine"), true);
    open(QStringLiteral("/account/export-import"));

    // The fake reads its target while the dialog is being played, so it must be set before the
    // click.
    dialogs.save->target = m_out.filePath(QStringLiteral("backup.json"));
    clickItem(reach("exportButton"));
    ASSERT_TRUE(waitUntil([&] {
        return messenger().text() == QStringLiteral("Export saved as backup.json in ") + QDir::toNativeSeparators(m_out.path());
    }))
        << messenger().text().toStdString();
    EXPECT_EQ(dialogs.save->title, QStringLiteral("Export links"));
    EXPECT_TRUE(dialogs.save->name.startsWith(QStringLiteral("quorvelin-links-export-")));
    // The export must have removed its working file by the time it reports success.
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
    EXPECT_FALSE(dialogs.save->written.contains("secret")) << "private entries stay out unless asked for";

    // A fresh installation imports the file.
    stop();
    // The run is stopped before its folder is emptied, so nothing has its files open. The export
    // lies in m_out, apart from this folder, and survives.
    QDir(tempPath()).removeRecursively();
    QDir().mkpath(tempPath());
    start(false);
    // Proves that the links found later come from the import and not from the first run.
    ASSERT_TRUE(guestLinks().isEmpty());
    open(QStringLiteral("/account/export-import"));
    EXPECT_FALSE(shown(QStringLiteral("importButton"))->isEnabled());
    EXPECT_TRUE(isShown(item(QStringLiteral("guestUrlHint"))));
    // Answers the open dialog with the very path the export was saved to.
    dialogs.open->answer = *dialogs.save->target;
    clickItem(reach("pickImportFile"));
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("importFileName")) == QStringLiteral("File: backup.json"); }))
        << dialogs.open->calls << " " << controller()->importFilePath().toStdString() << " "
        << textOf(QStringLiteral("importFileName")).toStdString();
    EXPECT_EQ(dialogs.open->lastExtension, QStringLiteral("json"));
    clickItem(reach("importButton"));
    ASSERT_NE(shown(QStringLiteral("summaryImported")), nullptr);
    // Two and not three, because the private link never reached the file.
    EXPECT_EQ(textOf(QStringLiteral("summaryImported")), QStringLiteral("Imported: 2"));
    EXPECT_EQ(textOf(QStringLiteral("summarySkipped")), QStringLiteral("Skipped: 0"));

    QStringList entries;
    for (const LinkEntity& link : guestLinks()) {
        // Address and title are joined, so a title attached to the wrong link would show. The ids
        // are left out of the comparison.
        entries << link.url.value_or(QString()) + u' ' + link.title;
    }
    // Sorted because the order in which links are stored is not what this test is about.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("https://example.com/a First"),
                                    QStringLiteral("https://example.com/b Second")}));

    clickItem(shown(QStringLiteral("summaryClose")));
    // Closing the summary must also end the flow in the controller, not just hide the card.
    ASSERT_TRUE(waitUntil([&] { return controller()->phase() == LinksExportImportPhase::idle; }));
}

// A file with addresses that read as one host and open another (a full-width solidus, a run of
// spaces before the "@"), one given twice and one that is no web address: the import takes the
// first as the editor takes them, and says why it skipped the rest. (It skipped the first with
// the rest and said only "Skipped: …".)
struct SkipReasonsCase {
    const char* name;
    // Set before the run starts; the four texts below are expected in this language.
    const char* locale;
    const char* imported;
    const char* skipped;
    const char* alreadySaved;
    const char* notWeb;
};

// Makes GoogleTest print the case's name in its output instead of the bytes of the struct.
void PrintTo(const SkipReasonsCase& c, std::ostream* os) { *os << c.name; }

class ImportSkipReasonsTest : public LinksExportImportScreenTest, public ::testing::WithParamInterface<SkipReasonsCase> {};

TEST_P(ImportSkipReasonsTest, TheSummarySaysWhyAndTheHostileAddressesAreSaved) {
    const SkipReasonsCase& c = GetParam();
    // In a web address whatever stands before the "@" is user information, so both of these open
    // evil.example although they begin like bank.example. The bytes are the UTF-8 form of the
    // full-width solidus, which is no real slash and so does not end the host part.
    const QString solidus = QString::fromUtf8("https://bank.example\xEF\xBC\x8F@evil.example/login");
    const QString spaces = QStringLiteral("https://bank.example          @evil.example/account");
    const auto entry = [](const QString& url) {
        return QStringLiteral(R"({"url":%1,"title":"T","is_private":false,"is_favorite":false,)"
                              R"("created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-01T00:00:00.000Z"})")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    };
    // Of the five entries the first three are stored. The fourth differs from the third only by
    // its closing slash and counts as already saved, and the fifth is no web address: 3 imported,
    // 2 skipped, one for each reason.
    const QString text = QStringLiteral(R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1",)"
                                        R"("exported_at":"2026-01-01T00:00:00Z","workspaces":[],"links":[%1]})")
                             .arg(QStringList{entry(solidus), entry(spaces), entry(QStringLiteral("https://example.com/a")),
                                              entry(QStringLiteral("https://example.com/a/")),
                                              entry(QStringLiteral("javascript:alert(1)"))}
                                      .join(u','));
    const QString path = m_out.filePath(QStringLiteral("hostile.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closed before the run reads it, so that all bytes are on disk.
    file.close();

    setLocale(QString::fromLatin1(c.locale));
    start(false);
    open(QStringLiteral("/account/export-import"));
    dialogs.open->answer = path;
    clickItem(reach("pickImportFile"));
    // Compared on the controller, so the wait works in either language.
    ASSERT_TRUE(waitUntil([&] { return controller()->importFilePath() == path; }));
    clickItem(reach("importButton"));
    ASSERT_NE(shown(QStringLiteral("summaryImported")), nullptr);
    // The expected texts hold letters such as "Ü", so they are read as UTF-8 and not as Latin-1.
    EXPECT_EQ(textOf(QStringLiteral("summaryImported")), QString::fromUtf8(c.imported));
    EXPECT_EQ(textOf(QStringLiteral("summarySkipped")), QString::fromUtf8(c.skipped));
    ASSERT_NE(shown(QStringLiteral("summarySkippedAlreadySaved")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("summarySkippedAlreadySaved")), QString::fromUtf8(c.alreadySaved));
    ASSERT_NE(shown(QStringLiteral("summarySkippedNotWebAddress")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("summarySkippedNotWebAddress")), QString::fromUtf8(c.notWeb));
    // The case's name is part of the file's name, so the two languages do not overwrite each
    // other's picture.
    screenshot(QStringLiteral("import-skip-reasons-%1").arg(QLatin1String(c.name)));

    QStringList urls;
    for (const LinkEntity& link : guestLinks()) {
        urls << link.url.value_or(QString());
    }
    // The addresses must be stored character for character, with the full-width solidus and the
    // spaces intact.
    EXPECT_TRUE(urls.contains(solidus)) << urls.join(u'\n').toStdString();
    EXPECT_TRUE(urls.contains(spaces)) << urls.join(u'\n').toStdString();
    EXPECT_EQ(urls.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ImportSkipReasonsTest,
    ::testing::Values(SkipReasonsCase{"english", "en", "Imported: 3", "Skipped: 2", "Already saved: 1",
                                      "Not a web address: 1"},
                      SkipReasonsCase{"german", "de", "Importiert: 3", "Übersprungen: 2", "Bereits gespeichert: 1",
                                      "Keine Webadresse: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksExportImportScreenTest, ACancelledSaveShowsNoSuccessAndLeavesNoTemporaryFile) {
    start(false);
    save(QStringLiteral("l1"), QStringLiteral("https://example.com/a"), QStringLiteral("First"));
    open(QStringLiteral("/account/export-import"));
    // No target means the user cancels.
    dialogs.save->target.reset();
    clickItem(reach("exportButton"));
    // That nothing is shown can be checked only after the flow has ended: first the dialog was
    // asked, then the controller is no longer busy, then queued events have run. Checked earlier,
    // an empty message would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return dialogs.save->calls == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !controller()->busy(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_F(LinksExportImportScreenTest, IncludingPrivateLinksAsksFirstAndACancelLeavesTheBoxUnticked) {
    start(false);
    open(QStringLiteral("/account/export-import"));
    QQuickItem* box = shown(QStringLiteral("includePrivate"));
    clickItem(box);
    clickItem(shown(QStringLiteral("confirmDialogCancel")));
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("privateWarning"))); }));
    // The box and the controller are checked apart, since a box that ticks itself on a click could
    // disagree with the flag.
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_FALSE(controller()->includePrivate());

    clickItem(box);
    clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    ASSERT_TRUE(waitUntil([&] { return controller()->includePrivate(); }));
    EXPECT_TRUE(box->property("checked").toBool());
    // The third click goes from ticked to unticked and must take effect at once, so there is no
    // dialog to answer and no wait.
    clickItem(box);
    EXPECT_FALSE(controller()->includePrivate()) << "unticking needs no confirmation";
}

TEST_F(LinksExportImportScreenTest, AnAddressImportReachesTheBackendWithItsTrimmedAddress) {
    // Queued before the start so that it is ready when the import arrives. The four counts all
    // differ, so a number shown under the wrong label is noticed.
    backend().http().enqueue("POST", importPath(),
                             test::FakeResponse::json(200, Json{{"imported", 4}, {"skipped", 1}, {"got_content", 2},
                                                                {"ai_processed", 3}}));
    start();
    open(QStringLiteral("/account/export-import"));
    typeUrl(QStringLiteral("  https://files.example.org/export.json  "));
    clickItem(reach("importButton"));
    ASSERT_NE(shown(QStringLiteral("summaryImported")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("summaryImported")), QStringLiteral("Imported: 4"));
    EXPECT_EQ(textOf(QStringLiteral("summarySkipped")), QStringLiteral("Skipped: 1"));
    EXPECT_EQ(textOf(QStringLiteral("summaryGotContent")), QStringLiteral("Got content: 2"));
    EXPECT_EQ(textOf(QStringLiteral("summaryAiProcessed")), QStringLiteral("AI processed: 3"));

    const QList<test::RecordedRequest> sent = importRequests();
    ASSERT_EQ(sent.size(), 1);
    const Json body = Json::parse(sent.first().body.toStdString());
    // A missing field gives the empty default and fails the comparison.
    EXPECT_EQ(body.value("source_url", ""), "https://files.example.org/export.json");
    // An address import sends where the export lies, not its content.
    EXPECT_FALSE(body.contains("export"));
    // The default here is true, so leaving the field out fails just as sending true does: the
    // choice not to process private links must be stated.
    EXPECT_EQ(body.value("process_private", true), false);
}

// The controller is the run's: leaving the page keeps the flags, the address and an import on
// its way, and the page opened again shows them with the summary of that import.
TEST_F(LinksExportImportScreenTest, LeavingThePageKeepsTheFlowAndItsRunningImport) {
    // The reply is held back until releaseHeld, which keeps the import under way while the page is
    // left.
    backend().http().enqueue("POST", importPath(), test::FakeResponse::held());
    start();
    open(QStringLiteral("/account/export-import"));
    // A QPointer turns null when its object is deleted, so a controller that went with the page
    // shows up as a failed check and not as a use of freed memory.
    const QPointer<LinksExportImportController> first = controller();
    ASSERT_NE(first, nullptr);
    clickItem(shown(QStringLiteral("includePrivate")));
    clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    ASSERT_TRUE(waitUntil([&] { return first->includePrivate(); }));
    clickItem(reach("processPrivate"));
    ASSERT_TRUE(first->processPrivate());
    typeUrl(QStringLiteral("https://files.example.org/export.json"));
    clickItem(reach("importButton"));
    // Leaves the page only once the request has reached the backend; before that the import might
    // not have begun.
    ASSERT_TRUE(waitUntil([&] { return backend().http().heldCount() == 1; }));

    open(QStringLiteral("/"));
    ASSERT_FALSE(first.isNull()) << "the run's controller went with the page";
    EXPECT_TRUE(first->busy());
    backend().http().releaseHeld(test::FakeResponse::json(
        200, Json{{"imported", 4}, {"skipped", 1}, {"got_content", 2}, {"ai_processed", 3}}));
    // The pointer is tested on each look, since the controller could go away during the wait.
    ASSERT_TRUE(waitUntil([&] { return first && first->phase() == LinksExportImportPhase::done; }));
    // With the page closed, the finished import must not raise a message over whatever the user is
    // doing.
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();

    open(QStringLiteral("/account/export-import"));
    // The same object and not merely an equal state: a new page takes up the run's controller.
    EXPECT_EQ(controller(), first.data());
    EXPECT_TRUE(shown(QStringLiteral("includePrivate"))->property("checked").toBool());
    EXPECT_TRUE(reach("processPrivate")->property("checked").toBool());
    // Reached without choosing the address segment again, so this also shows that the choice of
    // source was kept.
    QQuickItem* url = reach("importUrl");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->property("text").toString(), QStringLiteral("https://files.example.org/export.json"));
    ASSERT_NE(shown(QStringLiteral("summaryImported")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("summaryImported")), QStringLiteral("Imported: 4"));
    clickItem(shown(QStringLiteral("summaryClose")));
    ASSERT_TRUE(waitUntil([&] { return first->phase() == LinksExportImportPhase::idle; }));
    // Closing the summary clears the result but not what was typed.
    EXPECT_EQ(first->importUrl(), QStringLiteral("https://files.example.org/export.json")) << "the source stays";
}

struct RefusalCase {
    const char* name;
    const char* typed;
    // The reason as the page shows it; the message at the bottom puts "Import failed: " before it.
    const char* message;
};

class ImportRefusalTest : public LinksExportImportScreenTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ImportRefusalTest, TheRefusalShowsOnThePageAndNothingIsSent) {
    start();
    open(QStringLiteral("/account/export-import"));
    typeUrl(QString::fromUtf8(GetParam().typed));
    clickItem(reach("importButton"));
    const QString message = QString::fromUtf8(GetParam().message);
    // The refusal is awaited first, because a count of no requests taken right after the click
    // would prove little.
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("exportImportError")) == message; }))
        << textOf(QStringLiteral("exportImportError")).toStdString();
    EXPECT_EQ(messenger().text(), QStringLiteral("Import failed: ") + message);
    EXPECT_EQ(importRequests().size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ImportRefusalTest,
    ::testing::Values(RefusalCase{"PlainHttp", "http://example.com/export.json",
                                  "Only public HTTPS addresses can be imported"},
                      RefusalCase{"NoScheme", "export", "The address is not a complete web address"},
                      RefusalCase{"Loopback", "https://127.0.0.1/export.json",
                                  "Only public HTTPS addresses can be imported"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A broken import file says in the user's language what is wrong with it and where, and imports
// nothing, locally or through the backend. The message used to be the JSON reader's own
// ("[json.exception.parse_error.101] … last read: '"ti'; …"), and then an English sentence inside
// the translated "Import failed: {1}".
struct BrokenFileCase {
    const char* name;
    // Chooses the way of the import, locally for a guest or through the backend, and whose links
    // are checked at the end.
    bool signedIn;
    const char* locale;
    // The file's text; none for an export of 100 entries cut off after 5,000 bytes, within an entry
    // after the first letters of a key, as a failed copy leaves it.
    const char* text;
    // The page's error, with %1 for the line of the fault (for the cut export, its last line).
    const char* error;
    // Used only when a text is given and the error has a %1; it is 0 in the other cases, where the
    // test works the line out or needs none.
    int line;
    const char* failedPrefix;
};

void PrintTo(const BrokenFileCase& c, std::ostream* os) { *os << c.name; }

// 300 nested arrays, past the 256 levels the expected message names. It is a namespace constant
// because the case keeps only the pointer from c_str(), which must stay valid while the tests run.
const std::string kNestedTooDeep = std::string(300, '[') + std::string(300, ']');
// Well-formed JSON with everything but the links, so the fault lies in the content and not in the
// syntax.
constexpr const char* kWithoutLinks = R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1",)"
                                      R"("exported_at":"2026-01-01T00:00:00Z","workspaces":[]})";

class BrokenImportFileTest : public LinksExportImportScreenTest, public ::testing::WithParamInterface<BrokenFileCase> {
protected:
    // Builds a whole export, one entry per line, and then cuts it, so that nothing but the cut is
    // wrong with it.
    static QByteArray cutExport() {
        QByteArray text = R"({"schema_version":"1.0","exported_at":"2026-01-01T00:00:00.000Z","username":null,)"
                          R"("user_id":null,"app_type":"mobile","app_version":"1.0.1","workspaces":[],"links":[)";
        for (int i = 0; i < 100; ++i) {
            // arg fills both places: entry 7 gets page/7 and "Entry 7".
            text += QStringLiteral("\n{\"url\":\"https://site.example/page/%1\",\"title\":\"Entry %1\",\"is_private\":false,"
                                   "\"is_favorite\":false,\"created_at\":\"2026-01-01T00:00:00.000Z\","
                                   "\"updated_at\":\"2026-01-01T00:00:00.000Z\"},")
                        .arg(i)
                        .toUtf8();
        }
        // Drops the comma after the last entry, which JSON does not allow.
        text.chop(1);
        text += "\n]}";
        // Finds the first "ti at or after byte 5000 and keeps just these three bytes of it, so the
        // file stops inside the key "title". The 100 entries have well over 100 bytes each, so
        // there is such a key after that point.
        return text.left(text.indexOf("\"ti", 5000) + 3);
    }
};

TEST_P(BrokenImportFileTest, SaysWhatIsWrongAndImportsNothing) {
    const BrokenFileCase& c = GetParam();
    // A null text asks for the cut export; an empty file would need a text of its own.
    const QByteArray text = c.text ? QByteArray(c.text) : cutExport();
    const QString path = m_out.filePath(QStringLiteral("broken.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    setLocale(QString::fromLatin1(c.locale));
    start(c.signedIn);
    open(QStringLiteral("/account/export-import"));
    dialogs.open->answer = path;
    clickItem(reach("pickImportFile"));
    ASSERT_TRUE(waitUntil([&] { return controller()->importFilePath() == path; }));
    clickItem(reach("importButton"));
    QString message = QString::fromUtf8(c.error);
    // Messages without a place for the line are left alone, since arg would warn about a missing
    // one.
    if (message.contains(u"%1")) {
        message = message.arg(c.text ? c.line : static_cast<int>(text.count('\n')) + 1);
    }
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("exportImportError")) == message; }))
        << textOf(QStringLiteral("exportImportError")).toStdString();
    EXPECT_EQ(messenger().text(), QString::fromUtf8(c.failedPrefix) + message);
    EXPECT_EQ(importRequests().size(), 0);
    // The check looks at the links of the user who would have received them; looking at the other
    // owner would find nothing either way.
    const QString owner = c.signedIn ? test::kHarnessUser : kGuestUserId;
    EXPECT_TRUE(test::awaitTask(services().linkRepository()->watchAllLinks(owner).first()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenImportFileTest,
    ::testing::Values(
        BrokenFileCase{"guest", false, "en", nullptr, "The file is not a valid export: it ends inside an entry (line %1)", 0,
                       "Import failed: "},
        BrokenFileCase{"signedIn", true, "en", nullptr,
                       "The file is not a valid export: it ends inside an entry (line %1)", 0, "Import failed: "},
        BrokenFileCase{"guestGerman", false, "de", nullptr,
                       "Die Datei ist kein gültiger Export: Sie endet mitten in einem Eintrag (Zeile %1)", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"signedInGerman", true, "de", nullptr,
                       "Die Datei ist kein gültiger Export: Sie endet mitten in einem Eintrag (Zeile %1)", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"emptyGerman", false, "de", " \n", "Die Datei ist kein gültiger Export: Sie ist leer", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"endsEarlyGerman", false, "de", "{\"links\":[\n{\"url\":\"https://a.example\"},\n",
                       "Die Datei ist kein gültiger Export: Sie endet zu früh (Zeile %1)", 3, "Import fehlgeschlagen: "},
        BrokenFileCase{"notJsonGerman", true, "de", "{\"links\":[],\n\"app_type\": mobile}",
                       "Die Datei ist kein gültiger Export: Sie ist kein gültiges JSON (Zeile %1)", 2,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"numberTooLargeGerman", false, "de", "{\"links\":[\n1,\n2e400]}",
                       "Die Datei ist kein gültiger Export: Sie enthält eine Zahl, die zu groß zum Lesen ist (Zeile %1)",
                       3, "Import fehlgeschlagen: "},
        // These were English inside the German sentence ("The document nests deeper than 256
        // levels", "LinksExportCodecException: Missing links").
        BrokenFileCase{"nestsTooDeepGerman", false, "de", kNestedTooDeep.c_str(),
                       "Die Datei ist kein gültiger Export: Sie ist tiefer als 256 Ebenen verschachtelt", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"missingLinksGerman", false, "de", kWithoutLinks,
                       "Die Datei ist kein gültiger Export: Das Feld „links“ fehlt oder ist nicht lesbar", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"missingLinksSignedInGerman", true, "de", kWithoutLinks,
                       "Die Datei ist kein gültiger Export: Das Feld „links“ fehlt oder ist nicht lesbar", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"newerSchemaGerman", false, "de", R"({"schema_version":"2.0"})",
                       "Die Datei ist ein Export der Version 2.0, die diese Version von Quorvelin nicht lesen kann", 0,
                       "Import fehlgeschlagen: "},
        BrokenFileCase{"missingLinks", false, "en", kWithoutLinks,
                       "The file is not a valid export: the field “links” is missing or unreadable", 0,
                       "Import failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksExportImportScreenTest, AGuestSeesOnlyTheFileImportWithTheSignInHint) {
    start(false);
    open(QStringLiteral("/account/export-import"));
    EXPECT_TRUE(isShown(shown(QStringLiteral("pickImportFile"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("guestUrlHint"))));
    // These belong to signed-in users. The name is printed on failure, since one expectation
    // serves the whole loop.
    for (const char* absent : {"importSource", "importUrl", "processPrivate", "importWorkspace", "pickOtherFile"}) {
        EXPECT_FALSE(isShown(item(QString::fromLatin1(absent)))) << absent;
    }
}

// Before anything is chosen, the import card says what to choose: a signed-in user a file or an
// address; a guest, who has no address field, reads the guest's hint (to import from a local file)
// and not the one that asks for an address.
struct SourceHintCase {
    const char* name;
    bool signedIn;
    // The name of the item that must show; hidden names the one that must not. The two cases swap
    // them.
    const char* hint;
    const char* hidden;
    const char* text;
};

class ImportSourceHintTest : public LinksExportImportScreenTest, public ::testing::WithParamInterface<SourceHintCase> {};

TEST_P(ImportSourceHintTest, NamesOnlyWhatTheUserCanChoose) {
    const SourceHintCase c = GetParam();
    start(c.signedIn);
    open(QStringLiteral("/account/export-import"));
    // With nothing chosen yet there must be no import to start, whichever hint is shown.
    EXPECT_FALSE(shown(QStringLiteral("importButton"))->isEnabled());
    ASSERT_TRUE(isShown(shown(QString::fromLatin1(c.hint))));
    EXPECT_EQ(textOf(QString::fromLatin1(c.hint)), QString::fromLatin1(c.text));
    EXPECT_FALSE(isShown(item(QString::fromLatin1(c.hidden))));
}

INSTANTIATE_TEST_SUITE_P(
    Users, ImportSourceHintTest,
    ::testing::Values(SourceHintCase{"SignedIn", true, "chooseSourceHint", "guestUrlHint",
                                     "Choose a file or paste a URL first."},
                      SourceHintCase{"Guest", false, "guestUrlHint", "chooseSourceHint",
                                     "HTTPS URL import requires sign-in. Guests can import from a local file."}),
    [](const ::testing::TestParamInfo<SourceHintCase>& info) { return std::string(info.param.name); });

TEST_F(LinksExportImportScreenTest, ASuccessfulSecondCardImportForgetsItsFile) {
    // The reply gives only one of the counts, so the import must succeed without the others.
    backend().http().enqueue("POST", importPath(),
                             test::FakeResponse::json(200, Json{{"imported", 1}}));
    start();
    open(QStringLiteral("/account/export-import"));
    const QString path = m_out.filePath(QStringLiteral("other.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A valid export with no links: it passes the reading and is still sent to the backend.
        file.write(R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1",)"
                   R"("exported_at":"2026-01-01T00:00:00Z","workspaces":[],"links":[]})");
    }
    dialogs.open->answer = path;
    clickItem(reach("pickOtherFile"));
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("otherFileName")) == QStringLiteral("File: other.json"); }));
    clickItem(reach("otherImportButton"));
    // Ends on a request or on an error, so a refused file fails at once with its reason instead of
    // after a silent wait.
    ASSERT_TRUE(waitUntil([&] { return importRequests().size() == 1 || !textOf(QStringLiteral("exportImportError")).isEmpty(); }));
    ASSERT_EQ(importRequests().size(), 1) << textOf(QStringLiteral("exportImportError")).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("otherFileName"))); }));
    // With the file forgotten the button must be off again, so a second click cannot send the same
    // file twice.
    EXPECT_FALSE(item(QStringLiteral("otherImportButton"))->isEnabled());
}

} // namespace
} // namespace qn
