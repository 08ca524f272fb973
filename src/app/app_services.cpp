/*
 * Builds the application's long-lived services, wires them together and takes them down again. The
 * constructor goes from the clock, log sinks, task scope, database and network access up to the
 * API clients and the remote sources on top of them; start() then runs the asynchronous part, and
 * the destructor stops background work before releasing anything. Callbacks handed to the logger,
 * the task scope and the clients hold weak references to the services they reach, so a late call
 * finds nothing instead of prolonging a service's life.
 */
#include "app/app_services.h"

#include "core/config/app_flavor.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "core/extension/ext_api_client.h"
#include "core/network/desktop_proxy_io.h"
#include "core/network/mobile_api_client.h"
#include "core/network/network_access.h"
#include "core/sentry/crash_reporter.h"
#include "core/services/api_client.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "data/database/app_database.h"
#include "data/remote/mobile_account_link_remote_source.h"
#include "data/remote/mobile_category_remote_source.h"
#include "data/remote/mobile_device_remote_source.h"
#include "data/remote/mobile_invite_remote_source.h"
#include "data/remote/mobile_link_remote_source.h"
#include "data/remote/mobile_link_user_state_remote_source.h"
#include "data/remote/mobile_media_remote_source.h"
#include "data/remote/mobile_settings_remote_source.h"
#include "data/remote/mobile_sync_remote_source.h"
#include "data/remote/mobile_tag_remote_source.h"
#include "data/remote/mobile_workspace_remote_source.h"
#include "platform/hosted/supabase_client_service.h"
#include "platform/hosted/supabase_settings_remote_source.h"
#include "presentation/providers/preference_notifiers.h"

