#pragma once

#include "database/app_database.h"
#include "database/keyed_watch.h"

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

// The category catalogue and per-category link counts. Hands out rows, catches nothing.
class CategoriesDao {
public:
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
