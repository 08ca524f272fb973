/*
 * Hands the screens their state: it looks up the run's shared objects by class, and builds the
 * controllers, models and service bundles that belong to one screen. Both kinds draw on the same
 * AppServices, so a controller built here and a screen that asks through runState work on the same
 * notifiers. Where the configuration supplies a picker, dialog, launcher, clipboard or sheet, that
 * one wins over the desktop default. Objects created here with new are given no parent, which
 * leaves their ownership to the caller. Several of them keep raw pointers or callbacks into the
 * run, so they must be gone before the services are.
 */
#include "shell/app_screen_state_factory.h"

#include "shell/app_services.h"
#include "shell/services_wiring.h"

#include "backend/network/mobile_api_client.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "core/config/build_settings.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "core/utils/content_locale.h"
#include "core/utils/media_file_resolver.h"
#include "services/device/unified_device_service.h"
#include "services/files/local_file_service.h"
#include "services/identity_service.h"
#include "services/launcher/url_launcher.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "services/share/desktop_share_sheet.h"
#include "services/share/link_outbound_share_service.h"
#include "state/account/account_actions.h"
#include "state/account/account_merge_controller.h"
#include "state/account/avatar_picture.h"
#include "state/workspace/active_workspace.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/editor/ai_consent_gate.h"
#include "state/window/app_update.h"
#include "state/account/auth_actions.h"
#include "state/account/auth_state_notifier.h"
#include "state/workspace/can_write_in_workspace.h"
#include "state/categories/category_list_model.h"
#include "state/home/clipboard_detection.h"
#include "state/home/home_actions.h"
#include "state/sync_status/connectivity_state.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/account_tools/dev_diag_log_state.h"
#include "state/account/device_pairing_controller.h"
#include "state/team/invite_acceptance_controller.h"
#include "state/team/invite_flow_controller.h"
#include "state/detail/link_detail.h"
#include "state/detail/link_detail_opener.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"
#include "state/editor/link_move_copy_controller.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/account_tools/links_export_import_dialog_controller.h"
#include "state/files/open_file_chooser.h"
#include "state/detail/open_link_original_url_notifier.h"
#include "state/files/open_location_requests.h"
#include "state/team/pending_invite.h"
#include "state/workspace/personal_workspace.h"
#include "state/settings/preference_notifiers.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/account_tools/proxy_settings_state.h"
#include "state/team/qr_scan_flow.h"
#include "state/reader/read_aloud.h"
#include "state/files/save_location_requests.h"
#include "state/search/search_results_model.h"
#include "state/common/session_scope.h"
#include "state/settings/settings.h"
#include "state/settings/settings_actions.h"
#include "state/account/sign_in_controller.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/account_tools/sync_status_card_state.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"
#include "state/filter/tag_list_model.h"
#include "state/team/team_actions.h"
#include "state/team/team_members_model.h"
#include "state/team/team_settings_flow.h"
#include "state/reader/tts_settings_section.h"
#include "state/account/user_identities.h"
#include "state/settings/user_settings_notifier.h"
#include "state/team/workspace_dissolve_controller.h"
#include "state/workspace/workspace_entry_count.h"
#include "state/workspace/workspaces_model.h"

#include <QHash>
#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

// The desktop's share sheet puts a text alone on the clipboard, where nothing shows that it went:
// the clipboard it writes through says so once the text is there.
class ScreenStateAnnouncedClipboard final : public TextClipboard {
public:
    // The inner clipboard must not be null, because setText uses it without a test. The callback
    // may be empty, and then the wrapper only passes texts through.
    ScreenStateAnnouncedClipboard(std::shared_ptr<TextClipboard> inner, std::function<void()> copied)
        : m_inner(std::move(inner)), m_copied(std::move(copied)) {}

    // The text is written before the callback runs, so anything the callback shows or reads finds
    // the new text in place. Should the inner clipboard throw, the callback is skipped and no copy
    // is announced.
    void setText(const QString& text) override {
        m_inner->setText(text);
        if (m_copied) {
            m_copied();
        }
    }

private:
    // Shared, because the inner clipboard may be the configured one, which the configuration goes
    // on holding. The wrapper keeps it alive for as long as a share sheet keeps the wrapper.
    std::shared_ptr<TextClipboard> m_inner;
    std::function<void()> m_copied;
};

