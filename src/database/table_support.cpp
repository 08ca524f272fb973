/*
 * Turns SQLite cells into typed C++ fields and checks values before they are written. Two read
 * paths share one set of conversions: readStored works from a SqlValue already fetched, while
 * readCell and StatementReader read the statement's current row and fall back to cellValue plus
 * readStored when the storage class is not the expected one. StatementReader looks up the column
 * positions in its constructor and keeps a small text memo per column across rows.
 * validateIntegrity stands apart from reading: it gathers the failures of a whole set of given
 * values and throws them together.
 */
#include "database/table_support.h"

#include <sqlite3.h>

#include <cstring>

namespace qn::db {

namespace {
// Being noreturn, this lets the readers below dereference their optional straight after the check.
// The message carries the SQL column name, not the field name.
[[noreturn]] void nullInNonNull(const ColumnInfo& column) {
    throw DatabaseException(QStringLiteral("Null value in non-null column ") + column.name);
}
} // namespace

// Text accepts other storage classes too: a blob is decoded as UTF-8 and an integer 5 becomes "5".
// Only a null is refused, and then `out` is left untouched.
void readStored(const SqlValue& stored, QString& out, const ColumnInfo& column) {
    if (stored.isNull()) {
        nullInNonNull(column);
    }
    out = stored.typeId() == QMetaType::QByteArray ? QString::fromUtf8(stored.toByteArray()) : stored.toString();
}

// A value from which integerFromStored yields nothing is reported with the same message as a null.
void readStored(const SqlValue& stored, qint64& out, const ColumnInfo& column) {
    const auto v = integerFromStored(stored);
    if (!v) {
        nullInNonNull(column);
    }
    out = *v;
}

// Any nonzero integer reads as true, so a stored 2 is true as well as 1.
void readStored(const SqlValue& stored, bool& out, const ColumnInfo& column) {
    const auto v = integerFromStored(stored);
    if (!v) {
        nullInNonNull(column);
    }
    out = *v != 0;
}

void readStored(const SqlValue& stored, QDateTime& out, const ColumnInfo& column) {
    const auto v = integerFromStored(stored);
    if (!v) {
        nullInNonNull(column);
    }
    out = dateTimeFromStored(*v);
}

bool cellIsNull(sqlite3_stmt* stmt, int position) {
    return position < 0 || sqlite3_column_type(stmt, position) == SQLITE_NULL;
}

// Keeps the storage class SQLite reports for this cell, not the column's declared kind; the
// conversion to a field type is left to readStored. A negative position gives the same null as an
// SQL NULL.
SqlValue cellValue(sqlite3_stmt* stmt, int position) {
    if (position < 0) {
        return {};
    }
    switch (sqlite3_column_type(stmt, position)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<qint64>(sqlite3_column_int64(stmt, position)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(stmt, position));
    case SQLITE_TEXT: {
        // The text call comes before the byte count, so that the count is that of the UTF-8 form
        // just fetched.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, position));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(stmt, position)));
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, position));
        return SqlValue(QByteArray(blob, sqlite3_column_bytes(stmt, position)));
    }
    default:
        return {};
    }
}

namespace {

// Treating a missing column as SQLITE_NULL sends it down the null path: optional fields are reset
// and non-null fields throw.
int cellType(sqlite3_stmt* stmt, int position) {
    return position < 0 ? SQLITE_NULL : sqlite3_column_type(stmt, position);
}

// The typed read of a cell whose storage class is already known; unusual classes go the SqlValue way.
void readKnown(sqlite3_stmt* stmt, int position, int type, QString& out, const ColumnInfo& column) {
    if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, position));
        out = QString::fromUtf8(text, sqlite3_column_bytes(stmt, position));
        return;
    }
    // A NULL or a missing column also lands here, and readStored then throws for this non-null
    // field. cellValue may probe the type again because no column call has converted the cell yet.
    readStored(cellValue(stmt, position), out, column);
}

void readKnown(sqlite3_stmt* stmt, int position, int type, qint64& out, const ColumnInfo& column) {
    if (type == SQLITE_INTEGER) {
        out = sqlite3_column_int64(stmt, position);
        return;
    }
    readStored(cellValue(stmt, position), out, column);
}

