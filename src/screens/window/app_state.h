#pragma once

// The screens' one way in to the state of the run: `AppState.syncConflicts`, `AppState.linkList`,
// `AppState.teamMembers(screen, workspaceId)`.
//
// Properties are the run-wide state objects, built on first read by the composition root and kept
// for the run. Factories make the state a screen holds for itself (a workspace's members, a flow
// controller); the screen passes itself as the owner, the object is its child and goes with it.
// Whatever a screen still holds when the run's state goes (the start-up builds a fresh composition
// root after a failure, or the program ends) goes first, so no screen-held object outlives the
// services it stands on.
//
// Until the window shows the root view there is no run: the properties are null and the factories
// make nothing. The properties change only when the run does (servicesChanged).

#include "l10n/localization_scope.h"
#include "shell/snack_bar_messenger.h"
#include "shell/router/route_table.h"
#include "state/account/account_merge_controller.h"
#include "state/workspace/active_workspace.h"
#include "state/editor/ai_consent_gate.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/window/app_update.h"
#include "state/account/auth_actions.h"
#include "state/account/auth_state_notifier.h"
#include "state/account/avatar_picture.h"
#include "state/categories/category_list_model.h"
#include "state/home/clipboard_detection.h"
#include "state/sync_status/connectivity_state.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/team/invite_acceptance_controller.h"
#include "state/team/invite_flow_controller.h"
#include "state/detail/link_detail.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"
#include "state/editor/link_move_copy_controller.h"
#include "state/editor/link_editor_controller.h"
#include "state/editor/move_copy_sheet_state.h"
#include "screens/detail/link_share_launcher.h"
#include "state/files/save_location_requests.h"
#include "state/files/open_location_requests.h"
#include "state/files/open_file_chooser.h"
#include "screens/account_tools/links_export_import_view.h"
#include "screens/detail/link_detail_view.h"
#include "screens/account_tools/dev_diag_log_model.h"
#include "screens/account_tools/proxy_settings_view.h"
#include "screens/account_tools/sync_status_card_view.h"
#include "screens/settings/settings_view.h"
#include "screens/window/splash_facts.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/detail/open_link_original_url_notifier.h"
#include "state/team/pending_invite.h"
#include "state/workspace/personal_workspace.h"
#include "state/settings/preference_notifiers.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/reader/read_aloud.h"
#include "state/search/search_results_model.h"
#include "state/common/session_scope.h"
#include "state/settings/settings.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"
#include "state/team/team_actions.h"
#include "state/filter/tag_list_model.h"
#include "state/team/team_members_model.h"
#include "state/account/user_identities.h"
#include "state/settings/user_settings_notifier.h"
#include "state/team/workspace_dissolve_controller.h"
#include "state/workspace/workspace_entry_count.h"
#include "state/workspace/workspaces_model.h"
#include "state/account/account_actions.h"
#include "state/account/device_pairing_controller.h"
#include "state/account/sign_in_controller.h"
#include "state/home/home_actions.h"
#include "state/components/favicon_icons.h"
#include "screens/home/home_screen_controller.h"
#include "screens/home/link_window_model.h"
#include "state/team/qr_scan_flow.h"
#include "state/editor/quit_guard.h"
#include "state/team/team_settings_flow.h"

#include <QHash>
#include <QList>

#include <memory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

