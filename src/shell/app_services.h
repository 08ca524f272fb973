#pragma once

#include "shell/app_screen_state_factory.h"
#include "backend/sentry/crash_report_options.h"
#include "backend/api/api_config.h"
#include "services/video/video_metadata_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/content_locale.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"
#include "backend/hosted/hosted_backend_client.h"
#include "core/config/environment_store.h"
#include "state/window/app_package_info.h"
#include "state/team/qr_scan_flow.h"
#include "state/team/team_invite_handover.h"
#include "state/files/user_folders.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace qn {

class AccountMergeController;
class ActiveWorkspace;
class AddLinkSessionNotifier;
class AiConsentNotifier;
class AuthMigrationObserver;
class AuthStateNotifier;
class CategoryListModel;
class DefaultSaveWorkspaceNotifier;
class FileLinksFilterNotifier;
class LinkDetailFamilies;
class LinkFilterNotifier;
class LinkListModel;
class LinkListSource;
class LinkSortNotifier;
class PendingInvite;
class PersonalWorkspace;
class PrivateLinksFilterNotifier;
class SearchQueryNotifier;
class SearchResultsModel;
class SessionScope;
class SyncConflictsModel;
class TagListModel;
class UserSettingsNotifier;
class WorkspacesModel;
class ApiCallLogRepositoryImpl;
class AppDatabase;
class AppFlavor;
class AppLanguageNotifier;
class AppModeService;
class AppModeState;
class AuthRepositoryImpl;
class CategoryRepositoryImpl;
class Clock;
class ConnectivityService;
class ConnectivityState;
class ContentProcessingService;
class CrashReporter;
class DesktopProxy;
class EntryCreationService;
class ExtApiClient;
class ExtAuthState;
class FontSizeNotifier;
class ApiClient;
class IdentityService;
class InviteRepositoryImpl;
class LinkHealthScheduler;
class LinkHealthService;
class LinkRepositoryImpl;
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
class NetworkInterfaceMonitor;
class PreferencesStore;
class ProcessingLinkMergeGuard;
class ProcessingQueue;
class ProcessingQueueService;
class ProcessingStateReconciler;
class OpenLocationPicker;
class SaveFileDialog;
class SaveLocationPicker;
class ShareSheet;
class SecureKeyValueStore;
class SecureStorageService;
class ShareBehaviourNotifier;
class ShareIntakeChannel;
class ShareIntentService;
class ShareReturnPending;
class SupabaseSettingsRemoteSource;
class SyncActions;
class SyncEngine;
class SyncEventLog;
class SyncLayer;
class SyncRepository;
class SyncStatusState;
class SyncTriggerNotifier;
class SystemProxyReader;
class TagRepositoryImpl;
class TaskScope;
class TextClipboard;
class ThemeModeNotifier;
class TitleEditLock;
class ReprocessRequestLock;
class UnifiedDeviceService;
class UrlLauncher;
class UserSettingsRepositoryImpl;
class ViewModeNotifier;
class WorkspaceRepositoryImpl;
struct InstallationDeviceIdCache;

