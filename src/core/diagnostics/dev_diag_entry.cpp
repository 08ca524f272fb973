/*
 * Converts diagnostic entries to and from the JSON lines kept in the log file, and to readable
 * text for people. Encoding and decoding share one table of category names and one set of JSON
 * keys, so a change on one side must be matched on the other. Decoding is strict about time and
 * category, without which a line is rejected, and lenient about the remaining fields.
 */
#include "core/diagnostics/dev_diag_entry.h"

#include "core/utils/json.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace qn {

namespace {

struct CategoryName {
    DevDiagCategory category;
    const char* name;
};

// These names are written to the log, so renaming one makes decode() reject lines stored under the
// old name. A new category needs a row here, or it is written as "appError".
constexpr CategoryName kCategoryNames[] = {
    {DevDiagCategory::timer, "timer"},
    {DevDiagCategory::communication, "communication"},
    {DevDiagCategory::sync, "sync"},
    {DevDiagCategory::share, "share"},
    {DevDiagCategory::backendError, "backendError"},
    {DevDiagCategory::appError, "appError"},
};

// "2026-01-01T12:00:00", an optional fraction of any length (only milliseconds are kept), and an
// optional zone ("Z" or an offset); a blank may stand for the "T". Without a zone the time is
// local, as the file writes it.
std::optional<QDateTime> parseTime(const QString& text) {
    // Groups 1 to 5 hold the date, hour and minute; 6 is the seconds, 7 the fraction and 8 the
    // zone. The last three may be absent and are tested before use.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        "(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    if (m.hasCaptured(7)) {
        // Padding makes the digits count as a fraction: "5" becomes "500", "12" becomes "120", and
        // "123456" is cut to "123".
        ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    // The pattern checks only digit counts, so a date such as February 30 or an hour of 25 is
    // refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    if (!m.hasCaptured(8)) {
        QDateTime local(date, time, Qt::LocalTime);
        return local.isValid() ? std::optional<QDateTime>(local) : std::nullopt;
    }
    const QString zone = m.captured(8);
    if (zone == QLatin1String("Z")) {
        return QDateTime(date, time, Qt::UTC).toLocalTime();
    }
    QString digits = zone.mid(1);
    // Without the colon, "+05:30" and "+0530" read alike: 5 hours and 30 minutes give 19800
    // seconds. A bare "-03" has no minutes and gives -10800.
    digits.remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

} // namespace

QString devDiagCategoryName(DevDiagCategory category) {
    for (const auto& entry : kCategoryNames) {
        if (entry.category == category) {
            return QString::fromLatin1(entry.name);
        }
    }
    // Reached only for a value that has no row in the table.
    return QStringLiteral("appError");
}

std::optional<DevDiagCategory> devDiagCategoryFromName(const QString& name) {
    for (const auto& entry : kCategoryNames) {
        if (name == QLatin1String(entry.name)) {
            return entry.category;
        }
    }
    return std::nullopt;
}

QString devDiagTimeText(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QByteArray DevDiagEntry::encode() const {
    Json json = Json::object();
    json["at"] = toStdString(devDiagTimeText(at));
    json["category"] = toStdString(devDiagCategoryName(category));
    json["tag"] = toStdString(tag);
    json["message"] = toStdString(message);
    json["detail"] = toJson(detail);
    json["isError"] = isError;
    // Texts come from anywhere (server messages, file names): a broken sequence is replaced rather
    // than failing the write.
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<DevDiagEntry> DevDiagEntry::decode(const QByteArray& line, std::int64_t id) {
    // Exceptions are turned off, so a damaged or half-written line gives a discarded value and is
    // refused below instead of throwing.
    Json json = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    // Treats a missing key and a value that is not a string alike, so a wrong type cannot throw.
    auto text = [&json](const char* key) -> std::optional<QString> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) {
            return std::nullopt;
        }
        return toQString(it->get<std::string>());
    };
    // A missing time becomes empty text, which the pattern does not match, so absent and malformed
    // times take the same way out.
    const std::optional<QDateTime> at = parseTime(text("at").value_or(QString()));
    const std::optional<DevDiagCategory> category = devDiagCategoryFromName(text("category").value_or(QString()));
    if (!at || !category) {
        return std::nullopt;
    }
    DevDiagEntry entry;
    // The id is not part of the stored line; the caller assigns it on each decode.
    entry.id = id;
    entry.at = *at;
    entry.category = *category;
    entry.tag = text("tag").value_or(QString());
    entry.message = text("message").value_or(QString());
    entry.detail = text("detail");
    auto isError = json.find("isError");
    // Anything but a real JSON true counts as false, including the text "true" and the number 1.
    entry.isError = isError != json.end() && isError->is_boolean() && isError->get<bool>();
    return entry;
}

QString DevDiagEntry::line() const {
    QString text = devDiagTimeText(at) + QStringLiteral(" [") + devDiagCategoryName(category) + QStringLiteral("] [") +
                   tag + QStringLiteral("] ") + message;
    // The detail starts on a line of its own, so an entry can span several lines here, unlike its
    // encoded form.
    if (detail) {
        text += QLatin1Char('\n') + *detail;
    }
    return text;
}

} // namespace qn
