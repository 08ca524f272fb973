#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace qn {

// What a diagnostic entry is about; written to the file by name.
enum class DevDiagCategory { timer, communication, sync, share, backendError, appError };

QString devDiagCategoryName(DevDiagCategory category);
std::optional<DevDiagCategory> devDiagCategoryFromName(const QString& name);

// One entry of the local diagnostic log.
struct DevDiagEntry {
    // Number in memory only (1, 2, 3 … since the last restore); never written to the file.
    std::int64_t id = 0;
    // Local time.
    QDateTime at;
    DevDiagCategory category = DevDiagCategory::appError;
    QString tag;
    QString message;
    std::optional<QString> detail;
    bool isError = false;

    // The file line: one JSON object with "at", "category", "tag", "message", "detail" (null when
    // absent) and "isError", in that order, without the line end.
    QByteArray encode() const;
    // Reads a file line; nullopt when it is not a JSON object, its "at" does not parse as a time or
    // its "category" is no category name.
    static std::optional<DevDiagEntry> decode(const QByteArray& line, std::int64_t id);
    // The display form: "<at> [<category>] [<tag>] <message>", and the detail on the next line.
    QString line() const;
};

// "at" as the file writes it: local ISO 8601 with milliseconds and no zone designator.
QString devDiagTimeText(const QDateTime& at);

} // namespace qn
