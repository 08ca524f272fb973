/*
 * Builds the run's whole service container over a local HTTP server and a fake clock, so that
 * requests, retries and log lines can be watched from outside. A test takes config(), changes
 * single fields and hands it over; construction attaches the logger's sinks, start() does the
 * asynchronous part where it is needed, and destruction ends the tasks and detaches the sinks. The
 * logger is shared by the whole process, so a test that sets an output sink removes it before the
 * list it writes to goes away. The last test needs no container and checks how a config is filled
 * from build settings and environment text.
 */
#include "shell/app_services.h"

#include "core/config/app_flavor.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "backend/network/desktop_proxy_io.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/sentry/crash_reporter.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "backend/proxy/environment_proxy_reader.h"
#include "state/settings/preference_notifiers.h"

#include "support/services_test_config.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace qn {
namespace {

using namespace std::chrono_literals;

using MemoryPreferences = test::MemoryPreferencesStore;

// Turns the end of a call into two values that can be read after the task is gone. Done is set
// only when the coroutine is resumed and runs to its end, with or without an exception; a frame
// that was simply destroyed would leave it false. Both pointers must outlive the task.
QCoro::Task<> recordOutcome(QCoro::Task<MobileDevicesPage> call, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(call);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

class AppServicesTest : public test::TempDirTest {
protected:
    // The server has to listen before config() is called, because its address goes into the
    // config.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server.listen());
    }

    // The three addresses all lead to the one fake server, so its request count covers every
    // backend set up here. Each call makes a new, empty preferences store. The sink captures the
    // fixture, which outlives the services that the tests hold as locals.
    AppServicesConfig config() {
        const QString url = server.baseUrl().toString();
        AppServicesConfig c = test::servicesTestConfig(clock, tempPath(), url, url, url);
        c.preferences = std::make_shared<MemoryPreferences>();
        // A fixed id, so that a test can look for it in the request header.
        c.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        c.diagnosticSink = [this](const LogRecord& record) { diagnosed.append(record.message); };
        return c;
    }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    QStringList diagnosed;
};

TEST_F(AppServicesTest, BuildsOneOfEachServiceOverTheSharedCollaborators) {
    auto services = std::make_unique<AppServices>(config());
    test::awaitTask(services->start());
    // Compares pointers: the container and its database must run on the very clock that the test
    // moves, not on one of their own.
    EXPECT_EQ(services->clock(), clock);
    EXPECT_EQ(services->database()->clock(), clock);
    ASSERT_TRUE(services->proxy());
    EXPECT_TRUE(services->proxy()->installed());
    EXPECT_FALSE(services->hostedBackend()->currentSession());
    // Reading a service twice gives the same object.
    EXPECT_EQ(services->mobileApi(), services->mobileApi());
    EXPECT_EQ(services->mobileApi()->serverRoot(), server.baseUrl().toString());

    server.setDefault("GET", "/api/v1/mobile/devices", test::FakeResponse::json(200, Json{{"data", Json::array()}}));
    const MobileDevicesPage page = test::awaitTask(services->mobileApi()->getDevices());
    EXPECT_TRUE(page.data.empty());
    // A count of exactly one also shows that neither construction nor start() sent a request to
    // this server.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("x-quorvelin-device-id"), QByteArray("device-1"));
}

// Without the hosted backend's key the services are a guest's: they build and start, nobody is
// signed in, and the hosted client reaches nothing.
TEST_F(AppServicesTest, WithoutTheHostedBackendSettingsTheServicesAreAGuests) {
    AppServicesConfig c = config();
    // Only the key is taken away; the address still leads to the listening server. A count of zero
    // therefore means that nothing was sent, not that nothing could be reached.
    c.hosted.anonKey.clear();
    AppServices services(std::move(c));
    test::awaitTask(services.start());
    EXPECT_FALSE(services.hostedBackend()->isConfigured());
    EXPECT_FALSE(services.hostedBackend()->currentSession());
    EXPECT_EQ(server.requestCount(), 0);
}

// Destroyed mid-flight: a request held by the server, another waiting to be retried, a shared
// team-list request and a background task waiting on the clock. The teardown unwinds all of
// them before the services go; AddressSanitizer would report any use of a released service.
TEST_F(AppServicesTest, DestroyedMidFlightUnwindsEveryTaskBeforeTheServicesGo) {
    auto services = std::make_unique<AppServices>(config());
    test::awaitTask(services->start());
    // Weak pointers, so that the test keeps neither object alive and expired() shows that the last
    // owner let go.
    std::weak_ptr<NetworkAccess> network = services->network();
    std::weak_ptr<MobileApiClient> api = services->mobileApi();

    server.setDefault("GET", "/api/v1/mobile/devices", test::FakeResponse::held());
    // The 503 makes the client wait on the clock before it tries again. The test does not advance
    // the clock, so the request stays in that wait until the teardown.
    server.setDefault("GET", "/api/v1/mobile/settings", test::FakeResponse::json(503, Json::object()));
    server.setDefault("GET", "/api/v1/mobile/teams", test::FakeResponse::held());

    std::exception_ptr heldError;
    bool heldDone = false;
    services->tasks()->spawn(recordOutcome(services->mobileApi()->getDevices(), &heldError, &heldDone),
                             QStringLiteral("Test"), QStringLiteral("held request"));
    // The client comes in as a parameter because a coroutine copies its parameters into its own
    // frame, while captures stay in the lambda object. The task thus owns what it uses; the two
    // lambdas below do the same.
    auto retrying = [](std::shared_ptr<MobileApiClient> client) -> QCoro::Task<> { co_await client->getSettings(); };
    services->tasks()->spawn(retrying(services->mobileApi()), QStringLiteral("Test"), QStringLiteral("retried request"));
    auto teams = [](std::shared_ptr<MobileWorkspaceRemoteSourceImpl> source) -> QCoro::Task<> {
        co_await source->listTeams(false, QStringLiteral("u1"));
    };
    services->tasks()->spawn(teams(services->workspaceRemote()), QStringLiteral("Test"), QStringLiteral("team list"));
    auto longWait = [](std::shared_ptr<Clock> c) -> QCoro::Task<> { co_await c->delay(4h); };
    services->tasks()->spawn(longWait(clock), QStringLiteral("Test"), QStringLiteral("scheduler"));

    // The two held requests are the devices and the team list. The two delays awaited next are the
    // retry of the settings request and the four-hour wait. Only when all four are stuck is the
    // teardown tested in mid-flight.
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 2; }));
    ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingDelayCount() == 2; }));
    // A shared pointer of its own, so the count can still be read once the services are gone.
    const auto tasks = services->tasks();
    // At least the four spawned above; tasks of the services themselves may add to the number.
    EXPECT_GE(tasks->runningCount(), 4);

    services.reset();
    // Checked straight after the reset with no event loop turn between, so the unwinding must be
    // complete when the destructor returns.
    EXPECT_EQ(tasks->runningCount(), 0);
    EXPECT_TRUE(heldDone);
    // The held call received no answer, so it can only have ended by an exception, which
    // recordOutcome caught.
    EXPECT_TRUE(heldError);
    EXPECT_TRUE(network.expired());
    EXPECT_TRUE(api.expired());
    EXPECT_EQ(clock->pendingDelayCount(), 0);
    // The logger's sinks left with the services.
    const int before = diagnosed.size();
    AppLogger::error(QStringLiteral("after the run"), QStringLiteral("Test"));
    EXPECT_EQ(diagnosed.size(), before);
    // The server still holds the requests of clients that no longer exist; they are let go before
    // the fixture ends.
    server.releaseHeld();
}

