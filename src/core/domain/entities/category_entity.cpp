/*
 * Builds a short text from a category's id and name alone.
 */
#include "core/domain/entities/category_entity.h"

namespace qn {

QString CategoryEntity::toString() const {
    return QStringLiteral("CategoryEntity(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(")");
}

} // namespace qn
