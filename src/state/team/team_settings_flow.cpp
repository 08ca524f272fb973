/*
 * Keeps a members model, an invite flow and a team actions object for the shown workspace id and
 * replaces all three when the id changes, so calls from the screen reach the current team's
 * objects. Ownership, member count and size limit are worked out on each read from those objects,
 * the workspaces list and the signed-in user, and teamChanged tells the screen to read them again.
 * Asynchronous calls are wrapped as QML tasks; without a team, asking for the link, removing a
 * member and leaving give a task that fails.
 */
#include "state/team/team_settings_flow.h"

#include "state/account/auth_state_notifier.h"
#include "state/common/qml_action.h"
#include "state/team/team_rules.h"
#include "state/workspace/workspaces_model.h"

#include <stdexcept>

namespace qn {

namespace {

QCoro::Task<> teamSettingsNoTeam() {
    throw std::runtime_error("No team is shown");
    // Not reached, but it makes the function a coroutine: the exception is kept in the task and
    // meets whoever awaits it, instead of leaving the call itself.
    co_return;
}

QCoro::Task<bool> teamSettingsNotHandedOver() { co_return false; }

} // namespace

TeamSettingsFlow::TeamSettingsFlow(TeamSettingsFlowDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    // Ownership and the size limit read this list, so a change in it has to announce them again.
    if (m_deps.workspaces) {
        connect(m_deps.workspaces, &WorkspacesModel::stateChanged, this, &TeamSettingsFlow::teamChanged);
    }
    if (m_deps.auth) {
        connect(m_deps.auth, &AuthStateNotifier::currentUserChanged, this, &TeamSettingsFlow::teamChanged);
    }
}

TeamSettingsFlow::~TeamSettingsFlow() = default;

void TeamSettingsFlow::setWorkspaceId(const QString& id) {
    if (id == m_workspaceId) {
        return;
    }
    m_workspaceId = id;
    rebuild();
}

// Deleting an object clears its QPointer, so an empty id leaves all three null, which the other
// methods take as no team.
void TeamSettingsFlow::rebuild() {
    delete m_members.data();
    delete m_invites.data();
    delete m_actions.data();
    if (!m_workspaceId.isEmpty()) {
        // Each is the flow's: it goes with the flow, or with the next team shown.
        const auto own = [this](QObject* made) {
            if (made) {
                made->setParent(this);
            }
        };
        m_members = m_deps.makeMembers ? m_deps.makeMembers(m_workspaceId) : nullptr;
        m_actions = m_deps.makeActions ? m_deps.makeActions() : nullptr;
        m_invites = m_deps.makeInvites ? m_deps.makeInvites(m_workspaceId) : nullptr;
        own(m_members);
        own(m_actions);
        own(m_invites);
        if (m_members) {
            // The connection ends when the model is deleted, so the next rebuild has nothing to
            // disconnect.
            connect(m_members, &TeamMembersModel::stateChanged, this, &TeamSettingsFlow::teamChanged);
        }
    }
    // Both are needed: the id, the members and the invite flow are announced by the first signal,
    // the ownership and the two numbers by the second.
    emit teamStateChanged();
    emit teamChanged();
}

QString TeamSettingsFlow::currentUserId() const {
    return m_deps.auth && m_deps.auth->isAuthenticated() ? m_deps.auth->currentUserId() : QString();
}

bool TeamSettingsFlow::isOwner() const {
    // Stays empty until the member list has loaded, so the rule can tell an unknown list from an
    // empty one.
    std::optional<QList<TeamMemberEntity>> members;
    if (m_members && m_members->hasValue()) {
        members = m_members->items();
    }
    std::optional<WorkspaceEntity> team;
    if (m_deps.workspaces) {
        for (const WorkspaceEntity& entry : m_deps.workspaces->items()) {
            if (entry.id == m_workspaceId) {
                team = entry;
                break;
            }
        }
    }
    return team_rules::resolveIsOwner(members, team, currentUserId());
}

int TeamSettingsFlow::memberCount() const { return m_members && m_members->hasValue() ? m_members->count() : 0; }

int TeamSettingsFlow::maxTeamSize() const {
    if (m_deps.workspaces) {
        for (const WorkspaceEntity& entry : m_deps.workspaces->items()) {
            if (entry.id == m_workspaceId) {
                return entry.maxTeamSize;
            }
        }
    }
    // Reached while the team is not in the list, so the screen has a limit to show before the list
    // arrives.
    return team_rules::kDefaultMaxTeamSize;
}

void TeamSettingsFlow::loadInvitesOnce() {
    if (m_invites) {
        m_invites->loadInvitesOnce();
    }
}

QCoro::QmlTask TeamSettingsFlow::ensureInviteLinkAsync() {
    if (!m_invites) {
        return qmlAction(this, teamSettingsNoTeam());
    }
    return qmlAction(this, m_invites->ensureInviteLink());
}

QCoro::Task<bool> TeamSettingsFlow::emailInvite(QString link, QString teamName) {
    if (!m_deps.window.email) {
        return teamSettingsNotHandedOver();
    }
    std::optional<QString> name;
    std::optional<QString> email;
    // For a guest both stay empty and the mail is still handed over, without a sender.
    if (m_deps.auth && m_deps.auth->isAuthenticated()) {
        name = m_deps.auth->currentUserDisplayName();
        email = m_deps.auth->currentUserEmail();
    }
    return m_deps.window.email(std::move(link), std::move(name), std::move(email), std::move(teamName));
}

QCoro::QmlTask TeamSettingsFlow::emailInviteAsync(const QString& link, const QString& teamName) {
    return qmlAction(this, emailInvite(link, teamName));
}

QCoro::Task<bool> TeamSettingsFlow::shareInvite(QString link, QString teamName) {
    if (!m_deps.window.share) {
        return teamSettingsNotHandedOver();
    }
    return m_deps.window.share(std::move(link), std::move(teamName));
}

QCoro::QmlTask TeamSettingsFlow::shareInviteAsync(const QString& link, const QString& teamName) {
    return qmlAction(this, shareInvite(link, teamName));
}

QCoro::QmlTask TeamSettingsFlow::removeMemberAsync(const QString& userId) {
    if (!m_actions) {
        return qmlAction(this, teamSettingsNoTeam());
    }
    return qmlAction(this, m_actions->removeMember(m_workspaceId, userId));
}

// The role comes from the caller and is not compared with isOwner() here.
QCoro::QmlTask TeamSettingsFlow::deleteOrLeaveAsync(bool owner) {
    if (!m_actions) {
        return qmlAction(this, teamSettingsNoTeam());
    }
    return qmlAction(this, m_actions->deleteOrLeave(m_workspaceId, owner));
}

void TeamSettingsFlow::showInviteNudge(const QString& text, const QString& actionLabel) {
    if (m_deps.window.showLasting) {
        m_deps.window.showLasting(text, actionLabel);
    }
}

void TeamSettingsFlow::startDissolve() {
    if (!m_actions || !m_deps.window.dissolve || m_workspaceId.isEmpty()) {
        return;
    }
    m_actions->startDissolve(m_deps.window.dissolve(m_workspaceId));
}

} // namespace qn
