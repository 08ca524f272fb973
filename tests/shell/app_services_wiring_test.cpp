// The composition root's wiring: what is built when, what each service is handed, the callbacks
// that read the user, consent and preferences when they run, the transport hook, and the order of
// teardown. Built on a temporary folder with a fake clock, an in-memory key store, a driven network
// monitor, the fake share host and one fake server on 127.0.0.1 for every backend.

#include "shell/app_services.h"
#include "shell/catalogue_locale.h"

#include "backend/extension/ext_api_client.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/api/api_client.h"
#include "services/connectivity/app_mode_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/processing/entry_creation_service.h"
#include "services/processing/processing_queue_service.h"
#include "core/utils/task_scope.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/share_intake/share_intent_service.h"
#include "state/sync_status/connectivity_state.h"
#include "state/sync_status/link_health_scheduler.h"
#include "state/settings/preference_notifiers.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/window/app_update.h"
#include "state/account/auth_actions.h"
#include "state/home/clipboard_detection.h"
#include "state/home/home_actions.h"
#include "state/detail/open_link_original_url_notifier.h"
#include "state/screen_state_factory.h"
#include "state/settings/settings.h"
#include "state/settings/settings_actions.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/account/user_identities.h"

#include "services/share_intake/fake_share_host.h"
#include "support/services_test_config.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

// Every test gets its own folder, server, clock, preferences, monitor and share host, and works in
// three steps: set up these doubles, call config() and build(), then drive the services and read
// the results from the log, the server's requests or the repositories. The doubles handed to the
// services are shared pointers, so the test keeps a handle on them after the build. The services
// are a local of each test and so go before the fixture's members, which the locale callback
// relies on.
class WiringTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The server has to listen before config() runs, because config() copies its address. A
        // failure here is fatal, and googletest then skips the test body.
        ASSERT_TRUE(server.listen());
        // A default answers every request to its path that has no queued answer, while enqueue()
        // serves one request only. Health checks therefore find the backend up at any time in any
        // test.
        server.setDefault("GET", "/api/v1/health", FakeResponse::json(200, Json{{"status", "ok"}}));
        // The tests start without a network interface, so going online is a step they take
        // themselves: through goOnline(), through a backend answer, or by filling this list before
        // the application mode is asked for.
        monitor->interfaces = {};
    }

    // The same address is handed over for all three backends, so one request list shows everything
    // the services sent. The configuration is returned by value, so a test can change a field,
    // such as the launcher or the processing key, before it passes it to build().
    AppServicesConfig config() {
        const QString url = server.baseUrl().toString();
        AppServicesConfig c = test::servicesTestConfig(clock, tempPath(), url, url, url);
        c.preferences = prefs;
        c.networkMonitor = monitor;
        c.shareChannel = host;
        // The callback reads the member at each call instead of copying it now, so a test can set
        // the device locale at any point before the locale is asked for.
        c.deviceLocale = [this]() { return device; };
        return c;
    }

    // Waits for start() to finish, so a test never looks at a half-started root. The unique
    // pointer lets the teardown tests destroy everything at a moment of their choosing with
    // reset() and inspect the result afterwards.
    std::unique_ptr<AppServices> build(AppServicesConfig c) {
        auto services = std::make_unique<AppServices>(std::move(c));
        test::awaitTask(services->start());
        return services;
    }

    // The application online through a backend answer.
    void goOnline(AppServices& services) {
        // Asking for the connectivity service builds it if nothing has yet, so this helper also
        // works in tests that never touched it. Tests that want a listener to react to the change
        // build that listener first.
        services.connectivityService()->reportTransport(true);
        // The predicate is never true, so this always pumps for its whole limit. That gives the
        // queued reactions to the change time to run; the result says nothing and is ignored.
        test::pumpUntil([] { return false; }, 20);
    }

    LinkEntity guestLink(const QString& id, const QString& url) {
        return test::pendingLink(id, kGuestUserId, url, clock->now());
    }

    // Declared first, so it is constructed before the other doubles and destroyed after them. It
    // belongs to the fixture and not to the services, so the lines written during teardown can
    // still be read after reset().
    test::LogLines log;
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::MemoryPreferencesStore> prefs = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    std::shared_ptr<test::FakeShareHost> host = std::make_shared<test::FakeShareHost>();
    AppLocale device{QStringLiteral("en"), QStringLiteral("US")};
};

