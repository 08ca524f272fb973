/*
 * Turns the server's list of shared categories into local rows and maps locale tags to the ones
 * the catalogue knows. A pull runs in a fixed order: the entries are fetched, each becomes a
 * partial row, rows without an id are dropped, the rest pass through the sanitizer, and what it
 * returns is upserted in a single transaction. The locale mapping stands apart from this path: the
 * pull hands its locale to the fetch as given and does not normalize it. Nothing is kept between
 * calls except a constant locale table.
 */
#include "sync/global_category_catalogue.h"

#include "core/utils/json_coercion.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "sync/remote_fk_sanitizer.h"

#include <QHash>

namespace qn {

namespace {

// Keys are lower case because the lookup lowers the tag first; the values keep the spelling to
// hand out, as in "zh_hk" to "zh_HK".
const QHash<QString, QString>& catalogueLocales() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("en"), QStringLiteral("en")}, {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("fr"), QStringLiteral("fr")}, {QStringLiteral("it"), QStringLiteral("it")},
        {QStringLiteral("es"), QStringLiteral("es")}, {QStringLiteral("pt"), QStringLiteral("pt")},
        {QStringLiteral("th"), QStringLiteral("th")}, {QStringLiteral("ms"), QStringLiteral("ms")},
        {QStringLiteral("vi"), QStringLiteral("vi")}, {QStringLiteral("zh"), QStringLiteral("zh")},
        {QStringLiteral("zh_hk"), QStringLiteral("zh_HK")},
    };
    return table;
}

const Json* at(const Json& entry, const char* key) {
    if (!entry.is_object()) {
        return nullptr;
    }
    auto it = entry.find(key);
    return it == entry.end() ? nullptr : &*it;
}

} // namespace

QString normalizeGlobalCategoryLocale(const QString& tag) {
    QString text = tag.trimmed();
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (text.isEmpty()) {
        return QStringLiteral("en");
    }
    const auto& table = catalogueLocales();
    if (auto it = table.constFind(text.toLower()); it != table.constEnd()) {
        return *it;
    }
    // A tag made only of separators, such as "--", passes the empty check above but leaves no
    // parts, and first() needs at least one.
    const QStringList parts = text.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return QStringLiteral("en");
    }
    const QString language = parts.first().toLower();
    if (language == QStringLiteral("zh")) {
        // "zh-Hant-HK" is not in the table as a whole, so its parts are searched and "HK" gives
        // "zh_HK"; "zh-TW" falls through to "zh".
        for (const QString& part : parts) {
            if (part.toLower() == QStringLiteral("hk")) {
                return QStringLiteral("zh_HK");
            }
        }
    }
    return table.value(language, QStringLiteral("en"));
}

CategoriesCompanion globalCatalogueRowToCompanion(const Json& entry, const QString& userId, const QDateTime& now) {
    CategoriesCompanion c;
    c.id = coerceString(at(entry, "id"));
    c.userId = userId;
    // Assigning an empty optional sets the field to null, which differs from leaving it
    // unassigned, as happens to the fields not named here.
    c.workspaceId = std::optional<QString>();
    QString name = coerceStringOrNull(at(entry, "name")).value_or(QString()).trimmed();
    if (name.isEmpty()) {
        name = coerceStringOrNull(at(entry, "canonical_key")).value_or(QString()).trimmed();
    }
    c.name = name.isEmpty() ? QStringLiteral("Unnamed") : name;
    c.updatedAt = std::optional<QDateTime>(now.toUTC());
    c.createdAt = now.toUTC();
    c.isDeleted = false;
    c.createdByDeviceId = std::optional<QString>();
    return c;
}

QCoro::Task<int> upsertGlobalCategoryCatalogue(AppDatabase& database, std::vector<Json> entries, QString userId,
                                               std::shared_ptr<Clock> clock) {
    std::vector<CategoriesCompanion> rows;
    rows.reserve(entries.size());
    for (const Json& entry : entries) {
        CategoriesCompanion row = globalCatalogueRowToCompanion(entry, userId, clock->now());
        if (row.id.value().isEmpty()) {
            continue;
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        co_return 0;
    }
    rows = co_await sanitizeRemoteCategoryCompanions(database, std::move(rows));
    // Counted before the next statement moves the rows into the job, after which this vector's
    // size can no longer be relied on.
    const int written = static_cast<int>(rows.size());
    auto write = [rows = std::move(rows)](db::DbConnection& c) {
        for (const CategoriesCompanion& row : rows) {
            c.upsert(row);
        }
    };
    co_await database.transaction(std::move(write));
    co_return written;
}

QCoro::Task<int> pullGlobalCategoryCatalogue(MobileCategoryRemoteSource& remote, AppDatabase& database,
                                             QString locale, QString userId, std::shared_ptr<Clock> clock) {
    std::vector<Json> entries = co_await remote.fetchGlobalCatalogue(locale);
    co_return co_await upsertGlobalCategoryCatalogue(database, std::move(entries), std::move(userId),
                                                     std::move(clock));
}

} // namespace qn
