#pragma once

// Generic machinery behind the row records, partial rows and table classes. Each table is written
// once, as an X-macro list of its columns:
//
//   X(field, "sql_name", Kind, nullable, ColumnDefault::..., flags, "constraint")
//
// and the macros below turn that one list into the row record's fields, the partial row's fields,
// the field visitor and the table description (CREATE text, reading, binding, validation).

#include "core/utils/json.h"
#include "core/utils/value.h"
#include "database/sql_types.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3_stmt;

namespace qn::db {

// ---- stored value <-> field ---------------------------------------------------------------------

inline SqlValue toStored(const QString& v) { return SqlValue(v); }
inline SqlValue toStored(qint64 v) { return SqlValue(v); }
inline SqlValue toStored(bool v) { return SqlValue(static_cast<qint64>(v ? 1 : 0)); }
inline SqlValue toStored(const QDateTime& v) { return SqlValue(dateTimeToStored(v)); }
template <typename T>
SqlValue toStored(const std::optional<T>& v) {
    return v ? toStored(*v) : SqlValue();
}

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

// Reads one field from a stored value; a null in a non-null field fails the read.
void readStored(const SqlValue& stored, QString& out, const ColumnInfo& column);
void readStored(const SqlValue& stored, qint64& out, const ColumnInfo& column);
void readStored(const SqlValue& stored, bool& out, const ColumnInfo& column);
void readStored(const SqlValue& stored, QDateTime& out, const ColumnInfo& column);
template <typename T>
void readStored(const SqlValue& stored, std::optional<T>& out, const ColumnInfo& column) {
    if (stored.isNull()) {
        out.reset();
        return;
    }
    T value{};
    readStored(stored, value, column);
    out = std::move(value);
}

// Reads one field straight from the current row of a stepped statement, with the same conversions as
// readStored (position < 0: the result has no such column, read as null). Text and integer cells are
// read with the typed column calls; only an unusual storage class goes through a SqlValue.
bool cellIsNull(sqlite3_stmt* stmt, int position);
// The cell as a SqlValue (qint64, double, QString, QByteArray or null), as result rows hold it.
SqlValue cellValue(sqlite3_stmt* stmt, int position);
void readCell(sqlite3_stmt* stmt, int position, QString& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, qint64& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, bool& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, QDateTime& out, const ColumnInfo& column);
// Nullable fields: one storage-class probe per cell, then the typed read.
void readCell(sqlite3_stmt* stmt, int position, std::optional<QString>& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, std::optional<qint64>& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, std::optional<bool>& out, const ColumnInfo& column);
void readCell(sqlite3_stmt* stmt, int position, std::optional<QDateTime>& out, const ColumnInfo& column);

// Where each of the table's columns sits in a prepared statement's result (-1: not there), found by
// "<prefix>.<column>" when a prefix is given; the first result column of a name wins. Resolved once
// per statement run, not per row.
std::vector<int> statementPositions(sqlite3_stmt* stmt, const TableInfo& table, const QString& tablePrefix);

// Reads the rows of one statement run into row records, every cell with its typed call straight into
// the record's field (no intermediate row, no temporary field). The column positions are resolved
// once, at the first row. A text equal to the one just read in the same column of the previous row
// shares that row's string instead of converting and allocating again: the user, workspace and state
// columns of a list repeat row after row. A column whose texts keep changing stops being compared.
// The conversions and failures are those of readCell.
class StatementReader {
public:
    StatementReader(sqlite3_stmt* stmt, const TableInfo& table, const QString& tablePrefix);

    template <typename Row>
    void readRow(Row& row) {
        Row::forEachField([this](int i, auto& field) { this->read(static_cast<std::size_t>(i), field); }, row);
    }

    void read(std::size_t column, QString& out);
    void read(std::size_t column, qint64& out);
    void read(std::size_t column, bool& out);
    void read(std::size_t column, QDateTime& out);
    void read(std::size_t column, std::optional<QString>& out);
    void read(std::size_t column, std::optional<qint64>& out);
    void read(std::size_t column, std::optional<bool>& out);
    void read(std::size_t column, std::optional<QDateTime>& out);

private:
    // The previous row's text of one column, as stored (UTF-8) and as read.
    struct TextMemo {
        std::string utf8;
        QString text;
        int hits = 0;
        int misses = 0;
        bool held = false;
    };
    void readText(std::size_t column, int position, QString& out);