void readKnown(sqlite3_stmt* stmt, int position, int type, bool& out, const ColumnInfo& column) {
    if (type == SQLITE_INTEGER) {
        out = sqlite3_column_int64(stmt, position) != 0;
        return;
    }
    readStored(cellValue(stmt, position), out, column);
}

void readKnown(sqlite3_stmt* stmt, int position, int type, QDateTime& out, const ColumnInfo& column) {
    if (type == SQLITE_INTEGER) {
        out = dateTimeFromStored(sqlite3_column_int64(stmt, position));
        return;
    }
    readStored(cellValue(stmt, position), out, column);
}

// NULL is settled here, before readKnown, whose fallback would throw for it even though the column
// is nullable.
template <typename T>
void readNullable(sqlite3_stmt* stmt, int position, std::optional<T>& out, const ColumnInfo& column) {
    const int type = cellType(stmt, position);
    if (type == SQLITE_NULL) {
        out.reset();
        return;
    }
    // Read into the optional's own value: no temporary to build and then move.
    readKnown(stmt, position, type, out.has_value() ? *out : out.emplace(), column);
}

} // namespace

void readCell(sqlite3_stmt* stmt, int position, QString& out, const ColumnInfo& column) {
    readKnown(stmt, position, cellType(stmt, position), out, column);
}
void readCell(sqlite3_stmt* stmt, int position, qint64& out, const ColumnInfo& column) {
    readKnown(stmt, position, cellType(stmt, position), out, column);
}
void readCell(sqlite3_stmt* stmt, int position, bool& out, const ColumnInfo& column) {
    readKnown(stmt, position, cellType(stmt, position), out, column);
}
void readCell(sqlite3_stmt* stmt, int position, QDateTime& out, const ColumnInfo& column) {
    readKnown(stmt, position, cellType(stmt, position), out, column);
}
void readCell(sqlite3_stmt* stmt, int position, std::optional<QString>& out, const ColumnInfo& column) {
    readNullable(stmt, position, out, column);
}
void readCell(sqlite3_stmt* stmt, int position, std::optional<qint64>& out, const ColumnInfo& column) {
    readNullable(stmt, position, out, column);
}
void readCell(sqlite3_stmt* stmt, int position, std::optional<bool>& out, const ColumnInfo& column) {
    readNullable(stmt, position, out, column);
}
void readCell(sqlite3_stmt* stmt, int position, std::optional<QDateTime>& out, const ColumnInfo& column) {
    readNullable(stmt, position, out, column);
}

// Entry i of the result belongs to table.columns[i]. An absent column keeps its slot as -1,
// because the readers index this vector and the column list with the same number.
std::vector<int> statementPositions(sqlite3_stmt* stmt, const TableInfo& table, const QString& tablePrefix) {
    const int n = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    }
    const QString prefix = tablePrefix.isEmpty() ? QString() : tablePrefix + QLatin1Char('.');
    std::vector<int> positions;
    positions.reserve(table.columns.size());
    for (const auto& c : table.columns) {
        const QString wanted = prefix + c.name;
        positions.push_back(static_cast<int>(names.indexOf(wanted)));
    }
    return positions;
}

// The statement and the table description are held, not owned, so both must outlive the reader.
// The positions fit only this statement's result columns.
StatementReader::StatementReader(sqlite3_stmt* stmt, const TableInfo& table, const QString& tablePrefix)
    : m_stmt(stmt), m_table(table), m_positions(statementPositions(stmt, table, tablePrefix)), m_texts(table.columns.size()) {}