namespace qn {

class AppServices;
class ScreenStateFactory;

class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // ---- who is signed in, and the workspaces ----
    Q_PROPERTY(qn::AuthStateNotifier* auth READ auth NOTIFY servicesChanged)
    Q_PROPERTY(qn::LastAuthSignInErrorNotifier* lastSignInError READ lastSignInError NOTIFY servicesChanged)
    Q_PROPERTY(qn::UserIdentities* identities READ identities NOTIFY servicesChanged)
    Q_PROPERTY(qn::AccountMergeController* accountMerge READ accountMerge NOTIFY servicesChanged)
    Q_PROPERTY(qn::PendingInvite* pendingInvite READ pendingInvite NOTIFY servicesChanged)
    Q_PROPERTY(qn::SessionScope* session READ session NOTIFY servicesChanged)
    Q_PROPERTY(qn::ActiveWorkspace* activeWorkspace READ activeWorkspace NOTIFY servicesChanged)
    Q_PROPERTY(qn::PersonalWorkspace* personalWorkspace READ personalWorkspace NOTIFY servicesChanged)
    Q_PROPERTY(qn::WorkspacesModel* workspaces READ workspaces NOTIFY servicesChanged)
    Q_PROPERTY(qn::DefaultSaveWorkspaceNotifier* defaultSaveWorkspace READ defaultSaveWorkspace NOTIFY servicesChanged)
    Q_PROPERTY(qn::UserSettingsNotifier* userSettings READ userSettings NOTIFY servicesChanged)
    // ---- the lists ----
    Q_PROPERTY(qn::LinkListModel* linkList READ linkList NOTIFY servicesChanged)
    Q_PROPERTY(qn::LinkFilterNotifier* linkFilter READ linkFilter NOTIFY servicesChanged)
    Q_PROPERTY(qn::LinkSortNotifier* linkSort READ linkSort NOTIFY servicesChanged)
    Q_PROPERTY(qn::PrivateLinksFilterNotifier* privateLinksFilter READ privateLinksFilter NOTIFY servicesChanged)
    Q_PROPERTY(qn::FileLinksFilterNotifier* fileLinksFilter READ fileLinksFilter NOTIFY servicesChanged)
    Q_PROPERTY(qn::SearchQueryNotifier* searchQuery READ searchQuery NOTIFY servicesChanged)
    Q_PROPERTY(qn::SearchResultsModel* searchResults READ searchResults NOTIFY servicesChanged)
    Q_PROPERTY(qn::TagListModel* tagList READ tagList NOTIFY servicesChanged)
    Q_PROPERTY(qn::CategoryListModel* categoryList READ categoryList NOTIFY servicesChanged)
    Q_PROPERTY(qn::AddLinkSessionNotifier* addLinkSession READ addLinkSession NOTIFY servicesChanged)
    Q_PROPERTY(qn::OpenLinkOriginalUrlNotifier* openLinkUrl READ openLinkUrl NOTIFY servicesChanged)
    Q_PROPERTY(qn::ClipboardDetection* clipboard READ clipboard NOTIFY servicesChanged)
    // Sharing an entry out, and the save dialog the window shows for it.
    Q_PROPERTY(qn::LinkShareLauncher* linkShare READ linkShare NOTIFY servicesChanged)
    Q_PROPERTY(qn::SaveLocationRequests* saveLocationRequests READ saveLocationRequests NOTIFY servicesChanged)
    // The open dialog the window shows for choosing a file.
    Q_PROPERTY(qn::OpenLocationRequests* openLocationRequests READ openLocationRequests NOTIFY servicesChanged)
    // ---- synchronisation and the background ----
    Q_PROPERTY(qn::SyncConflictsModel* syncConflicts READ syncConflicts NOTIFY servicesChanged)
    Q_PROPERTY(qn::ConflictActions* conflictActions READ conflictActions NOTIFY servicesChanged)
    Q_PROPERTY(qn::SyncStatusState* syncStatus READ syncStatus NOTIFY servicesChanged)
    Q_PROPERTY(qn::SyncTriggerNotifier* syncTrigger READ syncTrigger NOTIFY servicesChanged)
    Q_PROPERTY(qn::ConnectivityState* connectivity READ connectivity NOTIFY servicesChanged)
    Q_PROPERTY(qn::AppModeState* appMode READ appMode NOTIFY servicesChanged)
    // No run, or an application mode that is not online: the screens' one offline rule.
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(qn::ProcessingQueue* processingQueue READ processingQueue NOTIFY servicesChanged)
    // ---- settings and preferences ----
    Q_PROPERTY(qn::Settings* settings READ settings NOTIFY servicesChanged)
    Q_PROPERTY(qn::AppUpdate* appUpdate READ appUpdate NOTIFY servicesChanged)
    Q_PROPERTY(qn::AppUpdateDismissedVersionNotifier* dismissedUpdate READ dismissedUpdate NOTIFY servicesChanged)
    Q_PROPERTY(qn::ThemeModeNotifier* themeMode READ themeMode NOTIFY servicesChanged)
    Q_PROPERTY(qn::ViewModeNotifier* viewMode READ viewMode NOTIFY servicesChanged)
    Q_PROPERTY(qn::AppLanguageNotifier* appLanguage READ appLanguage NOTIFY servicesChanged)
    Q_PROPERTY(qn::FontSizeNotifier* fontSize READ fontSize NOTIFY servicesChanged)
    Q_PROPERTY(qn::ShareBehaviourNotifier* shareBehaviour READ shareBehaviour NOTIFY servicesChanged)
    Q_PROPERTY(qn::AiConsentNotifier* aiConsent READ aiConsent NOTIFY servicesChanged)
    // The run's one AI consent question, asked wherever processing is asked for.
    Q_PROPERTY(qn::AiConsentGate* aiConsentGate READ aiConsentGate NOTIFY servicesChanged)
    // ---- the window ----
    // The window's one snack-bar host.
    Q_PROPERTY(qn::SnackBarMessenger* messenger READ messenger NOTIFY servicesChanged)
    // Whether the window may close now, or an editor's input asks first: the window's, run or not.
    Q_PROPERTY(qn::QuitGuard* quitGuard READ quitGuard CONSTANT)

public:
    using QObject::QObject;
    ~AppState() override;
    static AppState* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The run the screens see from now on (none: no run); what screens still hold of the former
    // run goes first. Both must outlive the state, or be taken back with setServices(nullptr, …).
    void setServices(AppServices* services, SnackBarMessenger* messenger);
    // The window's catalogue, for what the state says itself (the note that a shared text was
    // copied).
    void setLocalization(LocalizationScope* localization) { m_localization = localization; }

