#include "data/database/table_support.h"

namespace qn::db {

namespace {
[[noreturn]] void nullInNonNull(const ColumnInfo& column) {
    throw DatabaseException(QStringLiteral("Null value in non-null column ") + column.name);
}
} // namespace

void readStored(const SqlValue& stored, QString& out, const ColumnInfo& column) {
    if (stored.isNull()) {
        nullInNonNull(column);
    }
    out = stored.typeId() == QMetaType::QByteArray ? QString::fromUtf8(stored.toByteArray()) : stored.toString();
}

void readStored(const SqlValue& stored, qint64& out, const ColumnInfo& column) {
    const auto v = integerFromStored(stored);
    if (!v) {
        nullInNonNull(column);
    }
    out = *v;
}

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

void validateIntegrity(const TableInfo& table, const ColumnValues& given, bool isInserting) {
    std::vector<InvalidDataException::Failure> failures;
    for (const auto& column : table.columns) {
        const SqlValue* value = nullptr;
        for (const auto& [name, v] : given) {
            if (name == column.name) {
                value = &v;
                break;
            }
        }
        if (!value) {
            if (isInserting && column.requiredOnInsert()) {
                failures.push_back({column.field, QStringLiteral("missing")});
            }
            continue;
        }
        if (value->isNull()) {
            if (!column.nullable) {
                failures.push_back({column.field, QStringLiteral("null not allowed")});
            }
            continue;
        }
        if ((column.flags & kMinLength1) != 0 && value->toString().isEmpty()) {
            failures.push_back({column.field, QStringLiteral("too short: must be at least 1 character long")});
        }
    }
    if (!failures.empty()) {
        throw InvalidDataException(table.name, std::move(failures));
    }
}

} // namespace qn::db