using ScreenRunStateGetter = QObject* (*)(AppServices&);

// The run-wide objects the screens are handed, by class.
const QHash<const QMetaObject*, ScreenRunStateGetter>& screenRunState() {
// Makes one row: the address of the class's static meta-object and a lambda without captures,
// which is why it converts to the plain function pointer. The expression is written in terms of
// the lambda's parameter root and runs at lookup, not while the table is built. The compiler only
// checks that the result converts to QObject*, so whoever adds a row must see that class and
// expression belong together.
#define QN_SCREEN_RUN_STATE(type, expression) \
    {&type::staticMetaObject, [](AppServices& root) -> QObject* { return (expression); }}
    // Built once, on the first call, and only read afterwards. It stores getters and no objects,
    // so it depends on no particular AppServices and stays valid when one is replaced by another.
    // Keep one row for each class: of two rows with the same key the hash keeps just the later.
    static const QHash<const QMetaObject*, ScreenRunStateGetter> table = {
        QN_SCREEN_RUN_STATE(AuthStateNotifier, root.authState()),
        QN_SCREEN_RUN_STATE(LastAuthSignInErrorNotifier, root.state<LastAuthSignInErrorNotifier>()),
        QN_SCREEN_RUN_STATE(UserIdentities, root.state<UserIdentities>()),
        QN_SCREEN_RUN_STATE(AccountMergeController, root.accountMerge()),
        QN_SCREEN_RUN_STATE(PendingInvite, root.pendingInvite()),
        QN_SCREEN_RUN_STATE(SessionScope, root.sessionScope()),
        QN_SCREEN_RUN_STATE(ActiveWorkspace, root.activeWorkspace()),
        QN_SCREEN_RUN_STATE(PersonalWorkspace, root.personalWorkspace()),
        QN_SCREEN_RUN_STATE(WorkspacesModel, root.workspaces()),
        QN_SCREEN_RUN_STATE(DefaultSaveWorkspaceNotifier, root.defaultSaveWorkspace()),
        QN_SCREEN_RUN_STATE(UserSettingsNotifier, root.userSettings()),
        QN_SCREEN_RUN_STATE(LinkListModel, root.linkList()),
        QN_SCREEN_RUN_STATE(LinkFilterNotifier, root.linkFilter()),
        QN_SCREEN_RUN_STATE(LinkSortNotifier, root.linkSort()),
        QN_SCREEN_RUN_STATE(PrivateLinksFilterNotifier, root.privateLinksFilter()),
        QN_SCREEN_RUN_STATE(FileLinksFilterNotifier, root.fileLinksFilter()),
        QN_SCREEN_RUN_STATE(SearchQueryNotifier, root.searchQuery()),
        QN_SCREEN_RUN_STATE(SearchResultsModel, root.searchResults()),
        QN_SCREEN_RUN_STATE(TagListModel, root.tagList()),
        QN_SCREEN_RUN_STATE(CategoryListModel, root.categoryList()),
        QN_SCREEN_RUN_STATE(AddLinkSessionNotifier, root.addLinkSession()),
        QN_SCREEN_RUN_STATE(OpenLinkOriginalUrlNotifier, root.state<OpenLinkOriginalUrlNotifier>()),
        QN_SCREEN_RUN_STATE(ClipboardDetection, root.state<ClipboardDetection>()),
        QN_SCREEN_RUN_STATE(HomeActions, root.state<HomeActions>()),
        QN_SCREEN_RUN_STATE(SaveLocationRequests, root.state<SaveLocationRequests>()),
        QN_SCREEN_RUN_STATE(OpenLocationRequests, root.state<OpenLocationRequests>()),
        QN_SCREEN_RUN_STATE(SyncConflictsModel, root.syncConflicts()),
        QN_SCREEN_RUN_STATE(ConflictActions, root.state<ConflictActions>()),
        QN_SCREEN_RUN_STATE(SyncStatusState, root.syncStatus()),
        QN_SCREEN_RUN_STATE(SyncTriggerNotifier, root.syncTrigger()),
        QN_SCREEN_RUN_STATE(ConnectivityState, root.connectivityState()),
        QN_SCREEN_RUN_STATE(AppModeState, root.appModeState()),
        QN_SCREEN_RUN_STATE(ProcessingQueue, root.processingQueue()),
        QN_SCREEN_RUN_STATE(Settings, root.state<Settings>()),
        QN_SCREEN_RUN_STATE(AppUpdate, root.state<AppUpdate>()),
        QN_SCREEN_RUN_STATE(AppUpdateDismissedVersionNotifier, root.state<AppUpdateDismissedVersionNotifier>()),
        QN_SCREEN_RUN_STATE(ThemeModeNotifier, root.themeModeNotifier()),
        QN_SCREEN_RUN_STATE(ViewModeNotifier, root.viewModeNotifier()),
        QN_SCREEN_RUN_STATE(AppLanguageNotifier, root.appLanguageNotifier()),
        QN_SCREEN_RUN_STATE(FontSizeNotifier, root.fontSizeNotifier()),
        QN_SCREEN_RUN_STATE(ShareBehaviourNotifier, root.shareBehaviourNotifier()),
        QN_SCREEN_RUN_STATE(AiConsentNotifier, root.aiConsentNotifier()),
        QN_SCREEN_RUN_STATE(AiConsentGate, root.state<AiConsentGate>()),
        QN_SCREEN_RUN_STATE(LinksExportImportController, root.state<LinksExportImportController>()),
        QN_SCREEN_RUN_STATE(GoogleSignInRoute, root.state<GoogleSignInRoute>()),
    };
#undef QN_SCREEN_RUN_STATE
    return table;
}

} // namespace

