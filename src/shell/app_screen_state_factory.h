/*
 * Implements the screens' state interface on top of one AppServices, so a screen depends on
 * ScreenStateFactory and not on the root. Run-wide state is asked for by meta-object, a link's
 * detail state by link id and holder, and an object of a screen's own through a make call. The
 * private helpers choose the file dialogs, and the pointer to the services is the only data kept
 * here.
 */
#pragma once

// The screens' state, built from the composition root: the run-wide objects AppState hands out and
// the objects a screen holds for itself. Made by AppServices for its run and released with it.

#include "state/screen_state_factory.h"

#include <memory>

namespace qn {

// Only declared, not included: app_services.h includes this header, so including it back would be
// circular. Code that uses the services belongs in the source files.
class AppServices;
class OpenLocationPicker;
class SaveFileDialog;
class SaveLocationPicker;

class AppScreenStateFactory final : public ScreenStateFactory {
public:
    explicit AppScreenStateFactory(AppServices& services) : m_services(&services) {}

    // A virtual function cannot be a template, so the class is named by its meta-object and the
    // result comes back as a plain QObject. The caller casts it to the class it asked for, as
    // AppServices::state does.
    QObject* runState(const QMetaObject& type) override;

    LinkDetail* linkDetail(const QString& linkId, QObject* holder) override;
    LinkDetailActionsNotifier* linkDetailActions(const QString& linkId, QObject* holder) override;
    DetailTranslationNotifier* detailTranslation(const QString& linkId, QObject* holder) override;

    ScreenShareServices makeShareServices(std::function<void()> copied,
                                          std::function<void(const QString&, const QString&)> saved,
                                          std::function<QString()> saveTitle) override;
    // Takes the kind of bundle makeShareServices returns, so that one is made first and handed
    // over by value.
    LinkShareServices linkShareServices(ScreenShareServices share) override;
    DetailViewServices detailViewServices() override;
    LinkDetailOpener* makeLinkDetailOpener() override;

    TeamMembersModel* makeTeamMembers(const QString& workspaceId) override;
    CanWriteInWorkspace* makeCanWriteInWorkspace(const QString& workspaceId) override;
    WorkspaceEntryCount* makeWorkspaceEntryCount(const QString& workspaceId, bool legacy) override;
    TeamActions* makeTeamActions() override;
    InviteFlowController* makeInviteFlow(const QString& workspaceId) override;
    InviteAcceptanceController* makeInviteAcceptance(const QString& token, bool autoJoin) override;
    WorkspaceDissolveController* makeWorkspaceDissolve(const QString& workspaceId) override;
    TeamSettingsFlow* makeTeamSettingsFlow(TeamSettingsFlowWindow window) override;
    TeamInviteChannels teamInviteChannels() override;
    QrScanFlow* makeQrScanFlow() override;
    LinksImportWorkspaceOptions* makeLinksImportWorkspaceOptions() override;
    LinksExportImportDialogController* makeLinksExportImportDialogs() override;
    OpenFileChooser* makeOpenFileChooser() override;
    ArticleReaderBar* makeArticleReaderBar(ArticleReaderBar::Inputs inputs) override;
    TtsSettingsSection* makeTtsSettingsSection() override;
    // In link_editor_wiring.cpp.
    LinkEditorController* makeLinkEditor(QObject* holder, const QString& linkId, const QVariant& prefill) override;
    MoveCopySheetState* makeMoveCopySheet(QObject* holder, const QString& linkId, const QString& sourceWorkspaceId,
                                          bool copy, bool isPrivate, const QString& sourceType) override;
    SignInController* makeSignInController() override;
    AccountActions* makeAccountActions() override;
    DevicePairingController* makeDevicePairing() override;
    AvatarPicture* makeAvatarPicture() override;
    DevDiagLogState* makeDevDiagLog(std::shared_ptr<ShareSheet> sheet) override;
    ProxySettingsState* makeProxySettings() override;
    SyncStatusCardState* makeSyncStatusCard() override;
    SettingsActions* makeSettingsActions(std::shared_ptr<ShareSheet> sheet) override;
    AppIdentity appIdentity() override;

private:
    // The run's file dialogs: the configured ones, else the window's.
    std::shared_ptr<SaveLocationPicker> saveLocationPicker();
    std::shared_ptr<SaveFileDialog> saveFileDialog();
    std::shared_ptr<OpenLocationPicker> openLocationPicker();

    // Not owned. AppServices itself holds this factory in a unique_ptr, so the pointer must not be
    // used once the services are being released.
    AppServices* m_services;
};

} // namespace qn
