#pragma once

#include "core/sentry/crash_report_options.h"
#include "core/services/api_config.h"
#include "core/utils/app_logger.h"
#include "platform/hosted/hosted_backend_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AiConsentNotifier;
class AppDatabase;
class AppFlavor;
class AppLanguageNotifier;
class Clock;
class CrashReporter;
class DesktopProxy;
class ExtApiClient;
class ExtAuthState;
class FontSizeNotifier;
class ApiClient;
class LocalDevDiagLog;
class MobileApiClient;
class MobileAccountLinkRemoteSourceImpl;
class MobileCategoryRemoteSourceImpl;
class MobileDeviceRemoteSourceImpl;
class MobileInviteRemoteSourceImpl;
class MobileLinkRemoteSourceImpl;
class MobileLinkUserStateRemoteSourceImpl;
class MobileLinksImportRemoteSource;
class MobileMediaRemoteSource;
class MobileProfileRemoteSourceImpl;
class MobileSettingsRemoteSourceImpl;
class MobileSyncRemoteSourceImpl;
class MobileTagRemoteSource;
class MobileWorkspaceRemoteSourceImpl;
class NetworkAccess;
class PreferencesStore;
class ShareBehaviourNotifier;
class SupabaseSettingsRemoteSource;
class SystemProxyReader;
class TaskScope;
class ThemeModeNotifier;
class ViewModeNotifier;

// What the run is built from. The start-up sequence fills it from the build settings, the
// environment and the platform; tests fill it with fakes (a fake clock, a temporary folder, base
// addresses on 127.0.0.1).
struct AppServicesConfig {
    // The clock of the run; the system clock when empty.
    std::shared_ptr<Clock> clock;
    // Where the database file lives (the application documents folder).
    QString documentsFolder;
    // The own backend's base address (every client but the processing client).
    QString apiBaseUrl;
    HostedBackendConfig hosted;
    // The processing client's address and key.
    ApiConfig processing;
    // Where the sign-in session is kept between runs; in memory for this run when empty.
    std::shared_ptr<SessionStorage> sessionStorage;
    // The proxy choice is read from here; without a store the connections go direct.
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<SystemProxyReader> systemProxy;
    // The installation device id for the API's device header (made ready on first use).
    std::function<QCoro::Task<QString>()> deviceId;
    // The language in which entry texts are asked for.
    std::function<QCoro::Task<QString>()> contentLocale;
    // The local diagnostic log of the run (made and restored by the start-up before the services):
    // the logger hands it every line. None keeps the lines out of it.
    std::shared_ptr<LocalDevDiagLog> diagnosticLog;
    // Crash reporting: the logger hands it every error. Off while its address is empty.
    CrashReportOptions crashReports;
    // Replace the hand-over to the diagnostic log and to crash reporting when set (tests).
    AppLogger::DiagnosticSink diagnosticSink;
    AppLogger::CrashSink crashSink;
    // The longest (real) time the shutdown waits for background tasks to unwind.
    std::chrono::milliseconds shutdownGuard{5000};

    // The settings the run is built from: the backend and hosted-backend addresses and key, the
    // processing client's address and key, crash reporting. The platform parts (clock, folders,
    // stores, device id, locale, diagnostic log) are left for the caller.
    static AppServicesConfig fromFlavor(const AppFlavor& flavor);
};

// The composition root: the one object that knows the concrete classes and builds one of each
// service for the run, in order: the clock, the logger's hand-over to the diagnostic log, the task
// scope, the database, the network access layer, crash reporting (and the logger's hand-over to
// it), the proxy choice, the hosted-backend client, the API clients and the remote sources. The
// preference holders are made on first use. Each service gets its collaborators through its constructor. Destroying it stops
// the background tasks first (requests in flight are aborted, pending waits cancelled, and the
// event loop runs until they have unwound), then releases the services in reverse order of
// building and finally removes the logger's sinks, all before the application object goes.
// The state layer grows this object with the repositories and services built over these.
class AppServices {
public:
    explicit AppServices(AppServicesConfig config);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The awaited part of the start: installs the proxy choice, then restores the hosted-backend
    // session. Fails as the hosted-backend client's start fails.
    QCoro::Task<> start();

    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    const std::shared_ptr<TaskScope>& tasks() const { return m_tasks; }
    const std::shared_ptr<AppDatabase>& database() const { return m_database; }
    const std::shared_ptr<NetworkAccess>& network() const { return m_network; }
    const std::shared_ptr<DesktopProxy>& proxy() const { return m_proxy; }
    const std::shared_ptr<HostedBackendClient>& hostedBackend() const { return m_hosted; }
    const std::shared_ptr<MobileApiClient>& mobileApi() const { return m_mobileApi; }
    const std::shared_ptr<ExtApiClient>& extApi() const { return m_extApi; }
    const std::shared_ptr<ApiClient>& processingApi() const { return m_processingApi; }