// Finds the getter by the address of the meta-object, so only the exact class matches, not a base
// or a subclass. With &LinkListModel::staticMetaObject it finds that row and returns what
// linkList() gives. With &QObject::staticMetaObject it finds nothing and throws, although each
// object in the table is a QObject.
QObject* AppScreenStateFactory::runState(const QMetaObject& type) {
    const auto& table = screenRunState();
    const auto found = table.constFind(&type);
    if (found == table.cend()) {
        // A class without a row is a mistake in the program and not a state of the run, hence a
        // logic_error that names the class instead of a null pointer that would fail later in some
        // screen. To hand the screens another run-wide class, add a row to the table.
        throw std::logic_error(std::string("The screens are handed no run-wide ") + type.className());
    }
    // The getter is called anew on each request, and its result is returned as it is, with no null
    // test and no copy kept here.
    return found.value()(*m_services);
}

// This and the next two methods create nothing themselves. They ask the run's linkDetails() for
// the object of that link id and pass the holder on unchanged, so sharing and lifetime are decided
// there and not in this factory.
LinkDetail* AppScreenStateFactory::linkDetail(const QString& linkId, QObject* holder) {
    return m_services->linkDetails()->linkDetail(linkId, holder);
}

LinkDetailActionsNotifier* AppScreenStateFactory::linkDetailActions(const QString& linkId, QObject* holder) {
    return m_services->linkDetails()->linkDetailActions(linkId, holder);
}

DetailTranslationNotifier* AppScreenStateFactory::detailTranslation(const QString& linkId, QObject* holder) {
    return m_services->linkDetails()->detailTranslation(linkId, holder);
}

// A picker from the configuration replaces the window's dialog entirely, and the run's
// SaveLocationRequests is then not even asked for. The other methods here that need a save
// location come through this one, so the choice is made in a single place.
std::shared_ptr<SaveLocationPicker> AppScreenStateFactory::saveLocationPicker() {
    if (m_services->config().saveLocationPicker) {
        return m_services->config().saveLocationPicker;
    }
    // The window's save dialog; the requests object stays the run's.
    SaveLocationRequests* requests = m_services->state<SaveLocationRequests>();
    // The empty deleter makes this a shared_ptr that owns nothing: when the last copy goes, the
    // requests object stays. With the default deleter that last copy would delete an object the
    // run still uses. Each call starts its own count over the same object, which does no harm as
    // none of them deletes it. The pointer does not keep the object alive either, so it must not
    // be used after the run has ended.
    return std::shared_ptr<SaveLocationPicker>(requests, [](SaveLocationPicker*) {});
}

