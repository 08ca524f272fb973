#pragma once

// What every sync phase, pass and workspace run answers, the rule that moves a workspace's cursor,
// and the count of full passes running right now.

#include "services/repositories/link_sync_hooks.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace qn {

struct SyncResult {
    int pushed = 0;
    int pulled = 0;
    int conflicts = 0;
    bool success = true;
    QStringList failedPhases;
    // Newest updated_at among the server records seen.
    std::optional<QDateTime> maxRemoteUpdatedAt;
    // Server time reported while fetching.
    std::optional<QDateTime> prefetchedServerTime;
    // The pass applied the server's deletions itself (from a delta page); the engine's own pull of
    // remote deletes is then skipped.
    bool remoteDeletesApplied = false;

    bool operator==(const SyncResult&) const = default;
};

namespace SyncConstants {

// How far behind the server time the next cursor is put, so rows the server stamped just before it
// answered are asked for again rather than missed.
inline constexpr qint64 kCursorSafetyMarginSeconds = 120;
// More remote link changes than this since the cursor make the engine take a full pass.
inline constexpr int kFullSyncRemoteChangeThreshold = 1000;

// The later of the two; an absent one yields the other; a tie gives b.
std::optional<QDateTime> maxDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

// The next cursor: the later of the previous one, the newest remote updated_at and (the server
// time, or the pass's start without one) minus the safety margin, but never within or after the
// second the pass started, nor within or after the second of the server's time of the answer.
std::optional<QDateTime> syncCursorWatermark(const std::optional<QDateTime>& maxRemoteUpdatedAt,
                                             const std::optional<QDateTime>& previousCursor,
                                             const std::optional<QDateTime>& serverTime,
                                             const QDateTime& passStart);

} // namespace SyncConstants

// The number of full passes running at this moment. One object for the whole application, made by
// the composition root and shared by the sync engine (which raises it around every full pass) and
// the processing status poller (which stands back while it is above 0).
class FullSyncCounter : public FullSyncActivity {
public:
    int activeFullSyncCount() const override { return m_count; }

    // Raises the count for the guard's lifetime, so a pass that fails still lowers it.
    class Scope {
    public:
        explicit Scope(FullSyncCounter& counter) : m_counter(&counter) { ++m_counter->m_count; }
        ~Scope() {
            if (m_counter != nullptr && m_counter->m_count > 0) {
                --m_counter->m_count;
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FullSyncCounter* m_counter;
    };

private:
    int m_count = 0;
};

} // namespace qn