    sqlite3_stmt* m_stmt;
    const TableInfo& m_table;
    std::vector<int> m_positions;
    std::vector<TextMemo> m_texts;
};

// ---- printing, JSON, hashing ------------------------------------------------------------------------

inline QString printField(const QString& v) { return v; }
inline QString printField(qint64 v) { return QString::number(v); }
inline QString printField(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString printField(const QDateTime& v) { return v.toString(Qt::ISODate); }
template <typename T>
QString printField(const std::optional<T>& v) {
    return v ? printField(*v) : QStringLiteral("null");
}
template <typename T>
QString printField(const Value<T>& v) {
    return v.present() ? QStringLiteral("Value(") + printField(v.value()) + QLatin1Char(')')
                       : QStringLiteral("absent");
}

inline Json jsonField(const QString& v) { return Json(toStdString(v)); }
inline Json jsonField(qint64 v) { return Json(v); }
inline Json jsonField(bool v) { return Json(v); }
inline Json jsonField(const QDateTime& v) { return Json(v.toMSecsSinceEpoch()); }
template <typename T>
Json jsonField(const std::optional<T>& v) {
    return v ? jsonField(*v) : Json(nullptr);
}

// Date-times compare by instant and basis (UTC / local), not by instant alone.
template <typename T>
bool fieldEquals(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, QDateTime>) {
        return a == b && a.timeSpec() == b.timeSpec();
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        return !a.has_value() || fieldEquals(*a, *b);
    } else {
        return a == b;
    }
}

// Qualified: an unqualified qHash here would also find overloads declared in qn namespaces and could
// pick one of them (or fail as ambiguous) depending on what the including file has seen.
inline std::size_t hashField(const QString& v) { return ::qHash(v); }
inline std::size_t hashField(qint64 v) { return std::hash<qint64>{}(v); }
inline std::size_t hashField(bool v) { return v ? 1231 : 1237; }
inline std::size_t hashField(const QDateTime& v) { return std::hash<qint64>{}(v.toMSecsSinceEpoch()) ^ static_cast<std::size_t>(v.timeSpec()); }
template <typename T>
std::size_t hashField(const std::optional<T>& v) {
    return v ? hashField(*v) : 0x9e3779b9u;
}

// ---- generic operations over a row record / partial row --------------------------------------------

template <typename Row>
ColumnValues rowToColumns(const Row& row, bool nullToAbsent) {
    const auto& cols = Row::tableInfo().columns;
    ColumnValues out;
    out.reserve(cols.size());
    Row::forEachField(
        [&](int i, const auto& field) {
            using F = std::decay_t<decltype(field)>;
            if constexpr (IsOptional<F>::value) {
                if (nullToAbsent && !field.has_value()) {
                    return;
                }
            }
            out.emplace_back(cols[static_cast<size_t>(i)].name, toStored(field));
        },
        row);
    return out;
}

template <typename Row>
Json rowToJson(const Row& row) {
    const auto& cols = Row::tableInfo().columns;
    Json out = Json::object();
    Row::forEachField([&](int i, const auto& field) { out[toStdString(cols[static_cast<size_t>(i)].field)] = jsonField(field); },
                      row);
    return out;
}

template <typename Row>
QString rowToString(const Row& row) {
    const auto& info = Row::tableInfo();
    QStringList parts;
    Row::forEachField(
        [&](int i, const auto& field) { parts << info.columns[static_cast<size_t>(i)].field + QStringLiteral(": ") + printField(field); },
        row);
    return info.rowClass + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <typename Row>
bool rowEquals(const Row& a, const Row& b) {
    bool equal = true;
    Row::forEachField([&](int, const auto& x, const auto& y) { equal = equal && fieldEquals(x, y); }, a, b);
    return equal;
}

template <typename Row>
std::size_t rowHash(const Row& row) {
    std::size_t h = 17;
    Row::forEachField([&](int, const auto& field) { h = h * 31 + hashField(field); }, row);
    return h;
}

// Where each column of Row sits in a result (-1: not there, read as null). Values are found by name,
// so the physical column order of an upgraded table does not matter.
template <typename Row>
std::vector<int> columnPositions(const SqlRow& sqlRow, const QString& tablePrefix) {
    const auto& cols = Row::tableInfo().columns;
    const QString prefix = tablePrefix.isEmpty() ? QString() : tablePrefix + QLatin1Char('.');
    std::vector<int> positions;
    positions.reserve(cols.size());
    for (const auto& c : cols) {
        positions.push_back(sqlRow.indexOf(prefix + c.name));
    }
    return positions;
}

template <typename Row>
Row mapRowAt(const SqlRow& sqlRow, const std::vector<int>& positions) {
    const auto& cols = Row::tableInfo().columns;
    static const SqlValue null;
    Row out;
    Row::forEachField(
        [&](int i, auto& field) {
            const int pos = positions[static_cast<size_t>(i)];
            readStored(pos < 0 ? null : sqlRow.at(pos), field, cols[static_cast<size_t>(i)]);
        },
        out);
    return out;
}

// Reads a row record from a result row; the column values are looked up under "<prefix>.<column>"
// when a prefix is given.
template <typename Row>
Row mapRow(const SqlRow& sqlRow, const QString& tablePrefix = {}) {
    return mapRowAt<Row>(sqlRow, columnPositions<Row>(sqlRow, tablePrefix));
}

template <typename Row>
std::vector<Row> mapRows(const std::vector<SqlRow>& rows, const QString& tablePrefix = {}) {
    std::vector<Row> out;
    out.reserve(rows.size());
    if (rows.empty()) {
        return out;
    }
    // Every row of one result shares the same columns: resolve the positions once.
    const std::vector<int> positions = columnPositions<Row>(rows.front(), tablePrefix);
    for (const auto& r : rows) {
        out.push_back(mapRowAt<Row>(r, positions));
    }
    return out;
}

// Reads a row record from the current row of a stepped statement, every field with its typed read.
template <typename Row>
Row mapStatementRow(sqlite3_stmt* stmt, const std::vector<int>& positions) {
    const auto& cols = Row::tableInfo().columns;
    Row out;
    Row::forEachField(
        [&](int i, auto& field) {
            readCell(stmt, positions[static_cast<size_t>(i)], field, cols[static_cast<size_t>(i)]);
        },
        out);
    return out;
}

template <typename Companion>
ColumnValues companionToColumns(const Companion& c) {
    const auto& cols = Companion::RowType::tableInfo().columns;
    ColumnValues out;
    Companion::forEachField(
        [&](int i, const auto& value) {
            if (value.present()) {
                out.emplace_back(cols[static_cast<size_t>(i)].name, toStored(value.value()));
            }
        },
        c);
    return out;
}

template <typename Companion>
QString companionToString(const Companion& c) {
    const auto& info = Companion::RowType::tableInfo();
    QStringList parts;
    Companion::forEachField(
        [&](int i, const auto& value) { parts << info.columns[static_cast<size_t>(i)].field + QStringLiteral(": ") + printField(value); },
        c);
    parts << QStringLiteral("rowid: ") + printField(c.rowid);
    return info.companionClass + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Every value present in `changes` replaces the held one; the others stay.
template <typename Companion>
Companion companionCopyWith(const Companion& base, const Companion& changes) {
    Companion out = base;
    Companion::forEachField(
        [&](int, auto& target, const auto& change) {
            if (change.present()) {
                target = change;
            }
        },
        out, changes);
    if (changes.rowid.present()) {
        out.rowid = changes.rowid;
    }
    return out;
}

// The value given for a column, or nullptr. toColumns lists values in column order, so the value at
// `next` is tried first (and `next` moves past a hit); a list in another order is still searched whole.
inline const SqlValue* givenValue(const ColumnValues& given, const QString& name, std::size_t& next) {
    if (next < given.size() && given[next].first == name) {
        return &given[next++].second;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].first == name) {
            next = i + 1;
            return &given[i].second;
        }
    }
    return nullptr;
}

// The integrity check of one given value of a typed field, as validateIntegrity examines it.
inline void checkGivenField(const ColumnInfo& column, const QString& value,
                            std::vector<InvalidDataException::Failure>& failures) {
    if ((column.flags & kMinLength1) != 0 && value.isEmpty()) {
        failures.push_back({column.field, QStringLiteral("too short: must be at least 1 character long")});
    }
}
template <typename T>
void checkGivenField(const ColumnInfo& column, const T& value, std::vector<InvalidDataException::Failure>& failures) {
    if constexpr (IsOptional<T>::value) {
        if (!value) {
            if (!column.nullable) {
                failures.push_back({column.field, QStringLiteral("null not allowed")});
            }
            return;
        }
        checkGivenField(column, *value, failures);
    }
    // Integers, flags and times are never shorter than a minimum text length.
}

// The integrity check: examines the given values in column order. In insert mode every column marked
// required must be given. A given null is refused for a NOT NULL column; a given text shorter than a
// column's minimum length is refused. Throws one InvalidDataException listing every failing column.
void validateIntegrity(const TableInfo& table, const ColumnValues& given, bool isInserting);

// The table class: the description plus reading and checking, with an optional alias under which
// its columns are qualified in statements (an upsert names the proposed row "excluded").
template <typename RowT, typename CompanionT>
class Table {
public:
    using Row = RowT;
    using Companion = CompanionT;