// The logger's lines reach the run's diagnostic log and its errors the crash-report service, with
// nothing configured but the log object and the service's address.
TEST_F(AppServicesTest, TheLoggerFeedsTheDiagnosticLogAndCrashReporting) {
    AppServicesConfig c = config();
    // Without the test's own sink, the log object is the only diagnostic target left in the
    // config.
    c.diagnosticSink = nullptr;
    c.diagnosticLog = std::make_shared<LocalDevDiagLog>(true, tempFile("dev_diag"), clock);
    // In a Sentry address the last path part is the project, here 3, and the client posts to
    // /api/3/envelope/ on the same host. That is the path answered below.
    c.crashReports.dsn = QStringLiteral("http://pubkey@127.0.0.1:%1/3").arg(server.port());
    server.setDefault("POST", "/api/3/envelope/", test::FakeResponse::json(200, Json::object()));
    QStringList lines;
    // The sink is in place only while the container is built, because the line about crash
    // reporting is written then.
    AppLogger::setOutputSink([&lines](const QString& line) { lines << line; });
    auto services = std::make_unique<AppServices>(std::move(c));
    AppLogger::setOutputSink(nullptr);
    EXPECT_TRUE(lines.contains(QStringLiteral("[Main] Sentry capturing (env=develop)")));
    ASSERT_TRUE(services->crashReporter()->isEnabled());

    // An error goes to both the diagnostic log and crash reporting. The plain line after it is
    // needed only for the log, where the two appear in the order written.
    AppLogger::error(QStringLiteral("Share failed"), QStringLiteral("ShareIntake"),
                     AppLogger::ErrorArgs{QStringLiteral("ValidationException: empty"), std::nullopt, std::nullopt});
    AppLogger::log(QStringLiteral("Debounce window expired"), QStringLiteral("SyncTrigger"));
    const auto entries = services->diagnosticLog()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, DevDiagCategory::share);
    EXPECT_EQ(entries[1].category, DevDiagCategory::timer);

    // The mobile client's request log lands there too.
    server.setDefault("GET", "/api/v1/mobile/devices", test::FakeResponse::json(200, Json{{"data", Json::array()}}));
    test::awaitTask(services->mobileApi()->getDevices());
    const auto afterRequest = services->diagnosticLog()->entries();
    // Two entries from the logger and one from the request: a single call adds a single entry.
    ASSERT_EQ(afterRequest.size(), 3u);
    EXPECT_EQ(afterRequest[2].category, DevDiagCategory::communication);
    EXPECT_EQ(afterRequest[2].tag, QStringLiteral("MobileSync"));
    EXPECT_TRUE(afterRequest[2].message.contains(QStringLiteral("/api/v1/mobile/devices")));

    const QString envelopePath = QStringLiteral("/api/3/envelope/");
    // The report is sent in the background, so the event loop has to turn until it arrives.
    ASSERT_TRUE(test::pumpUntil([&] { return !server.requestsTo(envelopePath).isEmpty(); }));
    const test::RecordedRequest request = server.requestsTo(envelopePath).first();
    EXPECT_EQ(request.path, QStringLiteral("/api/3/envelope/"));
    EXPECT_TRUE(request.body.contains("[ShareIntake] Share failed"));

    // After the run the logger no longer reaches either.
    std::weak_ptr<CrashReporter> reporter = services->crashReporter();
    // Holding the log keeps it alive past the services. Its count can then show that the later
    // error was not added: it stays at three.
    const auto log = services->diagnosticLog();
    services.reset();
    EXPECT_TRUE(reporter.expired());
    AppLogger::error(QStringLiteral("after the run"), QStringLiteral("ShareIntake"));
    EXPECT_EQ(log->count(), 3);
}