// A configured dialog is returned as it is and never sees the location picker. Otherwise each call
// makes a new dialog over the picker chosen above, without a callback for finished saves;
// makeShareServices builds its own when it needs one.
std::shared_ptr<SaveFileDialog> AppScreenStateFactory::saveFileDialog() {
    if (m_services->config().saveFileDialog) {
        return m_services->config().saveFileDialog;
    }
    return std::make_shared<DesktopSaveFileDialog>(saveLocationPicker());
}

std::shared_ptr<OpenLocationPicker> AppScreenStateFactory::openLocationPicker() {
    if (m_services->config().openLocationPicker) {
        return m_services->config().openLocationPicker;
    }
    // The window's open dialog; the requests object stays the run's.
    OpenLocationRequests* requests = m_services->state<OpenLocationRequests>();
    // Owns nothing, for the same reason as in saveLocationPicker: the run keeps the requests
    // object, and the copies of this pointer must be gone before it.
    return std::shared_ptr<OpenLocationPicker>(requests, [](OpenLocationPicker*) {});
}

// Builds the sheet and the two save dialogs for one screen. The callbacks only reach the desktop
// defaults: a configured sheet knows nothing of copied, saved or saveTitle, and a configured save
// dialog nothing of saved.
ScreenShareServices AppScreenStateFactory::makeShareServices(
    std::function<void()> copied, std::function<void(const QString&, const QString&)> saved,
    std::function<QString()> saveTitle) {
    const AppServicesConfig& config = m_services->config();
    std::shared_ptr<TextClipboard> plain =
        config.textClipboard ? config.textClipboard : std::make_shared<QtTextClipboard>();
    // Only the desktop sheet below is given this announcing clipboard. Code that takes its
    // clipboard from the configuration directly, such as makeLinkDetailOpener, writes without the
    // callback.
    std::shared_ptr<TextClipboard> clipboard =
        std::make_shared<ScreenStateAnnouncedClipboard>(std::move(plain), std::move(copied));
    ScreenShareServices made;
    // The callback saved is copied into the sheet and not moved, because the file dialog further
    // down needs it too. The title callback has its last use here and can be moved.
    made.sheet =
        config.shareSheet ? config.shareSheet
                          : std::make_shared<DesktopShareSheet>(saveLocationPicker(), clipboard,
                                                                std::move(saveTitle), saved);
    // The two dialogs differ only in reporting: saveDialog is made without the saved callback,
    // fileDialog with it. When the configuration supplies a dialog, both fields point to that same
    // object.
    made.saveDialog = saveFileDialog();
    made.fileDialog = config.saveFileDialog ? config.saveFileDialog
                                            : std::make_shared<DesktopSaveFileDialog>(saveLocationPicker(), saved);
    return made;
}

// Takes the bundle by value so that the sheet and the save dialog can be moved out of it. Its
// fileDialog is not used here.
LinkShareServices AppScreenStateFactory::linkShareServices(ScreenShareServices share) {
    LinkShareServices made;
    made.session = m_services->sessionScope();
    made.links = m_services->linkRepository();
    const AppServicesConfig& config = m_services->config();
    std::shared_ptr<ShareSheet> sheet = std::move(share.sheet);
    std::shared_ptr<SaveFileDialog> saveDialog = std::move(share.saveDialog);
    // The folder is copied out of the configuration so that the lambda below holds neither a
    // reference to it nor this factory.
    const QString folder = config.documentsFolder;
    const std::shared_ptr<Clock> clock = m_services->clock();
    // Each call makes a new share service with its own file service and resolver, while the sheet,
    // the dialog and the clock are shared between them. The folder is resolved on each call, and
    // for both helpers from the same setting, so that they agree on where files lie.
    made.makeService = [sheet, saveDialog, folder, clock]() {
        return std::make_shared<LinkOutboundShareService>(
            std::make_shared<LocalFileService>(documentsFolderOf(folder)),
            std::make_shared<MediaFileResolver>(documentsFolderOf(folder)), sheet, saveDialog, clock);
    };
    return made;
}