// ---- building --------------------------------------------------------------------------------------

// Each class of the run-wide state table, built once and kept; the same object for every ask.
template <typename T>
void expectBuiltOnce(AppServices& services) {
    // All classes fail on the same source lines of this template, so the trace adds the class name
    // to the failure message.
    SCOPED_TRACE(T::staticMetaObject.className());
    T* first = services.state<T>();
    // A fatal failure returns from this helper only; the calling test goes on with the next class,
    // so one run lists all the builders that are absent.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(services.state<T>(), first);
}

TEST_F(WiringTest, EveryRunWideStateObjectHasABuilderAndIsKeptForTheRun) {
    auto services = build(config());
    expectBuiltOnce<Settings>(*services);
    expectBuiltOnce<AppUpdate>(*services);
    expectBuiltOnce<AppUpdateDismissedVersionNotifier>(*services);
    expectBuiltOnce<OpenLinkOriginalUrlNotifier>(*services);
    expectBuiltOnce<ClipboardDetection>(*services);
    expectBuiltOnce<HomeActions>(*services);
    expectBuiltOnce<UserIdentities>(*services);
    expectBuiltOnce<IdentityActions>(*services);
    expectBuiltOnce<AuthActions>(*services);
    expectBuiltOnce<LastAuthSignInErrorNotifier>(*services);
    expectBuiltOnce<ConflictActions>(*services);
    // A class without a builder is a wiring fault, said at once.
    EXPECT_THROW(services->state<SessionScope>(), std::logic_error);
    // The settings' about facts come from the run's package information.
    const Settings* settings = services->state<Settings>();
    // The settings have no value right after they are built. The version is compared only once
    // they have loaded, and a load that never ends stops the test here.
    ASSERT_TRUE(test::pumpUntil([&] { return settings->hasValue(); }));
    EXPECT_EQ(settings->version(), QStringLiteral("1.2.45"));
}

// The program names no launcher of its own in its configuration (only tests hand one in): the
// settings then open their pages through the desktop's, as every other page opener does.
TEST_F(WiringTest, TheSettingsOpenPagesWithoutAConfiguredLauncher) {
    AppServicesConfig c = config();
    c.urlLauncher = nullptr;
    auto services = build(std::move(c));
    // The factory returns a raw pointer that the caller owns. It is declared after the services
    // and so destroyed before them.
    std::unique_ptr<SettingsActions> actions(services->screenStateFactory()->makeSettingsActions(nullptr));
    EXPECT_TRUE(actions->opensPages());
}