    AuthStateNotifier* auth() const;
    LastAuthSignInErrorNotifier* lastSignInError() const;
    UserIdentities* identities() const;
    AccountMergeController* accountMerge() const;
    PendingInvite* pendingInvite() const;
    SessionScope* session() const;
    ActiveWorkspace* activeWorkspace() const;
    PersonalWorkspace* personalWorkspace() const;
    WorkspacesModel* workspaces() const;
    DefaultSaveWorkspaceNotifier* defaultSaveWorkspace() const;
    UserSettingsNotifier* userSettings() const;
    LinkListModel* linkList() const;
    LinkFilterNotifier* linkFilter() const;
    LinkSortNotifier* linkSort() const;
    PrivateLinksFilterNotifier* privateLinksFilter() const;
    FileLinksFilterNotifier* fileLinksFilter() const;
    SearchQueryNotifier* searchQuery() const;
    SearchResultsModel* searchResults() const;
    TagListModel* tagList() const;
    CategoryListModel* categoryList() const;
    AddLinkSessionNotifier* addLinkSession() const;
    OpenLinkOriginalUrlNotifier* openLinkUrl() const;
    ClipboardDetection* clipboard() const;
    // What the home screen reaches of the run besides its lists (HomeScreenController reads it).
    HomeActions* homeActions() const;
    // The site icons and stored pictures of the window's cards: the window's, run or not (made on
    // first use).
    FaviconIcons* favicons();
    LinkShareLauncher* linkShare() const;
    // The run's one share sheet (texts to the clipboard, files through the window's save dialog)
    // and its save-file dialog, shared by every screen that shares; null while there is no run.
    std::shared_ptr<ShareSheet> shareSheet() const;
    SaveLocationRequests* saveLocationRequests() const;
    OpenLocationRequests* openLocationRequests() const;
    SyncConflictsModel* syncConflicts() const;
    ConflictActions* conflictActions() const;
    SyncStatusState* syncStatus() const;
    SyncTriggerNotifier* syncTrigger() const;
    ConnectivityState* connectivity() const;
    AppModeState* appMode() const;
    bool offline() const;
    ProcessingQueue* processingQueue() const;
    Settings* settings() const;
    AppUpdate* appUpdate() const;
    AppUpdateDismissedVersionNotifier* dismissedUpdate() const;
    ThemeModeNotifier* themeMode() const;
    ViewModeNotifier* viewMode() const;
    AppLanguageNotifier* appLanguage() const;
    FontSizeNotifier* fontSize() const;
    ShareBehaviourNotifier* shareBehaviour() const;
    AiConsentNotifier* aiConsent() const;
    AiConsentGate* aiConsentGate() const;
    SnackBarMessenger* messenger() const { return m_messenger; }
    QuitGuard* quitGuard() const { return m_quitGuard; }

