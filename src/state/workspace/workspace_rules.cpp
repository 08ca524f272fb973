/*
 * Pure decisions about workspaces, without state of their own: which links a list shows, where new
 * entries go and who may move a link. The personal workspace can be known by its stored id or by
 * the user id, so several rules accept both. The two save rules take reader functions instead of
 * values, and the capture rule falls through to the default rule when no team is active.
 */
#include "state/workspace/workspace_rules.h"

#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/user_entity.h"

namespace qn {

WorkspaceEntity personalWorkspaceEntity(const QString& userId, const QDateTime& nowUtc) {
    return WorkspaceEntity::personal(userId, nowUtc);
}

QString activeWorkspacePrefsKey(const QString& userId) { return QStringLiteral("active_workspace_id_") + userId; }

QString defaultSaveWorkspacePrefsKey(const QString& userId) {
    return QStringLiteral("default_save_workspace_id_") + userId;
}

LinkListScope resolveLinkListWorkspaceScope(const std::optional<WorkspaceEntity>& active,
                                                     const std::optional<WorkspaceEntity>& personal,
                                                     const QString& userId) {
    if (active && active->isTeam()) {
        // False keeps links without a workspace out of a team's list; both other results include
        // them.
        return {active->id, false};
    }
    // The stored personal id wins over the active one. With active "u1", personal "p1" and user
    // "u1" the scope is "p1" with true.
    if (personal) {
        return {personal->id, true};
    }
    return {active ? active->id : userId, true};
}

bool linkBelongsToWorkspace(const LinkEntity& link, const QString& workspaceId, bool treatNullAsPersonal,
                            const QString& userId) {
    // A missing workspace id and an empty one are treated alike.
    const QString linkWorkspace = link.workspaceId.value_or(QString());
    if (linkWorkspace.isEmpty()) {
        return treatNullAsPersonal;
    }
    if (linkWorkspace == workspaceId) {
        return true;
    }
    // With a stored personal workspace "p1" and user "u1", a link saved under "u1" still shows in
    // the scope of "p1". Such links arise because the default save rule falls back to the user id;
    // in a team scope they stay out.
    return treatNullAsPersonal && linkWorkspace == userId;
}

QList<WorkspaceEntity> workspaceDestinationOptions(const std::optional<WorkspaceEntity>& personal,
                                                   const QList<WorkspaceEntity>& teams, const QString& userId,
                                                   const QDateTime& nowUtc) {
    QList<WorkspaceEntity> options;
    options.reserve(teams.size() + 1);
    // A workspace of another kind passed as personal is replaced by the synthetic one, so the
    // first option is always personal and the list is never empty.
    options.append(personal && personal->isPersonal() ? *personal : personalWorkspaceEntity(userId, nowUtc));
    options.append(teams);
    return options;
}

QString resolveDefaultSaveWorkspaceIdWith(const std::function<std::optional<QString>()>& readStoredDefault,
                                          const std::function<std::optional<QString>()>& readUserId,
                                          const std::function<QList<WorkspaceEntity>()>& readTeams) {
    const QString fallback = readUserId().value_or(kGuestUserId);
    const std::optional<QString> stored = readStoredDefault();
    // Without a stored choice the team list isn't read at all.
    if (!stored) {
        return fallback;
    }
    // The stored id must still name a current team. With teams "t1" and "t2" and user "u1", a
    // stored "t2" gives "t2", while a stored "t9" gives "u1", as does any stored id while the list
    // is empty.
    for (const WorkspaceEntity& team : readTeams()) {
        if (team.id == *stored) {
            return *stored;
        }
    }
    return fallback;
}

QString resolveCaptureWorkspaceIdWith(const std::function<std::optional<WorkspaceEntity>()>& readActive,
                                      const std::function<std::optional<QString>()>& readStoredDefault,
                                      const std::function<QList<WorkspaceEntity>()>& readTeams,
                                      const std::function<std::optional<QString>()>& readUserId) {
    const std::optional<WorkspaceEntity> active = readActive();
    // An active personal workspace doesn't decide the target: the stored default may still send
    // the capture to a team.
    if (active && active->isTeam()) {
        return active->id;
    }
    return resolveDefaultSaveWorkspaceIdWith(readStoredDefault, readUserId, readTeams);
}

bool linkSourceIsTeamWorkspace(const QString& linkWorkspaceId, const std::optional<QString>& personalWorkspaceId,
                               const QString& userId) {
    if (linkWorkspaceId.isEmpty() || linkWorkspaceId == userId) {
        return false;
    }
    // With no personal id known, every id other than the user id counts as a team, including that
    // of a stored personal workspace.
    return !(personalWorkspaceId && linkWorkspaceId == *personalWorkspaceId);
}

bool canMoveLinkOutOfWorkspace(const std::optional<QString>& role, bool sourceIsTeam) {
    if (!sourceIsTeam) {
        return true;
    }
    // An unknown role compares unequal to "owner", so moving out of a team is refused until the
    // role is known.
    return role == QStringLiteral("owner");
}

} // namespace qn
