#pragma once

// The home list's reads of saved entries: the list of a selection with only what its order and
// filters need, followed entry by entry, and whole entries by id.

#include "database/app_database.h"
#include "database/keyed_watch.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qn {

// An entry as a list sorts and filters it: what its order, its workspace, its kind and its tags
// are decided by, without the texts only its card shows.
struct LinkListRow {
    QString id;
    QString userId;
    std::optional<QString> workspaceId;
    QString title;
    QString sourceType;
    std::optional<QString> url;
    std::optional<QString> localMediaPath;
    QDateTime createdAt;
    QDateTime updatedAt;
    // The ids of its tags (those with a tag row).
    QStringList tagIds;
};

// One run of a list watch. A whole list: `rows` holds every entry of the list. A change: `changed`
// holds the ids of the entries written since the previous run, and `entries` the whole rows of
// those of them that are in the list now (the others left it, or are gone).
struct LinkListRows {
    bool whole = true;
    std::vector<LinkListRow> rows;
    // For a whole list: how many rows the connection had written when it was read (rows read at
    // the same count are as current as the list).
    qint64 writes = 0;
    QSet<QString> changed;
    std::vector<LinkEntry> entries;
};

// Which entries a list holds: a workspace scope with the two switches, narrowed to favourites, to
// a category or to the entries a search text finds (the selections of the list watches and the
// search watch of LinksDao).
struct LinkListSelection {
    QString workspaceId;
    bool includeLegacyPersonal = false;
    bool onlyFiles = false;
    bool onlyPrivate = false;
    QString userId;
    bool favoritesOnly = false;
    std::optional<QString> categoryId;
    // Title, description, summary or address contains it (favourites and category then unused).
    std::optional<QString> search;
};

// The list of a selection, followed entry by entry: the first run, and any run after a change not
// known by entry, reads the whole list (newest created first, its rows only); a run after writes of
// known entries (rows of links or of their tag assignments) reads only those entries.
KeyedWatchPtr<LinkListRows> watchLinkListRows(AppDatabase& database, LinkListSelection selection);

// Worker side: the rows of the ids, in no particular order; ids without a row are left out.
std::vector<LinkEntry> linkRowsByIds(db::DbConnection& c, const QStringList& ids);

// The first rows of a list, with how many rows the connection had written when they were read.
struct LinkListHeadRows {
    std::vector<LinkEntry> rows;
    qint64 writes = 0;
};

// Worker side: the first `limit` whole rows of the selection in the whole list's order (newest
// created first, then by id), read along the creation-time index: a large list shows its first
// rows without waiting for all of them.
LinkListHeadRows linkListHeadRows(db::DbConnection& c, const LinkListSelection& selection, int limit);

} // namespace qn
