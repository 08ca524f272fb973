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
    QSet<QString> changed;
    std::vector<LinkEntry> entries;
};

// Which entries a list holds: a workspace scope with the two switches, narrowed to favourites or
// to a category (the selections of the list watches of LinksDao).
struct LinkListSelection {
    QString workspaceId;
    bool includeLegacyPersonal = false;
    bool onlyFiles = false;
    bool onlyPrivate = false;
    QString userId;
    bool favoritesOnly = false;
    std::optional<QString> categoryId;
};

// The list of a selection, followed entry by entry: the first run, and any run after a change not
// known by entry, reads the whole list (newest created first, its rows only); a run after writes of
// known entries (rows of links or of their tag assignments) reads only those entries.
KeyedWatchPtr<LinkListRows> watchLinkListRows(AppDatabase& database, LinkListSelection selection);

// Worker side: the rows of the ids, in no particular order; ids without a row are left out.
std::vector<LinkEntry> linkRowsByIds(db::DbConnection& c, const QStringList& ids);

} // namespace qn
