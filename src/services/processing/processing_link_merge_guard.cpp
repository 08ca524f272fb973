/*
 * Keeps, per entry id, the server time of a row already merged, so that a later pull of that row
 * can be recognised once.
 */
#include "services/processing/processing_link_merge_guard.h"

#include <cstdlib>

namespace qn {

void ProcessingLinkMergeGuard::registerTerminalFullMerge(const QString& linkId, const QDateTime& remoteUpdatedAt) {
    m_merged.insert(linkId, remoteUpdatedAt.toUTC());
}

bool ProcessingLinkMergeGuard::consumeIfSameSnapshot(const QString& linkId, const QDateTime& remoteUpdatedAt) {
    const auto it = m_merged.constFind(linkId);
    if (it == m_merged.cend() || !_sameUtcSnapshot(*it, remoteUpdatedAt)) {
        return false;
    }
    m_merged.erase(it);
    return true;
}

bool ProcessingLinkMergeGuard::_sameUtcSnapshot(const QDateTime& a, const QDateTime& b) {
    // An invalid time matches nothing, not even another invalid one. For valid times, 1000 ms and
    // 1001 ms match, 1000 and 1002 do not.
    if (!a.isValid() || !b.isValid()) {
        return false;
    }
    // QDateTime counts whole milliseconds since the epoch, so the cut to milliseconds is implied.
    return std::llabs(a.toUTC().toMSecsSinceEpoch() - b.toUTC().toMSecsSinceEpoch()) <= 1;
}

} // namespace qn