    Table() = default;
    explicit Table(QString alias) : m_alias(std::move(alias)) {}

    static const TableInfo& info() { return Row::tableInfo(); }
    static QString actualTableName() { return info().name; }
    QString aliasedName() const { return m_alias.isEmpty() ? info().name : m_alias; }
    Table createAlias(QString alias) const { return Table(std::move(alias)); }
    static const std::vector<ColumnInfo>& columns() { return info().columns; }
    // By field name or SQL name; nullptr when unknown.
    static const ColumnInfo* column(const QString& name) { return info().column(name); }
    static const QStringList& primaryKey() { return info().primaryKey; }
    static const std::vector<QStringList>& uniqueKeys() { return info().uniqueKeys; }
    static void validateIntegrity(const ColumnValues& given, bool isInserting) {
        db::validateIntegrity(info(), given, isInserting);
    }
    static Row map(const SqlRow& row, const QString& tablePrefix = {}) { return mapRow<Row>(row, tablePrefix); }

private:
    QString m_alias;
};

// The table without a partial row.
struct NoCompanion {};

} // namespace qn::db

// ---- the X-macro expansions -------------------------------------------------------------------------

#define QN_DB_ROW_FIELD(f, n, k, nl, d, fl, c) ::qn::db::ColumnType<::qn::db::ColumnKind::k, nl> f{};
#define QN_DB_COMPANION_FIELD(f, n, k, nl, d, fl, c) ::qn::Value<::qn::db::ColumnType<::qn::db::ColumnKind::k, nl>> f;
#define QN_DB_VISIT_FIELD(f, n, k, nl, d, fl, c) fn(index++, self.f...);
#define QN_DB_COLUMN_INFO(f, n, k, nl, d, fl, c)                                                       \
    ::qn::db::ColumnInfo{QStringLiteral(n), QStringLiteral(#f), ::qn::db::ColumnKind::k, nl,            \
                         ::qn::db::d, fl, QStringLiteral(c)},

// The row record: one field per column in declared order.
#define QN_DB_DECLARE_ROW(Row, COLUMNS)                                                               \
    struct Row {                                                                                      \
        COLUMNS(QN_DB_ROW_FIELD)                                                                      \
        static const ::qn::db::TableInfo& tableInfo();                                                \
        template <typename Fn, typename... Self>                                                      \
        static void forEachField(Fn&& fn, Self&... self) {                                            \
            int index = 0;                                                                            \
            COLUMNS(QN_DB_VISIT_FIELD)                                                                \
            (void)index;                                                                              \
        }                                                                                             \
        /* Every non-null field, and every null one unless nullToAbsent. */                           \
        ::qn::db::ColumnValues toColumns(bool nullToAbsent = false) const {                           \
            return ::qn::db::rowToColumns(*this, nullToAbsent);                                       \
        }                                                                                             \
        ::qn::Json toJson() const { return ::qn::db::rowToJson(*this); }                              \
        QString toString() const { return ::qn::db::rowToString(*this); }                             \
        bool operator==(const Row& other) const { return ::qn::db::rowEquals(*this, other); }         \
        std::size_t hash() const { return ::qn::db::rowHash(*this); }                                 \
    };

// The partial row: one Value<> per column (absent, or present and possibly null), then rowid.
#define QN_DB_DECLARE_COMPANION(Companion, Row, COLUMNS, ...)                                         \
    struct Companion {                                                                                \
        using RowType = Row;                                                                          \
        COLUMNS(QN_DB_COMPANION_FIELD)                                                                \
        ::qn::Value<qint64> rowid;                                                                    \
        template <typename Fn, typename... Self>                                                      \
        static void forEachField(Fn&& fn, Self&... self) {                                            \
            int index = 0;                                                                            \
            COLUMNS(QN_DB_VISIT_FIELD)                                                                \
            (void)index;                                                                              \
        }                                                                                             \
        /* The present values in column order; a present null maps to NULL. */                       \
        ::qn::db::ColumnValues toColumns() const { return ::qn::db::companionToColumns(*this); }      \
        QString toString() const { return ::qn::db::companionToString(*this); }                       \
        bool operator==(const Companion& other) const = default;                                      \
        __VA_ARGS__                                                                                   \
    };

#define QN_DB_COPY_WITH(Companion)                                                                    \
    Companion copyWith(const Companion& changes) const { return ::qn::db::companionCopyWith(*this, changes); }

// In a .cpp: the description behind Row::tableInfo().
#define QN_DB_DEFINE_TABLE_INFO(Row, CompanionName, sqlName, COLUMNS, primaryKeyList, uniqueKeyList)  \
    const ::qn::db::TableInfo& Row::tableInfo() {                                                     \
        static const ::qn::db::TableInfo info{QStringLiteral(sqlName), QStringLiteral(#Row),          \
                                              QStringLiteral(CompanionName),                          \
                                              {COLUMNS(QN_DB_COLUMN_INFO)},                           \
                                              primaryKeyList,                                         \
                                              uniqueKeyList};                                         \
        return info;                                                                                  \
    }
