/*
 * Gives an invite's text form, which leaves out token, link and QR text.
 */
#include "core/domain/entities/team_invite_entity.h"

namespace qn {

QString TeamInviteEntity::toString() const {
    return QStringLiteral("TeamInviteEntity(id: ") + id + QStringLiteral(", workspaceId: ") + workspaceId +
           QStringLiteral(")");
}

} // namespace qn