TEST_F(WiringTest, ServicesAreBuiltOnFirstUseOnceWithWhatTheyNeedFirst) {
    auto services = build(config());
    // Checked before the first ask: starting the root alone must build neither the repository nor
    // the share intake.
    EXPECT_FALSE(log.contains(QStringLiteral("Creating LinkRepository")));
    EXPECT_FALSE(log.contains(QStringLiteral("Creating ShareIntentService")));

    const auto share = services->shareIntentService();
    const QStringList lines = log.lines();
    const auto at = [&lines](const QString& text) { return test::lineIndex(lines, text); };
    // Presence is checked before order. A negative index for an absent line would satisfy the
    // less-than below without the line ever having been written.
    ASSERT_GE(at(QStringLiteral("[ShareIntentProvider] Creating ShareIntentService (provider rebuild")), 0);
    // The repository's line falls between the start and the end of the share intake's build, which
    // shows that it was made on demand from inside that build and not ahead of it.
    EXPECT_LT(at(QStringLiteral("[ShareIntentProvider] Creating ShareIntentService (provider rebuild")),
              at(QStringLiteral("[RepositoryProviders] Creating LinkRepository")));
    EXPECT_LT(at(QStringLiteral("[RepositoryProviders] Creating LinkRepository")),
              at(QStringLiteral("[ShareIntentProvider] ShareIntentService initialized")));
    // The share intake's first build listens to the host at once.
    ASSERT_TRUE(test::pumpUntil([&] { return host->count(QStringLiteral("getInitialMedia")) > 0; }));

    // Everything on its road exists once and is kept.
    EXPECT_EQ(services->shareIntentService(), share);
    const auto links = services->linkRepository();
    const auto queue = services->processingQueueService();
    const auto modes = services->appModeService();
    const auto connectivity = services->connectivityService();
    const auto engine = services->syncEngine();
    EXPECT_EQ(services->linkRepository(), links);
    EXPECT_EQ(services->processingQueueService(), queue);
    EXPECT_EQ(services->appModeService(), modes);
    EXPECT_EQ(services->connectivityService(), connectivity);
    EXPECT_EQ(services->syncEngine(), engine);
    EXPECT_EQ(services->tagRepository(), services->tagRepository());
    EXPECT_EQ(services->syncTrigger(), services->syncTrigger());
    // The log is counted as well as the pointers compared: a second build that was thrown away
    // would leave equal pointers but a second line.
    EXPECT_EQ(log.count(QStringLiteral("Creating LinkRepository")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Creating ShareIntentService (provider rebuild")), 1);
}

// The engine's reconnect hook goes in first and once: a return online syncs, then looks at the queue.
TEST_F(WiringTest, OnAReturnOnlineTheEngineComesBeforeTheQueue) {
    auto services = build(config());
    // The queue is asked for before the sync repository, so the order checked below is not simply
    // the order of these three asks.
    services->shareIntentService();
    services->processingQueueService();
    services->syncRepository();
    // Drops the lines from building, so the counts below cover the reconnect alone.
    log.clear();
    goOnline(*services);
    const QString engineLine = QStringLiteral("Device reconnected to network. Triggering sync.");
    // Without stored consent the queue only says that it skips. That is enough here, since the
    // line still marks the moment its listener ran.
    const QString queueLine =
        QStringLiteral("[ProcessingQueue] Connectivity restored but AI consent not granted \u2014 skipping queue retrigger");
    // Exactly one line each also catches a listener that was registered twice, which a mere search
    // for the text would miss.
    EXPECT_EQ(log.count(engineLine), 1);
    EXPECT_EQ(log.count(queueLine), 1);
    const QStringList lines = log.lines();
    EXPECT_LT(test::lineIndex(lines, engineLine), test::lineIndex(lines, queueLine));
}

TEST_F(WiringTest, WithConsentAReturnOnlineLooksForPendingWork) {
    // Consent is a stored preference, put in place before the build. With it, the same reconnect
    // takes the other branch of the queue's listener.
    prefs->values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    auto services = build(config());
    services->processingQueueService();
    goOnline(*services);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[ProcessingQueue] Connectivity restored \u2014 checking processing queue for pending work")));
    EXPECT_FALSE(log.contains(QStringLiteral("AI consent not granted")));
}

// ---- the transport hook ----------------------------------------------------------------------------

TEST_F(WiringTest, BackendAnswersReachConnectivityOnceItIsBuiltAndNotAfterItWent) {
    auto services = build(config());
    server.setDefault("GET", "/api/v1/mobile/devices", FakeResponse::json(200, Json{{"data", Json::array()}}));
    // This copy keeps the network object alive past services.reset(), so the hook can still be
    // looked at when the root is gone.
    const std::shared_ptr<NetworkAccess> network = services->network();
    EXPECT_FALSE(network->reachability().hasReporter());
    // This answer arrives while no reporter is installed. It must not be remembered: the
    // connectivity state built next still has no value.
    test::awaitTask(services->mobileApi()->getDevices());

    ConnectivityState* state = services->connectivityState();
    EXPECT_FALSE(state->hasValue());
    EXPECT_TRUE(network->reachability().hasReporter());
    // The queued 404 serves exactly one request. That call throws and leaves the state without a
    // value, so an error answer of this kind does not count as being online; the call after it
    // gets the default 200 and does.
    server.enqueue("GET", "/api/v1/mobile/devices", FakeResponse::json(404, Json{{"detail", "x"}}));
    EXPECT_ANY_THROW(test::awaitTask(services->mobileApi()->getDevices()));
    EXPECT_FALSE(state->hasValue());
    test::awaitTask(services->mobileApi()->getDevices());
    EXPECT_TRUE(state->isOnline());

    services.reset();
    EXPECT_FALSE(network->reachability().hasReporter());
}

TEST_F(WiringTest, ReleasingConnectivityLeavesAHookSomebodyElseInstalled) {
    auto services = build(config());
    services->connectivityService();
    const std::shared_ptr<NetworkAccess> network = services->network();
    int reports = 0;
    const int other = 0;
    // The address of the local stands for the owner of the hook; its value is not used. As the
    // owner differs from the connectivity service, the service's release must leave this hook in
    // place.
    network->reachability().setReporter([&reports](bool) { ++reports; }, &other);
    services.reset();
    EXPECT_TRUE(network->reachability().hasReporter());
    // The hook must still work, not merely be present, so one report is sent through it and has to
    // raise the counter to 1.
    network->reachability().report(true);
    EXPECT_EQ(reports, 1);
}

// ---- the processing client -------------------------------------------------------------------------

TEST_F(WiringTest, TheProcessingClientTakesItsAddressAndKeyFromTheSettingsAndRetries) {
    AppServicesConfig c = config();
    // Without a key the client logs hasKey=false, and its requests must carry no authorization
    // header at all.
    c.processing.apiKey = std::nullopt;
    auto services = build(std::move(c));
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient] ApiClient init \u2014 baseUrl=") +
                             server.baseUrl().toString() + QStringLiteral("/api/v1, hasKey=false")));
    // Queued answers are served in order: the first attempt gets the 503, the retry the 200.
    server.enqueue("POST", "/api/v1/process", FakeResponse::json(503, Json::object()));
    server.enqueue("POST", "/api/v1/process", FakeResponse::json(200, Json{{"state", "completed"}}));
    bool done = false;
    // A coroutine lambda's captures live in the lambda object and not in the coroutine's frame. It
    // is therefore kept in a named variable that outlives the run; calling a temporary would leave
    // the references dangling after the first suspension.
    auto call = [&]() -> QCoro::Task<> {
        co_await services->processingApi()->post(Json{{"link_id", "l1"}});
        done = true;
    };
    auto running = call();
    // The retry waits on the fake clock, so the one-second timer has to be armed before time is
    // moved on. If it never is, the test stops here instead of waiting for a retry that cannot
    // come.
    ASSERT_TRUE(clock->armed(1000ms));
    clock->advance(1000ms);
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    const auto requests = server.requestsTo(QStringLiteral("/api/v1/process"));
    // Two requests are the failed attempt and its single retry; a third would mean that the client
    // went on after a success.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests.first().hasHeader("authorization"));
}

