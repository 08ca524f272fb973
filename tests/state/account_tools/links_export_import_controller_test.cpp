/*
 * Drives link export and import from the controller's calls down to the written file or the
 * request reaching the fake server. A test picks source and target through setters, then awaits
 * runImport: a guest's file is applied to the local links, while a signed-in user's file or
 * address goes out as a POST. Results come back as a return value or exception, and also stay on
 * the controller as phase, message, failure and summary. The address check is static and has its
 * own table; the workspace options are tested against session changes.
 */
#include "state/account_tools/links_export_import_controller.h"

#include "core/utils/content_hash_generator.h"
#include "services/links_export/links_export_codec.h"
#include "services/links_export/links_export_import_repository_impl.h"
#include "services/links_export/links_import_guest_applier.h"
#include "backend/remote/mobile_settings_remote_source.h"

#include "state/state_fixture.h"
#include "support/log_lines.h"

#include <QFile>

#include <functional>

namespace qn {
namespace {

using test::kTeamId;
using test::kUserA;

// ---- the import address ------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    const char* url;
    const char* refusal; // "" when the address passes
};

class ImportAddressCases : public ::testing::TestWithParam<AddressCase> {};

// The refusal text is compared in full, so a row also fixes which check turns the address down, as
// far as the messages differ.
TEST_P(ImportAddressCases, OnlyAbsoluteHttpsAddressesOfPublicHostsPass) {
    const AddressCase& c = GetParam();
    const QString url = QString::fromLatin1(c.url);
    if (*c.refusal == '\0') {
        EXPECT_NO_THROW(LinksExportImportController::assertHttpsImportUrl(url));
        return;
    }
    try {
        LinksExportImportController::assertHttpsImportUrl(url);
        // Reached when nothing was thrown. The catch block alone would let an address that wrongly
        // passes go unnoticed.
        ADD_FAILURE() << "passed";
    } catch (const ValidationException& e) {
        EXPECT_EQ(e.message(), QString::fromLatin1(c.refusal));
    }
}

// Plain HTTP and a non-public host share this message, so a row expecting it cannot tell which of
// the two rules fired.
constexpr const char* kNotHttps = "Import URL must use HTTPS (public URLs only).";
constexpr const char* kNotAbsolute = "Import URL is not a valid absolute URL.";

INSTANTIATE_TEST_SUITE_P(
    Addresses, ImportAddressCases,
    ::testing::Values(AddressCase{"Https", "https://files.example.org/export.json", ""},
                      AddressCase{"CapitalScheme", "HTTPS://files.example.org/export.json", ""},
                      AddressCase{"PublicAddress", "https://93.184.216.34/e.json", ""},
                      AddressCase{"Empty", "", "Import URL is empty."},
                      AddressCase{"SingleWord", "export", kNotAbsolute},
                      AddressCase{"NoHost", "https:///export.json", kNotAbsolute},
                      AddressCase{"PlainHttp", "http://files.example.org/export.json", kNotHttps},
                      AddressCase{"Localhost", "https://localhost/export.json", kNotHttps},
                      AddressCase{"LocalhostName", "https://api.LOCALHOST/export.json", kNotHttps},
                      AddressCase{"Loopback", "https://127.0.0.1:8443/export.json", kNotHttps},
                      AddressCase{"LoopbackV6", "https://[::1]/export.json", kNotHttps},
                      AddressCase{"MappedLoopback", "https://[::ffff:127.0.0.1]/export.json", kNotHttps},
                      AddressCase{"Private10", "https://10.1.2.3/export.json", kNotHttps},
                      AddressCase{"Private172", "https://172.20.0.1/export.json", kNotHttps},
                      AddressCase{"Public172", "https://172.32.0.1/export.json", ""},
                      AddressCase{"Private192", "https://192.168.1.10/export.json", kNotHttps},
                      AddressCase{"LinkLocal", "https://169.254.169.254/latest", kNotHttps},
                      AddressCase{"LinkLocalV6", "https://[fe80::1]/export.json", kNotHttps},
                      AddressCase{"UniqueLocalV6", "https://[fd00::1]/export.json", kNotHttps},
                      AddressCase{"AnyAddress", "https://0.0.0.0/export.json", kNotHttps}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the controller ----------------------------------------------------------------------------

class LinksExportImportTest : public test::StateTest {
protected:
    // The base set-up has to run first, because the session, links, client and clock handed over
    // here come from it.
    void SetUp() override {
        StateTest::SetUp();
        auto applier = std::make_shared<LinksImportGuestApplier>(links);
        importer = std::make_shared<LinksExportImportRepositoryImpl>(
            std::make_shared<MobileLinksImportRemoteSource>(client), applier);
        LinksExportImportController::Deps deps;
        deps.session = session.get();
        deps.links = links;
        deps.importer = importer;
        // The lambda looks at the fixture's field when it is called, not when it is installed, so
        // a test can still change or reset packageInfo after set-up. An empty field makes the
        // lookup throw.
        deps.packageInfo = [this]() -> QCoro::Task<AppPackageInfo> {
            if (!packageInfo) {
                throw std::runtime_error("no package information");
            }
            const AppPackageInfo info = *packageInfo;
            co_return info;
        };
        deps.clock = clock;
        // Stands in for the list page: the counter shows how often an import asked for a reload.
        deps.reloadLinkList = [this] { ++listReloads; };
        controller = std::make_unique<LinksExportImportController>(std::move(deps));
    }
    // The controller holds a raw pointer to the session, so it is destroyed before the base takes
    // its own objects down.
    void TearDown() override {
        controller.reset();
        StateTest::TearDown();
    }

    QString exportPath() const { return tempFile(QStringLiteral("export.json")); }
    // Reads the export back through the file reader, so tests compare a parsed document and not
    // its JSON text.
    LinksExportDocument written() { return await(LinksExportFileIo().readFile(exportPath())); }

    // These two parts appear in an exported document as the version "3.0.9".
    std::optional<AppPackageInfo> packageInfo = AppPackageInfo{QStringLiteral("3"), QStringLiteral("9")};
    int listReloads = 0;
    std::shared_ptr<LinksExportImportRepositoryImpl> importer;
    std::unique_ptr<LinksExportImportController> controller;
};

TEST_F(LinksExportImportTest, AGuestsExportCarriesNoUserIdAndSaysWhatItCouldNotHold) {
    save(entry("web", kGuestUserId, std::nullopt, 1));
    LinkEntity note = entry("note", kGuestUserId, std::nullopt, 2);
    note.url.reset();
    save(note);
    LinkEntity file = entry("file", kGuestUserId, std::nullopt, 3);
    // An address made of blanks counts as none, so this entry is left out just like the note with
    // no address at all.
    file.url = QStringLiteral("  ");
    file.sourceType = QStringLiteral("image");
    save(file);
    LinkEntity secret = entry("secret", kGuestUserId, std::nullopt, 4);
    // Private and without an address, so it shows that the private filter comes first: if it were
    // counted as lacking an address, the total below would be 3 and not 2.
    secret.isPrivate = true;
    secret.url.reset();
    save(secret);
    test::LogLines log;

    await(controller->exportToFile(exportPath()));

    EXPECT_EQ(controller->phase(), LinksExportImportPhase::done);
    const LinksExportDocument document = written();
    EXPECT_FALSE(document.userId);
    EXPECT_FALSE(document.username);
    EXPECT_EQ(document.appVersion, QStringLiteral("3.0.9"));
    ASSERT_EQ(document.workspaces.size(), 1);
    EXPECT_EQ(document.workspaces.front(), (LinksExportWorkspaceRef{kGuestUserId, QStringLiteral("My Links")}));
    ASSERT_EQ(document.links.size(), 1);
    EXPECT_EQ(controller->lastExportLinkCount(), 1);
    // The note and the file; the private entry was not asked for.
    EXPECT_EQ(controller->lastExportWithoutAddressCount(), 2);
    EXPECT_EQ(controller->lastExportPath(), exportPath());
    // This name is built from the clock's UTC time, not from the path: the file itself was written
    // as export.json.
    EXPECT_EQ(controller->lastExportFileName(), QStringLiteral("quorvelin-links-export-20260301T120000Z.json"));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinksExportImport] Export wrote 1 links → ") + exportPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Export left out 2 entries without an address (files and notes)")));
}

