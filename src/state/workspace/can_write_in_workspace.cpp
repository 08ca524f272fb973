/*
 * Combines the signed-in user, the stored personal workspace and a member list into one cached
 * write permission. Each of the three sources signals its changes to the same update step, which
 * runs the whole rule again and announces only a changed result. The rule goes from the cheapest
 * certainty to the least certain one, and answers yes while the data needed for a refusal is still
 * missing.
 */
#include "state/workspace/can_write_in_workspace.h"

#include "state/account/auth_state_notifier.h"
#include "state/workspace/personal_workspace.h"
#include "state/team/team_members_model.h"

#include <stdexcept>

namespace qn {

CanWriteInWorkspace::CanWriteInWorkspace(AuthStateNotifier* authState, TeamMembersModel* members,
                                         PersonalWorkspace* personal, QObject* parent)
    : QObject(parent), m_authState(authState), m_members(members), m_personal(personal) {
    if (!authState || !members || !personal) {
        throw std::invalid_argument("CanWriteInWorkspace: a collaborator is missing");
    }
    connect(authState, &AuthStateNotifier::currentUserChanged, this, &CanWriteInWorkspace::update);
    connect(members, &TeamMembersModel::stateChanged, this, &CanWriteInWorkspace::update);
    connect(personal, &PersonalWorkspace::stateChanged, this, &CanWriteInWorkspace::update);
    m_canWrite = evaluate();
}

bool CanWriteInWorkspace::evaluate() const {
    // The sources are held as QPointers, so one destroyed before this object reads as null here
    // and the answer becomes no.
    if (!m_authState || !m_members || !m_personal) {
        return false;
    }
    const std::optional<UserEntity> user = m_authState->currentUser();
    if (!isAuthenticatedUser(user)) {
        return false;
    }
    const QString& workspaceId = m_members->workspaceId();
    // A personal workspace has no member list: its owner writes there.
    if (workspaceId == user->id) {
        return true;
    }
    // Until the stored personal workspace is known, its id can't be told apart from a team's, so
    // no refusal is possible yet.
    const auto& personal = m_personal->state();
    if (personal.status() != AsyncValue<WorkspaceEntity>::Status::data) {
        return true;
    }
    // The stored personal workspace can carry an id other than the user id, which the earlier
    // comparison with the user id would miss.
    if (personal.value()->id == workspaceId) {
        return true;
    }
    const auto& members = m_members->state();
    // A list kept from before a reload doesn't count either: someone listed as "viewer" gets true
    // until the status is data again.
    if (members.status() != AsyncValue<QList<TeamMemberEntity>>::Status::data) {
        return true;
    }
    for (const TeamMemberEntity& member : *members.value()) {
        if (member.userId == user->id) {
            return member.role != QLatin1String("viewer");
        }
    }
    // Not a member: no write.
    return false;
}

// The new value is stored before the signal, so a listener that reads canWrite() gets the current
// answer.
void CanWriteInWorkspace::update() {
    const bool next = evaluate();
    if (next != m_canWrite) {
        m_canWrite = next;
        emit canWriteChanged();
    }
}

} // namespace qn
