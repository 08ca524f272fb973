#pragma once

#include "domain/entities/user_entity.h"
#include "domain/entities/workspace_entity.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace qn {

struct LinkEntity;

// Which entries a list shows: those of one workspace and, in the personal scope, also the entries
// saved before workspaces existed (no workspace) and those filed under the user's own id.
struct LinkListScope {
    QString workspaceId;
    bool treatNullAsPersonal = true;

    bool operator==(const LinkListScope&) const = default;
};

// The scope of the lists: the active team when a team is active, else the personal workspace (the
// stored one, else the active one, else the user id, which is the synthetic personal workspace's id).
LinkListScope resolveLinkListWorkspaceScope(const std::optional<WorkspaceEntity>& activeWorkspace,
                                            const std::optional<WorkspaceEntity>& personalWorkspace,
                                            const QString& userId);

// Whether the entry belongs to the scope: an entry without a workspace only to the personal scope;
// an entry of the scope's workspace; in the personal scope also an entry filed under the user id.
bool linkBelongsToWorkspace(const LinkEntity& link, const QString& workspaceId, bool treatNullAsPersonal,
                            const QString& userId);

// The workspaces an entry can go to: the personal workspace first (the given one when it is a
// personal workspace, else the synthetic one of the user), then the teams in their order.
QList<WorkspaceEntity> workspaceDestinationOptions(const std::optional<WorkspaceEntity>& personalWorkspace,
                                                   const QList<WorkspaceEntity>& teamWorkspaces, const QString& userId,
                                                   const QDateTime& nowUtc);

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

    // The scope of the lists for the values held now.
    LinkListScope linkListWorkspaceScope() const { return m_scope; }
    QString scopeWorkspaceId() const { return m_scope.workspaceId; }

    void setCurrentUser(std::optional<UserEntity> user);
    void setActiveWorkspace(std::optional<WorkspaceEntity> workspace);
    void setPersonalWorkspace(std::optional<WorkspaceEntity> workspace);
    void setTeamWorkspaces(std::optional<QList<WorkspaceEntity>> teams);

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
    LinkListScope m_scope;
};

} // namespace qn
