/*
 * Joins one team's members, actions and invites into the state behind a settings screen. Setting
 * the run's state or the workspace id leads to a rebuild, which replaces the three helper objects,
 * so the two can arrive in either order. The getters work out their answers from the members model
 * and the workspace list on each read, and teamChanged tells QML to read again. The asynchronous
 * calls wrap a helper's or a channel's task for QML.
 */
#include "screens/team/team_settings_flow.h"

#include "screens/team/team_invite_channels.h"
#include "screens/team/team_invite_share.h"
#include "state/team_rules.h"
#include "screens/window/app_state.h"
#include "state/qml_action.h"

#include <stdexcept>

namespace qn {

namespace {

// The co_return is never reached, but it makes this a coroutine: the exception is kept in the task
// and reaches whoever awaits it, instead of being thrown at the call.
QCoro::Task<> failNoRun() {
    throw std::runtime_error("No run");
    co_return;
}

} // namespace

TeamSettingsFlow::TeamSettingsFlow(QObject* parent) : QObject(parent) {}

TeamSettingsFlow::~TeamSettingsFlow() = default;

void TeamSettingsFlow::setAppState(AppState* state) {
    if (state == m_appState) {
        return;
    }
    m_appState = state;
    rebuild();
}

void TeamSettingsFlow::setWorkspaceId(const QString& id) {
    if (id == m_workspaceId) {
        return;
    }
    m_workspaceId = id;
    rebuild();
}

void TeamSettingsFlow::rebuild() {
    // Deleting clears the QPointers, so all three stay null when the condition below fails, and
    // the other methods test for that. Deleting the old members model also ends its connection.
    delete m_members.data();
    delete m_invites.data();
    delete m_actions.data();
    // The workspace list is not deleted here, so its earlier connection has to be cut by hand;
    // otherwise each rebuild would add another teamChanged per change.
    QObject::disconnect(m_teamsConnection);
    if (m_appState && m_appState->auth() && !m_workspaceId.isEmpty()) {
        m_members = m_appState->teamMembers(this, m_workspaceId);
        m_actions = m_appState->teamActions(this);
        m_invites = m_appState->inviteFlow(this, m_workspaceId);
        if (m_members) {
            connect(m_members, &TeamMembersModel::stateChanged, this, &TeamSettingsFlow::teamChanged);
        }
        if (WorkspacesModel* teams = m_appState->workspaces()) {
            m_teamsConnection = connect(teams, &WorkspacesModel::stateChanged, this, &TeamSettingsFlow::teamChanged);
        }
        if (AuthStateNotifier* auth = m_appState->auth()) {
            // No handle is kept for this connection. The unique flag stops a rebuild with the same
            // notifier, such as after a new workspace id, from connecting it twice.
            connect(auth, &AuthStateNotifier::currentUserChanged, this, &TeamSettingsFlow::teamChanged,
                    Qt::UniqueConnection);
        }
    }
    // Sent even when nothing was built, so that bindings let go of the helpers deleted above.
    emit appStateChanged();
    emit teamChanged();
}

QString TeamSettingsFlow::currentUserId() const {
    AuthStateNotifier* auth = m_appState ? m_appState->auth() : nullptr;
    return auth && auth->isAuthenticated() ? auth->currentUserId() : QString();
}

bool TeamSettingsFlow::isOwner() const {
    // Left without a value until the members have loaded, which lets the rule tell "not known yet"
    // from an empty list and turn to the team record.
    std::optional<QList<TeamMemberEntity>> members;
    if (m_members && m_members->hasValue()) {
        members = m_members->items();
    }
    std::optional<WorkspaceEntity> team;
    if (WorkspacesModel* teams = m_appState ? m_appState->workspaces() : nullptr) {
        for (const WorkspaceEntity& entry : teams->items()) {
            if (entry.id == m_workspaceId) {
                team = entry;
                break;
            }
        }
    }
    return team_rules::resolveIsOwner(members, team, currentUserId());
}

int TeamSettingsFlow::memberCount() const { return m_members && m_members->hasValue() ? m_members->count() : 0; }

// Without a run, or while the team is not in the list, the default of 5 applies.
int TeamSettingsFlow::maxTeamSize() const {
    if (WorkspacesModel* teams = m_appState ? m_appState->workspaces() : nullptr) {
        for (const WorkspaceEntity& entry : teams->items()) {
            if (entry.id == m_workspaceId) {
                return entry.maxTeamSize;
            }
        }
    }
    return team_rules::kDefaultMaxTeamSize;
}

void TeamSettingsFlow::loadInvitesOnce() {
    if (m_invites) {
        m_invites->loadInvitesOnce();
    }
}

QCoro::QmlTask TeamSettingsFlow::ensureInviteLinkAsync() {
    if (!m_invites) {
        return qmlAction(this, failNoRun());
    }
    return qmlAction(this, m_invites->ensureInviteLink());
}

QCoro::QmlTask TeamSettingsFlow::emailInviteAsync(const QString& link, const QString& teamName,
                                                  const AppLocalizations* messages) {
    AuthStateNotifier* auth = m_appState ? m_appState->auth() : nullptr;
    std::optional<QString> name;
    std::optional<QString> email;
    // Signed out, both stay unset and the sender label becomes the product name.
    if (auth && auth->isAuthenticated()) {
        name = auth->currentUserDisplayName();
        email = auth->currentUserEmail();
    }
    const auto send = TeamInviteChannels::current().email;
    return qmlAction(this, send(link, teamInviteSenderLabel(name, email), teamName, messages));
}

QCoro::QmlTask TeamSettingsFlow::shareInviteAsync(const QString& link, const QString& teamName,
                                                  const AppLocalizations* messages) {
    const auto share = TeamInviteChannels::current().share;
    return qmlAction(this, share(m_appState ? m_appState->shareSheet() : nullptr, link, teamName, messages));
}

QCoro::QmlTask TeamSettingsFlow::removeMemberAsync(const QString& userId) {
    if (!m_actions) {
        return qmlAction(this, failNoRun());
    }
    return qmlAction(this, m_actions->removeMember(m_workspaceId, userId));
}

QCoro::QmlTask TeamSettingsFlow::deleteOrLeaveAsync(bool owner) {
    if (!m_actions) {
        return qmlAction(this, failNoRun());
    }
    return qmlAction(this, m_actions->deleteOrLeave(m_workspaceId, owner));
}

void TeamSettingsFlow::showInviteNudge(const QString& text, const QString& actionLabel) {
    SnackBarMessenger* messenger = m_appState ? m_appState->messenger() : nullptr;
    if (messenger) {
        messenger->show(SnackBarMessenger::SnackBar{text, actionLabel, [] {}, SnackBarMessenger::kDefaultDuration});
    }
}

void TeamSettingsFlow::startDissolve() {
    // The actions exist only after a rebuild with a non-empty workspace id, so this check also
    // keeps an empty id from reaching the dissolve controller.
    if (!m_appState || !m_actions) {
        return;
    }
    m_actions->startDissolve(m_appState->workspaceDissolve(this, m_workspaceId));
}

} // namespace qn
