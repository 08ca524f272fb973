/*
 * Builds, starts and tears down the one set of services a run uses. The constructor turns the
 * config into objects in order of dependency and ends with the API clients and remote sources;
 * start() then installs the proxy, restores the session and lets go whoever waits in
 * waitForStart(). Callbacks reach the hosted client, the device service and the log through weak
 * pointers at each call, so they neither prolong a service's life nor keep an old session. The
 * destructor stops background tasks first, then releases what was built on use, then the rest.
 */
#include "shell/app_services.h"

#include <QPointer>
#include <QThread>

#include "shell/catalogue_locale.h"
#include "shell/services_wiring.h"
#include "core/config/app_flavor.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "backend/extension/ext_api_client.h"
#include "backend/network/desktop_proxy_io.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/sentry/crash_reporter.h"
#include "backend/api/api_client.h"
#include "backend/api/api_interceptors.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/title_edit_lock.h"
#include "services/processing/reprocess_request_lock.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "backend/remote/mobile_account_link_remote_source.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_invite_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "backend/hosted/supabase_client_service.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/device/unified_device_service.h"
#include "backend/hosted/supabase_settings_remote_source.h"
#include "services/secure_storage/keychain_secure_store.h"
#include "services/secure_storage/secure_session_storage.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/account_merge_controller.h"
#include "state/workspace/active_workspace.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/account/auth_migration_observer.h"
#include "state/account/auth_state_notifier.h"
#include "state/categories/category_list_model.h"
#include "state/sync_status/connectivity_state.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/detail/link_detail.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"
#include "state/team/pending_invite.h"
#include "state/workspace/personal_workspace.h"
#include "state/search/search_results_model.h"
#include "state/common/session_scope.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/filter/tag_list_model.h"
#include "state/settings/user_settings_notifier.h"
#include "state/workspace/workspaces_model.h"
#include "state/account/current_user.h"
#include "state/sync_status/link_health_scheduler.h"
#include "state/settings/preference_notifiers.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/files/share_return_pending.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace qn {

namespace {

const QString kTag = QStringLiteral("AppServices");

// The bearer token of the API's requests: the session's access token while it is valid, else the
// token of a refreshed session; nothing without a session or when the refresh fails.
QCoro::Task<std::optional<QString>> accessToken(std::weak_ptr<HostedBackendClient> hosted,
                                                std::shared_ptr<Clock> clock) {
    // The strong pointer lives in the coroutine's frame, so the client stays alive while the
    // refresh below is awaited. A client already released counts as no session.
    auto client = hosted.lock();
    if (!client || !client->currentSession()) {
        co_return std::nullopt;
    }
    const HostedSession& session = *client->currentSession();
    // The margin is 0, so a token is used right up to its expiry: one that ends at 12:00:00 is
    // still sent at 11:59:50 and no refresh is made. An empty token is refreshed whatever its
    // expiry says.
    if (!session.expiresWithin(clock->now(), 0) && !session.accessToken.isEmpty()) {
        const QString token = session.accessToken;
        co_return token;
    }
    // Without a refresh token there is nothing to renew the session with, so no request is made.
    // The session reference points into the client and is not read after the await below, which
    // may replace what it refers to.
    if (session.refreshToken.isEmpty()) {
        co_return std::nullopt;
    }
    const HostedSession refreshed = co_await client->refreshSession();
    if (refreshed.accessToken.isEmpty()) {
        co_return std::nullopt;
    }
    const QString token = refreshed.accessToken;
    co_return token;
}

// Renews the session without handing anything back; a caller that needs the new token has to read
// the session again. Once the client is released this completes without doing anything.
QCoro::Task<> refreshHostedSession(std::weak_ptr<HostedBackendClient> hosted) {
    if (auto client = hosted.lock()) {
        co_await client->refreshSession();
    }
}

} // namespace