// What the run is built from. The start-up sequence fills it from the build settings, the
// environment and the platform; tests fill it with fakes (a fake clock, a temporary folder, base
// addresses on 127.0.0.1, an in-memory key store, a network monitor they drive).
struct AppServicesConfig {
    // The clock of the run; the system clock when empty.
    std::shared_ptr<Clock> clock;
    // Where the database file and the entries' files live (the application documents folder).
    QString documentsFolder;
    // The own backend's base address (every client but the processing client).
    QString apiBaseUrl;
    // The hosted backend's address and public key; without either the run is a guest's.
    HostedBackendConfig hosted;
    // The processing client's address and key.
    ApiConfig processing;
    // The video service's settings (its player key comes from the environment).
    VideoMetadataSettings videoMetadata;
    // The application's reverse-domain identifier (its own share and sign-in URIs begin with it),
    // and the sign-in callback address.
    QString appIdentifier;
    QString authCallbackUrl;
    // The OS key store; KeychainSecureStore (which keeps values in memory for the run where no key
    // store answers) when empty.
    std::shared_ptr<SecureKeyValueStore> secureStore;
    // Where the sign-in session is kept between runs; in secure storage when empty.
    std::shared_ptr<SessionStorage> sessionStorage;
    // The installation's device id as this run knows it, shared with the start-up's own device
    // service; made here when empty.
    std::shared_ptr<InstallationDeviceIdCache> deviceIdCache;
    // The proxy choice is read from here; without a store the connections go direct.
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<SystemProxyReader> systemProxy;
    // The platform's network interfaces; the Qt monitor when empty.
    std::shared_ptr<NetworkInterfaceMonitor> networkMonitor;
    // Opens sign-in pages in the browser; the desktop's browser when empty.
    std::shared_ptr<UrlLauncher> urlLauncher;
    // Where shared and saved files go (the window's save dialog when empty), and the clipboard
    // shared texts go to (the application's when empty).
    std::shared_ptr<SaveLocationPicker> saveLocationPicker;
    std::shared_ptr<TextClipboard> textClipboard;
    // Writes a file where the user chooses (the save dialog above when empty), and chooses a file
    // to open (the window's open dialog when empty).
    std::shared_ptr<SaveFileDialog> saveFileDialog;
    std::shared_ptr<OpenLocationPicker> openLocationPicker;
    // The user's documents and home folders, where the window's file dialogs start; the desktop's
    // when empty.
    UserFolders userFolders;
    // The share sheet every screen shares through; the desktop's (the clipboard and the save
    // dialog above) when empty.
    std::shared_ptr<ShareSheet> shareSheet;
    // Where the team settings hand an invite out (a new mail with it, the share sheet); the
    // window's own (the desktop's mail program, the share sheet above) for a channel left empty.
    TeamInviteChannels teamInviteChannels;
    // The host program's share-intake channels; a channel that never delivers anything when empty.
    std::shared_ptr<ShareIntakeChannel> shareChannel;
    // The platform's camera scanner for invite QR codes; none when empty (this desktop has none:
    // the scan sheet says so and the user pastes the link).
    QrCodeScannerFactory qrCodeScanners;
    // The installation device id for the API's device header; the state layer's device service
    // when empty.
    std::function<QCoro::Task<QString>()> deviceId;
    // The hosts a page-title fetch (the editor's, a shared address's) never asks, neither first nor
    // through a redirect: those that are not public when empty. Tests let their loopback fake
    // through here.
    std::function<bool(const QString& host)> refusePageTitleHost;
    // The language in which entry texts are asked for.
    std::function<QCoro::Task<QString>()> contentLocale;
    // The platform's locale, read whenever it matters; the system's when empty.
    std::function<AppLocale()> deviceLocale;
    // The local diagnostic log of the run (made and restored by the start-up before the services):
    // the logger hands it every line. None keeps the lines out of it.
    std::shared_ptr<LocalDevDiagLog> diagnosticLog;
    // Crash reporting: the logger hands it every error. Off while its address is empty.
    CrashReportOptions crashReports;
    // The environment's keys as the run read them (the settings' about section names some), and
    // the application package's version and build number.
    EnvironmentStore environment;
    AppPackageInfo packageInfo;
    // Replace the hand-over to the diagnostic log and to crash reporting when set (tests).
    AppLogger::DiagnosticSink diagnosticSink;
    AppLogger::CrashSink crashSink;
    // The longest (real) time the shutdown waits for background tasks to unwind.
    std::chrono::milliseconds shutdownGuard{5000};

    // The settings the run is built from: the backend and hosted-backend addresses and key, the
    // processing client's address and key, the video service's key, the application's identifier
    // and sign-in callback, crash reporting. The platform parts (clock, folders, stores, locale,
    // diagnostic log) are left for the caller.
    static AppServicesConfig fromFlavor(const AppFlavor& flavor);
};

