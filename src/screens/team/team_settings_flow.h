#pragma once

// What the team settings screen holds and does: the team's members and who owns it, the invite it
// hands out (its team's InviteFlowController, shown here), the members' removal, leaving or
// deleting the team, and the start of a dissolve. Made for the screen by
// `AppState.teamSettingsFlow(screen)` (the screen binds its `workspaceId`) and gone with it; each step that ends after the
// screen has gone changes nothing.

#include "l10n/app_localizations.h"
#include "state/invite_flow_controller.h"
#include "state/team_actions.h"
#include "state/team_members_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class AppState;

class TeamSettingsFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.teamSettingsFlow")
    Q_PROPERTY(QString workspaceId READ workspaceId WRITE setWorkspaceId NOTIFY appStateChanged)
    Q_PROPERTY(qn::TeamMembersModel* members READ members NOTIFY appStateChanged)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY teamChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY teamChanged)
    Q_PROPERTY(int maxTeamSize READ maxTeamSize NOTIFY teamChanged)
    // The team's invite flow: the invite handed out, its role, whether the invites are being listed.
    Q_PROPERTY(qn::InviteFlowController* invite READ invite NOTIFY appStateChanged)

public:
    explicit TeamSettingsFlow(QObject* parent = nullptr);
    ~TeamSettingsFlow() override;

    AppState* appState() const { return m_appState; }
    // The run's state it reads (AppState.teamSettingsFlow gives it).
    void setAppState(AppState* state);
    const QString& workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(const QString& id);
    TeamMembersModel* members() const { return m_members; }

    bool isOwner() const;
    int memberCount() const;
    int maxTeamSize() const;

    InviteFlowController* invite() const { return m_invites; }

    Q_INVOKABLE void loadInvitesOnce();
    Q_INVOKABLE QCoro::QmlTask ensureInviteLinkAsync();
    // The invite by e-mail and by the share sheet: whether the channel took it.
    Q_INVOKABLE QCoro::QmlTask emailInviteAsync(const QString& link, const QString& teamName,
                                                const qn::AppLocalizations* messages);
    Q_INVOKABLE QCoro::QmlTask shareInviteAsync(const QString& link, const QString& teamName,
                                                const qn::AppLocalizations* messages);

    Q_INVOKABLE QCoro::QmlTask removeMemberAsync(const QString& userId);
    // The owner deletes the team; a member leaves it.
    Q_INVOKABLE QCoro::QmlTask deleteOrLeaveAsync(bool owner);
    // The snack bar that asks the owner of a new team to invite members: it stays until it is
    // dismissed, and its action only dismisses it.
    Q_INVOKABLE void showInviteNudge(const QString& text, const QString& actionLabel);
    // Starts the team's dissolve in its run-wide controller without waiting for it.
    Q_INVOKABLE void startDissolve();

signals:
    void appStateChanged();
    void teamChanged();

private:
    void rebuild();
    QString currentUserId() const;

    QPointer<AppState> m_appState;
    QString m_workspaceId;
    QPointer<TeamMembersModel> m_members;
    QPointer<InviteFlowController> m_invites;
    QPointer<TeamActions> m_actions;
    QMetaObject::Connection m_teamsConnection;
};

} // namespace qn
