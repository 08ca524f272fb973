#include "data/sync/sync_result.h"

namespace qn::SyncConstants {

std::optional<QDateTime> maxDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return *a > *b ? a : b;
}

std::optional<QDateTime> syncCursorWatermark(const std::optional<QDateTime>& maxRemoteUpdatedAt,
                                             const std::optional<QDateTime>& previousCursor,
                                             const std::optional<QDateTime>& serverTime,
                                             const QDateTime& passStart) {
    const QDateTime reference = (serverTime ? *serverTime : passStart).toUTC();
    const std::optional<QDateTime> safe = reference.addSecs(-kCursorSafetyMarginSeconds);
    std::optional<QDateTime> next = maxDateTime(maxRemoteUpdatedAt, safe);
    next = maxDateTime(next, previousCursor);
    if (next) {
        next = next->toUTC();
    }
    return next;
}

} // namespace qn::SyncConstants