// What share intake asks of the screens' state (the active and default-save workspaces, the
// synchronised privacy defaults), which is built above this root and connected once it exists.
// Each is read when a share is saved.
struct CaptureState {
    std::function<QString()> saveWorkspaceId;
    std::function<bool(const QString& sourceType)> initialIsPrivateFor;
};

// The composition root: the one object that knows the concrete classes and builds one of each
// service for the run. At construction: the clock, the logger's hand-over to the diagnostic log,
// the task scope, the database, the network access layer, crash reporting (and the logger's
// hand-over to it), secure storage, the device identity, the proxy choice, the hosted-backend
// client, the API clients and the remote sources. Everything else (repositories, the sync layer,
// connectivity, application mode, the processing pipeline, link health, share intake and the
// state objects over them) is built on first use, from the objects it needs, which are built first;
// each gets its collaborators through its constructor or as callbacks that read the current user,
// language, consent and share behaviour when they run, so nothing is rebuilt during a run.
//
// Destroying it stops the background tasks first (requests in flight are aborted, pending waits
// cancelled, and the event loop runs until they have unwound), then releases what was built on use
// in reverse order of building (running their dispose steps: share intake, the queue's hooks,
// application mode, connectivity and its transport hook), then the services built at construction
// in reverse order, and finally removes the logger's sinks, all before the application object goes.
class AppServices {
public:
    explicit AppServices(AppServicesConfig config);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The awaited part of the start: installs the proxy choice, then restores the hosted-backend
    // session. Fails as the hosted-backend client's start fails. Share intake waits for its end (at
    // most 10 s) before it handles anything, so shares are made for the right user.
    QCoro::Task<> start();
    // Completes when start() has ended (at once when it has), or after the limit: true when it has
    // ended.
    QCoro::Task<bool> waitForStart(std::chrono::milliseconds limit);

    // ---- built at construction ----------------------------------------------------------------------
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    const std::shared_ptr<TaskScope>& tasks() const { return m_tasks; }
    const std::shared_ptr<AppDatabase>& database() const { return m_database; }
    const std::shared_ptr<NetworkAccess>& network() const { return m_network; }
    const std::shared_ptr<DesktopProxy>& proxy() const { return m_proxy; }
    const std::shared_ptr<SecureStorageService>& secureStorage() const { return m_secureStorage; }
    const std::shared_ptr<InstallationDeviceIdCache>& deviceIdCache() const { return m_deviceIdCache; }
    const std::shared_ptr<UnifiedDeviceService>& unifiedDeviceService() const { return m_device; }
    const std::shared_ptr<HostedBackendClient>& hostedBackend() const { return m_hosted; }
    const std::shared_ptr<MobileApiClient>& mobileApi() const { return m_mobileApi; }
    const std::shared_ptr<ExtApiClient>& extApi() const { return m_extApi; }
    const std::shared_ptr<ApiClient>& processingApi() const { return m_processingApi; }
    const std::shared_ptr<TitleEditLock>& titleEditLock() const { return m_titleLock; }
    const std::shared_ptr<ReprocessRequestLock>& reprocessRequests() const { return m_reprocessRequests; }
    const std::shared_ptr<ProcessingLinkMergeGuard>& mergeGuard() const { return m_mergeGuard; }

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

    // ---- who is signed in ----------------------------------------------------------------------------
    // The signed-in user's id now; none when nobody is.
    std::optional<QString> currentUserId() const;
    // The signed-in user's id, or the guest user id when nobody is signed in.
    QString ownerUserId() const;
    // The sign-in state: the current user at once, then every sign-in change.
    Stream<std::optional<UserEntity>> authStates();
    // The interface locale the catalogue of global categories is asked for now: the chosen
    // language, else the platform's locale, as one of the catalogue's locales.
    QString catalogueLocale();
    // Whether the user has granted AI processing (never without a preferences store).
    bool aiConsentGranted();

