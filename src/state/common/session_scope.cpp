/*
 * Stores the published user and workspaces and derives the user id and list scope from them. The
 * setters for the user and for the active and personal workspaces store first and then call
 * updateScope(), which reads the stored values; team workspaces play no part in the scope.
 */
#include "state/common/session_scope.h"

namespace qn {

SessionScope::SessionScope(QObject* parent) : QObject(parent) { m_scope = {kGuestUserId, true}; }

QString SessionScope::userId() const { return m_user ? m_user->id : kGuestUserId; }

bool SessionScope::isGuest() const { return !m_user || m_user->isGuest(); }

void SessionScope::setCurrentUser(std::optional<UserEntity> user) {
    if (sameUserAndProfile(m_user, user)) {
        return;
    }
    const QString before = userId();
    m_user = std::move(user);
    const bool moved = before != userId();
    emit currentUserChanged();
    if (moved) {
        emit userIdChanged();
    }
    updateScope(moved);
}

void SessionScope::setActiveWorkspace(std::optional<WorkspaceEntity> workspace) {
    m_active = std::move(workspace);
    updateScope(false);
}

void SessionScope::setPersonalWorkspace(std::optional<WorkspaceEntity> workspace) {
    m_personal = std::move(workspace);
    emit personalWorkspaceChanged();
    updateScope(false);
}

void SessionScope::setTeamWorkspaces(std::optional<QList<WorkspaceEntity>> teams, bool failed) {
    // A list that is present overrides `failed`, so the flag is true only while no list is held.
    m_teamsFailed = !teams && failed;
    m_teams = std::move(teams);
    emit teamWorkspacesChanged();
}

void SessionScope::updateScope(bool userIdMoved) {
    const LinkListScope scope = resolveLinkListWorkspaceScope(m_active, m_personal, userId());
    // A moved user id is announced even when the resolved scope compares equal.
    if (scope == m_scope && !userIdMoved) {
        return;
    }
    m_scope = scope;
    emit listScopeChanged();
}

} // namespace qn