struct ExtRootCase {
    // Becomes part of the test's name, so it has to be unique in the list and made of letters and
    // digits.
    const char* name;
    const char* suffix;
};

class ExtRootTest : public WiringTest, public ::testing::WithParamInterface<ExtRootCase> {};

TEST_P(ExtRootTest, TheExtensionClientTalksToTheBareServerRoot) {
    AppServicesConfig c = config();
    // The suffix is added to the server's address, and the client has to remove it again: from an
    // address ending in /api/v1/ext the whole path goes, from one ending in a slash only that
    // slash, and a bare root stays as it is.
    c.apiBaseUrl = server.baseUrl().toString() + QString::fromLatin1(GetParam().suffix);
    auto services = build(std::move(c));
    EXPECT_EQ(services->extApi()->serverRoot(), server.baseUrl().toString());
    EXPECT_TRUE(log.contains(QStringLiteral("[ExtApiClient] extApiClient init \u2014 baseUrl=") +
                             server.baseUrl().toString()));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ExtRootTest,
                         ::testing::Values(ExtRootCase{"Root", ""}, ExtRootCase{"TrailingSlash", "/"},
                                           ExtRootCase{"Api", "/api/v1"}, ExtRootCase{"Extension", "/api/v1/ext"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- catalogue locale ------------------------------------------------------------------------------

struct LocaleCase {
    const char* name;
    // Empty when the user has chosen no language; the device's locale then decides.
    std::optional<AppLocale> chosen;
    AppLocale device;
    const char* expected;
};

class CatalogueLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

// Calls the mapping function directly, without building any services, so it needs none of the
// fixture's doubles.
TEST_P(CatalogueLocaleTest, TheChosenLanguageElseThePlatformsLocaleAsACatalogueLocale) {
    EXPECT_EQ(catalogueLocaleFor(GetParam().chosen, GetParam().device), QString::fromLatin1(GetParam().expected));
}

// The region survives only for zh with HK, which gives zh_HK; zh with TW gives zh, and pt with BR
// gives pt. A chosen de wins over a device set to zh and HK, and iw, which the catalogue does not
// have, falls back to en.
INSTANTIATE_TEST_SUITE_P(
    Locales, CatalogueLocaleTest,
    ::testing::Values(
        LocaleCase{"SystemHongKong", std::nullopt, AppLocale(QStringLiteral("zh"), QStringLiteral("HK")), "zh_HK"},
        LocaleCase{"SystemTaiwan", std::nullopt, AppLocale(QStringLiteral("zh"), QStringLiteral("TW")), "zh"},
        LocaleCase{"GermanWhateverThePlatform", AppLocale(QStringLiteral("de")),
                   AppLocale(QStringLiteral("zh"), QStringLiteral("HK")), "de"},
        LocaleCase{"ChosenHongKong", AppLocale(QStringLiteral("zh"), QStringLiteral("HK")),
                   AppLocale(QStringLiteral("en")), "zh_HK"},
        LocaleCase{"SystemBrazil", std::nullopt, AppLocale(QStringLiteral("pt"), QStringLiteral("BR")), "pt"},
        LocaleCase{"NotInTheCatalogue", std::nullopt, AppLocale(QStringLiteral("iw"), QStringLiteral("IL")), "en"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WiringTest, TheCatalogueLocaleIsReadWhenAsked) {
    device = AppLocale(QStringLiteral("zh"), QStringLiteral("HK"));
    auto services = build(config());
    EXPECT_EQ(services->catalogueLocale(), QStringLiteral("zh_HK"));
    // The language changes after the first read, and the next read on the same services must
    // follow it. A locale stored at build time would still give zh_HK.
    services->appLanguageNotifier()->setLanguage(AppLanguage::de);
    EXPECT_EQ(services->catalogueLocale(), QStringLiteral("de"));
}

// ---- share intake ----------------------------------------------------------------------------------

TEST_F(WiringTest, AGuestsDirectShareLandsInTheGuestsWorkspaceWhateverWasStored) {
    // With this value a share is saved directly. The dialog test further down stores nothing and
    // gets the editor instead.
    prefs->values[QStringLiteral("shareBehaviour")] = QStringLiteral("0");
    // The default workspace is stored per user, with the user's id at the end of the key. The
    // entry is a real one for the guest, so the test shows that it is passed over and not merely
    // absent.
    prefs->values[QStringLiteral("default_save_workspace_id_") + kGuestUserId] = QStringLiteral("team-1");
    auto services = build(config());
    services->shareIntentService();
    host->emitBatch({test::sharedItem(SharedMediaType::url, server.url(QStringLiteral("/page")))});
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("Share result: ShareSaved")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[ShareIntentProvider] Share result: ShareSaved \u2014 Saved \"")));

    // The repository offers a stream; its first element is the list as it stands now, which is
    // enough once the result has been logged.
    const QList<LinkEntity> saved =
        test::awaitTask(services->linkRepository()->watchAllLinks(kGuestUserId).first());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().userId, kGuestUserId);
    // The guest's own workspace carries the guest's user id, so both fields hold the same value.
    EXPECT_EQ(saved.first().workspaceId, kGuestUserId);
    EXPECT_FALSE(saved.first().isPrivate);
    // No consent: nothing goes to processing, and the guest pushes nothing.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/v1/process")).isEmpty());
    // The host is told to let go of the batch once it is handled, and only once for one batch.
    EXPECT_EQ(host->count(QStringLiteral("reset")), 1);
}

TEST_F(WiringTest, TheConnectedWorkspaceStateDecidesWhereAShareLands) {
    prefs->values[QStringLiteral("shareBehaviour")] = QStringLiteral("0");
    auto services = build(config());
    // The workspace comes from a callback, connected before the share intake is built. Unlike the
    // stored default in the test above, the workspace it returns is used for the guest too.
    services->connectCaptureState(CaptureState{[] { return QStringLiteral("team-1"); }, {}});
    services->shareIntentService();
    host->emitBatch({test::sharedItem(SharedMediaType::url, server.url(QStringLiteral("/page")))});
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("Share result: ShareSaved")); }));
    // The query names the workspace, so a link saved in the guest's own one would leave this list
    // empty.
    const QList<LinkEntity> saved =
        test::awaitTask(services->linkRepository()->watchAllLinks(kGuestUserId, QStringLiteral("team-1")).first());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().workspaceId, QStringLiteral("team-1"));
}