    // ---- repositories, built on first use ------------------------------------------------------------
    const std::shared_ptr<AuthRepositoryImpl>& authRepository();
    const std::shared_ptr<LinkRepositoryImpl>& linkRepository();
    const std::shared_ptr<TagRepositoryImpl>& tagRepository();
    const std::shared_ptr<CategoryRepositoryImpl>& categoryRepository();
    const std::shared_ptr<ApiCallLogRepositoryImpl>& apiCallLogRepository();
    const std::shared_ptr<WorkspaceRepositoryImpl>& workspaceRepository();
    const std::shared_ptr<InviteRepositoryImpl>& inviteRepository();
    const std::shared_ptr<IdentityService>& identityService();
    const std::shared_ptr<UserSettingsRepositoryImpl>& userSettingsRepository();

    // ---- synchronisation -----------------------------------------------------------------------------
    // The sync layer, with its engine registered for network reconnects (before the processing
    // queue, which is built after it).
    SyncLayer& syncLayer();
    const std::shared_ptr<SyncEngine>& syncEngine();
    std::shared_ptr<SyncRepository> syncRepository();
    std::shared_ptr<SyncEventLog> syncEventLog();
    const std::shared_ptr<ProcessingStateReconciler>& processingStateReconciler();
    // How many full sync passes run now.
    int activeFullSyncCount();

    // ---- background services -------------------------------------------------------------------------
    // Installs the network access layer's reachability hook, pointing at this service.
    const std::shared_ptr<ConnectivityService>& connectivityService();
    const std::shared_ptr<VideoMetadataService>& videoMetadataService();
    const std::shared_ptr<ContentProcessingService>& contentProcessingService();
    const std::shared_ptr<ProcessingQueueService>& processingQueueService();
    const std::shared_ptr<AppModeService>& appModeService();
    const std::shared_ptr<EntryCreationService>& entryCreationService();
    const std::shared_ptr<LinkHealthService>& linkHealthService();
    // Listens to the host's share channels from the moment it is built.
    const std::shared_ptr<ShareIntentService>& shareIntentService();
    void connectCaptureState(CaptureState state);
    // What the screens' state says about a new capture: the active, default-save and team
    // workspaces, and the synchronised privacy defaults (built on first read).
    CaptureState screenCaptureState();

    // ---- state objects, built on first use and kept for the run --------------------------------------
    ProcessingQueue* processingQueue();
    SyncTriggerNotifier* syncTrigger();
    SyncActions* syncActions();
    SyncStatusState* syncStatus();
    LinkHealthScheduler* linkHealthScheduler();
    ConnectivityState* connectivityState();
    AppModeState* appModeState();
    ShareReturnPending* shareReturnPending();

    // The device-local preference holders, made on first use from the preferences store and kept
    // for the run. Without a store they throw std::logic_error.
    ThemeModeNotifier* themeModeNotifier();
    ViewModeNotifier* viewModeNotifier();
    AppLanguageNotifier* appLanguageNotifier();
    FontSizeNotifier* fontSizeNotifier();
    ShareBehaviourNotifier* shareBehaviourNotifier();
    AiConsentNotifier* aiConsentNotifier();

