#pragma once

#include "database/app_database.h"
#include "database/keyed_watch.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace qn {

// The user's catalogue with the number of entries in each, in catalogue order.
struct CountedCategories {
    std::vector<Category> rows;
    // One per row.
    std::vector<int> counts;
};

// The change-key name under which writes to links report the categories of the rows they wrote
// (each row's category before and after; a row without one as the empty key).
inline constexpr const char* kLinkCategoriesChangeKey = "link_categories";

// Every category row's id (deleted rows included) with the workspace it belongs to: empty for a
// catalogue category, which entries of every workspace may carry.
using CategoryWorkspaces = QHash<QString, QString>;

// The category catalogue and per-category link counts. Hands out rows, catches nothing.
class CategoriesDao {
public:
    static CategoryWorkspaces categoryWorkspaces(db::DbConnection& c);
    // Whether an entry of `entryWorkspaceId` may be filed under `categoryId`: a category this
    // database holds that is a catalogue category or one of that very workspace. A category of
    // another workspace is none of the entry's.
    static bool categoryFitsWorkspace(const CategoryWorkspaces& categories, const QString& categoryId,
                                      const std::optional<QString>& entryWorkspaceId);

    explicit CategoriesDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // The user's catalogue: rows without a workspace that are not deleted, by sort_order.
    WatchPtr<std::vector<Category>> watchAllCategories(QString userId);
    // The catalogue with its counts (as getCategoryLinkCount counts). A write of entries recounts
    // only the categories its rows left or entered; a write whose categories are not known, or a
    // change of the catalogue, recounts every category.
    KeyedWatchPtr<CountedCategories> watchCategoriesWithCounts(QString userId, std::optional<QString> countWorkspaceId,
                                                               bool countIncludeNullWorkspace);
    // Deleted rows and rows with a workspace included.
    QCoro::Task<std::optional<Category>> getCategoryById(QString categoryId, QString userId);
    // The user's links of the category that are not deleted; with a workspace id only that workspace
    // (and, with the flag, links without one); without a workspace id the flag is ignored.
    QCoro::Task<int> getCategoryLinkCount(QString categoryId, QString userId, bool includeNullWorkspace,
                                          std::optional<QString> workspaceId);

private:
    AppDatabase& m_db;
};

} // namespace qn