TEST_F(WiringTest, WithTheDialogChosenAShareOpensTheEditorAndSavesNothing) {
    auto services = build(config());
    services->shareIntentService();
    const QString url = server.url(QStringLiteral("/story"));
    host->emitBatch({test::sharedItem(SharedMediaType::url, url)});
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("Share result:")); }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[ShareIntentProvider] Share result: ShareOpenPrefillDialog \u2014 Open Add link (prefilled): ") + url));
    // The dialog result only proposes the address. Nothing may be in the repository until the user
    // saves.
    EXPECT_TRUE(test::awaitTask(services->linkRepository()->watchAllLinks(kGuestUserId).first()).isEmpty());
}

// ---- processing, application mode and entry creation for the guest ----------------------------------

TEST_F(WiringTest, AGuestsQueueRunProcessesWithoutPushingAndAsksForASyncThatIsSkipped) {
    prefs->values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    server.enqueue("POST", "/api/v1/process",
                   FakeResponse::json(200, Json{{"link_id", "l1"}, {"transaction_id", "t"}, {"state", "completed"},
                                                {"suggested_title", "Enriched"}}));
    auto services = build(config());
    // The entry is stored before the application mode exists, so that its first check already
    // finds something to process.
    test::awaitTask(services->linkRepository()->saveLink(guestLink(QStringLiteral("l1"), QStringLiteral("https://example.com/a"))));
    // Has to be set before the application mode is asked for, because its first check needs a
    // network to find the backend up.
    monitor->interfaces = {NetworkInterfaceKind::wifi};
    ProcessingQueue* queue = services->processingQueue();
    services->appModeState();
    // The application mode's first check finds the backend up: entries reset, queue started.
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("Queue finished (1 processed)")); }));
    // The queue asks for a sync after its run, and the trigger refuses it for lack of a signed-in
    // user. The line shows that the ask was made, which the absence of requests alone would not.
    EXPECT_TRUE(log.contains(QStringLiteral("[SyncTrigger] Skipping sync: no authenticated user")));
    EXPECT_EQ(queue->processedCount(), 1);
    const auto link = test::awaitTask(services->linkRepository()->getLinkById(QStringLiteral("l1"), kGuestUserId));
    ASSERT_TRUE(link);
    // The suggested title of the answer has replaced the link's own, so the result was written
    // back to the repository and not just counted.
    EXPECT_EQ(link->title, QStringLiteral("Enriched"));
    EXPECT_EQ(link->aiProcessingState, QStringLiteral("completed"));
    // Nothing was pushed, polled or reconciled for the guest.
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/v1/mobile"))) << request.path.toStdString();
    }
}

