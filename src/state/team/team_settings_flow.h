#pragma once

// What the team settings screen holds and does: the team's members and who owns it, the invite it
// hands out (its team's InviteFlowController, shown here), the members' removal, leaving or
// deleting the team, and the start of a dissolve. Made for the screen by
// `AppState.teamSettingsFlow(screen)` (the screen binds its `workspaceId`) and gone with it; each
// step that ends after the screen has gone changes nothing.

#include "state/team/invite_flow_controller.h"
#include "state/team/team_actions.h"
#include "state/team/team_members_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qn {

class AuthStateNotifier;
class WorkspaceDissolveController;
class WorkspacesModel;

// What the window gives the flow: the hand-overs of an invite, worded in its catalogue, its snack
// bar, and the run-wide dissolve of a team.
struct TeamSettingsFlowWindow {
    // Opens a new mail with the invite from the sender (name and e-mail as far as known); whether a
    // mail program took it.
    std::function<QCoro::Task<bool>(QString link, std::optional<QString> senderName,
                                    std::optional<QString> senderEmail, QString teamName)>
        email;
    // Hands the invite to the run's share sheet; whether it was shown.
    std::function<QCoro::Task<bool>(QString link, QString teamName)> share;
    // A snack bar that stays until it is dismissed; its action only dismisses it.
    std::function<void(QString text, QString actionLabel)> showLasting;
    // The team's dissolve controller, kept for the run (not the flow's).
    std::function<WorkspaceDissolveController*(QString workspaceId)> dissolve;
};

struct TeamSettingsFlowDeps {
    QPointer<AuthStateNotifier> auth;
    QPointer<WorkspacesModel> workspaces;
    // A team's members and invites, and the team actions: new objects the flow owns.
    std::function<TeamMembersModel*(QString workspaceId)> makeMembers;
    std::function<InviteFlowController*(QString workspaceId)> makeInvites;
    std::function<TeamActions*()> makeActions;
    TeamSettingsFlowWindow window;
};

class TeamSettingsFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString workspaceId READ workspaceId WRITE setWorkspaceId NOTIFY teamStateChanged)
    Q_PROPERTY(qn::TeamMembersModel* members READ members NOTIFY teamStateChanged)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY teamChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY teamChanged)
    Q_PROPERTY(int maxTeamSize READ maxTeamSize NOTIFY teamChanged)
    // The team's invite flow: the invite handed out, its role, whether the invites are being listed.
    Q_PROPERTY(qn::InviteFlowController* invite READ invite NOTIFY teamStateChanged)

public:
    explicit TeamSettingsFlow(TeamSettingsFlowDeps deps, QObject* parent = nullptr);
    ~TeamSettingsFlow() override;

    const QString& workspaceId() const { return m_workspaceId; }
    // The team shown; the members, the invites and the actions are made anew for it (none for "").
    void setWorkspaceId(const QString& id);
    TeamMembersModel* members() const { return m_members; }

    bool isOwner() const;
    int memberCount() const;
    int maxTeamSize() const;

    InviteFlowController* invite() const { return m_invites; }

    Q_INVOKABLE void loadInvitesOnce();
    Q_INVOKABLE QCoro::QmlTask ensureInviteLinkAsync();
    // The invite by e-mail and by the share sheet: whether the channel took it.
    QCoro::Task<bool> emailInvite(QString link, QString teamName);
    Q_INVOKABLE QCoro::QmlTask emailInviteAsync(const QString& link, const QString& teamName);
    QCoro::Task<bool> shareInvite(QString link, QString teamName);
    Q_INVOKABLE QCoro::QmlTask shareInviteAsync(const QString& link, const QString& teamName);

    Q_INVOKABLE QCoro::QmlTask removeMemberAsync(const QString& userId);
    // The owner deletes the team; a member leaves it.
    Q_INVOKABLE QCoro::QmlTask deleteOrLeaveAsync(bool owner);
    // The snack bar that asks the owner of a new team to invite members: it stays until it is
    // dismissed, and its action only dismisses it.
    Q_INVOKABLE void showInviteNudge(const QString& text, const QString& actionLabel);
    // Starts the team's dissolve in its run-wide controller without waiting for it.
    Q_INVOKABLE void startDissolve();

signals:
    // The team shown changed, and with it the members and the invite flow.
    void teamStateChanged();
    void teamChanged();

private:
    void rebuild();
    QString currentUserId() const;

    TeamSettingsFlowDeps m_deps;
    QString m_workspaceId;
    QPointer<TeamMembersModel> m_members;
    QPointer<InviteFlowController> m_invites;
    QPointer<TeamActions> m_actions;
};

} // namespace qn
