/*
 * Reads the category catalogue and counts the links filed under each category. One builder writes
 * the count statement for both the counting watch and the single count, so the two count by the
 * same rule. The counting watch re-reads the catalogue on each run but keeps the previous counts
 * in a hash shared between runs, and asks the database again only for categories the change names
 * or the hash does not hold. Two static helpers let code on the worker decide whether an entry may
 * carry a category.
 */
#include "database/daos/categories_dao.h"

#include <QHash>

#include <memory>

namespace qn {

namespace {

// The statement has one more placeholder than `args` has values: the category's id is bound first
// and is added by whoever runs it, so one query serves many categories.
struct CategoriesDaoCount {
    QString sql;
    SqlArgs args;
};

// The count of a category's entries, as a statement with its arguments but the category's id first.
CategoriesDaoCount categoriesDaoCountQuery(const QString& userId, bool includeNullWorkspace,
                                           const std::optional<QString>& workspaceId) {
    // The first "?" is the category, the second the user. With a workspace the text gains a third,
    // so `args` then holds two values for three placeholders.
    CategoriesDaoCount query{
        QStringLiteral("SELECT COUNT(*) FROM links WHERE category_id = ? AND user_id = ? AND is_deleted = 0"),
        {userId}};
    if (workspaceId) {
        // The brackets keep the OR inside the workspace test; without them, links lacking a
        // workspace would be counted whatever their category or user.
        query.sql += includeNullWorkspace ? QStringLiteral(" AND (workspace_id = ? OR workspace_id IS NULL)")
                                          : QStringLiteral(" AND workspace_id = ?");
        query.args << *workspaceId;
    }
    return query;
}

// Puts the category's id in front of the shared arguments, the order the statement's placeholders
// expect.
int categoriesDaoCountOf(db::DbConnection& c, const CategoriesDaoCount& query, const QString& categoryId) {
    SqlArgs args{categoryId};
    args << query.args;
    const QVariant count = c.selectValue(query.sql, args);
    return count.isNull() ? 0 : static_cast<int>(count.toLongLong());
}

const QString kCategoriesDaoCatalogue = QStringLiteral(
    "SELECT * FROM categories WHERE user_id = ? AND workspace_id IS NULL AND is_deleted = 0 ORDER BY sort_order ASC");

} // namespace

// The result has one item per category id, read in a single pass, so a batch of entries can be
// tested against it without a query for each.
CategoryWorkspaces CategoriesDao::categoryWorkspaces(db::DbConnection& c) {
    CategoryWorkspaces out;
    c.forEachRow(QStringLiteral("SELECT id, workspace_id FROM categories"), {}, [&out](sqlite3_stmt* stmt) {
        const db::SqlValue id = db::cellValue(stmt, 0);
        if (!id.isNull()) {
            const db::SqlValue workspace = db::cellValue(stmt, 1);
            out.insert(id.toString(), workspace.isNull() ? QString() : workspace.toString());
        }
    });
    return out;
}

bool CategoriesDao::categoryFitsWorkspace(const CategoryWorkspaces& categories, const QString& categoryId,
                                          const std::optional<QString>& entryWorkspaceId) {
    // An id the map does not hold fits nowhere. A category of workspace "w1" fits an entry of
    // "w1", but neither an entry of "w2" nor one without a workspace; a catalogue category fits
    // all three.
    const auto it = categories.constFind(categoryId);
    if (it == categories.constEnd()) {
        return false;
    }
    return it->isEmpty() || (entryWorkspaceId && *it == *entryWorkspaceId);
}

CategoriesDao& AppDatabase::categoriesDao() { return dao<CategoriesDao>(); }

WatchPtr<std::vector<Category>> CategoriesDao::watchAllCategories(QString userId) {
    const QString sql = kCategoriesDaoCatalogue;
    const SqlArgs args{userId};
    std::function<std::vector<Category>(db::DbConnection&)> query = [sql, args](db::DbConnection& c) {
        return c.selectRows<Category>(sql, args);
    };
    // The links too: the repository adds each category's link count to what this emits, and a count
    // shown must follow the links saved, moved and deleted.
    return m_db.watch<std::vector<Category>>({QStringLiteral("categories"), QStringLiteral("links")}, std::move(query));
}

KeyedWatchPtr<CountedCategories> CategoriesDao::watchCategoriesWithCounts(QString userId,
                                                                          std::optional<QString> countWorkspaceId,
                                                                          bool countIncludeNullWorkspace) {
    const CategoriesDaoCount count = categoriesDaoCountQuery(userId, countIncludeNullWorkspace, countWorkspaceId);
    // The counts of the last run, by category. Read and written by the runs alone, which the worker
    // makes one at a time; a failed run makes the next one count everything again.
    auto known = std::make_shared<QHash<QString, int>>();
    // The query owns the hash through a shared pointer, so the counts live as long as the watch
    // can run again.
    KeyedWatch<CountedCategories>::Query query = [count, userId, known](db::DbConnection& c,
                                                                         const std::optional<QSet<QString>>& changed) {
        CountedCategories result;
        result.rows = c.selectRows<Category>(kCategoriesDaoCatalogue, {userId});
        result.counts.reserve(result.rows.size());
        // A fresh hash is filled instead of changing the old one, so categories that left the
        // catalogue drop out of it. It replaces the old one only after each count has succeeded.
        QHash<QString, int> counts;
        counts.reserve(static_cast<qsizetype>(result.rows.size()));
        for (const Category& row : result.rows) {
            const auto before = known->constFind(row.id);
            // The catalogue is read again each time, so a category it gained is counted.
            const bool recount = !changed || changed->contains(row.id) || before == known->cend();
            // With counts A=3 and B=5 known and a change naming only B, A keeps 3 without a query
            // and B is counted again. When the change gives no keys, both are counted.
            const int n = recount ? categoriesDaoCountOf(c, count, row.id) : *before;
            counts.insert(row.id, n);
            result.counts.push_back(n);
        }
        *known = std::move(counts);
        return result;
    };
    // The keys of this watch are category ids, not link ids: a link moved from A to B must name
    // both, or the count of the one left out would stay as it was.
    return KeyedWatch<CountedCategories>::open(m_db, {QStringLiteral("categories"), QStringLiteral("links")},
                                               QString::fromLatin1(kLinkCategoriesChangeKey), std::move(query));
}

QCoro::Task<std::optional<Category>> CategoriesDao::getCategoryById(QString categoryId, QString userId) {
    return m_db.selectSingleRow<Category>(QStringLiteral("SELECT * FROM categories WHERE id = ? AND user_id = ?"),
                                          {categoryId, userId});
}

QCoro::Task<int> CategoriesDao::getCategoryLinkCount(QString categoryId, QString userId, bool includeNullWorkspace,
                                                     std::optional<QString> workspaceId) {
    const CategoriesDaoCount count = categoriesDaoCountQuery(userId, includeNullWorkspace, workspaceId);
    // Same order as in the watch: category first, then the user and, where given, the workspace.
    SqlArgs args{categoryId};
    args << count.args;
    const QVariant value = co_await m_db.customSelectValue(count.sql, args);
    co_return value.isNull() ? 0 : static_cast<int>(value.toLongLong());
}

} // namespace qn