    // ---- state a screen holds for itself: `owner` is the screen (an item of it) ----
    // An entry's actions, for the home list's cards (favourite, delete).
    Q_INVOKABLE qn::LinkDetailActionsNotifier* linkDetailActions(QObject* owner, const QString& linkId);
    // What the entry's detail screen shows and does.
    Q_INVOKABLE qn::LinkDetailView* linkDetailView(QObject* owner, const QString& linkId);
    // A team workspace's members.
    Q_INVOKABLE qn::TeamMembersModel* teamMembers(QObject* owner, const QString& workspaceId);
    // The number of live entries of a workspace (with `legacy`, also the user's entries without
    // one).
    Q_INVOKABLE qn::WorkspaceEntryCount* workspaceEntryCount(QObject* owner, const QString& workspaceId, bool legacy);
    // Creating a team and switching the active workspace.
    Q_INVOKABLE qn::TeamActions* teamActions(QObject* owner);
    // The flows.
    // A team's invites, with the one the team settings hand out.
    Q_INVOKABLE qn::InviteFlowController* inviteFlow(QObject* owner, const QString& workspaceId);
    // The invite screen's preview, accept and decline of the invite with the token (`autoJoin`: the
    // link asked to be joined without a tap).
    Q_INVOKABLE qn::InviteAcceptanceController* inviteAcceptance(QObject* owner, const QString& token, bool autoJoin);
    // What the team settings hold and do (the screen binds the flow's workspace).
    Q_INVOKABLE qn::TeamSettingsFlow* teamSettingsFlow(QObject* owner);
    // Scanning an invite's QR code, for the scan sheet.
    Q_INVOKABLE qn::QrScanFlow* qrScanFlow(QObject* owner);
    // One dissolve controller per team, kept for the run (a dissolve goes on, and keeps its last
    // state, after the screen that started it has closed); `owner` only has to be present.
    Q_INVOKABLE qn::WorkspaceDissolveController* workspaceDissolve(QObject* owner, const QString& workspaceId);
    // The run's export and import controller, kept for the run (`owner` only has to be present).
    Q_INVOKABLE qn::LinksExportImportController* linksExportImport(QObject* owner);
    // The export and import page's state over the run's controller.
    Q_INVOKABLE qn::LinksExportImportView* linksExportImportView(QObject* owner);
    // Choosing a file to open in the window's open dialog.
    Q_INVOKABLE qn::OpenFileChooser* openFileChooser(QObject* owner);
    // Reading an entry aloud: `source` "translation" or "original"; `fallbackLocale` the language
    // of the shown text (the interface language when empty), `overlayLocale` a shown translation's;
    // `overrides` replace the entry's "title", "description" and "contentSummary" (a translation).
    Q_INVOKABLE qn::ArticleReaderBar* articleReaderBar(QObject* owner, const QString& linkId, const QString& source,
                                                       const QString& fallbackLocale, const QString& overlayLocale,
                                                       const QVariantMap& overrides);
    // The read-aloud block of the settings.
    Q_INVOKABLE qn::TtsSettingsSection* ttsSettingsSection(QObject* owner);
    // The link editor of a route: edit mode for its "id", else add mode with its extra value as the
    // prefill (or nothing).
    Q_INVOKABLE qn::LinkEditorController* linkEditor(QObject* owner, const qn::RouteMatch& route);
    // The move-or-copy sheet of an entry.
    Q_INVOKABLE qn::MoveCopySheetState* moveCopySheet(QObject* owner, const QString& linkId,
                                                      const QString& sourceWorkspaceId, bool copy, bool isPrivate,
                                                      const QString& sourceType);
    // The account screens: the sign-in, the profile's and the merge pages' actions, device pairing.
    Q_INVOKABLE qn::SignInController* signInController(QObject* owner);
    Q_INVOKABLE qn::AccountActions* accountActions(QObject* owner);
    Q_INVOKABLE qn::DevicePairingController* devicePairing(QObject* owner);
    // The profile's picture, fetched over the run's connections.
    Q_INVOKABLE qn::AvatarPicture* avatarPicture(QObject* owner);
    // The screens' own helpers: each follows the run itself (none yet, or a new one), so it is made
    // while there is no run as well and lives exactly as long as its screen.
    // The home screen's actions and list facts.
    Q_INVOKABLE qn::HomeScreenController* homeScreen(QObject* owner);
    // The cards a home list builds of its entries.
    Q_INVOKABLE qn::LinkWindowModel* linkWindowModel(QObject* owner);
    // The account tools: the diagnostic log's list, the proxy block, the sync status card.
    Q_INVOKABLE qn::DevDiagLogModel* devDiagLog(QObject* owner);
    Q_INVOKABLE qn::ProxySettingsView* proxySettings(QObject* owner);
    Q_INVOKABLE qn::SyncStatusCardView* syncStatusCard(QObject* owner);
    // The settings screen's rows and their changes.
    Q_INVOKABLE qn::SettingsView* settingsView(QObject* owner);
    // The splash's name and version; made with or without a run, it follows the run shown and
    // stays with its owner when the run changes.
    Q_INVOKABLE qn::SplashFacts* splashFacts(QObject* owner);

signals:
    void servicesChanged();
    void offlineChanged();

private:
    // The save dialog of the share sheet.
    std::shared_ptr<SaveFileDialog> saveFileDialog() const;
    // Gives the object to its owner (a screen without an owner gets nothing: a warning says so).
    template <typename T>
    T* adopt(QObject* owner, T* made);
    // Gives a screen's own helper to its owner; it is not let go with the run.
    template <typename T>
    T* ownedByScreen(QObject* owner, T* made);
    bool canMake(QObject* owner, const char* what) const;
    // Shows a text in the window's snack bar, while the window has one.
    std::function<void(const QString&)> snackBarText() const;
    void releaseScreenState();

    AppServices* m_services = nullptr;
    ScreenStateFactory* m_factory = nullptr;
    SnackBarMessenger* m_messenger = nullptr;
    QPointer<LocalizationScope> m_localization;
    QList<QPointer<QObject>> m_screenState;
    QHash<QString, QPointer<WorkspaceDissolveController>> m_dissolves;
    // The write rights made, by the screen that holds each and its workspace.
    // Made on first read for the run shown, and let go with it.
    mutable std::unique_ptr<LinkShareLauncher> m_linkShare;
    std::unique_ptr<FaviconIcons> m_favicons;
    // Follows every editor the screens open.
    QuitGuard* m_quitGuard = new QuitGuard(this);
    mutable std::shared_ptr<ShareSheet> m_shareSheet;
    mutable std::shared_ptr<SaveFileDialog> m_saveFileDialog;
    mutable std::shared_ptr<SaveFileDialog> m_shareFileDialog;
    // The run's mode that offlineChanged follows, from the first read of `offline` on (reading it
    // builds the mode, as reading `appMode` does).
    mutable QPointer<AppModeState> m_followedMode;
    mutable QMetaObject::Connection m_modeFollow;
};

} // namespace qn
