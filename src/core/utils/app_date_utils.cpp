#include "core/utils/app_date_utils.h"

namespace qn {

namespace {

QString ago(qint64 count, const char* singular, const char* plural) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? singular : plural) +
           QStringLiteral(" ago");
}

} // namespace

QString AppDateUtils::relativeTime(const QDateTime& time, const Clock& clock) {
    const QDateTime now = clock.now();
    // Whole units, each truncated toward zero; a time in the future counts as "just now".
    const qint64 ms = time.msecsTo(now);
    const qint64 seconds = ms / 1000;
    if (seconds < 60) {
        return QStringLiteral("Just now");
    }
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return ago(minutes, "minute", "minutes");
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return ago(hours, "hour", "hours");
    }
    const qint64 days = hours / 24;
    if (days < 7) {
        return ago(days, "day", "days");
    }
    if (days < 30) {
        return ago(days / 7, "week", "weeks");
    }
    if (days < 365) {
        return ago(days / 30, "month", "months");
    }
    return ago(days / 365, "year", "years");
}

} // namespace qn
