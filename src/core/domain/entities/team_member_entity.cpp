/*
 * Copies a member with new display texts and gives its text form.
 */
#include "core/domain/entities/team_member_entity.h"

namespace qn {

TeamMemberEntity TeamMemberEntity::copyWith(const TeamMemberChanges& changes) const {
    TeamMemberEntity copy = *this;
    // The value is itself an optional: a present std::nullopt passes this check and clears the
    // text, while an absent change skips it.
    if (changes.displayName.present()) {
        copy.displayName = changes.displayName.value();
    }
    if (changes.secondaryLabel.present()) {
        copy.secondaryLabel = changes.secondaryLabel.value();
    }
    return copy;
}

QString TeamMemberEntity::toString() const {
    return QStringLiteral("TeamMemberEntity(workspaceId: ") + workspaceId + QStringLiteral(", userId: ") + userId +
           QStringLiteral(", role: ") + role + QStringLiteral(")");
}

} // namespace qn
