/*
 * Screens the times in server records before they are compared or stored. A record still in JSON
 * goes through checkRecord, which clears bad time fields in place, while a time already parsed
 * goes through usableOrNone; both rest on usable() for the verdict and on logUnusable() for the
 * log line. Nothing is kept between calls.
 */
#include "core/utils/remote_times.h"

#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"

namespace qn::remote_times {

namespace {

// Nothing this system keeps was made before it.
const QDateTime& earliest() {
    static const QDateTime time(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return time;
}

// The length test keeps the subtraction from wrapping on short keys, and a key that is just "_at"
// does not count.
bool isTimeKey(const std::string& key) { return key.size() > 3 && key.compare(key.size() - 3, 3, "_at") == 0; }

// A null or empty "id" falls through to "link_id". The result is used for log lines alone.
QString idOf(const Json& record) {
    for (const char* key : {"id", "link_id"}) {
        const auto it = record.find(key);
        if (it != record.end() && !it->is_null()) {
            const QString text = coerceString(&*it);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return QStringLiteral("(no id)");
}

} // namespace

void logUnusable(const QString& recordId, const QString& field, const QString& logTag) {
    AppLogger::log(QStringLiteral("Remote record %1: %2 is not a usable time; taken as no value").arg(recordId, field),
                   logTag);
}

bool usable(const std::optional<QDateTime>& time, const std::optional<QDateTime>& reference) {
    if (!time || !time->isValid() || *time < earliest()) {
        return false;
    }
    // Without a valid reference there is no upper bound. Counting the day in UTC keeps it at 24
    // hours: a reference of 10 May 12:00 UTC admits times up to 11 May 12:00 inclusive.
    return !reference || !reference->isValid() || *time <= reference->toUTC().addDays(1);
}

QDateTime writtenUpdatedAt(const QDateTime& recordUpdatedAt, const QDateTime& writtenAt) {
    if (!writtenAt.isValid() || !recordUpdatedAt.isValid() || recordUpdatedAt <= writtenAt) {
        return recordUpdatedAt;
    }
    return writtenAt.toUTC();
}

std::optional<QDateTime> usableOrNone(const std::optional<QDateTime>& time, const std::optional<QDateTime>& reference,
                                      const QString& recordId, const char* field, const QString& logTag) {
    // An absent time is no error, so it passes without a log line.
    if (!time) {
        return std::nullopt;
    }
    if (!usable(time, reference)) {
        logUnusable(recordId, QString::fromLatin1(field), logTag);
        return std::nullopt;
    }
    return time;
}

void logRefused(const QString& recordId, const QString& logTag) {
    AppLogger::log(QStringLiteral("Skipping remote record %1: no usable updated_at").arg(recordId), logTag);
}

bool checkRecord(Json& record, const std::optional<QDateTime>& reference, const QString& logTag) {
    // Anything but an object passes untouched, so true does not prove that an updated_at exists.
    if (!record.is_object()) {
        return true;
    }
    const QString id = idOf(record);
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (!isTimeKey(it.key()) || it->is_null()) {
            continue;
        }
        // A number or other non-text value becomes nullopt, which usable() rejects.
        const std::optional<QDateTime> time =
            it->is_string() ? parseJsonDateTimeText(toQString(it->get_ref<const std::string&>())) : std::nullopt;
        if (!usable(time, reference)) {
            logUnusable(id, QString::fromStdString(it.key()), logTag);
            *it = nullptr;
        }
    }
    // Looked up after the loop, so an updated_at cleared there counts as missing.
    const auto updated = record.find("updated_at");
    if (updated == record.end() || updated->is_null()) {
        logRefused(id, logTag);
        return false;
    }
    return true;
}

} // namespace qn::remote_times
