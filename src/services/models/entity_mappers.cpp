/*
 * Copies fields between table rows and domain entities, without database access or validation.
 * Values that a row does not hold, such as link counts, come from the caller as arguments.
 * Companions carry the values for a write, and a column left unassigned there stays absent.
 */
#include "services/models/entity_mappers.h"

namespace qn {

// The initialiser is positional, so its order must follow the members of TagEntity: createdAt
// comes before workspaceId here.
TagEntity TagMapper::toEntity(const Tag& row, int linkCount) {
    return TagEntity{row.id, row.userId, row.name, row.createdAt, row.workspaceId, linkCount};
}

TagsCompanion TagMapper::toCompanion(const TagEntity& entity) {
    TagsCompanion c;
    c.id = entity.id;
    c.userId = entity.userId;
    c.name = entity.name;
    c.createdAt = entity.createdAt;
    // Assigned only when there is a value, since assigning an empty optional could mark the column
    // as present and null.
    if (entity.workspaceId) {
        c.workspaceId = entity.workspaceId;
    }
    return c;
}

CategoryEntity CategoryMapper::toEntity(const Category& row, int linkCount) {
    return CategoryEntity{row.id, row.workspaceId, row.name, row.color, row.icon, linkCount};
}

// The role and member count are passed through as given; left out, they stay nullopt, which means
// unknown and not zero members.
WorkspaceEntity WorkspaceMapper::fromEntry(const WorkspaceEntry& row, std::optional<QString> role,
                                           std::optional<int> memberCount) {
    WorkspaceEntity e;
    e.id = row.id;
    e.kind = row.kind;
    e.name = row.name;
    e.ownerId = row.ownerId;
    // The entity holds this and the version as int, so stored values must fit that range;
    // toCompanion widens both to 64 bits again.
    e.maxTeamSize = static_cast<int>(row.maxTeamSize);
    e.isDeleted = row.isDeleted;
    e.createdAt = row.createdAt;
    e.updatedAt = row.updatedAt;
    e.version = static_cast<int>(row.version);
    e.role = std::move(role);
    e.memberCount = memberCount;
    return e;
}

// Role and member count are not written, so an entity saved and read back has them only if the
// caller of fromEntry supplies them again.
WorkspacesCompanion WorkspaceMapper::toCompanion(const WorkspaceEntity& entity) {
    WorkspacesCompanion c;
    c.id = entity.id;
    c.kind = entity.kind;
    c.name = entity.name;
    c.ownerId = entity.ownerId;
    c.maxTeamSize = static_cast<qint64>(entity.maxTeamSize);
    c.isDeleted = entity.isDeleted;
    c.createdAt = entity.createdAt;
    c.updatedAt = entity.updatedAt;
    c.version = static_cast<qint64>(entity.version);
    return c;
}

TeamMemberEntity TeamMemberMapper::fromEntry(const TeamMemberEntry& row) {
    TeamMemberEntity e;
    e.workspaceId = row.workspaceId;
    e.userId = row.userId;
    e.role = row.role;
    e.joinedAt = row.joinedAt;
    return e;
}

// Carries just these four fields; anything else set on the entity is lost on saving.
TeamMembersCompanion TeamMemberMapper::toCompanion(const TeamMemberEntity& entity) {
    TeamMembersCompanion c;
    c.workspaceId = entity.workspaceId;
    c.userId = entity.userId;
    c.role = entity.role;
    c.joinedAt = entity.joinedAt;
    return c;
}

// Positional too: a new or reordered member in ApiCallLogEntity needs the same change here.
ApiCallLogEntity ApiCallLogMapper::toEntity(const ApiCallLogEntry& row) {
    return ApiCallLogEntity{row.id, row.linkId, row.callType, row.state};
}

} // namespace qn
