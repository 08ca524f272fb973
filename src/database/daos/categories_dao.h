#pragma once

#include "database/app_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace qn {

// The category catalogue and per-category link counts. Hands out rows, catches nothing.
class CategoriesDao {
public:
    explicit CategoriesDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // The user's catalogue: rows without a workspace that are not deleted, by sort_order.
    WatchPtr<std::vector<Category>> watchAllCategories(QString userId);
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