TEST_F(LinksExportImportTest, ASignedInExportNamesTheUserAndTheWorkspaces) {
    signIn(kUserA);
    WorkspaceEntity team = WorkspaceEntity::fromTeamList(kTeamId, QStringLiteral("Crew"), 5, QStringLiteral("member"), 2,
                                                         now(), kUserA);
    WorkspaceEntity unnamed = WorkspaceEntity::fromTeamList(QStringLiteral("team-2"), QString(), 5,
                                                            QStringLiteral("member"), 2, now(), kUserA);
    // Without a name the export falls back to the workspace id, which is why "team-2" is expected
    // as a name below.
    unnamed.name.reset();
    session->setTeamWorkspaces(QList<WorkspaceEntity>{team, unnamed});
    LinkEntity secret = entry("secret", kUserA, kTeamId);
    secret.isPrivate = true;
    save(secret);
    // Private entries are left out by default; without this call the document would hold no links.
    controller->setIncludePrivate(true);
    // The version lookup now throws. The export must carry on regardless, with "0.0.0" as its
    // version.
    packageInfo.reset();

    await(controller->exportToFile(exportPath()));
    const LinksExportDocument document = written();
    EXPECT_EQ(document.userId, kUserA);
    EXPECT_EQ(document.username, QStringLiteral("Ann"));
    EXPECT_EQ(document.appVersion, QStringLiteral("0.0.0"));
    // Two teams were set but three workspaces are listed: the teams follow another entry, at
    // places 1 and 2.
    ASSERT_EQ(document.workspaces.size(), 3);
    EXPECT_EQ(document.workspaces[1].name, QStringLiteral("Crew"));
    EXPECT_EQ(document.workspaces[2].name, QStringLiteral("team-2"));
    EXPECT_EQ(document.links.size(), 1);
}