// The guest's entry is processed but never pushed or polled: the guest has no account to sync.
TEST_F(WiringTest, AGuestsNewEntryIsProcessedWithoutAnyAccountRequest) {
    prefs->values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    server.enqueue("POST", "/api/v1/process",
                   FakeResponse::json(200, Json{{"link_id", "l1"}, {"transaction_id", "t"}, {"state", "completed"}}));
    auto services = build(config());
    // Built before going online, so that it is there when the change is reported.
    services->appModeService();
    goOnline(*services);
    test::awaitTask(services->linkRepository()->saveLink(guestLink(QStringLiteral("l1"), QStringLiteral("https://example.com/a"))));
    ASSERT_TRUE(test::awaitTask(services->entryCreationService()->onEntryCreated(QStringLiteral("l1"))));
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("processEntry SUCCESS: l1")); }));
    // Always pumps for its full limit after the success, so that a late second processing call or
    // a push would still reach the server and fail the checks below.
    test::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/api/v1/process")).size(), 1);
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/v1/mobile"))) << request.path.toStdString();
    }
}

TEST_F(WiringTest, WithoutConsentANewEntryIsNotProcessed) {
    auto services = build(config());
    // The device is online on purpose: consent is then the thing that holds the entry back, not a
    // lack of connection.
    goOnline(*services);
    test::awaitTask(services->linkRepository()->saveLink(guestLink(QStringLiteral("l1"), QStringLiteral("https://example.com/a"))));
    EXPECT_FALSE(test::awaitTask(services->entryCreationService()->onEntryCreated(QStringLiteral("l1"))));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/v1/process")).isEmpty());
}

