#pragma once

// The small vocabulary shared by the table layer, the connection and the access objects: bound
// values, result rows, column and table descriptions and the database's own failures.

#include "core/errors/app_exception.h"
#include "core/domain/entities/user_entity.h" // kGuestUserId: the guest's user id and personal workspace id

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qn {

namespace db {

// A value bound to a statement or read from a result.
//  - null / invalid QVariant -> SQL NULL
//  - QString -> TEXT; bool -> 1 / 0; any integer type -> INTEGER; double -> REAL; QByteArray -> BLOB
//  - QDateTime -> INTEGER whole Unix seconds (the fraction of a second is dropped)
// Results come back as qint64, double, QString, QByteArray or a null QVariant.
using SqlValue = QVariant;
using SqlArgs = QList<QVariant>;

// (SQL column name, value) pairs in column order; a null QVariant stands for SQL NULL.
using ColumnValues = std::vector<std::pair<QString, SqlValue>>;

// One row of a result. Values are found by column name (as the statement named them, so a joined
// query can use aliases such as "tags.id"), or by position.
class SqlRow {
public:
    SqlRow() = default;
    SqlRow(std::shared_ptr<const QHash<QString, int>> index, std::vector<SqlValue> values)
        : m_index(std::move(index)), m_values(std::move(values)) {}

    bool has(const QString& column) const { return m_index && m_index->contains(column); }
    // Null when the row has no such column.
    SqlValue value(const QString& column) const;
    const SqlValue& at(int position) const { return m_values.at(static_cast<size_t>(position)); }
    int size() const { return static_cast<int>(m_values.size()); }
    int indexOf(const QString& column) const { return m_index ? m_index->value(column, -1) : -1; }

    // Typed reads by column name, converted as the column kinds are read back.
    std::optional<QString> text(const QString& column) const;
    std::optional<qint64> integer(const QString& column) const;
    std::optional<bool> boolean(const QString& column) const;
    std::optional<QDateTime> dateTime(const QString& column) const;

private:
    std::shared_ptr<const QHash<QString, int>> m_index;
    std::vector<SqlValue> m_values;
};

enum class ColumnKind { Text, Integer, Boolean, DateTime };

namespace detail {
template <ColumnKind K> struct KindType;
template <> struct KindType<ColumnKind::Text> { using type = QString; };
template <> struct KindType<ColumnKind::Integer> { using type = qint64; };
template <> struct KindType<ColumnKind::Boolean> { using type = bool; };
template <> struct KindType<ColumnKind::DateTime> { using type = QDateTime; };
} // namespace detail

// The C++ type of a column of that kind and nullability.
template <ColumnKind K, bool Nullable>
using ColumnType = std::conditional_t<Nullable, std::optional<typename detail::KindType<K>::type>,
                                      typename detail::KindType<K>::type>;

// A column's default: nothing, an SQL literal written into the table definition, or a value the
// database layer computes when an insert does not give the column.
struct ColumnDefault {
    enum class Kind { None, SqlText, SqlInteger, SqlBoolean, ClientUuid, ClientNow };
    Kind kind = Kind::None;
    QString text;
    qint64 integer = 0;

    static ColumnDefault none() { return {}; }
    static ColumnDefault sqlText(const char* literal) { return {Kind::SqlText, QString::fromUtf8(literal), 0}; }
    static ColumnDefault sqlInteger(qint64 value) { return {Kind::SqlInteger, {}, value}; }
    static ColumnDefault sqlBoolean(bool value) { return {Kind::SqlBoolean, {}, value ? 1 : 0}; }
    static ColumnDefault clientUuid() { return {Kind::ClientUuid, {}, 0}; }
    static ColumnDefault clientNow() { return {Kind::ClientNow, {}, 0}; }

    bool isSql() const { return kind == Kind::SqlText || kind == Kind::SqlInteger || kind == Kind::SqlBoolean; }
    bool isClient() const { return kind == Kind::ClientUuid || kind == Kind::ClientNow; }
    // The default as an SQL literal (texts quoted, inner quotes doubled); empty when not an SQL default.
    QString sqlLiteral() const;
    // The SQL default as a bindable value; null when not an SQL default.
    SqlValue sqlValue() const;
};

// Column flags.
inline constexpr int kRequiredOnInsert = 1; // an insert-mode write must give the column
inline constexpr int kMinLength1 = 2;       // a given text must be at least one character long

struct ColumnInfo {
    QString name;  // SQL name, snake_case
    QString field; // field name, lowerCamel
    ColumnKind kind = ColumnKind::Text;
    bool nullable = false;
    ColumnDefault defaultValue;
    int flags = 0;
    QString constraint; // e.g. "REFERENCES categories (id)"; the boolean CHECK is added by definition()

    bool requiredOnInsert() const { return (flags & kRequiredOnInsert) != 0; }
    QString sqlType() const { return kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"); }
    // "\"name\" TYPE NOT NULL DEFAULT x CHECK (...)", as CREATE TABLE and ALTER TABLE ADD COLUMN write it.
    QString definition() const;
};

struct TableInfo {
    QString name;
    QString rowClass;
    QString companionClass; // empty for a table without a partial row
    std::vector<ColumnInfo> columns;
    QStringList primaryKey;
    std::vector<QStringList> uniqueKeys;

    // "CREATE TABLE IF NOT EXISTS \"name\" (...);"
    QString createSql() const { return createSqlNamed(name); }
    // The same definition under another table name (table rebuilds).
    QString createSqlNamed(const QString& tableName) const;
    // By SQL name or field name; nullptr when unknown.
    const ColumnInfo* column(const QString& sqlOrFieldName) const;
    QStringList columnNames() const;
};

// A failed integrity check: every failing column under its field name with its reason.
class InvalidDataException : public ValidationException {
public:
    struct Failure {
        QString field;
        QString reason;
    };
    InvalidDataException(QString table, std::vector<Failure> failures);
    QString typeName() const override { return QStringLiteral("InvalidDataException"); }
    const std::vector<Failure>& failures() const { return m_failures; }
    bool hasFailure(const QString& field) const;

private:
    std::vector<Failure> m_failures;
};

// A refusal by SQLite itself; the message carries SQLite's text (e.g. "UNIQUE constraint failed: ...").
class SqliteException : public DatabaseException {
public:
    SqliteException(QString message, int resultCode, int extendedCode)
        : DatabaseException(std::move(message)), m_resultCode(resultCode), m_extendedCode(extendedCode) {}
    QString typeName() const override { return QStringLiteral("SqliteException"); }
    int resultCode() const { return m_resultCode; }
    int extendedCode() const { return m_extendedCode; }

private:
    int m_resultCode;
    int m_extendedCode;
};

// Conversions between stored values and the column kinds.
QDateTime dateTimeFromStored(qint64 unixSeconds);
qint64 dateTimeToStored(const QDateTime& value);
std::optional<qint64> integerFromStored(const SqlValue& value);

} // namespace db
} // namespace qn
