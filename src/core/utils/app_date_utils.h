#pragma once

#include "core/utils/clock.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace qn {

class AppDateUtils {
public:
    // The age of a time in English words ("Just now", "1 minute ago", "3 weeks ago" …), measured
    // against the clock's current time.
    static QString relativeTime(const QDateTime& time, const Clock& clock);
};

} // namespace qn
