#include "domain/entities/user_entity.h"

namespace qn {

QString AppUserIdentity::toString() const {
    return QStringLiteral("AppUserIdentity(id: ") + id + QStringLiteral(", provider: ") + provider + QStringLiteral(")");
}

} // namespace qn
