#pragma once

// Rows of the smaller tables to domain records and back. Fields a record does not have are left
// out on the way up and absent on the way down.

#include "database/tables.h"
#include "core/domain/entities/api_call_log_entity.h"
#include "core/domain/entities/category_entity.h"
#include "core/domain/entities/tag_entity.h"
#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/workspace_entity.h"

#include <optional>

namespace qn {

struct TagMapper {
    static TagEntity toEntity(const Tag& row, int linkCount = 0);
    // workspace_id is absent (not null) for a tag without workspace; the bookkeeping columns are
    // absent, so an insert gives them their defaults.
    static TagsCompanion toCompanion(const TagEntity& entity);
};

struct CategoryMapper {
    static CategoryEntity toEntity(const Category& row, int linkCount);
};

struct WorkspaceMapper {
    // Role and member count are known only from the server's last team list.
    static WorkspaceEntity fromEntry(const WorkspaceEntry& row, std::optional<QString> role = std::nullopt,
                                     std::optional<int> memberCount = std::nullopt);
    static WorkspacesCompanion toCompanion(const WorkspaceEntity& entity);
};

struct TeamMemberMapper {
    // The display texts are not stored; the workspace repository lays them over.
    static TeamMemberEntity fromEntry(const TeamMemberEntry& row);
    static TeamMembersCompanion toCompanion(const TeamMemberEntity& entity);
};

struct ApiCallLogMapper {
    static ApiCallLogEntity toEntity(const ApiCallLogEntry& row);
};

} // namespace qn
