#include "core/domain/entities/tag_entity.h"

namespace qn {

QString TagEntity::toString() const {
    return QStringLiteral("TagEntity(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(")");
}

} // namespace qn
