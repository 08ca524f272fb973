#include "state/editor/link_editor_tags.h"

#include "core/domain/entities/tag_name_index.h"
#include "core/domain/entities/user_entity.h"
#include "core/utils/clock.h"
#include "state/editor/link_editor_rules.h"
#include "state/filter/tag_list_model.h"

#include <QSet>
#include <QUuid>
#include <QVariantMap>

namespace qn {

LinkEditorTags::LinkEditorTags(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

void LinkEditorTags::setChosen(QList<TagEntity> tags) {
    m_chosen = std::move(tags);
    emit chosenReset();
}

QVariantList LinkEditorTags::chosenList() const {
    QVariantList tags;
    for (const TagEntity& tag : m_chosen) {
        tags.append(QVariantMap{{QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name}});
    }
    return tags;
}

void LinkEditorTags::follow(const QString& workspaceId, bool includeUnscoped) {
    const QString key = workspaceId + (includeUnscoped ? QStringLiteral("|1") : QStringLiteral("|0"));
    if (workspaceId.isEmpty() || key == m_catalogKey) {
        return;
    }
    m_catalogKey = key;
    m_workspaceId = workspaceId;
    m_includeUnscoped = includeUnscoped;
    // A catalogue read already follows the workspace at once; else it is read when needed.
    if (m_catalog) {
        TagListModel* previous = std::exchange(m_catalog, nullptr);
        needCatalog();
        delete previous;
    }
}

void LinkEditorTags::needCatalog() {
    if (m_catalog || m_workspaceId.isEmpty()) {
        return;
    }
    m_catalog = m_deps.tagCatalog(m_workspaceId, m_includeUnscoped, this);
    if (m_catalog) {
        connect(m_catalog, &EntityListModelBase::stateChanged, this, &LinkEditorTags::catalogChanged);
    }
    emit catalogChanged();
}

QVariantList LinkEditorTags::suggestions(const QString& query) {
    // Nothing is suggested before two letters: the catalogue and the chosen tags (thousands, for
    // some entries) are not gathered for it.
    if (query.trimmed().size() < 2) {
        return {};
    }
    needCatalog();
    const QList<TagEntity> catalogue = m_catalog ? m_catalog->items() : QList<TagEntity>();
    QStringList chosen;
    for (const TagEntity& tag : m_chosen) {
        chosen.append(tag.id);
    }
    const QSet<QString> chosenSet(chosen.cbegin(), chosen.cend());
    QVariantList out;
    const QString q = query.trimmed();
    for (const TagEntity& tag : rankTagMatches(catalogue, q, chosen)) {
        const qsizetype at = tag.name.toLower().indexOf(q.toLower());
        out.append(QVariantMap{{QStringLiteral("id"), tag.id},
                               {QStringLiteral("name"), tag.name},
                               {QStringLiteral("chosen"), chosenSet.contains(tag.id)},
                               {QStringLiteral("before"), tag.name.left(at)},
                               {QStringLiteral("match"), tag.name.mid(at, q.size())},
                               {QStringLiteral("after"), tag.name.mid(at + q.size())}});
    }
    return out;
}

void LinkEditorTags::addChosen(const TagEntity& tag) {
    // The save finds tags by name: a chip of the very name stands for the same tag. A name that only
    // compares equal may be another tag of the workspace ("über" beside "Über"), which the entry can
    // carry too.
    for (const TagEntity& chosen : std::as_const(m_chosen)) {
        if (chosen.id == tag.id || chosen.name == tag.name) {
            return;
        }
    }
    m_chosen.append(tag);
    emit chosenAppended(static_cast<int>(m_chosen.size() - 1));
    emit changed();
    emit edited();
}

void LinkEditorTags::add(const QString& tagId) {
    if (!m_catalog) {
        return;
    }
    for (const TagEntity& tag : m_catalog->items()) {
        if (tag.id == tagId) {
            addChosen(tag);
            return;
        }
    }
}

void LinkEditorTags::submit(const QString& text, const QString& workspaceId) {
    const QString name = text.trimmed().left(kEditorMaxTagChars);
    if (name.isEmpty()) {
        return;
    }
    // The name finds a tag as the save will: the very name before one that only compares equal. The
    // chosen tags come first, so a name comparing equal to a chosen one adds no second chip for it
    // unless the workspace holds a tag of that very name. A catalogue not read yet is not waited
    // for: the save finds the workspace's tag of the name.
    const QList<TagEntity> catalogue = m_catalog ? m_catalog->items() : QList<TagEntity>();
    TagNameIndex index;
    index.reserve(m_chosen.size() + catalogue.size());
    for (const TagEntity& tag : std::as_const(m_chosen)) {
        index.add(tag.name, tag.id);
    }
    for (const TagEntity& tag : catalogue) {
        index.add(tag.name, tag.id);
    }
    if (const std::optional<QString> id = index.find(name)) {
        for (const TagEntity& tag : catalogue) {
            if (tag.id == *id) {
                addChosen(tag);
                break;
            }
        }
        return;
    }
    TagEntity tag;
    tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tag.userId = kGuestUserId;
    tag.name = name;
    tag.createdAt = m_deps.clock->now().toUTC();
    tag.workspaceId = workspaceId.isEmpty() ? std::nullopt : std::optional<QString>(workspaceId);
    addChosen(tag);
}

void LinkEditorTags::remove(const QString& tagId) {
    bool removed = false;
    for (qsizetype row = m_chosen.size() - 1; row >= 0; --row) {
        if (m_chosen.at(row).id == tagId) {
            m_chosen.removeAt(row);
            removed = true;
            emit chosenRemoved(static_cast<int>(row));
        }
    }
    if (removed) {
        emit changed();
        emit edited();
    }
}

} // namespace qn
