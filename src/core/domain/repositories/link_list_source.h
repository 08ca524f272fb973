#pragma once

// The home list's source: the entries of a list query with only what the list's order and filters
// need, followed entry by entry, and whole entries for the rows a view shows.

#include "core/domain/entities/link_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/domain/repositories/stream.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// Which entries a list holds: those of the three list watches (all, favourites only, or one
// category) for a user, a workspace and the list filters; or, with a search text, those of the
// search watch (title, description, summary or address contains the text).
struct LinkListQuery {
    QString userId;
    QString workspaceId;
    LinkListFilter filter;
    bool favoritesOnly = false;
    // Used when favoritesOnly is false.
    std::optional<QString> categoryId;
    // Set: the search watch, which ignores favoritesOnly and categoryId.
    std::optional<QString> search;
};

// An entry as a list sorts and filters it, without the texts only its card shows.
struct LinkListItem {
    QString id;
    QString userId;
    std::optional<QString> workspaceId;
    QString title;
    ContentType contentType = ContentType::link;
    QDateTime createdAt;
    QDateTime updatedAt;
    QStringList tagIds;
};

// What a list watch reports. A whole list: `items` are all its entries. A change: `changed` are the
// ids of the entries written since the previous report; of them, `items` are those in the list now
// (the others left it). `entities` are entries whole (with tags, extracted URLs and display texts):
// for a change, every entry of `items`; for a whole list, any number of them.
struct LinkListUpdate {
    bool whole = true;
    QList<LinkListItem> items;
    QSet<QString> changed;
    QList<LinkEntity> entities;
    // For a whole list: the database's count of written rows when it was read. Entries read at the
    // same count are as current as the list.
    std::optional<qint64> writes;
};

// The first entries of a list, whole, and the database's count of written rows when they were read.
struct LinkListHead {
    QList<LinkEntity> links;
    std::optional<qint64> writes;
};

// The list item of an entry.
LinkListItem linkListItemOf(const LinkEntity& link);

class LinkListSource {
public:
    virtual ~LinkListSource() = default;
    // The list of the query: a whole list first (and whenever a change is not known by entry), then
    // the changes.
    virtual Stream<LinkListUpdate> watchLinkList(LinkListQuery query) = 0;
    // The entries with these ids, whole, in no particular order; ids without an entry are left out.
    virtual QCoro::Task<QList<LinkEntity>> getLinksByIds(QStringList ids, QString userId) = 0;
    // The first `limit` entries of the query's list, whole, newest created first (then by id): the
    // order of a whole list as the watch delivers it. Quick where the whole list is not.
    virtual QCoro::Task<LinkListHead> getListHead(LinkListQuery query, int limit) = 0;
};

} // namespace qn