TEST_F(LinksExportImportTest, AFailedWriteIsRecordedAndThrown) {
    // The directories in this path do not exist and the export does not create them, so opening
    // the file fails. The caller gets the exception and the page can still read the phase and
    // message.
    EXPECT_ANY_THROW(await(controller->exportToFile(tempFile(QStringLiteral("missing/dir/export.json")))));
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::failed);
    EXPECT_FALSE(controller->errorText().isEmpty());
}

TEST_F(LinksExportImportTest, TheSourceAndTargetSettersKeepTheirRules) {
    signIn(kUserA);
    // Blanks around an address are cut off, since they often come along with a pasted link.
    controller->setImportUrl(QStringLiteral("  https://files.example.org/e.json  "));
    EXPECT_EQ(controller->importSourceKind(), LinksImportSourceKind::url);
    EXPECT_EQ(controller->importUrl(), QStringLiteral("https://files.example.org/e.json"));
    // A path keeps its leading blank, because a file name may really start with one. Choosing a
    // file also drops the address, so the controller holds one source at a time.
    controller->setImportFilePath(QStringLiteral(" /tmp/x.json"));
    EXPECT_EQ(controller->importFilePath(), QStringLiteral(" /tmp/x.json"));
    EXPECT_TRUE(controller->importUrl().isEmpty());
    controller->clearImportSource();
    EXPECT_EQ(controller->importSourceKind(), LinksImportSourceKind::none);

    controller->setTargetWorkspaceId(kTeamId);
    EXPECT_EQ(controller->targetWorkspaceId(), kTeamId);
    // The user's own workspace is kept as an empty target, so naming it by the user id gives the
    // same state as choosing nothing.
    controller->setTargetWorkspaceId(kUserA);
    EXPECT_TRUE(controller->targetWorkspaceId().isEmpty());
    // A team is set first so that clearing it with a null string is visible.
    controller->setTargetWorkspaceId(kTeamId);
    controller->setTargetWorkspaceId(QString());
    EXPECT_TRUE(controller->targetWorkspaceId().isEmpty());
}

TEST_F(LinksExportImportTest, WithoutASourceTheImportFailsWithItsMessage) {
    EXPECT_THROW(await(controller->runImport()), ValidationException);
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::failed);
    EXPECT_EQ(controller->errorText(), QStringLiteral("Choose a local export file or an HTTPS URL to import."));
    // An empty path still selects the file kind of source, so the import fails with a message
    // about the path and not with the one for no source.
    controller->setImportFilePath(QString());
    EXPECT_THROW(await(controller->runImport()), ValidationException);
    EXPECT_EQ(controller->errorText(), QStringLiteral("Import file path is empty."));
    // Despite its name this also takes the phase from failed back to idle and empties the message.
    controller->clearSummary();
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::idle);
    EXPECT_TRUE(controller->errorText().isEmpty());
}