// Must be called only for a cell of class SQLITE_TEXT, which both callers check first. Texts over
// 256 bytes bypass the memo and leave it as it was, so the next short text is compared with the
// last short one.
void StatementReader::readText(std::size_t column, int position, QString& out) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, position));
    const int size = sqlite3_column_bytes(m_stmt, position);
    TextMemo& memo = m_texts[column];
    // A column that changes on nearly every row (ids, titles) is not worth comparing and copying.
    constexpr int kTrialRows = 16;
    constexpr int kLongText = 256;
    // The first 16 misses are free; after that at least one hit per four misses is needed. With 16
    // misses, 4 hits go on (16 >= 16) but 3 hits stop (12 < 16). Once stopped, neither counter
    // moves again, so the column stays uncompared for the rest of this reader's life.
    const bool worthIt = size <= kLongText && (memo.misses < kTrialRows || memo.hits * 4 >= memo.misses);
    if (!worthIt) {
        out = QString::fromUtf8(text, size);
        return;
    }
    // `held` keeps an empty text from matching a memo that was never filled, since both have size
    // 0. Comparing sizes first keeps memcmp within both buffers.
    if (memo.held && memo.utf8.size() == static_cast<std::size_t>(size) &&
        std::memcmp(memo.utf8.data(), text, static_cast<std::size_t>(size)) == 0) {
        ++memo.hits;
        out = memo.text;
        return;
    }
    ++memo.misses;
    out = QString::fromUtf8(text, size);
    // The bytes are copied because SQLite's pointer does not survive the next step. The QString
    // copy below merely shares its buffer.
    memo.utf8.assign(text, static_cast<std::size_t>(size));
    memo.text = out;
    memo.held = true;
}

void StatementReader::read(std::size_t column, QString& out) {
    const int position = m_positions[column];
    const int type = cellType(m_stmt, position);
    if (type == SQLITE_TEXT) {
        readText(column, position, out);
        return;
    }
    readKnown(m_stmt, position, type, out, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, qint64& out) {
    readCell(m_stmt, m_positions[column], out, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, bool& out) {
    readCell(m_stmt, m_positions[column], out, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, QDateTime& out) {
    readCell(m_stmt, m_positions[column], out, m_table.columns[column]);
}

// Follows the same steps as readNullable, but written out so that text cells go through the memo.
void StatementReader::read(std::size_t column, std::optional<QString>& out) {
    const int position = m_positions[column];
    const int type = cellType(m_stmt, position);
    if (type == SQLITE_NULL) {
        out.reset();
        return;
    }
    QString& value = out.has_value() ? *out : out.emplace();
    if (type == SQLITE_TEXT) {
        readText(column, position, value);
        return;
    }
    readKnown(m_stmt, position, type, value, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, std::optional<qint64>& out) {
    readNullable(m_stmt, m_positions[column], out, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, std::optional<bool>& out) {
    readNullable(m_stmt, m_positions[column], out, m_table.columns[column]);
}

void StatementReader::read(std::size_t column, std::optional<QDateTime>& out) {
    readNullable(m_stmt, m_positions[column], out, m_table.columns[column]);
}

// Reports at most one failure per column, under its field name. Given names that the table does
// not have are not looked at.
void validateIntegrity(const TableInfo& table, const ColumnValues& given, bool isInserting) {
    std::vector<InvalidDataException::Failure> failures;
    std::size_t next = 0;
    for (const auto& column : table.columns) {
        // `next` carries the search position between columns. For columns id, color, title and
        // given id, title: id hits at 0 and moves `next` to 1, color is searched for in vain and
        // leaves it at 1, and title then hits at once.
        const SqlValue* value = givenValue(given, column.name, next);
        if (!value) {
            // An absent value matters only on insert; otherwise the column is simply not being
            // written.
            if (isInserting && column.requiredOnInsert()) {
                failures.push_back({column.field, QStringLiteral("missing")});
            }
            continue;
        }
        if (value->isNull()) {
            if (!column.nullable) {
                failures.push_back({column.field, QStringLiteral("null not allowed")});
            }
            // Leaving here for an allowed null keeps it from the length check, where its empty
            // string form would count as too short.
            continue;
        }
        if ((column.flags & kMinLength1) != 0 && value->toString().isEmpty()) {
            failures.push_back({column.field, QStringLiteral("too short: must be at least 1 character long")});
        }
    }
    // Thrown after the loop, so the caller learns of every failing column at once.
    if (!failures.empty()) {
        throw InvalidDataException(table.name, std::move(failures));
    }
}

} // namespace qn::db