TEST_F(AppServicesTest, WithoutAnAddressCrashReportingIsOffAndAnUnusableOneIsLogged) {
    QStringList lines;
    AppLogger::setOutputSink([&lines](const QString& line) { lines << line; });
    {
        // Not started, since crash reporting is decided during construction. The inner block
        // destroys this container before the next is built, so the two are not attached to the
        // logger at once.
        AppServices services(config());
        EXPECT_FALSE(services.crashReporter()->isEnabled());
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("[Main] Sentry off")));
    lines.clear();
    AppServicesConfig c = config();
    c.crashReports.dsn = QStringLiteral("not an address");
    {
        AppServices services(std::move(c));
        EXPECT_FALSE(services.crashReporter()->isEnabled());
    }
    AppLogger::setOutputSink(nullptr);
    // Only the beginning is compared, because the reason after the dash may vary.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("[Main] ERROR: Sentry init failed or timed out \u2014 continuing"));
    }));
    // An address of this kind carries a key, so a rejected one must not be repeated in any log
    // line.
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("not an address")));
}

TEST_F(AppServicesTest, PreferenceHoldersAreMadeOnceFromTheStore) {
    AppServicesConfig c = config();
    auto prefs = std::make_shared<MemoryPreferences>();
    // Written before the services are built, so the value is there whenever the holder reads it.
    // The stored "1" is read back below as the light theme.
    prefs->values[QStringLiteral("themeMode")] = QStringLiteral("1");
    c.preferences = prefs;
    AppServices services(std::move(c));
    ThemeModeNotifier* theme = services.themeModeNotifier();
    EXPECT_EQ(theme, services.themeModeNotifier());
    EXPECT_EQ(theme->themeMode(), ThemeMode::light);
    EXPECT_EQ(services.viewModeNotifier(), services.viewModeNotifier());
    // From here on the store has no entry for the holders read, so these are the values for a
    // first run.
    EXPECT_EQ(services.appLanguageNotifier()->language(), AppLanguage::system);
    EXPECT_DOUBLE_EQ(services.fontSizeNotifier()->fontSizeScale(), 1.2);
    EXPECT_TRUE(services.shareBehaviourNotifier()->showsDialog());
    EXPECT_EQ(services.aiConsentNotifier()->status(), AiConsentStatus::notAsked);
    services.viewModeNotifier()->setMode(ViewMode::detailed);
    // The mode is stored as a number in text form, "2" for detailed, and is in the store as soon
    // as setMode returns.
    EXPECT_EQ(prefs->values[QStringLiteral("viewMode")], QStringLiteral("2"));
}