namespace qn {

namespace {

const QString kTag = QStringLiteral("AppServices");

// The bearer token of the API's requests: the session's access token while it is valid, else the
// token of a refreshed session; nothing without a session or when the refresh fails.
QCoro::Task<std::optional<QString>> accessToken(std::weak_ptr<HostedBackendClient> hosted,
                                                std::shared_ptr<Clock> clock) {
    // The strong reference lives in the coroutine's frame, so the client stays alive across the
    // refresh below even if the services let go of it meanwhile.
    auto client = hosted.lock();
    if (!client || !client->currentSession()) {
        co_return std::nullopt;
    }
    const HostedSession& session = *client->currentSession();
    // The margin is 0, so a token is used right up to its expiry. An expired or empty one falls
    // through to the refresh, which needs a refresh token.
    if (!session.expiresWithin(clock->now(), 0) && !session.accessToken.isEmpty()) {
        const QString token = session.accessToken;
        co_return token;
    }
    if (session.refreshToken.isEmpty()) {
        co_return std::nullopt;
    }
    const HostedSession refreshed = co_await client->refreshSession();
    // An empty token is how a failed refresh shows here; an exception from it is not caught and
    // reaches whoever awaits the token.
    if (refreshed.accessToken.isEmpty()) {
        co_return std::nullopt;
    }
    const QString token = refreshed.accessToken;
    co_return token;
}

// Does nothing once the client is gone. The refreshed session is dropped here, so a caller has to
// read the current session again afterwards.
QCoro::Task<> refreshHostedSession(std::weak_ptr<HostedBackendClient> hosted) {
    if (auto client = hosted.lock()) {
        co_await client->refreshSession();
    }
}

} // namespace

// Fills in just what depends on the flavor: addresses, keys and crash report options. Storage,
// clock, sinks and the other fields keep their defaults until the caller sets them.
AppServicesConfig AppServicesConfig::fromFlavor(const AppFlavor& flavor) {
    AppServicesConfig config;
    config.apiBaseUrl = flavor.apiBaseUrl();
    config.hosted = HostedBackendConfig{flavor.supabaseUrl(), flavor.supabaseAnonKey()};
    config.processing.baseUrl = flavor.processingBaseUrl();
    config.processing.apiKey = flavor.processingApiKey();
    config.crashReports = CrashReportOptions::fromFlavor(flavor);
    return config;
}

AppServices::AppServices(AppServicesConfig config) : m_config(std::move(config)) {
    // The clock comes first because nearly every later service is handed it; a configured one
    // takes the place of the system clock.
    m_clock = m_config.clock ? m_config.clock : makeSystemClock();

    // The logger is process-wide by nature; its sinks are this run's and leave with it.
    installDiagnosticSink();
    // Set before crash reporting is built: buildCrashReporting leaves a configured sink alone and
    // installs its own only when this one is empty.
    AppLogger::setCrashSink(m_config.crashSink);
    m_sinksInstalled = true;

    m_tasks = std::make_shared<TaskScope>(QStringLiteral("AppTasks"));
    m_database = std::make_shared<AppDatabase>(m_config.documentsFolder, m_clock);
    m_network = std::make_shared<NetworkAccess>();
    buildCrashReporting();

    // At shutdown the background tasks are unwound: requests in flight end as cancelled, pending
    // waits throw, and nothing resumes later into released services.
    std::weak_ptr<NetworkAccess> network = m_network;
    // The task scope keeps these stop callbacks, so strong captures would tie the lifetime of the
    // network access and the clock to it.
    std::weak_ptr<Clock> clock = m_clock;
    m_tasks->onStop([network]() {
        if (auto strong = network.lock()) {
            strong->abortAll();
        }
    });
    m_tasks->onStop([clock]() {
        if (auto strong = clock.lock()) {
            strong->cancelDelays();
        }
    });

    // Without a preference store there is no proxy service and m_proxy stays null, which is why
    // start() and the destructor test it.
    if (m_config.preferences) {
        m_proxy = DesktopProxy::create(m_config.preferences, m_config.systemProxy, m_config.apiBaseUrl, m_network,
                                       m_clock);
    }
    // Has to exist before buildClients(), which takes weak references to it: one taken from a null
    // pointer would stay empty, and every request would go out as if there were no session.
    m_hosted = SupabaseClientService::create(m_config.hosted, m_config.sessionStorage, m_network, m_clock, m_tasks);
    buildClients();
    AppLogger::log(QStringLiteral("Services built"), kTag);
}

void AppServices::installDiagnosticSink() {
    // A configured sink wins over the diagnostic log. With neither, the empty sink is passed on,
    // which also clears whatever sink the process had before.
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

void AppServices::buildCrashReporting() {
    m_crashReporter = CrashReporter::create(m_config.crashReports, m_network, m_clock, m_tasks);
    // A failed start of crash reporting must not stop the application: the error is logged and
    // construction goes on. The reporter's own sink is not installed yet, so this error does not
    // go to the reporter.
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
    // With a configured sink the reporter still exists and is initialised, but the logger's crash
    // reports go to that sink instead.
    if (m_config.crashSink) {
        return;
    }
    std::weak_ptr<CrashReporter> reporter = m_crashReporter;
    AppLogger::setCrashSink([reporter](const CrashReport& report) {
        if (auto strong = reporter.lock()) {
            strong->report(report);
        }
    });
}

namespace {

// A preference holder is made from the store on first use and kept for the run.
template <typename Holder>
Holder* heldFor(std::unique_ptr<Holder>& slot, const std::shared_ptr<PreferencesStore>& store) {
    // The store matters on the first call only; later calls return the same holder. Nothing locks
    // the slot, so calls must not run concurrently.
    if (!slot) {
        slot = std::make_unique<Holder>(store);
    }
    return slot.get();
}

} // namespace

// The pointers these accessors return stay owned by this object and become invalid in its
// destructor, so callers must neither delete them nor keep them longer.
ThemeModeNotifier* AppServices::themeModeNotifier() { return heldFor(m_themeMode, m_config.preferences); }
ViewModeNotifier* AppServices::viewModeNotifier() { return heldFor(m_viewMode, m_config.preferences); }
AppLanguageNotifier* AppServices::appLanguageNotifier() { return heldFor(m_appLanguage, m_config.preferences); }
FontSizeNotifier* AppServices::fontSizeNotifier() { return heldFor(m_fontSize, m_config.preferences); }
ShareBehaviourNotifier* AppServices::shareBehaviourNotifier() { return heldFor(m_shareBehaviour, m_config.preferences); }
AiConsentNotifier* AppServices::aiConsentNotifier() { return heldFor(m_aiConsent, m_config.preferences); }

void AppServices::buildClients() {
    MobileApiClientDeps deps;
    std::weak_ptr<HostedBackendClient> hosted = m_hosted;
    std::shared_ptr<Clock> clock = m_clock;
    // A plain lambda that passes its captures by value to a coroutine function: the coroutine's
    // frame gets its own copies, so a request under way does not depend on the lambda still
    // existing.
    deps.accessToken = [hosted, clock]() { return accessToken(hosted, clock); };
    deps.deviceId = m_config.deviceId;
    deps.contentLocale = m_config.contentLocale;
    if (m_config.diagnosticLog) {
        // The client's answer, error and retry lines go to the diagnostic log as they are.
        std::weak_ptr<LocalDevDiagLog> log = m_config.diagnosticLog;
        deps.diagnosticLog = [log](const ApiDiagnosticEntry& entry) {
            if (auto strong = log.lock()) {
                // A category name the log does not know is filed under communication, so the entry
                // is kept rather than lost.
                strong->add(devDiagCategoryFromName(entry.category).value_or(DevDiagCategory::communication),
                            entry.tag, entry.message, entry.detail, entry.isError);
            }
        };
    }
    // The dependencies are moved into the client, so they must be complete by this point; anything
    // set on deps later would not reach it.
    m_mobileApi = std::make_shared<MobileApiClient>(m_config.apiBaseUrl, m_network, m_clock, std::move(deps));

    m_extAuthState = std::make_shared<ExtAuthState>(m_tasks);
    ExtApiClientDeps extDeps;
    // Unlike accessToken, this never refreshes: an expired session is returned with its expired
    // flag set, and a refresh is a separate call through refreshSession. No client or no session
    // gives nothing.
    extDeps.auth.currentSession = [hosted, clock]() -> std::optional<ExtAuthSession> {
        auto client = hosted.lock();
        if (!client || !client->currentSession()) {
            return std::nullopt;
        }
        const HostedSession& session = *client->currentSession();
        return ExtAuthSession{session.accessToken, session.refreshToken, session.expiresWithin(clock->now(), 0)};
    };
    extDeps.auth.refreshSession = [hosted]() { return refreshHostedSession(hosted); };
    m_extApi = std::make_shared<ExtApiClient>(ExtApiClient::stripToRoot(m_config.apiBaseUrl), m_network, m_clock,
                                              m_extAuthState, std::move(extDeps));
    m_processingApi = std::make_shared<ApiClient>(m_config.processing, m_network, m_clock);

    // The mobile remote sources share the one client, and with it the token lookup, device id and
    // locale set above.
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
            // The user id is looked up at each call rather than stored, so a change of account is
            // seen at once; without a session it is an empty string.
            auto client = hosted.lock();
            return client && client->currentSession() ? client->currentSession()->user.id : QString();
        },
        m_clock, m_tasks);
    m_mediaRemote = std::make_shared<MobileMediaRemoteSource>(m_mobileApi, m_network, m_clock);
    m_linksImportRemote = std::make_shared<MobileLinksImportRemoteSource>(m_mobileApi);
    // Built on the hosted client, not on the mobile API like the sources above.
    m_realtimeSettings = std::make_shared<SupabaseSettingsRemoteSource>(m_hosted, m_tasks);
}

