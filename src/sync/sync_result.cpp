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
    QDateTime ceiling = passStart.toUTC().addSecs(-1);
    // The server selects changes by its own clock: a cursor past the server's time of the answer
    // (the newest updated_at, written by a device whose clock runs ahead, or an earlier cursor made
    // so) would hide every change the server takes until its clock catches up. The ceiling holds
    // over the previous cursor too, so a cursor left ahead of the server comes back.
    if (serverTime && serverTime->toUTC().addSecs(-1) < ceiling) {
        ceiling = serverTime->toUTC().addSecs(-1);
    }
    next = maxDateTime(next, previousCursor);
    if (next && *next > ceiling) {
        next = ceiling;
    }
    if (next) {
        next = next->toUTC();
    }
    return next;
}

} // namespace qn::SyncConstants
