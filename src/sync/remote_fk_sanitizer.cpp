/*
 * Clears references in server rows that this database cannot satisfy: created_by_device_id on
 * links, tags and categories, and category_id on links. Each batch function first loads the known
 * ids, then runs a per-row rule over the vector and hands back the same rows in the same order.
 * The per-row rules do no database work; they test against the sets passed in, so code already
 * holding a connection can load the sets and apply a rule itself. Tags and categories share one
 * template because their rule concerns the device alone.
 */
#include "sync/remote_fk_sanitizer.h"

#include "core/utils/app_logger.h"

namespace qn {

namespace {

// Collects column 0 of the query's rows. Null cells are skipped and repeated ids collapse into one
// entry of the set.
QSet<QString> idsOf(db::DbConnection& c, const QString& sql) {
    QSet<QString> ids;
    c.forEachRow(sql, {}, [&ids](sqlite3_stmt* stmt) {
        const db::SqlValue v = db::cellValue(stmt, 0);
        if (!v.isNull()) {
            ids.insert(v.toString());
        }
    });
    return ids;
}

// True when the column holds a non-null id that is not among the known ones.
bool namesUnknown(const Value<std::optional<QString>>& column, const QSet<QString>& known) {
    // The order of the tests matters: the value is read only from a present column, and
    // dereferenced only when it is not null.
    return column.present() && column.value().has_value() && !known.contains(*column.value());
}

} // namespace

CategoryWorkspaces loadKnownCategoryIds(db::DbConnection& c) { return CategoriesDao::categoryWorkspaces(c); }

QSet<QString> loadKnownDeviceIds(db::DbConnection& c) {
    return idsOf(c, QStringLiteral("SELECT id FROM devices"));
}

QCoro::Task<CategoryWorkspaces> loadKnownCategoryIds(AppDatabase& database) {
    // The DbConnection argument selects the synchronous overload, so this does not call itself.
    auto job = [](db::DbConnection& c) { return loadKnownCategoryIds(c); };
    co_return co_await database.run(std::move(job));
}

QCoro::Task<QSet<QString>> loadKnownDeviceIds(AppDatabase& database) {
    auto job = [](db::DbConnection& c) { return loadKnownDeviceIds(c); };
    co_return co_await database.run(std::move(job));
}

std::optional<QString> categoryForEntry(const std::optional<QString>& categoryId, const QString& entryId,
                                        const std::optional<QString>& entryWorkspaceId,
                                        const CategoryWorkspaces& knownCategories) {
    // A null id leaves here unchanged, before the map is consulted.
    if (!categoryId || CategoriesDao::categoryFitsWorkspace(knownCategories, *categoryId, entryWorkspaceId)) {
        return categoryId;
    }
    // Two cases arrive here. With category c1 held by workspace w1 and an entry in w2, the
    // mismatch is logged; an id absent from the map is dropped silently. Both end as no category.
    if (const auto owner = knownCategories.constFind(*categoryId); owner != knownCategories.constEnd()) {
        // Filed so, the entry would show under a category its own workspace does not have.
        AppLogger::log(QStringLiteral("Link %1: category_id %2 is a category of workspace %3 — taken as no category")
                           .arg(entryId, *categoryId, *owner),
                       QStringLiteral("Sync"));
    }
    return std::nullopt;
}

LinksCompanion sanitizeRemoteLinkFks(LinksCompanion row, const CategoryWorkspaces& knownCategories,
                                     const QSet<QString>& knownDeviceIds) {
    if (namesUnknown(row.createdByDeviceId, knownDeviceIds)) {
        row.createdByDeviceId = std::optional<QString>();
    }
    if (row.categoryId.present() && row.categoryId.value().has_value()) {
        // An absent workspace column is judged like a null one.
        const std::optional<QString> workspace = row.workspaceId.present() ? row.workspaceId.value() : std::nullopt;
        // Used for the log text alone, so an absent id may become an empty string.
        const QString id = row.id.present() ? row.id.value() : QString();
        // The id passed in is known to be non-null, so an empty answer can only mean it was
        // rejected.
        if (!categoryForEntry(row.categoryId.value(), id, workspace, knownCategories)) {
            row.categoryId = std::optional<QString>();
        }
    }
    return row;
}

TagsCompanion sanitizeRemoteTagFks(TagsCompanion row, const QSet<QString>& knownDeviceIds) {
    if (namesUnknown(row.createdByDeviceId, knownDeviceIds)) {
        row.createdByDeviceId = std::optional<QString>();
    }
    return row;
}

CategoriesCompanion sanitizeRemoteCategoryFks(CategoriesCompanion row, const QSet<QString>& knownDeviceIds) {
    if (namesUnknown(row.createdByDeviceId, knownDeviceIds)) {
        row.createdByDeviceId = std::optional<QString>();
    }
    return row;
}

QCoro::Task<std::vector<LinksCompanion>> sanitizeRemoteLinkCompanions(AppDatabase& database,
                                                                      std::vector<LinksCompanion> rows) {
    // Both lookups happen once per batch, so the number of queries does not grow with the rows.
    const QSet<QString> devices = co_await loadKnownDeviceIds(database);
    const CategoryWorkspaces categories = co_await loadKnownCategoryIds(database);
    for (LinksCompanion& row : rows) {
        row = sanitizeRemoteLinkFks(std::move(row), categories, devices);
    }
    co_return rows;
}

namespace {

// The device rule over a list of tag or category rows.
template <typename Row>
QCoro::Task<std::vector<Row>> sanitizeDeviceReferences(AppDatabase& database, std::vector<Row> rows,
                                                       Row (*rule)(Row, const QSet<QString>&)) {
    const QSet<QString> devices = co_await loadKnownDeviceIds(database);
    for (Row& row : rows) {
        row = rule(std::move(row), devices);
    }
    co_return rows;
}

} // namespace

QCoro::Task<std::vector<TagsCompanion>> sanitizeRemoteTagCompanions(AppDatabase& database,
                                                                    std::vector<TagsCompanion> rows) {
    // Returns the inner task directly; it refers to the database by reference, so the database
    // must outlive the task.
    return sanitizeDeviceReferences<TagsCompanion>(database, std::move(rows), &sanitizeRemoteTagFks);
}

QCoro::Task<std::vector<CategoriesCompanion>> sanitizeRemoteCategoryCompanions(AppDatabase& database,
                                                                               std::vector<CategoriesCompanion> rows) {
    return sanitizeDeviceReferences<CategoriesCompanion>(database, std::move(rows), &sanitizeRemoteCategoryFks);
}

} // namespace qn
