// The rest of the screens' run-wide state: one builder per class, each from the root's public
// services and state, reached through AppServices::state<T>(). A new state object of the run adds
// its entry to the table below and nothing else here.

#include "shell/services_wiring.h"

#include "backend/api/backend_version_service.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/sync_repository.h"
#include "services/clipboard/clipboard_detection_service.h"
#include "services/connectivity/app_mode_service.h"
#include "services/launcher/url_launcher.h"
#include "services/links_export/links_export_import_repository_impl.h"
#include "services/links_export/links_import_guest_applier.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/update/app_update_service.h"
#include "state/editor/ai_consent_gate.h"
#include "state/window/app_update.h"
#include "state/account/auth_actions.h"
#include "state/account/auth_state_notifier.h"
#include "state/home/clipboard_detection.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/home/home_actions.h"
#include "state/home/link_list_model.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/detail/open_link_original_url_notifier.h"
#include "state/reader/read_aloud.h"
#include "services/speech/cloud_speech_cache.h"
#include "backend/network/mobile_api_client.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "state/files/open_location_requests.h"
#include "state/files/save_location_requests.h"
#include "state/settings/settings.h"
#include "state/account/sign_in_controller.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/account/user_identities.h"

#include <QHash>
#include <QPointer>

namespace qn {

namespace {

// Maps each screen state class to a recipe that creates it, and creates the object when it is
// first asked for. A request reaches stateOf with the class's meta object, which is the key into a
// constant table; the recipe found there receives the root, gathers services and other state from
// it, and returns the new object, which the root then keeps. Recipes may ask the root for further
// state objects, so their dependencies must not form a circle. Callbacks handed to the objects
// mostly hold services weakly or look them up through the root when called.
struct StateBuilder {
    const char* name;
    std::function<std::unique_ptr<QObject>(AppServices&)> build;
};

// Builds one table row: the address of T's meta object as the key, and a wrapper that erases the
// concrete type. T needs its own Q_OBJECT macro; without it T::staticMetaObject would be that of
// its base class, and the row would land under the base's key.
template <typename T, typename Build>
std::pair<const QMetaObject*, StateBuilder> builder(const char* name, Build build) {
    return {&T::staticMetaObject, StateBuilder{name, [build](AppServices& root) -> std::unique_ptr<QObject> {
                                                   // The typed local makes the compiler check that the
                                                   // recipe really yields a T, so a recipe cannot be
                                                   // filed under the wrong class. Returning it converts
                                                   // to a QObject pointer, whose virtual destructor
                                                   // later destroys the full object.
                                                   std::unique_ptr<T> made = build(root);
                                                   return made;
                                               }}};
}

// A coroutine of its own so that the service, a local, stays alive until the version has arrived.
// A plain function returning the task of fetchVersion() would destroy the service on return, with
// the request still running.
QCoro::Task<std::optional<QString>> fetchBackendVersion(std::shared_ptr<NetworkAccess> network,
                                                         std::shared_ptr<Clock> clock, QString baseUrl) {
    const BackendVersionService service(baseUrl, std::move(network), std::move(clock));
    co_return co_await service.fetchVersion();
}

// Takes the root handle by value and keeps the repository in its frame until the sync is through.
// Errors are not caught here; they surface where the sign-in actions await the task.
QCoro::Task<> pushPendingChanges(AppServices::Ref root) {
    const std::shared_ptr<SyncRepository> sync = root->syncRepository();
    co_await sync->triggerDifferentialSync();
}

// Collects what the settings need as values and functions. The mode and the network layer are held
// weakly: a missing mode service reads as offline, which is a usable answer, while a missing
// network layer has no usable answer and throws.
std::unique_ptr<Settings> buildSettingsState(AppServices& root) {
    Settings::Deps deps;
    deps.session = root.sessionScope();
    deps.links = root.linkRepository();
    deps.connectivity = root.connectivityService();
    const std::weak_ptr<AppModeService> mode = root.appModeService();
    deps.currentAppMode = [mode]() {
        const std::shared_ptr<AppModeService> service = mode.lock();
        return service ? service->currentMode() : AppMode::offline;
    };
    const AppPackageInfo info = root.config().packageInfo;
    // The package info is copied out of the configuration, so the callback does not refer back to
    // the root. It is a task only to fit the expected signature: a QCoro task starts running at
    // once, and this one finishes without suspending.
    deps.packageInfo = [info]() -> QCoro::Task<AppPackageInfo> { co_return info; };
    deps.environment = root.config().environment;
    const std::weak_ptr<NetworkAccess> network = root.network();
    const std::shared_ptr<Clock> clock = root.clock();
    // This lambda is not a coroutine, so the OperationCancelled below is thrown by the call itself
    // and not stored in a task. A caller has to have its try block around the call as well as
    // around the await.
    deps.fetchBackendVersion = [network, clock](QString baseUrl) {
        std::shared_ptr<NetworkAccess> access = network.lock();
        if (!access) {
            throw OperationCancelled("The network access layer was released");
        }
        return fetchBackendVersion(std::move(access), clock, std::move(baseUrl));
    };
    deps.tasks = root.tasks();
    return std::make_unique<Settings>(std::move(deps));
}

// Fills two levels of dependencies: those of the article reader, nested inside, and the one that
// reading aloud adds to them. Values such as the folder are fixed at build time, whereas sign-in,
// locale and owner are read through the root handle on every call.
std::unique_ptr<ReadAloud> buildReadAloudState(AppServices& root) {
    const AppServices::Ref ref = root.ref();
    ReadAloud::Deps deps;
    // A reference into deps, used to fill the nested part in place. It must not be used after deps
    // has been moved from in the return statement.
    ArticleReaderDeps& reader = deps.reader;
    reader.preferences = root.preferences();
    reader.tasks = root.tasks();
    const QString folder = root.config().documentsFolder;
    const std::weak_ptr<NetworkAccess> network = root.network();
    const std::shared_ptr<Clock> clock = root.clock();
    // The cache is given the folder as a function and the download as a callback, so it needs no
    // knowledge of the configuration or the network layer. The download locks the network layer at
    // the moment it starts, and a released layer ends it as cancelled, not as a failed download.
    reader.speechFiles = std::make_shared<SpeechFileCache>(
        [folder]() { return folder; },
        [network, clock](QString address, QString savePath,
                         std::shared_ptr<CancelToken> token) {
            std::shared_ptr<NetworkAccess> access = network.lock();
            if (!access) {
                throw OperationCancelled("The network access layer was released");
            }
            return downloadSpeechFile(std::move(access), clock, std::move(address),
                                      std::move(savePath), std::move(token));
        },
        root.tasks());
    reader.isGuest = [ref]() { return ref->authState()->isGuest(); };
    // The exact opposite of isGuest above, taken from the same authentication state. Change the
    // two together, or the reader and reading aloud could disagree about the same user.
    deps.isSignedIn = [ref]() { return !ref->authState()->isGuest(); };
    reader.interfaceLocale = [ref]() { return ref->catalogueLocale(); };
    // Held weakly, so a reading state that lives for the whole run does not keep the API client
    // from being released. A request made after that throws OperationCancelled, as with the
    // network layer above.
    const std::weak_ptr<MobileApiClient> api = root.mobileApi();
    reader.postLinkSpeech = [api](QString linkId, std::shared_ptr<CancelToken> token,
                                  QString locale, QString source) {
        std::shared_ptr<MobileApiClient> client = api.lock();
        if (!client) {
            throw OperationCancelled("The API client was released");
        }
        return client->postLinkSpeech(std::move(linkId), std::move(token),
                                      std::move(locale), std::move(source));
    };
    // The owner is looked up for each link that is loaded, not remembered from build time, so
    // after a change of user the lookup is made for the new owner.
    reader.loadLink = [ref](QString linkId) {
        return ref->linkRepository()->getLinkById(std::move(linkId),
                                                  ref->ownerUserId());
    };
    return std::make_unique<ReadAloud>(std::move(deps));
}

// The table is a function-local static: it is filled on the first call, and later calls return the
// same one. It is shared by every root in the process, so a recipe must not capture a root or
// anything belonging to one; the root comes in as an argument.
const QHash<const QMetaObject*, StateBuilder>& stateBuilders() {
    static const QHash<const QMetaObject*, StateBuilder> table = {
        builder<Settings>("the settings' about facts", buildSettingsState),
        builder<AppUpdate>("the update check",
                           [](AppServices& root) {
                               AppUpdateConfig config;
                               config.backendBaseUrl = root.config().apiBaseUrl;
                               config.versionName = root.config().packageInfo.version;
                               config.buildNumber = root.config().packageInfo.buildNumber;
                               // Compares an optional with the exact text, so a missing APP_ENV
                               // counts as not production, and so does a different spelling:
                               // "production" gives true, while "Production" or an unset variable
                               // gives false.
                               config.isProduction = root.config().environment.value(QStringLiteral("APP_ENV")) ==
                                                     QStringLiteral("production");
                               AppUpdate::Deps deps;
                               deps.connectivity = root.connectivityService();
                               deps.updates =
                                   std::make_shared<AppUpdateService>(std::move(config), root.network(), root.clock());
                               deps.tasks = root.tasks();
                               // Asks the root for another entry of this table, which builds the
                               // dismissed-version state first if it does not exist yet. Going
                               // through the root, and not creating one here, makes sure the
                               // update check and everyone else share the same object.
                               deps.dismissed = root.state<AppUpdateDismissedVersionNotifier>();
                               return std::make_unique<AppUpdate>(std::move(deps));
                           }),
        builder<GoogleSignInRoute>("the Google sign-in route",
                                   [](AppServices&) { return std::make_unique<GoogleSignInRoute>(); }),
        builder<AppUpdateDismissedVersionNotifier>("the dismissed update",
                                                   [](AppServices& root) {
                                                       return std::make_unique<AppUpdateDismissedVersionNotifier>(
                                                           root.preferences());
                                                   }),
        builder<OpenLinkOriginalUrlNotifier>("the open page's address",
                                             [](AppServices&) { return std::make_unique<OpenLinkOriginalUrlNotifier>(); }),
        builder<ClipboardDetection>("the clipboard offer",
                                    [](AppServices& root) {
                                        ClipboardDetection::Deps deps;
                                        deps.clipboard = std::make_shared<QtClipboardTextSource>();
                                        // The shared object for the open page's address, not a
                                        // private one: the clipboard offer has to see the address
                                        // that other parts of the run set on it.
                                        deps.openLinkUrl = root.state<OpenLinkOriginalUrlNotifier>();
                                        deps.session = root.sessionScope();
                                        deps.links = root.linkRepository();
                                        deps.shareIntent = root.shareIntentService();
                                        deps.tasks = root.tasks();
                                        deps.shareBehaviour = root.shareBehaviourNotifier();
                                        // Works out the workspace at the moment of the call from
                                        // three live objects: the chosen default, the sign-in
                                        // state and the list of workspaces. A value computed while
                                        // building would go stale as soon as one of them changed.
                                        // All three pointers are dereferenced and so must not be
                                        // null.
                                        deps.defaultSaveWorkspaceId = [ref = root.ref()] {
                                            return resolveDefaultSaveWorkspaceId(*ref->defaultSaveWorkspace(),
                                                                                 *ref->authState(), *ref->workspaces());
                                        };
                                        return std::make_unique<ClipboardDetection>(std::move(deps));
                                    }),
        builder<HomeActions>("the home screen's actions",
                             [](AppServices& root) {
                                 HomeActions::Deps deps;
                                 deps.clock = root.clock();
                                 deps.tasks = root.tasks();
                                 // A launcher from the configuration takes precedence, which
                                 // allows another one to be put in its place; the desktop launcher
                                 // is created only when none is configured.
                                 deps.launcher = root.config().urlLauncher ? root.config().urlLauncher
                                                                           : std::make_shared<DesktopUrlLauncher>();
                                 deps.shareReturn = root.shareReturnPending();
                                 deps.appName =
                                     root.config().environment.value(QStringLiteral("APP_NAME")).value_or(QString());
                                 return std::make_unique<HomeActions>(std::move(deps));
                             }),
        builder<UserIdentities>("the sign-in identities",
                                [](AppServices& root) {
                                    return std::make_unique<UserIdentities>(root.identityService(), root.authState(),
                                                                            root.tasks());
                                }),
        builder<IdentityActions>("the identity actions",
                                 [](AppServices& root) {
                                     // Uses the same identities object that the rest of the run
                                     // sees, so what an action changes on it shows up for everyone
                                     // who reads that list.
                                     return std::make_unique<IdentityActions>(root.identityService(),
                                                                              root.state<UserIdentities>());
                                 }),
        builder<AuthActions>("the sign-in actions",
                             [](AppServices& root) {
                                 AuthActionsDeps deps;
                                 deps.auth = root.authRepository();
                                 deps.authState = root.authState();
                                 const AppServices::Ref ref = root.ref();
                                 // Inside the lambda the name refers to the coroutine above, not
                                 // to the field being assigned. The handle is passed by value, so
                                 // the push that results has its own copy and does not rely on
                                 // this lambda.
                                 deps.pushPendingChanges = [ref]() { return pushPendingChanges(ref); };
                                 deps.observer = root.authMigrationObserver();
                                 return std::make_unique<AuthActions>(std::move(deps));
                             }),
        builder<LastAuthSignInErrorNotifier>("the last sign-in error",
                                             [](AppServices&) { return std::make_unique<LastAuthSignInErrorNotifier>(); }),
        builder<ReadAloud>("reading aloud", buildReadAloudState),
        builder<ConflictActions>("the conflict actions",
                                 [](AppServices& root) {
                                     return std::make_unique<ConflictActions>(root.syncRepository(),
                                                                              root.syncConflicts());
                                 }),
        builder<SaveLocationRequests>("the save dialog's requests",
                                      [](AppServices& root) {
                                          // Takes the configured user folders, as the open
                                          // dialog's entry below does, so both dialogs work from
                                          // the same setting.
                                          return std::make_unique<SaveLocationRequests>(root.config().userFolders);
                                      }),
        builder<OpenLocationRequests>("the open dialog's requests",
                                      [](AppServices& root) {
                                          return std::make_unique<OpenLocationRequests>(root.config().userFolders);
                                      }),
        // Kept for the run: its flags, source, target and an import still running outlive the page.
        builder<LinksExportImportController>(
            "the export and import flow",
            [](AppServices& root) {
                LinksExportImportController::Deps deps;
                deps.session = root.sessionScope();
                deps.links = root.linkRepository();
                // The importer gets two ways to store links: a remote one, and an applier that
                // works on the local link repository. That applier uses the same repository as
                // deps.links, so imported links end up where the rest of the application reads
                // them.
                deps.importer = std::make_shared<LinksExportImportRepositoryImpl>(
                    root.linksImportRemote(), std::make_shared<LinksImportGuestApplier>(root.linkRepository()));
                const AppPackageInfo info = root.config().packageInfo;
                deps.packageInfo = [info]() -> QCoro::Task<AppPackageInfo> { co_return info; };
                deps.clock = root.clock();
                // QPointer turns null by itself when the list model is destroyed. An import that
                // is still running may finish after that, and its reload then does nothing instead
                // of touching a deleted object.
                const QPointer<LinkListModel> list = root.linkList();
                deps.reloadLinkList = [list]() {
                    if (list) {
                        list->reload();
                    }
                };
                return std::make_unique<LinksExportImportController>(std::move(deps));
            }),
        builder<AiConsentGate>("the AI consent question",
                               [](AppServices& root) {
                                   auto gate = std::make_unique<AiConsentGate>(root.aiConsentNotifier());
                                   // An open question ends with the run, so the work awaiting it can unwind.
                                   const QPointer<AiConsentGate> held(gate.get());
                                   // Moving the unique pointer out on return leaves the gate at
                                   // the same address, so the guarded pointer taken before stays
                                   // valid. The stop callback is held by the task scope and may
                                   // outlast the gate, in which case the check finds null and
                                   // skips the call.
                                   root.tasks()->onStop([held] {
                                       if (held) {
                                           held->stop();
                                       }
                                   });
                                   return gate;
                               }),
    };
    return table;
}

} // namespace

// Looks up the recipe by the address of the meta object, so just the exact class matches; asking
// for a base class does not find an entry for a derived one. A class without an entry is a
// programming mistake and ends in a logic_error that names it. On success the root stays the
// owner, and the caller gets a plain pointer.
QObject* AppServices::stateOf(const QMetaObject& type) {
    const auto& builders = stateBuilders();
    const auto found = builders.constFind(&type);
    if (found == builders.constEnd()) {
        throw std::logic_error(std::string("No builder for the state object ") + type.className());
    }
    // The reference stays valid throughout the build, nested requests included, because the table
    // is constant once filled.
    const StateBuilder& entry = found.value();
    return onFirstUse(m_states[&type], entry.name, [&] { return entry.build(*this); }).get();
}

// Creates the factory on the first call with a simple null check and returns the same one
// afterwards. It is constructed with a reference to this root, which also owns it, so callers must
// neither delete the pointer nor keep it beyond the root's life.
ScreenStateFactory* AppServices::screenStateFactory() {
    if (!m_screenStateFactory) {
        m_screenStateFactory = std::make_unique<AppScreenStateFactory>(*this);
    }
    return m_screenStateFactory.get();
}

} // namespace qn