// An import file that is no readable export is recorded with what is wrong and on which line, for
// the page to word in the user's language; that goes with the failure it belongs to.
TEST_F(LinksExportImportTest, ABrokenImportFileIsRecordedWithWhatIsWrongAndWhere) {
    const QString path = tempFile(QStringLiteral("broken.json"));
    // An ASSERT inside a lambda leaves just the lambda, not the test. The file closes when the
    // lambda returns, so its bytes are on disk before the import reads them, and Truncate keeps no
    // tail of a longer earlier text.
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QByteArray broken = "{\"links\":[\n{\"url\":\"https://a.example\"},\n";
    write(broken);
    controller->setImportFilePath(path);
    EXPECT_THROW(await(controller->runImport()), MalformedExportError);
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::failed);
    EXPECT_EQ(controller->malformedImport(), (MalformedExport{MalformedExportKind::endsEarly, 3}));
    EXPECT_EQ(controller->errorText(), QStringLiteral("The file is not a valid export: it ends early (line 3)"));

    // The next failure, of another kind, leaves none behind.
    write(R"({"schema_version":"1.0"})");
    // This text is valid JSON, so it gets past the parser and fails on its fields; app_type is the
    // first missing one to be named.
    EXPECT_THROW(await(controller->runImport()), LinksExportCodecException);
    EXPECT_EQ(controller->errorText(), QStringLiteral("LinksExportCodecException: Missing app_type"));
    EXPECT_FALSE(controller->malformedImport());

    // Choosing a file again clears it, like the message.
    write(broken);
    EXPECT_THROW(await(controller->runImport()), MalformedExportError);
    ASSERT_TRUE(controller->malformedImport());
    // The path is the same as before: the call itself clears the failure, not a change of value. A
    // setter that returned early on an equal path would leave the old message standing.
    controller->setImportFilePath(path);
    EXPECT_FALSE(controller->malformedImport());
    EXPECT_TRUE(controller->errorText().isEmpty());
}

// Every way an import fails is recorded with why, for the page to word in the user's language:
// the recorded message is English, for the log (a class name in it, "LinksExportCodecException:
// Missing links", reached the user).
struct ImportFailureCase {
    const char* name;
    // The file's text (null: no file at that path), or the address when `url` is set.
    const char* text;
    // Decides how text is used: written to a file when false, passed to setImportUrl when true.
    bool url = false;
    // Decides the route as well: a guest's import never gets as far as the server, so rows with an
    // answer need this set.
    bool signedIn = false;
    // The server's answer to a signed-in import.
    std::function<test::FakeResponse()> answer = nullptr;
    // Kind, detail and number are compared separately; a part that a row leaves out is expected to
    // have its default value.
    LinksImportFailure expected;
};

// GoogleTest finds this by argument lookup. Without it a failing row would be printed as the raw
// bytes of the struct.
void PrintTo(const ImportFailureCase& c, std::ostream* os) { *os << c.name; }

// The base fixture is already a GoogleTest test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LinksImportFailureTest : public LinksExportImportTest,
                               public ::testing::WithParamInterface<ImportFailureCase> {};

// Ends in a comma, so whatever is appended must start with another member and close the object.
constexpr const char* kExportHead =
    R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1","exported_at":"2026-01-01T00:00:00Z",)";

