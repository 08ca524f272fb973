#pragma once

#include "core/utils/value.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// What TeamMemberEntity::copyWith changes: absent keeps, present std::nullopt clears.
struct TeamMemberChanges {
    Value<std::optional<QString>> displayName;
    Value<std::optional<QString>> secondaryLabel;
};

// One member of a team. The members table stores only the first four fields; the display texts
// come from the server's last member list and are laid over with copyWith.
struct TeamMemberEntity {
    QString workspaceId;
    QString userId;
    QString role;
    QDateTime joinedAt;
    std::optional<QString> displayName;
    std::optional<QString> secondaryLabel;

    TeamMemberEntity copyWith(const TeamMemberChanges& changes = {}) const;

    // A person is a member of a team once, whatever the role.
    bool operator==(const TeamMemberEntity& other) const {
        return workspaceId == other.workspaceId && userId == other.userId;
    }

    QString toString() const;
};

inline size_t qHash(const TeamMemberEntity& member, size_t seed = 0) {
    return qHashMulti(seed, member.workspaceId, member.userId);
}

} // namespace qn

template <>
struct std::hash<qn::TeamMemberEntity> {
    size_t operator()(const qn::TeamMemberEntity& member) const noexcept { return qHash(member); }
};