    // ---- the screens' state, built on first use and kept for the run ----------------------------------
    // Who is signed in, from the authentication repository's stream.
    AuthStateNotifier* authState();
    // The database's side of every change of account; made once, after the first frame.
    AuthMigrationObserver* authMigrationObserver();
    AccountMergeController* accountMerge();
    // The invite parked for after sign-in (secure storage).
    PendingInvite* pendingInvite();
    ActiveWorkspace* activeWorkspace();
    PersonalWorkspace* personalWorkspace();
    // The user's team workspaces.
    WorkspacesModel* workspaces();
    DefaultSaveWorkspaceNotifier* defaultSaveWorkspace();
    // The user and the workspaces the lists are scoped by, fed from the four above.
    SessionScope* sessionScope();
    UserSettingsNotifier* userSettings();
    // One add-link editor at a time; a prefill's own file that will never open is deleted.
    AddLinkSessionNotifier* addLinkSession();
    LinkFilterNotifier* linkFilter();
    LinkSortNotifier* linkSort();
    PrivateLinksFilterNotifier* privateLinksFilter();
    FileLinksFilterNotifier* fileLinksFilter();
    SearchQueryNotifier* searchQuery();
    // The home list, the search results, the tags and categories of the list scope, the server's
    // sync conflicts.
    LinkListModel* linkList();
    SearchResultsModel* searchResults();
    TagListModel* tagList();
    CategoryListModel* categoryList();
    SyncConflictsModel* syncConflicts();
    // The entries' detail state, one per link id.
    LinkDetailFamilies* linkDetails();
    // What the screens' entry point asks of this run (AppState forwards to it).
    ScreenStateFactory* screenStateFactory();

    // Every other state object of the run, one per class: built on first use by the builder its
    // class has in app_services_screens.cpp and kept for the run (released with the rest, in
    // reverse order of building). A class without a builder is a wiring fault (std::logic_error).
    // Adding one takes its own files and its builder; this header does not change.
    template <typename T>
    T* state() {
        return static_cast<T*>(stateOf(T::staticMetaObject));
    }

    const AppServicesConfig& config() const { return m_config; }

    // How callbacks handed to services reach this root: they may be held by a service somebody
    // still keeps after the root is gone, and then fail with OperationCancelled instead of touching
    // it.
    class Ref {
    public:
        explicit Ref(std::weak_ptr<AppServices*> root) : m_root(std::move(root)) {}
        AppServices& operator*() const;
        AppServices* operator->() const { return &**this; }

    private:
        std::weak_ptr<AppServices*> m_root;
    };
    Ref ref() const { return Ref(m_self); }

private:
    QObject* stateOf(const QMetaObject& type);
    void installDiagnosticSink();
    void buildCrashReporting();
    void buildClients();
    // A source of the lists' rows over the database, for a list model of its own.
    std::shared_ptr<LinkListSource> linkListSource();

    // Builds the object in the slot on its first use and notes how to release it; what was built on
    // use is released in reverse order of building. A builder that needs its own object is a wiring
    // fault (std::logic_error).
    template <typename Slot, typename Build>
    Slot& onFirstUse(Slot& slot, const char* name, Build&& build);
    void whenReleased(std::function<void()> release);

    AppServicesConfig m_config;
    // Declared in the order of building; the destructor releases them in reverse.
    std::shared_ptr<Clock> m_clock;
    bool m_sinksInstalled = false;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<AppDatabase> m_database;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<CrashReporter> m_crashReporter;
    // Where errors logged on other threads are handed over to the crash reporter.
    std::unique_ptr<QObject> m_crashContext;
    std::shared_ptr<SecureStorageService> m_secureStorage;
    std::shared_ptr<InstallationDeviceIdCache> m_deviceIdCache;
    std::shared_ptr<UnifiedDeviceService> m_device;
    std::shared_ptr<TitleEditLock> m_titleLock;
    std::shared_ptr<ReprocessRequestLock> m_reprocessRequests;
    std::shared_ptr<ProcessingLinkMergeGuard> m_mergeGuard;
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
    // Whether start() has ended (either way), and the share-intake waits for that end.
    bool m_started = false;
    std::vector<std::function<void()>> m_startWaiters;
    CaptureState m_capture;