TEST_P(LinksImportFailureTest, IsRecordedWithWhy) {
    const ImportFailureCase& c = GetParam();
    if (c.signedIn) {
        signIn(kUserA);
    }
    if (c.answer) {
        // Every attempt: a dropped connection is tried again.
        server.setDefault("POST", api("/links/import"), c.answer());
    }
    if (c.url) {
        controller->setImportUrl(QString::fromUtf8(c.text));
    } else {
        const QString path = tempFile(QStringLiteral("import.json"));
        // For a null text no file is created, yet the path is still chosen, so the failure comes
        // from reading it.
        if (c.text) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.text);
        }
        controller->setImportFilePath(path);
    }
    EXPECT_ANY_THROW(await(controller->runImport()));
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::failed);
    EXPECT_FALSE(controller->errorText().isEmpty());
    // An ASSERT because the next checks dereference the optional; the message is streamed so that
    // a failing row shows what did go wrong.
    ASSERT_TRUE(controller->importFailure()) << controller->errorText().toStdString();
    EXPECT_EQ(controller->importFailure()->kind, c.expected.kind) << controller->errorText().toStdString();
    EXPECT_EQ(controller->importFailure()->detail, c.expected.detail);
    EXPECT_EQ(controller->importFailure()->number, c.expected.number);
    // Choosing the source again clears it with the message.
    controller->setImportFilePath(tempFile(QStringLiteral("other.json")));
    EXPECT_FALSE(controller->importFailure());
}

// The 300 opening brackets are all closed, so the text is well formed and its depth alone can be
// the reason for refusing it. The rows keep bare c_str() pointers, so these strings have to live
// as long as the test run.
const std::string kTooDeep = std::string(300, '[') + std::string(300, ']');
// The padding alone is as long as the limit, so the head and the closing characters push the file
// over it, whatever the limit is set to.
const std::string kTooLarge = std::string(kExportHead) + R"("workspaces":[],"links":[],"pad":")" +
                              std::string(static_cast<std::size_t>(kLinksExportMaxBytes), 'x') + "\"}";
// Ends after workspaces, so links is the one member that the failure can name.
const std::string kMissingLinks = std::string(kExportHead) + R"("workspaces":[]})";
// The link has an address and a creation time, which leaves title as the field to be reported.
const std::string kLinkWithoutTitle =
    std::string(kExportHead) + R"("workspaces":[],"links":[{"url":"https://a.example","created_at":"2026-01-01T00:00:00Z"}]})";
// Written out in full because the shared head already says "mobile" for app_type.
const std::string kWrongAppType =
    R"({"schema_version":"1.0","app_type":"desktop","app_version":"1","exported_at":"2026-01-01T00:00:00Z","workspaces":[],"links":[]})";
// The field is there but has the wrong type, which is expected as notAnExport and not as a missing
// field.
const std::string kNumberForName = std::string(kExportHead) + R"("username":5,"workspaces":[],"links":[]})";
// Passes the local checks with no links in it, so in the rows that use it the failure has to come
// from the server's answer.
const std::string kValidExport = std::string(kExportHead) + R"("workspaces":[],"links":[]})";

using Kind = LinksImportFailureKind;

