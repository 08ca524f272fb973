#include "database/sql_types.h"


#include <cmath>
#include <limits>

namespace qn::db {

SqlValue SqlRow::value(const QString& column) const {
    const int i = indexOf(column);
    return i < 0 ? SqlValue() : m_values[static_cast<size_t>(i)];
}

std::optional<QString> SqlRow::text(const QString& column) const {
    const SqlValue v = value(column);
    if (v.isNull()) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> SqlRow::integer(const QString& column) const { return integerFromStored(value(column)); }

std::optional<bool> SqlRow::boolean(const QString& column) const {
    const auto v = integerFromStored(value(column));
    if (!v) {
        return std::nullopt;
    }
    return *v != 0;
}

std::optional<QDateTime> SqlRow::dateTime(const QString& column) const {
    const auto v = integerFromStored(value(column));
    if (!v) {
        return std::nullopt;
    }
    return dateTimeFromStored(*v);
}

QString ColumnDefault::sqlLiteral() const {
    switch (kind) {
    case Kind::SqlText: {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    case Kind::SqlInteger:
    case Kind::SqlBoolean:
        return QString::number(integer);
    default:
        return {};
    }
}

SqlValue ColumnDefault::sqlValue() const {
    switch (kind) {
    case Kind::SqlText:
        return SqlValue(text);
    case Kind::SqlInteger:
    case Kind::SqlBoolean:
        return SqlValue(integer);
    default:
        return {};
    }
}

QString ColumnInfo::definition() const {
    QString out = QLatin1Char('"') + name + QStringLiteral("\" ") + sqlType();
    out += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (defaultValue.isSql()) {
        out += QStringLiteral(" DEFAULT ") + defaultValue.sqlLiteral();
    }
    QStringList constraints;
    if (kind == ColumnKind::Boolean) {
        constraints << QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(name);
    }
    if (!constraint.isEmpty()) {
        constraints << constraint;
    }
    if (!constraints.isEmpty()) {
        out += QLatin1Char(' ') + constraints.join(QLatin1Char(' '));
    }
    return out;
}

static QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const auto& n : names) {
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    }
    return quoted.join(QStringLiteral(", "));
}

QString TableInfo::createSqlNamed(const QString& tableName) const {
    QStringList defs;
    for (const auto& c : columns) {
        defs << c.definition();
    }
    QString out = QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + tableName + QStringLiteral("\" (") +
                  defs.join(QStringLiteral(", "));
    out += QStringLiteral(", PRIMARY KEY (") + quotedList(primaryKey) + QLatin1Char(')');
    for (const auto& key : uniqueKeys) {
        out += QStringLiteral(", UNIQUE (") + quotedList(key) + QLatin1Char(')');
    }
    out += QStringLiteral(");");
    return out;
}

const ColumnInfo* TableInfo::column(const QString& sqlOrFieldName) const {
    for (const auto& c : columns) {
        if (c.name == sqlOrFieldName || c.field == sqlOrFieldName) {
            return &c;
        }
    }
    return nullptr;
}

QStringList TableInfo::columnNames() const {
    QStringList out;
    for (const auto& c : columns) {
        out << c.name;
    }
    return out;
}

static QString describeFailures(const QString& table, const std::vector<InvalidDataException::Failure>& failures) {
    QStringList parts;
    for (const auto& f : failures) {
        parts << f.field + QStringLiteral(": ") + f.reason;
    }
    return QStringLiteral("Invalid data for ") + table + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
}

InvalidDataException::InvalidDataException(QString table, std::vector<Failure> failures)
    : ValidationException(describeFailures(table, failures)), m_failures(std::move(failures)) {}

bool InvalidDataException::hasFailure(const QString& field) const {
    for (const auto& f : m_failures) {
        if (f.field == field) {
            return true;
        }
    }
    return false;
}

// Stored times are whole Unix seconds; in memory they are UTC values (the house convention for times).
// The Qt::UTC basis keeps the value self-contained: a time-zone basis would allocate and consult the
// zone backend for every cell of a list.
//
// The value is that of QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC), which sets the basis up
// on a blank value and then the instant; a list reads two or more times per row, so the basis set up
// once is copied and only the instant is set. Seconds past what milliseconds can hold go the plain
// way (an invalid value).
QDateTime dateTimeFromStored(qint64 unixSeconds) {
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;
    constexpr qint64 kMinSeconds = std::numeric_limits<qint64>::min() / 1000;
    if (unixSeconds > kMaxSeconds || unixSeconds < kMinSeconds) {
        return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC);
    }
    static const QDateTime utcEpoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    QDateTime out = utcEpoch;
    out.setMSecsSinceEpoch(unixSeconds * 1000);
    return out;
}

qint64 dateTimeToStored(const QDateTime& value) {
    // Floor division, so a time just before the epoch with a fraction still drops the fraction.
    const qint64 ms = value.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::optional<qint64> integerFromStored(const SqlValue& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
        return static_cast<qint64>(std::trunc(value.toDouble()));
    case QMetaType::QString: {
        bool ok = false;
        const QString text = value.toString().trimmed();
        qint64 v = text.toLongLong(&ok);
        if (ok) {
            return v;
        }
        const double d = text.toDouble(&ok);
        return ok ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value.toLongLong();
    }
}

} // namespace qn::db