// Copies the build's settings into a config. Members not set here keep their defaults, and for
// several of them, such as the clock, the key store and the device locale, the constructor puts in
// the platform's own.
AppServicesConfig AppServicesConfig::fromFlavor(const AppFlavor& flavor) {
    AppServicesConfig config;
    config.apiBaseUrl = flavor.apiBaseUrl();
    config.hosted = HostedBackendConfig{flavor.supabaseUrl(), flavor.supabaseAnonKey()};
    config.processing.baseUrl = flavor.processingBaseUrl();
    config.processing.apiKey = flavor.processingApiKey();
    const EnvironmentStore environment = flavor.environmentStore();
    // The lookup captures its own copy of the environment store, so it does not depend on this
    // function's local variable.
    config.videoMetadata = VideoMetadataSettings::fromEnvironment(
        [environment](const QString& key) { return environment.value(key); });
    config.appIdentifier = flavor.buildSettings().appIdentifier;
    config.authCallbackUrl = flavor.authCallbackUrl();
    config.crashReports = CrashReportOptions::fromFlavor(flavor);
    config.environment = environment;
    // Both macros must expand to quoted strings, since QStringLiteral accepts only string
    // literals.
    config.packageInfo = AppPackageInfo{QStringLiteral(QN_APP_VERSION), QStringLiteral(QN_APP_BUILD_NUMBER)};
    return config;
}

// Each step uses only what earlier steps made, so the order matters: clock and logger sinks first,
// then the task scope, database and network access, then storage and device identity, and last the
// proxy, the hosted client and the API clients. Moving a step up can hand an empty pointer to a
// constructor or capture an expired weak pointer in a callback.
AppServices::AppServices(AppServicesConfig config) : m_config(std::move(config)) {
    // The shared pointer holds only the address of this object and does not own it. Each Ref
    // watches it weakly, so resetting it cuts them all off at once; it has to exist before the
    // first ref() is taken.
    m_self = std::make_shared<AppServices*>(this);
    m_clock = m_config.clock ? m_config.clock : makeSystemClock();
    // Filled in once here, so that later code can call deviceLocale without testing it.
    if (!m_config.deviceLocale) {
        m_config.deviceLocale = [] { return qn::deviceLocale(); };
    }

    // The logger is process-wide by nature; its sinks are this run's and leave with it.
    installDiagnosticSink();
    // May be empty at this point. buildCrashReporting puts its own sink in place later, unless the
    // config brought one.
    AppLogger::setCrashSink(m_config.crashSink);
    m_sinksInstalled = true;

    m_tasks = std::make_shared<TaskScope>(QStringLiteral("AppTasks"));
    AppLogger::log(QStringLiteral("Creating AppDatabase (production)"), QStringLiteral("DatabaseProvider"));
    m_database = std::make_shared<AppDatabase>(m_config.documentsFolder, m_clock);
    m_network = std::make_shared<NetworkAccess>();
    buildCrashReporting();

    // At shutdown the background tasks are unwound: requests in flight end as cancelled, pending
    // waits throw, and nothing resumes later into released services.
    std::weak_ptr<NetworkAccess> network = m_network;
    // The stop hooks hold the network and the clock weakly, so the task scope does not keep either
    // alive.
    std::weak_ptr<Clock> clock = m_clock;
    m_tasks->onStop([network]() {
        if (auto strong = network.lock()) {
            strong->abortAll();
        }
    });
    // Ends pending delays with OperationCancelled, which expireAfter below relies on to let its
    // waiter go before the run is over.
    m_tasks->onStop([clock]() {
        if (auto strong = clock.lock()) {
            strong->cancelDelays();
        }
    });

    m_secureStorage = std::make_shared<SecureStorageService>(
        m_config.secureStore ? m_config.secureStore : std::make_shared<KeychainSecureStore>());
    // One cache for every device service of the run (the start-up's readiness check has its own
    // service over the same cache), so an id adopted through one is the other's at once.
    m_deviceIdCache = m_config.deviceIdCache ? m_config.deviceIdCache : std::make_shared<InstallationDeviceIdCache>();
    // The device service gets the database as a raw pointer, so the destructor has to release the
    // service before it releases the database.
    m_device = std::make_shared<UnifiedDeviceService>(m_secureStorage, m_deviceIdCache, m_tasks, m_config.preferences,
                                                      m_database.get());
    m_titleLock = std::make_shared<TitleEditLock>();
    if (m_config.preferences) {
        m_titleLock->bind(m_config.preferences);
    }
    m_reprocessRequests = std::make_shared<ReprocessRequestLock>();
    if (m_config.preferences) {
        m_reprocessRequests->bind(m_config.preferences);
    }
    m_mergeGuard = std::make_shared<ProcessingLinkMergeGuard>();

    // Without a preferences store there is no proxy object at all, which is why start() and the
    // destructor test m_proxy before using it.
    if (m_config.preferences) {
        m_proxy = DesktopProxy::create(m_config.preferences, m_config.systemProxy, m_config.apiBaseUrl, m_network,
                                       m_clock);
    }
    // The session is kept in the key store, so a signed-in user stays signed in across runs.
    std::shared_ptr<SessionStorage> sessions = m_config.sessionStorage
                                                   ? m_config.sessionStorage
                                                   : std::make_shared<SecureSessionStorage>(m_secureStorage);
    // Without the service's address and key the run is a guest's: the client stands in without the
    // service, and only signing in is unavailable.
    m_hosted = m_config.hosted.isComplete()
                   ? SupabaseClientService::create(m_config.hosted, std::move(sessions), m_network, m_clock, m_tasks)
                   : std::make_shared<HostedBackendClient>(m_config.hosted, std::move(sessions), m_network, m_clock,
                                                           m_tasks);
    // Comes after the hosted client and the device service exist: buildClients takes weak pointers
    // to both, and one taken from an empty member would never lock later.
    buildClients();
    AppLogger::log(QStringLiteral("Services built"), kTag);
}