// An unknown app_type is reported as missingField although the field is present. The NewerSchema
// text holds nothing but its version, so the version must be checked before the other fields or
// the row would report a missing one. A server that answers 200 with text where a count belongs is
// recorded as a server failure, the same as a 422; a dropped connection is recorded as offline.
// The empty address gives noSource, not invalidAddress.
INSTANTIATE_TEST_SUITE_P(
    Failures, LinksImportFailureTest,
    ::testing::Values(
        ImportFailureCase{"NestsTooDeep", kTooDeep.c_str(), false, false, nullptr, {Kind::malformed}},
        ImportFailureCase{"BrokenText", "{\"links\":[", false, false, nullptr, {Kind::malformed}},
        ImportFailureCase{"TooLarge", kTooLarge.c_str(), false, false, nullptr, {Kind::tooLarge, {}, 10}},
        ImportFailureCase{"NotAnObject", "[1,2]", false, false, nullptr, {Kind::notAnExport}},
        ImportFailureCase{"MissingLinks", kMissingLinks.c_str(), false, false, nullptr,
                          {Kind::missingField, QStringLiteral("links")}},
        ImportFailureCase{"LinkWithoutTitle", kLinkWithoutTitle.c_str(), false, false, nullptr,
                          {Kind::missingField, QStringLiteral("title")}},
        ImportFailureCase{"UnknownAppType", kWrongAppType.c_str(), false, false, nullptr,
                          {Kind::missingField, QStringLiteral("app_type")}},
        ImportFailureCase{"NumberForAName", kNumberForName.c_str(), false, false, nullptr, {Kind::notAnExport}},
        ImportFailureCase{"NewerSchema", R"({"schema_version":"2.0"})", false, false, nullptr,
                          {Kind::unsupportedVersion, QStringLiteral("2.0")}},
        ImportFailureCase{"NoSuchFile", nullptr, false, false, nullptr, {Kind::unreadableFile}},
        ImportFailureCase{"EmptyAddress", "", true, false, nullptr, {Kind::noSource}},
        ImportFailureCase{"NotAnAddress", "export", true, false, nullptr, {Kind::invalidAddress}},
        ImportFailureCase{"PlainHttp", "http://files.example.org/e.json", true, false, nullptr, {Kind::notPublicHttps}},
        ImportFailureCase{"GuestAddress", "https://files.example.org/e.json", true, false, nullptr,
                          {Kind::addressNeedsSignIn}},
        ImportFailureCase{"ServerRefuses", kValidExport.c_str(), false, true,
                          [] { return test::FakeResponse::json(422, Json{{"error", "Bad export"}}); },
                          {Kind::server}},
        ImportFailureCase{"ServerAnswersNonsense", kValidExport.c_str(), false, true,
                          [] { return test::FakeResponse::json(200, Json{{"imported", "many"}}); }, {Kind::server}},
        ImportFailureCase{"ConnectionDropped", "https://files.example.org/e.json", true, true,
                          [] { return test::FakeResponse::dropped(); }, {Kind::offline}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that nests too deep is no readable export, like a broken one; it has no line to name.
TEST_F(LinksExportImportTest, AFileNestedTooDeepIsMalformedWithoutALine) {
    const QString path = tempFile(QStringLiteral("deep.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(kTooDeep));
    // The file object lives until the test ends, so it is closed by hand; otherwise the import
    // could read the file before the buffered bytes were written.
    file.close();
    controller->setImportFilePath(path);
    // The exception type differs from the one for a file that ends early, but both must end up in
    // malformedImport.
    EXPECT_THROW(await(controller->runImport()), JsonFormatError);
    EXPECT_EQ(controller->malformedImport(), (MalformedExport{MalformedExportKind::nestsTooDeep, 0}));
}

TEST_F(LinksExportImportTest, AGuestsAddressIsCheckedFirstAndThenRefused) {
    // Two things are wrong here, the scheme and the missing sign-in. The message shows that the
    // address is judged first.
    controller->setImportUrl(QStringLiteral("http://files.example.org/e.json"));
    EXPECT_THROW(await(controller->runImport()), ValidationException);
    EXPECT_EQ(controller->errorText(), QString::fromLatin1(kNotHttps));
    controller->setImportUrl(QStringLiteral("https://files.example.org/e.json"));
    EXPECT_THROW(await(controller->runImport()), ValidationException);
    EXPECT_EQ(controller->errorText(),
              QStringLiteral("HTTPS URL import requires a signed-in session. Download the file and import it locally "
                             "while offline/guest."));
    // Both refusals happen on the device, before a request is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LinksExportImportTest, ASignedInAddressImportRunsOnTheServerIntoTheChosenTeam) {
    signIn(kUserA);
    // The answer carries no count of AI-processed links; the log line below shows it as 0.
    server.enqueue("POST", api("/links/import"), ok(Json{{"imported", 4}, {"skipped", 1}, {"got_content", 2}}));
    controller->setImportUrl(QStringLiteral(" https://files.example.org/e.json "));
    controller->setTargetWorkspaceId(kTeamId);
    // Has to reach the request body, where it is checked as process_private.
    controller->setProcessPrivate(true);
    test::LogLines log;
    const auto summary = await(controller->runImport());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->imported, 4);
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::done);
    EXPECT_EQ(controller->summaryMap().value(QStringLiteral("skipped")), 1);
    EXPECT_EQ(listReloads, 1);
    // The server receives the trimmed address and fetches the file itself; the app does not
    // download it.
    const Json body = server.requestsTo(api("/links/import")).front().json();
    EXPECT_EQ(body["source_url"], "https://files.example.org/e.json");
    EXPECT_EQ(body["workspace_id"], "team-1");
    EXPECT_EQ(body["process_private"], true);
    EXPECT_TRUE(log.contains(QStringLiteral("Import done imported=4 skipped=1 gotContent=2 aiProcessed=0")));
}

TEST_F(LinksExportImportTest, AGuestImportsAFileLocallyAndASignedInUserSendsTheDocument) {
    LinkEntity web = entry("web", kGuestUserId, kGuestUserId);
    // The stored entry carries the hash of its own address, so the copy in the export can be
    // recognised as the same link.
    web.contentHash = ContentHashGenerator::hashUrl(*web.url);
    save(web);
    await(controller->exportToFile(exportPath()));
    // The guest's list already holds the entry: it is skipped.
    controller->setImportFilePath(exportPath());
    auto summary = await(controller->runImport());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->skipped, 1);
    EXPECT_EQ(summary->imported, 0);
    EXPECT_EQ(server.requestCount(), 0);

    // The chosen file survives the first import and the sign-in, so the same call now takes the
    // other route without a setter in between.
    signIn(kUserA);
    server.enqueue("POST", api("/links/import"), ok(Json{{"imported", 1}}));
    summary = await(controller->runImport());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->imported, 1);
    const Json body = server.requestsTo(api("/links/import")).front().json();
    // No target was chosen, so the request names the user's own workspace by the user id. The
    // document exported as a guest is sent whole under "export".
    EXPECT_EQ(body["workspace_id"], "user-a");
    EXPECT_EQ(body["export"]["links"].size(), 1u);
    EXPECT_EQ(body["export"]["schema_version"], "1.0");
}

TEST_F(LinksExportImportTest, ASecondOperationWhileOneRunsIsIgnored) {
    signIn(kUserA);
    // A held answer keeps the import running until releaseHeld, which gives the test time to start
    // the other operations.
    server.setDefault("POST", api("/links/import"), test::FakeResponse::held());
    controller->setImportUrl(QStringLiteral("https://files.example.org/e.json"));
    bool done = false;
    // The coroutine takes its pointers as parameters, which are copied into its frame; captures
    // would live in the lambda object instead. Exceptions are swallowed so that the flag is set on
    // failure too and the wait at the end cannot hang on it.
    auto run = [](LinksExportImportController* c, bool* finished) -> QCoro::Task<> {
        try {
            co_await c->runImport();
        } catch (...) {
        }
        *finished = true;
    };
    auto task = run(controller.get(), &done);
    // Once the request has reached the server the import is certainly under way; checking earlier
    // could catch the controller before it was busy.
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    // The ignored export returns normally without throwing, so the missing file is the sign that
    // it did nothing.
    await(controller->exportToFile(exportPath()));
    EXPECT_FALSE(QFile::exists(exportPath()));
    // The ignored import gives an empty summary, which callers must not take for a failure. The
    // phase still belongs to the first run.
    EXPECT_FALSE(await(controller->runImport()));
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::importing);
    server.releaseHeld(ok(Json{{"imported", 0}}));
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_EQ(controller->phase(), LinksExportImportPhase::done);
}