DetailViewServices AppScreenStateFactory::detailViewServices() {
    DetailViewServices made;
    made.userSettings = m_services->userSettings();
    made.session = m_services->sessionScope();
    const AppServicesConfig& config = m_services->config();
    made.tasks = m_services->tasks();
    AppLanguageNotifier* language = m_services->appLanguageNotifier();
    // Copied into a function of its own, because the callback below can be called long after this
    // method has returned.
    const std::function<AppLocale()> device = config.deviceLocale ? config.deviceLocale : [] { return deviceLocale(); };
    // The callback may outlive the notifier. The QPointer turns null when the notifier is
    // destroyed, where a raw pointer would dangle.
    QPointer<AppLanguageNotifier> chosen(language);
    // Works out the locale on each call, so a language chosen later is seen without building the
    // bundle again. With the locale name "de", contentLocale receives the device's locale and
    // "de". With an empty name, or once the notifier is gone, it receives nullopt in place of the
    // name.
    made.uiContentLocale = [chosen, device]() {
        const QString name = chosen ? chosen->localeName() : QString();
        return contentLocale(device(), name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    };
    return made;
}

// The file service and the resolver are separate objects over the same documents folder; give both
// the same folder when changing this.
LinkDetailOpener* AppScreenStateFactory::makeLinkDetailOpener() {
    const AppServicesConfig& config = m_services->config();
    LinkDetailOpener::Deps deps;
    deps.files = std::make_shared<LocalFileService>(documentsFolderOf(config.documentsFolder));
    deps.resolver = std::make_shared<MediaFileResolver>(documentsFolderOf(config.documentsFolder));
    deps.launcher = config.urlLauncher ? config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
    deps.clipboard = config.textClipboard ? config.textClipboard : std::make_shared<QtTextClipboard>();
    return new LinkDetailOpener(std::move(deps));
}

TeamMembersModel* AppScreenStateFactory::makeTeamMembers(const QString& workspaceId) {
    return new TeamMembersModel(workspaceId, m_services->authState(), m_services->workspaceRepository());
}

CanWriteInWorkspace* AppScreenStateFactory::makeCanWriteInWorkspace(const QString& workspaceId) {
    // The member list it reads is its own and goes with it.
    auto* members = new TeamMembersModel(workspaceId, m_services->authState(), m_services->workspaceRepository());
    auto* canWrite = new CanWriteInWorkspace(m_services->authState(), members, m_services->personalWorkspace());
    // The list has to exist first, as the constructor of canWrite takes it, so it is made without
    // a parent and adopted here. QObject deletes its children in its own destructor, after that of
    // the derived class, so the list is still there while canWrite is torn down.
    members->setParent(canWrite);
    return canWrite;
}

WorkspaceEntryCount* AppScreenStateFactory::makeWorkspaceEntryCount(const QString& workspaceId, bool legacy) {
    return new WorkspaceEntryCount(workspaceId, legacy, m_services->authState(), m_services->linkRepository(),
                                   m_services->tasks());
}

TeamActions* AppScreenStateFactory::makeTeamActions() {
    TeamActionsDeps deps;
    deps.auth = m_services->authState();
    deps.activeWorkspace = m_services->activeWorkspace();
    deps.workspaces = m_services->workspaceRepository();
    deps.tasks = m_services->tasks();
    return new TeamActions(std::move(deps));
}

InviteFlowController* AppScreenStateFactory::makeInviteFlow(const QString& workspaceId) {
    return new InviteFlowController(m_services->inviteRepository(), m_services->authState(), workspaceId,
                                    m_services->clock(), m_services->tasks());
}

// The token and autoJoin belong to one invitation and are passed separately; the dependencies come
// from the run. The pending invite is the same object that runState hands out.
InviteAcceptanceController* AppScreenStateFactory::makeInviteAcceptance(const QString& token, bool autoJoin) {
    InviteAcceptanceControllerDeps deps;
    deps.auth = m_services->authState();
    deps.pendingInvite = m_services->pendingInvite();
    deps.activeWorkspace = m_services->activeWorkspace();
    deps.sync = m_services->syncActions();
    deps.tasks = m_services->tasks();
    deps.invites = m_services->inviteRepository();
    deps.workspaces = m_services->workspaceRepository();
    return new InviteAcceptanceController(std::move(deps), token, autoJoin);
}

WorkspaceDissolveController* AppScreenStateFactory::makeWorkspaceDissolve(const QString& workspaceId) {
    WorkspaceDissolveControllerDeps deps;
    deps.workspaceId = workspaceId;
    deps.workspaces = m_services->workspaceRepository();
    deps.connectivity = m_services->connectivityService();
    deps.clock = m_services->clock();
    return new WorkspaceDissolveController(std::move(deps));
}

TeamSettingsFlow* AppScreenStateFactory::makeTeamSettingsFlow(TeamSettingsFlowWindow window) {
    TeamSettingsFlowDeps deps;
    deps.auth = m_services->authState();
    deps.workspaces = m_services->workspaces();
    // The flow lives no longer than the run (the screens' state goes before it), and so neither
    // does this factory it calls.
    deps.makeMembers = [this](QString workspaceId) { return makeTeamMembers(workspaceId); };
    // The flow gets factories and not finished objects: each call builds a new controller, wired
    // just as when a screen asks for one directly. The id is taken by value, so nothing refers to
    // the caller's string afterwards.
    deps.makeInvites = [this](QString workspaceId) { return makeInviteFlow(workspaceId); };
    deps.makeActions = [this]() { return makeTeamActions(); };
    deps.window = std::move(window);
    return new TeamSettingsFlow(std::move(deps));
}

TeamInviteChannels AppScreenStateFactory::teamInviteChannels() { return m_services->config().teamInviteChannels; }

QrScanFlow* AppScreenStateFactory::makeQrScanFlow() { return new QrScanFlow(m_services->config().qrCodeScanners); }

LinksImportWorkspaceOptions* AppScreenStateFactory::makeLinksImportWorkspaceOptions() {
    return new LinksImportWorkspaceOptions(m_services->sessionScope(), m_services->clock());
}

// Export and import run in the one run-wide controller, while each dialog controller made here
// only gets its own way of asking for locations. Without configured pickers these lead to the
// run's request objects through pointers that do not own them.
LinksExportImportDialogController* AppScreenStateFactory::makeLinksExportImportDialogs() {
    LinksExportImportDialogDeps deps;
    deps.controller = m_services->state<LinksExportImportController>();
    deps.saveDialog = saveFileDialog();
    deps.openPicker = openLocationPicker();
    deps.tasks = m_services->tasks();
    return new LinksExportImportDialogController(std::move(deps));
}

OpenFileChooser* AppScreenStateFactory::makeOpenFileChooser() {
    return new OpenFileChooser(openLocationPicker(), m_services->tasks());
}

// The bar comes from the run's one ReadAloud, the same object that makes the settings section, so
// both are tied to the same reading state holder.
ArticleReaderBar* AppScreenStateFactory::makeArticleReaderBar(ArticleReaderBar::Inputs inputs) {
    return m_services->state<ReadAloud>()->makeBar(std::move(inputs));
}

TtsSettingsSection* AppScreenStateFactory::makeTtsSettingsSection() {
    return m_services->state<ReadAloud>()->makeSettingsSection();
}

SignInController* AppScreenStateFactory::makeSignInController() {
    const AppServicesConfig& config = m_services->config();
    const BuildSettings build = BuildSettings::compiled();
    SignInControllerDeps deps;
    deps.actions = m_services->state<AuthActions>();
    deps.route = m_services->state<GoogleSignInRoute>();
    deps.authState = m_services->authState();
    deps.lastError = m_services->state<LastAuthSignInErrorNotifier>();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    deps.launcher = config.urlLauncher ? config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
    deps.hosted = m_services->hostedBackend();
    // A variable that is not set becomes an empty string, here and for the name below, so the
    // controller always gets a QString and cannot tell a missing value from an empty one.
    deps.appEnv = config.environment.value(QStringLiteral("APP_ENV")).value_or(QString());
    deps.appName = config.environment.value(QStringLiteral("APP_NAME")).value_or(QString());
    deps.apiBaseUrl = config.apiBaseUrl;
    // The two legal addresses come from the settings compiled into the build, while the API
    // address above comes from the run's configuration. Overriding the configuration therefore
    // does not change them.
    deps.privacyPolicyUrl = QUrl(build.privacyPolicyUrl);
    deps.termsOfServiceUrl = QUrl(build.termsOfServiceUrl);
    return new SignInController(std::move(deps));
}

AccountActions* AppScreenStateFactory::makeAccountActions() {
    AccountActionsDeps deps;
    deps.actions = m_services->state<AuthActions>();
    deps.identities = m_services->state<UserIdentities>();
    deps.merge = m_services->accountMerge();
    deps.identity = m_services->identityService();
    deps.profile = m_services->profileRemote();
    deps.hosted = m_services->hostedBackend();
    deps.storage = m_services->secureStorage();
    deps.device = m_services->unifiedDeviceService();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    // The log may be absent, so the pointer is tested before it is asked. The answer is a plain
    // bool taken once: switching the log on or off later does not reach an AccountActions that
    // already exists.
    deps.diagnosticLogEnabled = m_services->diagnosticLog() && m_services->diagnosticLog()->isEnabled();
    return new AccountActions(std::move(deps));
}

DevicePairingController* AppScreenStateFactory::makeDevicePairing() {
    DevicePairingDeps deps;
    deps.api = m_services->mobileApi();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    return new DevicePairingController(std::move(deps));
}

AvatarPicture* AppScreenStateFactory::makeAvatarPicture() {
    AvatarPictureDeps deps;
    deps.network = m_services->network();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    return new AvatarPicture(std::move(deps));
}

// The caller supplies the sheet, so the log goes out through the sheet of that screen, together
// with whatever callbacks it was built with.
DevDiagLogState* AppScreenStateFactory::makeDevDiagLog(std::shared_ptr<ShareSheet> sheet) {
    DevDiagLogStateDeps deps;
    deps.log = m_services->diagnosticLog();
    deps.sheet = std::move(sheet);
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    return new DevDiagLogState(std::move(deps));
}

ProxySettingsState* AppScreenStateFactory::makeProxySettings() {
    return new ProxySettingsState(m_services->proxy(), m_services->tasks());
}

SyncStatusCardState* AppScreenStateFactory::makeSyncStatusCard() {
    SyncStatusCardStateDeps deps;
    deps.status = m_services->syncStatus();
    deps.connectivity = m_services->connectivityState();
    deps.sync = m_services->syncActions();
    deps.clock = m_services->clock();
    deps.tasks = m_services->tasks();
    return new SyncStatusCardState(std::move(deps));
}

// The notifiers are those that runState hands the screens, so a change made through these actions
// lands in the very objects the screens read. For example, themeMode here and a request for
// ThemeModeNotifier both come from themeModeNotifier(). Giving the actions instances of their own
// would leave the screens showing old values.
SettingsActions* AppScreenStateFactory::makeSettingsActions(std::shared_ptr<ShareSheet> sheet) {
    SettingsActionsDeps deps;
    deps.themeMode = m_services->themeModeNotifier();
    deps.viewMode = m_services->viewModeNotifier();
    deps.language = m_services->appLanguageNotifier();
    deps.userSettings = m_services->userSettings();
    deps.shareBehaviour = m_services->shareBehaviourNotifier();
    deps.fontSize = m_services->fontSizeNotifier();
    deps.consentGate = m_services->state<AiConsentGate>();
    deps.consent = m_services->aiConsentNotifier();
    deps.sync = m_services->syncActions();
    deps.linkList = m_services->linkList();
    deps.settings = m_services->state<Settings>();
    const AppServicesConfig& config = m_services->config();
    deps.launcher = config.urlLauncher ? config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
    deps.sheet = std::move(sheet);
    deps.tasks = m_services->tasks();
    return new SettingsActions(std::move(deps));
}

// Worked out from the environment and the package information on each call and returned by value,
// so the caller's copy does not depend on the factory.
AppIdentity AppScreenStateFactory::appIdentity() {
    const AppServicesConfig& config = m_services->config();
    return appIdentityOf(config.environment, config.packageInfo);
}

} // namespace qn