// Looks the root up anew on each use; operator-> goes through here too and throws the same way.
// The reference returned does not keep the services alive, so a callback that suspends should go
// through its Ref again afterwards instead of holding on to the reference.
AppServices& AppServices::Ref::operator*() const {
    const std::shared_ptr<AppServices*> root = m_root.lock();
    if (!root) {
        throw OperationCancelled("The run's services were released");
    }
    return **root;
}

// A sink from the config wins over the diagnostic log. With neither, the empty sink is passed on,
// which also replaces one left in the process-wide logger. The log is held weakly, so lines
// written after its release are dropped.
void AppServices::installDiagnosticSink() {
    if (m_config.diagnosticSink || !m_config.diagnosticLog) {
        AppLogger::setDiagnosticSink(m_config.diagnosticSink);
        return;
    }
    std::weak_ptr<LocalDevDiagLog> log = m_config.diagnosticLog;
    AppLogger::setDiagnosticSink([log](const LogRecord& record) {
        if (auto strong = log.lock()) {
            strong->record(record);
        }
    });
}

// A failed init is logged and does not stop the run; the reporter object exists either way, so
// crashReporter() is not null. The logger's sink is installed last, and the init error logged here
// therefore does not go through the reporter itself.
void AppServices::buildCrashReporting() {
    m_crashReporter = CrashReporter::create(m_config.crashReports, m_network, m_clock, m_tasks);
    try {
        m_crashReporter->init();
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Sentry init failed or timed out \u2014 continuing without Sentry"),
                         QStringLiteral("Main"), error, QStringLiteral("sentry"));
    }
    if (m_config.crashReports.buildEnabled && m_crashReporter->isEnabled()) {
        AppLogger::log(QStringLiteral("Sentry capturing (env=") + m_config.crashReports.environment +
                           QLatin1Char(')'),
                       QStringLiteral("Main"));
    } else {
        AppLogger::log(QStringLiteral("Sentry off"), QStringLiteral("Main"));
    }
    // The config's own sink was already installed by the constructor and must not be overwritten.
    if (m_config.crashSink) {
        return;
    }
    // The reporter sends through the network access of this thread; an error logged on another
    // thread (the database worker) is handed over to it.
    std::weak_ptr<CrashReporter> reporter = m_crashReporter;
    // This object belongs to the thread that builds the services, and serves only as the address
    // for queued calls to that thread.
    m_crashContext = std::make_unique<QObject>();
    QPointer<QObject> context = m_crashContext.get();
    AppLogger::setCrashSink([reporter, context](const CrashReport& report) {
        // The report is captured by value, because a queued call runs after the logging call has
        // returned and its argument may be gone.
        const auto send = [reporter, report] {
            if (auto strong = reporter.lock()) {
                strong->report(report);
            }
        };
        // Errors logged on the reporter's own thread are sent at once. From another thread the
        // call is queued and runs when the owning thread's event loop gets to it.
        if (context && QThread::currentThread() != context->thread()) {
            QMetaObject::invokeMethod(context.data(), send, Qt::QueuedConnection);
            return;
        }
        send();
    });
}

