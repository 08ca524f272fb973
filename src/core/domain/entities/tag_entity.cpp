/*
 * Builds the key tag names are compared by and the text form of a tag.
 */
#include "core/domain/entities/tag_entity.h"

namespace qn {

QString tagNameKey(const QString& name) { return name.normalized(QString::NormalizationForm_C).toCaseFolded(); }

QString TagEntity::toString() const {
    return QStringLiteral("TagEntity(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(")");
}

} // namespace qn