// ---- link health -----------------------------------------------------------------------------------

TEST_F(WiringTest, TheGuestsLinksAreCheckedFifteenSecondsAfterTheSchedulerStarts) {
    server.setDefault("HEAD", "/ok", FakeResponse::empty(200));
    auto services = build(config());
    // Batches run only while the device is online.
    goOnline(*services);
    // The link points at the fake server, whose HEAD default answers 200, so the check counts it
    // as reachable.
    test::awaitTask(services->linkRepository()->saveLink(guestLink(QStringLiteral("l1"), server.url(QStringLiteral("/ok")))));
    LinkHealthScheduler* scheduler = services->linkHealthScheduler();
    EXPECT_TRUE(scheduler->isActive());
    // The wait for the first batch runs on the fake clock. Once it is armed, advancing by the same
    // constant fires it without any real delay.
    ASSERT_TRUE(clock->armed(LinkHealthScheduler::kFirstBatchAfter));
    clock->advance(LinkHealthScheduler::kFirstBatchAfter);
    ASSERT_TRUE(test::pumpUntil([&] { return scheduler->checkedCount() == 1; }));
    // The tag is made on the first batch with due links, even when every link answers.
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealthProvider] Created system tag: invalid-link")));
    // The log line alone would not show that the tag was stored, so it is also looked up under the
    // guest's id.
    EXPECT_TRUE(test::awaitTask(services->tagRepository()->findByName(QStringLiteral("invalid-link"), kGuestUserId)));
}

// ---- teardown ----------------------------------------------------------------------------------------

TEST_F(WiringTest, WhatWasBuiltOnUseGoesFirstInReverseOrder) {
    auto services = build(config());
    services->shareIntentService();
    services->linkHealthScheduler();
    // Weak pointers, so the test itself does not keep the services alive. Both being expired after
    // reset() shows that no other owner is left either.
    std::weak_ptr<ShareIntentService> share = services->shareIntentService();
    std::weak_ptr<ConnectivityService> connectivity = services->connectivityService();
    services.reset();
    EXPECT_TRUE(share.expired());
    EXPECT_TRUE(connectivity.expired());
    const QStringList lines = log.lines();
    const auto at = [&lines](const QString& text) { return test::lineIndex(lines, text); };
    ASSERT_GE(at(QStringLiteral("[ShareIntentProvider] Disposing ShareIntentService (provider dispose)")), 0);
    // The added 1 turns less-than into "no later than". If the first line with the short text is
    // the full one, say at index 7, then 7 is less than 8; an earlier disposal line at index 5
    // would give 7 against 6 and fail.
    EXPECT_LT(at(QStringLiteral("Disposing ShareIntentService (provider dispose)")),
              at(QStringLiteral("[ShareIntentProvider] Disposing ShareIntentService")) + 1);
    // The share intake saves through the repository, so it has to be gone before the database
    // closes. The root's own line comes last, after everything it owns.
    EXPECT_LT(at(QStringLiteral("Disposing ShareIntentService")), at(QStringLiteral("[DatabaseProvider] Closing AppDatabase")));
    EXPECT_LT(at(QStringLiteral("Closing AppDatabase")), at(QStringLiteral("[AppServices] Services released")));
}

} // namespace
} // namespace qn
