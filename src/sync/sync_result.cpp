#include "sync/sync_result.h"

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
    // Rows count as changed here while their updated_at (whole seconds) is after the cursor. A
    // cursor in the second the pass started, or later (a remote row stamped by a clock ahead of
    // ours), would hide an edit made in that second or during the pass, so the cursor stays
    // below the pass's own second; asking again for a little more is harmless.
    const QDateTime ceiling = passStart.toUTC().addSecs(-1);
    if (next && *next > ceiling) {
        next = ceiling;
    }
    next = maxDateTime(next, previousCursor);
    if (next) {
        next = next->toUTC();
    }
    return next;
}

} // namespace qn::SyncConstants