QCoro::Task<> AppServices::start() {
    // The services outlive this call: the state layer awaits it before anything is torn down.
    if (m_proxy) {
        // The proxy is installed before the hosted client initialises, so requests made during
        // that step find it in place. If the installation throws, the initialisation is not
        // reached and the caller gets the exception.
        co_await m_proxy->install();
    }
    co_await m_hosted->initialize();
}

AppServices::~AppServices() {
    // Background work first, while everything it may touch still exists.
    m_tasks->shutdown(m_config.shutdownGuard);

    // Then the services, in reverse order of building.
    m_aiConsent.reset();
    // Each reset drops this object's reference only; a service somebody else still shares lives
    // on. Users go before what they use: the remote sources before the mobile client, and the
    // extension client before its auth state.
    m_shareBehaviour.reset();
    m_fontSize.reset();
    m_appLanguage.reset();
    m_viewMode.reset();
    m_themeMode.reset();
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
    m_processingApi.reset();
    m_extApi.reset();
    m_mobileApi.reset();
    m_extAuthState.reset();
    m_hosted.reset();
    if (m_proxy) {
        // Uninstalled explicitly while the network access it was created with is still held here.
        m_proxy->uninstall();
        m_proxy.reset();
    }
    // From here on the logger's crash sink, if it is the reporter's, finds its weak reference
    // empty unless the reporter is shared elsewhere, and drops reports.
    m_crashReporter.reset();
    m_network.reset();
    if (m_database) {
        // Closed by name, not left to the destructor, because another holder of the shared pointer
        // could otherwise keep the database open.
        m_database->close();
        m_database.reset();
    }
    m_tasks.reset();
    // Logged before the sinks are removed, so this last line still reaches a configured diagnostic
    // sink.
    AppLogger::log(QStringLiteral("Services released"), kTag);
    if (m_sinksInstalled) {
        // The logger outlives this object, so sinks left in place would go on receiving records
        // after the run they belong to.
        AppLogger::setDiagnosticSink(nullptr);
        AppLogger::setCrashSink(nullptr);
    }
    m_clock.reset();
}

} // namespace qn