TEST_F(LinksExportImportTest, TheWorkspaceOptionsFollowTheSession) {
    // One object is kept through the whole test, so the later answers show that it follows the
    // session and does not keep what it saw when it was built.
    LinksImportWorkspaceOptions options(session.get(), clock);
    ASSERT_EQ(options.options().size(), 1);
    EXPECT_EQ(options.options().front().id, kGuestUserId);
    EXPECT_FALSE(options.showsWorkspaceSelector());

    signIn(kUserA);
    // Signing in is not enough to show the selector, and neither is an empty team list: with one
    // workspace there is nothing to choose.
    EXPECT_FALSE(options.showsWorkspaceSelector());
    session->setTeamWorkspaces(QList<WorkspaceEntity>{});
    EXPECT_FALSE(options.showsWorkspaceSelector());
    WorkspaceEntity team =
        WorkspaceEntity::fromTeamList(kTeamId, QStringLiteral("Crew"), 5, QStringLiteral("owner"), 1, now(), kUserA);
    session->setTeamWorkspaces(QList<WorkspaceEntity>{team});
    EXPECT_TRUE(options.showsWorkspaceSelector());
    const QVariantList maps = options.optionMaps();
    // One team gives two options, with the user's own workspace in front of it.
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps[0].toMap().value(QStringLiteral("id")), kUserA);
    EXPECT_EQ(maps[1].toMap().value(QStringLiteral("name")), QStringLiteral("Crew"));
}

} // namespace
} // namespace qn
