#pragma once

// The link editor's tag field: the tags chosen for the entry and the catalogue of the target
// workspace the field suggests from. A name not in the catalogue becomes a new tag, made when the
// entry is saved. The catalogue is read once suggestions are asked for: a workspace may hold a
// hundred thousand tags, which the editor does not show before the user types.

#include "core/domain/entities/tag_entity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace qn {

class Clock;
class TagListModel;

class LinkEditorTags : public QObject {
    Q_OBJECT

public:
    struct Deps {
        // The tag catalogue of a workspace (owned by the caller's parent argument).
        std::function<TagListModel*(QString workspaceId, bool includeUnscoped, QObject* parent)> tagCatalog;
        std::shared_ptr<Clock> clock;
    };

    LinkEditorTags(Deps deps, QObject* parent);

    const QList<TagEntity>& chosen() const { return m_chosen; }
    void setChosen(QList<TagEntity> tags);
    // [{id, name}], a copy of every chosen tag: for a few at a time, never for a view of them all
    // (chosenReset, chosenAppended and chosenRemoved let one follow the list row by row).
    QVariantList chosenList() const;
    // The catalogue, once it was asked for (else none).
    TagListModel* catalog() const { return m_catalog; }
    // Follows the catalogue of the workspace (with the user's unscoped tags when asked).
    void follow(const QString& workspaceId, bool includeUnscoped);
    // Reads the catalogue of the workspace followed, when it is not read yet (catalogChanged tells
    // when it is there).
    void needCatalog();
    // [{id, name, chosen, before, match, after}]
    QVariantList suggestions(const QString& query);

    // What the user does.
    void add(const QString& tagId);
    // A typed name: the catalogue's tag of that name, else a new one for the workspace.
    void submit(const QString& text, const QString& workspaceId);
    void remove(const QString& tagId);

signals:
    void changed();
    // Finer notices of the chosen tags, before `changed`: the list was replaced whole, a tag was
    // appended at `row`, the tag at `row` was taken out.
    void chosenReset();
    void chosenAppended(int row);
    void chosenRemoved(int row);
    void catalogChanged();
    // The user changed the chosen tags.
    void edited();

private:
    void addChosen(const TagEntity& tag);

    Deps m_deps;
    QList<TagEntity> m_chosen;
    TagListModel* m_catalog = nullptr;
    QString m_catalogKey;
    QString m_workspaceId;
    bool m_includeUnscoped = false;
};

} // namespace qn
