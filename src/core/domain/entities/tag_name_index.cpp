/*
 * Resolves tag names to ids through two hashes filled together, one by exact spelling and one by
 * tagNameKey. A lookup tries the exact spelling first, and resolveNamesThroughIndex adds each tag
 * it makes back to the index.
 */
#include "core/domain/entities/tag_name_index.h"

#include "core/domain/entities/tag_entity.h"

#include <QSet>

namespace qn {

void TagNameIndex::reserve(qsizetype size) {
    m_byName.reserve(size);
    m_byKey.reserve(size);
}

void TagNameIndex::add(const QString& name, const QString& id) {
    if (!m_byName.contains(name)) {
        m_byName.insert(name, id);
    }
    const QString key = tagNameKey(name);
    // QHash::insert would replace the id already there, so this check keeps the first: after
    // "Über" and then "über", the shared key still gives the id of "Über".
    if (!m_byKey.contains(key)) {
        m_byKey.insert(key, id);
    }
}

std::optional<QString> TagNameIndex::find(const QString& name) const {
    if (const auto same = m_byName.constFind(name); same != m_byName.cend()) {
        return *same;
    }
    if (const auto alike = m_byKey.constFind(tagNameKey(name)); alike != m_byKey.cend()) {
        return *alike;
    }
    return std::nullopt;
}

QStringList resolveNamesThroughIndex(TagNameIndex& index, const QStringList& names,
                                     const std::function<QString(const QString& name)>& make) {
    QStringList ids;
    QSet<QString> taken;
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        std::optional<QString> id = index.find(name);
        if (!id) {
            id = make(name);
            index.add(name, *id);
        }
        // Different names can lead to one id, as "Über" and "über" do when only one of them has a
        // tag.
        if (!taken.contains(*id)) {
            taken.insert(*id);
            ids.append(*id);
        }
    }
    return ids;
}

} // namespace qn
