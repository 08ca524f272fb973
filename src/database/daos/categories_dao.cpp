#include "database/daos/categories_dao.h"

namespace qn {

CategoriesDao& AppDatabase::categoriesDao() { return dao<CategoriesDao>(); }

WatchPtr<std::vector<Category>> CategoriesDao::watchAllCategories(QString userId) {
    const QString sql = QStringLiteral("SELECT * FROM categories WHERE user_id = ? AND workspace_id IS NULL AND "
                                       "is_deleted = 0 ORDER BY sort_order ASC");
    const SqlArgs args{userId};
    std::function<std::vector<Category>(db::DbConnection&)> query = [sql, args](db::DbConnection& c) {
        return c.selectRows<Category>(sql, args);
    };
    // The links too: the repository adds each category's link count to what this emits, and a count
    // shown must follow the links saved, moved and deleted.
    return m_db.watch<std::vector<Category>>({QStringLiteral("categories"), QStringLiteral("links")}, std::move(query));
}

QCoro::Task<std::optional<Category>> CategoriesDao::getCategoryById(QString categoryId, QString userId) {
    return m_db.selectSingleRow<Category>(QStringLiteral("SELECT * FROM categories WHERE id = ? AND user_id = ?"),
                                          {categoryId, userId});
}

QCoro::Task<int> CategoriesDao::getCategoryLinkCount(QString categoryId, QString userId, bool includeNullWorkspace,
                                                     std::optional<QString> workspaceId) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM links WHERE category_id = ? AND user_id = ? AND is_deleted = 0");
    SqlArgs args{categoryId, userId};
    if (workspaceId) {
        sql += includeNullWorkspace ? QStringLiteral(" AND (workspace_id = ? OR workspace_id IS NULL)")
                                    : QStringLiteral(" AND workspace_id = ?");
        args << *workspaceId;
    }
    const QVariant count = co_await m_db.customSelectValue(sql, args);
    co_return count.isNull() ? 0 : static_cast<int>(count.toLongLong());
}

} // namespace qn