    const std::shared_ptr<MobileLinkRemoteSourceImpl>& linkRemote() const { return m_linkRemote; }
    const std::shared_ptr<MobileTagRemoteSource>& tagRemote() const { return m_tagRemote; }
    const std::shared_ptr<MobileCategoryRemoteSourceImpl>& categoryRemote() const { return m_categoryRemote; }
    const std::shared_ptr<MobileLinkUserStateRemoteSourceImpl>& linkUserStateRemote() const { return m_linkUserStateRemote; }
    const std::shared_ptr<MobileSyncRemoteSourceImpl>& syncRemote() const { return m_syncRemote; }
    const std::shared_ptr<MobileWorkspaceRemoteSourceImpl>& workspaceRemote() const { return m_workspaceRemote; }
    const std::shared_ptr<MobileInviteRemoteSourceImpl>& inviteRemote() const { return m_inviteRemote; }
    const std::shared_ptr<MobileAccountLinkRemoteSourceImpl>& accountLinkRemote() const { return m_accountLinkRemote; }
    const std::shared_ptr<MobileDeviceRemoteSourceImpl>& deviceRemote() const { return m_deviceRemote; }
    const std::shared_ptr<MobileProfileRemoteSourceImpl>& profileRemote() const { return m_profileRemote; }
    const std::shared_ptr<MobileSettingsRemoteSourceImpl>& settingsRemote() const { return m_settingsRemote; }
    const std::shared_ptr<MobileMediaRemoteSource>& mediaRemote() const { return m_mediaRemote; }
    const std::shared_ptr<MobileLinksImportRemoteSource>& linksImportRemote() const { return m_linksImportRemote; }
    const std::shared_ptr<SupabaseSettingsRemoteSource>& realtimeSettingsRemote() const { return m_realtimeSettings; }

    const std::shared_ptr<LocalDevDiagLog>& diagnosticLog() const { return m_config.diagnosticLog; }
    const std::shared_ptr<CrashReporter>& crashReporter() const { return m_crashReporter; }
    const std::shared_ptr<PreferencesStore>& preferences() const { return m_config.preferences; }

    // The device-local preference holders, made on first use from the preferences store and kept
    // for the run. Without a store they throw std::logic_error.
    ThemeModeNotifier* themeModeNotifier();
    ViewModeNotifier* viewModeNotifier();
    AppLanguageNotifier* appLanguageNotifier();
    FontSizeNotifier* fontSizeNotifier();
    ShareBehaviourNotifier* shareBehaviourNotifier();
    AiConsentNotifier* aiConsentNotifier();

private:
    void installDiagnosticSink();
    void buildCrashReporting();
    void buildClients();

    AppServicesConfig m_config;
    // Declared in the order of building; the destructor releases them in reverse.
    std::shared_ptr<Clock> m_clock;
    bool m_sinksInstalled = false;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<AppDatabase> m_database;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<CrashReporter> m_crashReporter;
    std::shared_ptr<DesktopProxy> m_proxy;
    std::shared_ptr<HostedBackendClient> m_hosted;
    std::shared_ptr<ExtAuthState> m_extAuthState;
    std::shared_ptr<MobileApiClient> m_mobileApi;
    std::shared_ptr<ExtApiClient> m_extApi;
    std::shared_ptr<ApiClient> m_processingApi;
    std::shared_ptr<MobileLinkRemoteSourceImpl> m_linkRemote;
    std::shared_ptr<MobileTagRemoteSource> m_tagRemote;
    std::shared_ptr<MobileCategoryRemoteSourceImpl> m_categoryRemote;
    std::shared_ptr<MobileLinkUserStateRemoteSourceImpl> m_linkUserStateRemote;
    std::shared_ptr<MobileSyncRemoteSourceImpl> m_syncRemote;
    std::shared_ptr<MobileWorkspaceRemoteSourceImpl> m_workspaceRemote;
    std::shared_ptr<MobileInviteRemoteSourceImpl> m_inviteRemote;
    std::shared_ptr<MobileAccountLinkRemoteSourceImpl> m_accountLinkRemote;
    std::shared_ptr<MobileDeviceRemoteSourceImpl> m_deviceRemote;
    std::shared_ptr<MobileProfileRemoteSourceImpl> m_profileRemote;
    std::shared_ptr<MobileSettingsRemoteSourceImpl> m_settingsRemote;
    std::shared_ptr<MobileMediaRemoteSource> m_mediaRemote;
    std::shared_ptr<MobileLinksImportRemoteSource> m_linksImportRemote;
    std::shared_ptr<SupabaseSettingsRemoteSource> m_realtimeSettings;
    // Made on first use.
    std::unique_ptr<ThemeModeNotifier> m_themeMode;
    std::unique_ptr<ViewModeNotifier> m_viewMode;
    std::unique_ptr<AppLanguageNotifier> m_appLanguage;
    std::unique_ptr<FontSizeNotifier> m_fontSize;
    std::unique_ptr<ShareBehaviourNotifier> m_shareBehaviour;
    std::unique_ptr<AiConsentNotifier> m_aiConsent;
};

} // namespace qn
