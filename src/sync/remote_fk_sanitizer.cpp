#include "sync/remote_fk_sanitizer.h"

namespace qn {

namespace {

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
    return column.present() && column.value().has_value() && !known.contains(*column.value());
}

} // namespace

QSet<QString> loadKnownCategoryIds(db::DbConnection& c) {
    return idsOf(c, QStringLiteral("SELECT id FROM categories"));
}

QSet<QString> loadKnownDeviceIds(db::DbConnection& c) {
    return idsOf(c, QStringLiteral("SELECT id FROM devices"));
}

QCoro::Task<QSet<QString>> loadKnownCategoryIds(AppDatabase& database) {
    auto job = [](db::DbConnection& c) { return loadKnownCategoryIds(c); };
    co_return co_await database.run(std::move(job));
}

QCoro::Task<QSet<QString>> loadKnownDeviceIds(AppDatabase& database) {
    auto job = [](db::DbConnection& c) { return loadKnownDeviceIds(c); };
    co_return co_await database.run(std::move(job));
}

LinksCompanion sanitizeRemoteLinkFks(LinksCompanion row, const QSet<QString>& knownCategoryIds,
                                     const QSet<QString>& knownDeviceIds) {
    if (namesUnknown(row.createdByDeviceId, knownDeviceIds)) {
        row.createdByDeviceId = std::optional<QString>();
    }
    if (namesUnknown(row.categoryId, knownCategoryIds)) {
        row.categoryId = std::optional<QString>();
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
    const QSet<QString> devices = co_await loadKnownDeviceIds(database);
    const QSet<QString> categories = co_await loadKnownCategoryIds(database);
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
    return sanitizeDeviceReferences<TagsCompanion>(database, std::move(rows), &sanitizeRemoteTagFks);
}

QCoro::Task<std::vector<CategoriesCompanion>> sanitizeRemoteCategoryCompanions(AppDatabase& database,
                                                                               std::vector<CategoriesCompanion> rows) {
    return sanitizeDeviceReferences<CategoriesCompanion>(database, std::move(rows), &sanitizeRemoteCategoryFks);
}

} // namespace qn
