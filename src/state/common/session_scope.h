#pragma once

#include "core/domain/entities/user_entity.h"
#include "core/domain/entities/workspace_entity.h"
#include "state/workspace/workspace_rules.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace qn {

// What the screen state reads of the session: the current user and the workspaces the lists are
// scoped by, as the authentication and workspace state last published them. That state hands each
// new value in through the setters (an absent workspace value means "not loaded"); this object
// derives the user id (the guest id while nobody is signed in) and the list scope, and says when
// either changes, so a list re-subscribes only when what it shows can differ.
class SessionScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY userIdChanged)
    Q_PROPERTY(QString scopeWorkspaceId READ scopeWorkspaceId NOTIFY listScopeChanged)
public:
    explicit SessionScope(QObject* parent = nullptr);

    // The signed-in user, or none.
    const std::optional<UserEntity>& currentUser() const { return m_user; }
    // The current user's id, or the guest user id when nobody is signed in.
    QString userId() const;
    // Nobody is signed in, or the guest.
    bool isGuest() const;

    // The loaded values, or none while they load (or failed).
    const std::optional<WorkspaceEntity>& activeWorkspace() const { return m_active; }
    const std::optional<WorkspaceEntity>& personalWorkspace() const { return m_personal; }
    const std::optional<QList<WorkspaceEntity>>& teamWorkspaces() const { return m_teams; }
    // The team workspaces are not loaded because loading them failed (not merely still loading).
    bool teamWorkspacesFailed() const { return m_teamsFailed; }

    // The scope of the lists for the values held now.
    LinkListScope linkListWorkspaceScope() const { return m_scope; }
    QString scopeWorkspaceId() const { return m_scope.workspaceId; }

    void setCurrentUser(std::optional<UserEntity> user);
    void setActiveWorkspace(std::optional<WorkspaceEntity> workspace);
    void setPersonalWorkspace(std::optional<WorkspaceEntity> workspace);
    // `failed`: no list because loading it failed.
    void setTeamWorkspaces(std::optional<QList<WorkspaceEntity>> teams, bool failed = false);

signals:
    // Any field of the user changed (a new session of the same user included).
    void currentUserChanged();
    // Another user (or the guest) is current.
    void userIdChanged();
    // The user id or the list scope changed: the lists show other entries.
    void listScopeChanged();
    void personalWorkspaceChanged();
    void teamWorkspacesChanged();

private:
    void updateScope(bool userIdMoved);

    std::optional<UserEntity> m_user;
    std::optional<WorkspaceEntity> m_active;
    std::optional<WorkspaceEntity> m_personal;
    std::optional<QList<WorkspaceEntity>> m_teams;
    bool m_teamsFailed = false;
    LinkListScope m_scope;
};

} // namespace qn