    // Built on first use; released in reverse order of building, through m_releases.
    std::vector<std::function<void()>> m_releases;
    std::vector<const void*> m_building;
    std::shared_ptr<AuthRepositoryImpl> m_auth;
    std::shared_ptr<LinkRepositoryImpl> m_links;
    std::shared_ptr<TagRepositoryImpl> m_tags;
    std::shared_ptr<CategoryRepositoryImpl> m_categories;
    std::shared_ptr<ApiCallLogRepositoryImpl> m_apiCallLog;
    std::shared_ptr<WorkspaceRepositoryImpl> m_workspaces;
    std::shared_ptr<InviteRepositoryImpl> m_invites;
    std::shared_ptr<IdentityService> m_identity;
    std::shared_ptr<UserSettingsRepositoryImpl> m_userSettings;
    // Shared only so that this header and the destructor need not know it whole.
    std::shared_ptr<SyncLayer> m_sync;
    std::shared_ptr<ConnectivityService> m_connectivity;
    std::shared_ptr<VideoMetadataService> m_video;
    std::shared_ptr<ContentProcessingService> m_processing;
    std::shared_ptr<ProcessingQueueService> m_queue;
    std::shared_ptr<AppModeService> m_appMode;
    std::shared_ptr<EntryCreationService> m_entryCreation;
    std::shared_ptr<LinkHealthService> m_health;
    std::shared_ptr<ShareIntentService> m_share;
    std::unique_ptr<ProcessingQueue> m_queueState;
    std::unique_ptr<SyncTriggerNotifier> m_syncTrigger;
    std::unique_ptr<SyncActions> m_syncActions;
    std::unique_ptr<SyncStatusState> m_syncStatus;
    std::unique_ptr<LinkHealthScheduler> m_healthScheduler;
    std::unique_ptr<ConnectivityState> m_connectivityState;
    std::unique_ptr<AppModeState> m_appModeState;
    std::unique_ptr<ShareReturnPending> m_shareReturn;
    std::unique_ptr<ThemeModeNotifier> m_themeMode;
    std::unique_ptr<ViewModeNotifier> m_viewMode;
    std::unique_ptr<AppLanguageNotifier> m_appLanguage;
    std::unique_ptr<FontSizeNotifier> m_fontSize;
    std::unique_ptr<ShareBehaviourNotifier> m_shareBehaviour;
    std::unique_ptr<AiConsentNotifier> m_aiConsent;
    std::unique_ptr<AuthStateNotifier> m_authState;
    std::unique_ptr<AuthMigrationObserver> m_authMigration;
    std::unique_ptr<AccountMergeController> m_accountMerge;
    std::unique_ptr<PendingInvite> m_pendingInvite;
    std::unique_ptr<ActiveWorkspace> m_activeWorkspace;
    std::unique_ptr<PersonalWorkspace> m_personalWorkspace;
    std::unique_ptr<WorkspacesModel> m_workspacesModel;
    std::unique_ptr<DefaultSaveWorkspaceNotifier> m_defaultSave;
    std::unique_ptr<SessionScope> m_session;
    std::unique_ptr<UserSettingsNotifier> m_userSettingsState;
    std::unique_ptr<AddLinkSessionNotifier> m_addLinkSession;
    std::unique_ptr<LinkFilterNotifier> m_linkFilter;
    std::unique_ptr<LinkSortNotifier> m_linkSort;
    std::unique_ptr<PrivateLinksFilterNotifier> m_privateOnly;
    std::unique_ptr<FileLinksFilterNotifier> m_filesOnly;
    std::unique_ptr<SearchQueryNotifier> m_searchQuery;
    std::unique_ptr<LinkListModel> m_linkList;
    std::unique_ptr<SearchResultsModel> m_searchResults;
    std::unique_ptr<TagListModel> m_tagList;
    std::unique_ptr<CategoryListModel> m_categoryList;
    std::unique_ptr<SyncConflictsModel> m_syncConflicts;
    std::unique_ptr<LinkDetailFamilies> m_linkDetails;
    std::map<const QMetaObject*, std::unique_ptr<QObject>> m_states;
    std::unique_ptr<AppScreenStateFactory> m_screenStateFactory;
    // Last: the callbacks' way to this object, cut before anything is released.
    std::shared_ptr<AppServices*> m_self;
};

} // namespace qn