// This and the five holders below follow one pattern: the builder runs inside the call, so
// capturing by reference is enough, and the slot keeps ownership. The raw pointer returned is good
// until the destructor runs the releases, so callers must not delete it.
ThemeModeNotifier* AppServices::themeModeNotifier() {
    return onFirstUse(m_themeMode, "the theme mode", [&] { return std::make_unique<ThemeModeNotifier>(m_config.preferences); })
        .get();
}
ViewModeNotifier* AppServices::viewModeNotifier() {
    return onFirstUse(m_viewMode, "the view mode", [&] { return std::make_unique<ViewModeNotifier>(m_config.preferences); })
        .get();
}
AppLanguageNotifier* AppServices::appLanguageNotifier() {
    return onFirstUse(m_appLanguage, "the language",
                      [&] { return std::make_unique<AppLanguageNotifier>(m_config.preferences); })
        .get();
}
FontSizeNotifier* AppServices::fontSizeNotifier() {
    return onFirstUse(m_fontSize, "the font size", [&] { return std::make_unique<FontSizeNotifier>(m_config.preferences); })
        .get();
}
ShareBehaviourNotifier* AppServices::shareBehaviourNotifier() {
    return onFirstUse(m_shareBehaviour, "the share behaviour",
                      [&] { return std::make_unique<ShareBehaviourNotifier>(m_config.preferences); })
        .get();
}
AiConsentNotifier* AppServices::aiConsentNotifier() {
    return onFirstUse(m_aiConsent, "the AI consent", [&] { return std::make_unique<AiConsentNotifier>(m_config.preferences); })
        .get();
}

// Callbacks read the preferences when they run: without a store (tests of the clients alone) AI
// processing counts as not granted.
bool AppServices::aiConsentGranted() {
    // The store is tested first, because asking for the holder without one throws.
    return m_config.preferences && aiConsentNotifier()->isGranted();
}

QString AppServices::catalogueLocale() {
    // Stays empty when there is no store or the user has chosen no language, and the device's
    // locale then decides. Both are read at each call, so a change of language shows in the next
    // request.
    std::optional<AppLocale> chosen;
    if (m_config.preferences) {
        chosen = appLanguageNotifier()->locale();
    }
    return catalogueLocaleFor(chosen, m_config.deviceLocale());
}

std::optional<QString> AppServices::currentUserId() const {
    const auto& session = m_hosted->currentSession();
    // A session without a user id counts as signed out, so callers never get an empty id.
    if (!session || session->user.id.isEmpty()) {
        return std::nullopt;
    }
    return session->user.id;
}

QString AppServices::ownerUserId() const { return ownerUserIdOf(currentUserId()); }

// The first call builds the authentication repository and so adds its release to the list the
// destructor works through.
Stream<std::optional<UserEntity>> AppServices::authStates() { return authRepository()->watchAuthState(); }