TEST_F(AppServicesTest, PreferenceHoldersNeedTheStore) {
    AppServicesConfig c = config();
    c.preferences = nullptr;
    // Building without a store is allowed; the error comes only when a preference holder is asked
    // for.
    AppServices services(std::move(c));
    EXPECT_THROW(services.themeModeNotifier(), std::logic_error);
}

TEST(AppServicesConfigTest, TakesAddressesKeysAndCrashReportingFromTheFlavour) {
    BuildSettings build;
    build.apiBaseUrl = QStringLiteral("https://integration.example");
    build.productionApiUrl = QStringLiteral("https://prod.example");
    build.supabaseUrl = QStringLiteral("https://hosted.example");
    build.appIdentifier = QStringLiteral("app.quorvelin");
    const AppFlavor flavor(EnvironmentStore::fromText(QStringLiteral(
                               "SUPABASE_ANON_KEY=anon\nQN_API_KEY=key\nAPI_BASE_URL=https://proc.example/\n"
                               "SENTRY_DSN=https://k@errors.example/9\nQN_YOUTUBE_PLAYER_KEY=player-key")),
                           build);
    const AppServicesConfig c = AppServicesConfig::fromFlavor(flavor);
    // Both a general and a production address are set; in this develop flavour the general one is
    // taken.
    EXPECT_EQ(c.apiBaseUrl, QStringLiteral("https://integration.example"));
    EXPECT_EQ(c.hosted.url, QStringLiteral("https://hosted.example"));
    EXPECT_EQ(c.hosted.anonKey, QStringLiteral("anon"));
    EXPECT_EQ(c.processing.baseUrl, QStringLiteral("https://proc.example/api/v1"));
    EXPECT_EQ(c.processing.apiKey, QStringLiteral("key"));
    EXPECT_EQ(c.crashReports.dsn, QStringLiteral("https://k@errors.example/9"));
    EXPECT_EQ(c.crashReports.environment, QStringLiteral("develop"));
    EXPECT_EQ(c.videoMetadata.playerKey, QStringLiteral("player-key"));
    EXPECT_EQ(c.appIdentifier, QStringLiteral("app.quorvelin"));
    EXPECT_EQ(c.authCallbackUrl, flavor.authCallbackUrl());
}

} // namespace
} // namespace qn
