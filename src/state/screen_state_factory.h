#pragma once

// What the screens' entry point (`AppState`) asks of the run: its run-wide state objects by class,
// and new state for a screen to hold. The composition root implements it (src/shell), so the
// screens name state classes only and never the services those stand on.
//
// Every `make…` returns a new object without a parent: the caller gives it its owner. A run-wide
// object stays the run's.

#include "state/window/app_package_info.h"
#include "state/reader/article_reader_bar.h"
#include "state/team/team_invite_handover.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace qn {

class AccountActions;
class AvatarPicture;
class CanWriteInWorkspace;
class DetailTranslationNotifier;
class DevDiagLogState;
class DevicePairingController;
class InviteAcceptanceController;
class InviteFlowController;
class LinkDetail;
class LinkDetailActionsNotifier;
class LinkDetailOpener;
class LinkEditorController;
class LinkOutboundShareService;
class LinkRepository;
class LinksExportImportDialogController;
class LinksImportWorkspaceOptions;
class LocalFileService;
class MediaFileResolver;
class MoveCopySheetState;
class OpenFileChooser;
class ProxySettingsState;
class QrScanFlow;
class SaveFileDialog;
class SessionScope;
class SettingsActions;
class ShareSheet;
class SignInController;
class SyncStatusCardState;
class TaskScope;
class TeamActions;
class TeamMembersModel;
class TeamSettingsFlow;
struct TeamSettingsFlowWindow;
class TextClipboard;
class TtsSettingsSection;
class UrlLauncher;
class UserSettingsNotifier;
class WorkspaceDissolveController;
class WorkspaceEntryCount;

// The run's share sheet (a text goes to the clipboard, a file through the window's save dialog)
// and its save-file dialog.
struct ScreenShareServices {
    std::shared_ptr<ShareSheet> sheet;
    std::shared_ptr<SaveFileDialog> saveDialog;
    // The save dialog for an entry's own file: it tells `saved` where the file went.
    std::shared_ptr<SaveFileDialog> fileDialog;
};

// What the entry's detail view reaches of the run besides the entry's own state and its opener.
struct DetailViewServices {
    UserSettingsNotifier* userSettings = nullptr;
    // Who is signed in (none: a guest).
    SessionScope* session = nullptr;
    std::shared_ptr<TaskScope> tasks;
    // The language entry texts are shown and translated in.
    std::function<QString()> uiContentLocale;
};

// What sharing an entry out reaches of the run.
struct LinkShareServices {
    SessionScope* session = nullptr;
    std::shared_ptr<LinkRepository> links;
    // A new service for each share, as each share is its own hand-over.
    std::function<std::shared_ptr<LinkOutboundShareService>()> makeService;
};

class ScreenStateFactory {
public:
    virtual ~ScreenStateFactory() = default;

    // The run's object of the class; a class the run does not build is a wiring fault
    // (std::logic_error).
    virtual QObject* runState(const QMetaObject& type) = 0;
    template <typename T>
    T* run() {
        return static_cast<T*>(runState(T::staticMetaObject));
    }

    // An entry's detail, its actions and its translation: the family owns them and lets each go
    // when its last holder goes.
    virtual LinkDetail* linkDetail(const QString& linkId, QObject* holder) = 0;
    virtual LinkDetailActionsNotifier* linkDetailActions(const QString& linkId, QObject* holder) = 0;
    virtual DetailTranslationNotifier* detailTranslation(const QString& linkId, QObject* holder) = 0;

    // `copied` is told when the sheet has put a text on the clipboard, `saved` of each file the
    // sheet saved where the user chose (its name and its folder as the user saw it); `saveTitle`
    // titles the save dialog the sheet opens for a file, in the language of the moment.
    virtual ScreenShareServices makeShareServices(std::function<void()> copied,
                                                  std::function<void(const QString&, const QString&)> saved,
                                                  std::function<QString()> saveTitle) = 0;
    virtual LinkShareServices linkShareServices(ScreenShareServices share) = 0;
    virtual DetailViewServices detailViewServices() = 0;
    // The files, launcher and clipboard of one entry's detail screen.
    virtual LinkDetailOpener* makeLinkDetailOpener() = 0;

    virtual TeamMembersModel* makeTeamMembers(const QString& workspaceId) = 0;
    // With a member list of its own, which goes with it.
    virtual CanWriteInWorkspace* makeCanWriteInWorkspace(const QString& workspaceId) = 0;
    virtual WorkspaceEntryCount* makeWorkspaceEntryCount(const QString& workspaceId, bool legacy) = 0;
    virtual TeamActions* makeTeamActions() = 0;
    virtual InviteFlowController* makeInviteFlow(const QString& workspaceId) = 0;
    virtual InviteAcceptanceController* makeInviteAcceptance(const QString& token, bool autoJoin) = 0;
    virtual WorkspaceDissolveController* makeWorkspaceDissolve(const QString& workspaceId) = 0;
    // The team settings screen's flow over the run; `window` is what the window gives it.
    virtual TeamSettingsFlow* makeTeamSettingsFlow(TeamSettingsFlowWindow window) = 0;
    // Where the run's team settings hand an invite out; a channel left empty is the window's own.
    virtual TeamInviteChannels teamInviteChannels() = 0;
    // The invite QR scan over the platform's camera scanner (none on this desktop).
    virtual QrScanFlow* makeQrScanFlow() = 0;
    virtual LinksImportWorkspaceOptions* makeLinksImportWorkspaceOptions() = 0;
    // The export and import page's steps through the window's file dialogs.
    virtual LinksExportImportDialogController* makeLinksExportImportDialogs() = 0;
    // Choosing a file to open in the window's open dialog.
    virtual OpenFileChooser* makeOpenFileChooser() = 0;
    virtual ArticleReaderBar* makeArticleReaderBar(ArticleReaderBar::Inputs inputs) = 0;
    virtual TtsSettingsSection* makeTtsSettingsSection() = 0;
    // Edit mode for a link id, else add mode with the prefill (or nothing). The editor of an
    // existing entry holds its detail with `holder`.
    virtual LinkEditorController* makeLinkEditor(QObject* holder, const QString& linkId, const QVariant& prefill) = 0;
    virtual MoveCopySheetState* makeMoveCopySheet(QObject* holder, const QString& linkId,
                                                  const QString& sourceWorkspaceId, bool copy, bool isPrivate,
                                                  const QString& sourceType) = 0;
    virtual SignInController* makeSignInController() = 0;
    virtual AccountActions* makeAccountActions() = 0;
    virtual DevicePairingController* makeDevicePairing() = 0;
    virtual AvatarPicture* makeAvatarPicture() = 0;
    // The account tools and the settings; `sheet` is the run's share sheet.
    virtual DevDiagLogState* makeDevDiagLog(std::shared_ptr<ShareSheet> sheet) = 0;
    virtual ProxySettingsState* makeProxySettings() = 0;
    virtual SyncStatusCardState* makeSyncStatusCard() = 0;
    virtual SettingsActions* makeSettingsActions(std::shared_ptr<ShareSheet> sheet) = 0;
    // The name and version the run shows.
    virtual AppIdentity appIdentity() = 0;
};

} // namespace qn