// Appends to the list that the destructor empties from the back: releases noted as A, B, C run as
// C, B, A.
void AppServices::whenReleased(std::function<void()> release) { m_releases.push_back(std::move(release)); }

// Makes the three API clients and the remote sources over them. Session, token and device id are
// passed as callbacks instead of values, so a sign-in or a refresh takes effect without rebuilding
// a client.
void AppServices::buildClients() {
    MobileApiClientDeps deps;
    std::weak_ptr<HostedBackendClient> hosted = m_hosted;
    std::shared_ptr<Clock> clock = m_clock;
    deps.accessToken = [hosted, clock]() { return accessToken(hosted, clock); };
    if (m_config.deviceId) {
        // An id source from the config replaces the device service's for the request headers only;
        // m_device is still built and offered to others.
        deps.deviceId = m_config.deviceId;
    } else {
        std::weak_ptr<UnifiedDeviceService> device = m_device;
        deps.deviceId = [device]() -> QCoro::Task<QString> {
            // The local strong pointer keeps the device service alive across the await. The
            // capture is read only before the first suspension, as it belongs to the lambda and
            // not to the coroutine's frame.
            const std::shared_ptr<UnifiedDeviceService> service = device.lock();
            if (!service) {
                throw OperationCancelled("The device service was released");
            }
            co_return co_await service->deviceIdForHeaders();
        };
    }
    deps.contentLocale = m_config.contentLocale;
    if (m_config.diagnosticLog) {
        // The client's answer, error and retry lines go to the diagnostic log as they are.
        std::weak_ptr<LocalDevDiagLog> log = m_config.diagnosticLog;
        deps.diagnosticLog = [log](const ApiDiagnosticEntry& entry) {
            if (auto strong = log.lock()) {
                // A category name the log does not know is filed under communication, so the entry
                // is kept and not dropped.
                strong->add(devDiagCategoryFromName(entry.category).value_or(DevDiagCategory::communication),
                            entry.tag, entry.message, entry.detail, entry.isError);
            }
        };
    }
    // The dependencies are moved in here, so every callback must be set before this line.
    m_mobileApi = std::make_shared<MobileApiClient>(m_config.apiBaseUrl, m_network, m_clock, std::move(deps));

    m_extAuthState = std::make_shared<ExtAuthState>(m_tasks);
    ExtApiClientDeps extDeps;
    // Unlike accessToken above, this does not refresh: an expired session is handed over with its
    // expired flag set, and renewing it is left to the separate refresh callback.
    extDeps.auth.currentSession = [hosted, clock]() -> std::optional<ExtAuthSession> {
        auto client = hosted.lock();
        if (!client || !client->currentSession()) {
            return std::nullopt;
        }
        const HostedSession& session = *client->currentSession();
        return ExtAuthSession{session.accessToken, session.refreshToken, session.expiresWithin(clock->now(), 0)};
    };
    extDeps.auth.refreshSession = [hosted]() { return refreshHostedSession(hosted); };
    const QString extRoot = ExtApiClient::stripToRoot(ExtApiClient::stripToRoot(m_config.apiBaseUrl));
    AppLogger::log(QStringLiteral("extApiClient init \u2014 baseUrl=") + extRoot, QStringLiteral("ExtApiClient"));
    m_extApi = std::make_shared<ExtApiClient>(extRoot, m_network, m_clock, m_extAuthState, std::move(extDeps));
    m_processingApi = std::make_shared<ApiClient>(m_config.processing, m_network, m_clock);
    addProcessingInterceptors(*m_processingApi, m_network, m_clock);
    // Only whether a key is set goes into the log, never the key. A key that is present but empty
    // counts as none.
    const bool hasKey = m_config.processing.apiKey && !m_config.processing.apiKey->isEmpty();
    AppLogger::log(QStringLiteral("ApiClient init \u2014 baseUrl=") + m_config.processing.baseUrl +
                       QStringLiteral(", hasKey=") + (hasKey ? QStringLiteral("true") : QStringLiteral("false")),
                   QStringLiteral("ApiClient"));

    // The remote sources from here to the links import share the one mobile client, and with it
    // the token, device id and language callbacks set above. The realtime settings at the end go
    // through the hosted client instead.
    m_linkRemote = std::make_shared<MobileLinkRemoteSourceImpl>(m_mobileApi);
    m_tagRemote = std::make_shared<MobileTagRemoteSource>(m_mobileApi);
    m_categoryRemote = std::make_shared<MobileCategoryRemoteSourceImpl>(m_mobileApi);
    m_linkUserStateRemote = std::make_shared<MobileLinkUserStateRemoteSourceImpl>(m_mobileApi);
    m_syncRemote = std::make_shared<MobileSyncRemoteSourceImpl>(m_mobileApi);
    m_workspaceRemote = std::make_shared<MobileWorkspaceRemoteSourceImpl>(m_mobileApi, m_clock, m_tasks);
    m_inviteRemote = std::make_shared<MobileInviteRemoteSourceImpl>(m_mobileApi, m_clock);
    m_accountLinkRemote = std::make_shared<MobileAccountLinkRemoteSourceImpl>(m_mobileApi);
    m_deviceRemote = std::make_shared<MobileDeviceRemoteSourceImpl>(m_mobileApi);
    m_profileRemote = std::make_shared<MobileProfileRemoteSourceImpl>(m_mobileApi);
    m_settingsRemote = std::make_shared<MobileSettingsRemoteSourceImpl>(
        m_mobileApi,
        [hosted]() {
            // Gives an empty id when nobody is signed in or the client is gone. The id is read at
            // each call, so it follows a change of account.
            auto client = hosted.lock();
            return client && client->currentSession() ? client->currentSession()->user.id : QString();
        },
        m_clock, m_tasks);
    m_mediaRemote = std::make_shared<MobileMediaRemoteSource>(m_mobileApi, m_network, m_clock);
    m_linksImportRemote = std::make_shared<MobileLinksImportRemoteSource>(m_mobileApi);
    m_realtimeSettings = std::make_shared<SupabaseSettingsRemoteSource>(m_hosted, m_tasks);
}

