/*
 * Builds the personal workspace of a user or a team from its list entry, and gives a workspace's
 * text form.
 */
#include "core/domain/entities/workspace_entity.h"

namespace qn {

WorkspaceEntity WorkspaceEntity::personal(const QString& userId, const QDateTime& nowUtc) {
    WorkspaceEntity workspace;
    // Since equality goes by id, two personal workspaces built for the same user are equal
    // whatever their times. Name, role and member count stay unset.
    workspace.id = userId;
    workspace.kind = QStringLiteral("personal");
    workspace.ownerId = userId;
    workspace.maxTeamSize = 1;
    workspace.isDeleted = false;
    workspace.createdAt = nowUtc;
    workspace.updatedAt = nowUtc;
    workspace.version = 1;
    return workspace;
}

WorkspaceEntity WorkspaceEntity::fromTeamList(const QString& id, const QString& name, int maxTeamSize,
                                              const QString& role, std::optional<int> memberCount,
                                              const QDateTime& createdAt, const QString& signedInUserId) {
    WorkspaceEntity workspace;
    workspace.id = id;
    workspace.kind = QStringLiteral("team");
    workspace.name = name;
    // For a role such as "member" this is empty, which means that the owner is unknown, not that
    // there is none.
    workspace.ownerId = role == QLatin1String("owner") ? signedInUserId : QString();
    workspace.maxTeamSize = maxTeamSize;
    workspace.isDeleted = false;
    workspace.createdAt = createdAt;
    // No update time is passed in, so the creation time stands in for it.
    workspace.updatedAt = createdAt;
    workspace.version = 1;
    workspace.role = role;
    workspace.memberCount = memberCount;
    return workspace;
}

QString WorkspaceEntity::toString() const {
    return QStringLiteral("WorkspaceEntity(id: ") + id + QStringLiteral(", kind: ") + kind +
           QStringLiteral(", name: ") + name.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

} // namespace qn