// Lets the waiters go before it reports a failure, so a failed start does not leave share intake
// waiting for its limit. The exception then reaches whoever awaits this call.
QCoro::Task<> AppServices::start() {
    // The services outlive this call: the state layer awaits it before anything is torn down.
    std::exception_ptr failure;
    try {
        // The proxy comes first, so that requests made while the session is restored already go
        // out by the chosen route. Both steps share one try block: if the install throws, the
        // restore is skipped.
        if (m_proxy) {
            co_await m_proxy->install();
        }
        co_await m_hosted->initialize();
    } catch (...) {
        failure = std::current_exception();
    }
    // Either way the sign-in state is as known as it gets: waiting shares go on.
    m_started = true;
    // The list is moved out before the waiters run. Code resumed by a waiter may call waitForStart
    // again; it finds m_started set and returns at once, and the list being walked does not
    // change.
    for (const auto& waiter : std::exchange(m_startWaiters, {})) {
        waiter();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

namespace {

// The parameters are taken by value because they have to live in the coroutine's frame until the
// delay ends. expire runs after a full delay and after a cancelled one alike.
QCoro::Task<> expireAfter(std::shared_ptr<Clock> clock, std::chrono::milliseconds limit, std::function<void()> expire) {
    try {
        co_await clock->delay(limit);
    } catch (const OperationCancelled&) {
        // The run ends: the waiter is let go all the same.
    }
    expire();
}

} // namespace

// Two callbacks race to finish one promise, and the first decides. With a limit of 10 s and a
// start that ends after 3 s, the waiter gives true and the expiry at 10 s finds the promise
// finished. If the start needs 12 s, the answer is false at 10 s and the late waiter does nothing.
QCoro::Task<bool> AppServices::waitForStart(std::chrono::milliseconds limit) {
    if (m_started) {
        co_return true;
    }
    // Shared by both callbacks and this coroutine, since the losing callback may run long after
    // the wait is over and still has to ask whether the promise is finished.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto finish = [promise](bool started) {
        if (promise->future().isFinished()) {
            return;
        }
        promise->addResult(started);
        promise->finish();
    };
    // The destructor does not call these waiters. A wait still open at shutdown ends through the
    // cancelled delay of the expiry task, with false.
    m_startWaiters.push_back([finish]() { finish(true); });
    // The expiry is not called off when the start ends early; it stays in the task scope until the
    // limit passes or the run's shutdown cancels it.
    m_tasks->spawn(expireAfter(m_clock, limit, [finish]() { finish(false); }), kTag,
                   QStringLiteral("Waiting for the start failed"));
    QFuture<bool> ended = promise->future();
    co_return co_await ended;
}

// The order is the rule here: tasks are unwound while the services they use still exist, callbacks
// through Ref are cut off next, and only then are objects released. A new member built at
// construction needs its reset placed among these in reverse order of building.
AppServices::~AppServices() {
    // Background work first, while everything it may touch still exists.
    m_tasks->shutdown(m_config.shutdownGuard);
    // From here on a callback still held somewhere finds the services gone.
    m_self.reset();

    // What was built on use, in reverse order of building.
    while (!m_releases.empty()) {
        // The release is taken off the list before it runs, so the list stays consistent if the
        // release notes another one; the loop then runs that one too.
        const std::function<void()> release = std::move(m_releases.back());
        m_releases.pop_back();
        release();
    }

    // Then the services built at construction, in reverse order.
    m_realtimeSettings.reset();
    m_linksImportRemote.reset();
    m_mediaRemote.reset();
    m_settingsRemote.reset();
    m_profileRemote.reset();
    m_deviceRemote.reset();
    m_accountLinkRemote.reset();
    m_inviteRemote.reset();
    m_workspaceRemote.reset();
    m_syncRemote.reset();
    m_linkUserStateRemote.reset();
    m_categoryRemote.reset();
    m_tagRemote.reset();
    m_linkRemote.reset();
    // Disposed of explicitly, because dropping this pointer does not end the client while somebody
    // else still holds it.
    if (m_processingApi) {
        m_processingApi->dispose();
        m_processingApi.reset();
    }
    m_extApi.reset();
    m_mobileApi.reset();
    // Goes after the ext client, which was built with it.
    m_extAuthState.reset();
    m_hosted.reset();
    // Uninstalled while the network access it was created with is still there.
    if (m_proxy) {
        m_proxy->uninstall();
        m_proxy.reset();
    }
    m_mergeGuard.reset();
    m_titleLock.reset();
    m_reprocessRequests.reset();
    // Has to come before the database below, to which the device service holds a raw pointer.
    m_device.reset();
    m_deviceIdCache.reset();
    m_secureStorage.reset();
    // From here on the sink made in buildCrashReporting finds no reporter, and errors logged
    // during the remaining steps are not sent through it.
    m_crashReporter.reset();
    m_network.reset();
    // Closed explicitly, so the database is shut even if another holder of the shared pointer
    // outlives the services.
    if (m_database) {
        AppLogger::log(QStringLiteral("Closing AppDatabase"), QStringLiteral("DatabaseProvider"));
        m_database->close();
        m_database.reset();
    }
    // The scope was shut down at the start, but it is let go only after the services that were
    // built with it.
    m_tasks.reset();
    AppLogger::log(QStringLiteral("Services released"), kTag);
    // Removed after the last log line, so that the release messages above still reach the
    // diagnostic sink. The logger outlives this object, and a sink left in it would carry over
    // into whatever runs next in the process.
    if (m_sinksInstalled) {
        AppLogger::setDiagnosticSink(nullptr);
        AppLogger::setCrashSink(nullptr);
    }
    m_clock.reset();
}

} // namespace qn
