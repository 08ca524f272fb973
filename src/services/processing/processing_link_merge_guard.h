#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace qn {

// Remembers the finished AI results just merged into a row from the server's full copy (by the
// status poll and the processing-state reconciler), so the next differential pass skips that same
// server row once instead of applying it a second time. One object per run, in memory only.
class ProcessingLinkMergeGuard {
public:
    // Stores the server row's updated_at (in UTC) for the id, replacing an earlier one.
    void registerTerminalFullMerge(const QString& linkId, const QDateTime& remoteUpdatedAt);

    // True, and the entry removed, when the id has an entry for the same instant as the pulled
    // row's updated_at; an entry for another instant stays.
    bool consumeIfSameSnapshot(const QString& linkId, const QDateTime& remoteUpdatedAt);

    // Whether two times, in UTC and cut to whole milliseconds, are at most 1 ms apart.
    static bool _sameUtcSnapshot(const QDateTime& a, const QDateTime& b);

    bool contains(const QString& linkId) const { return m_merged.contains(linkId); }
    int size() const { return static_cast<int>(m_merged.size()); }

private:
    QHash<QString, QDateTime> m_merged;
};

} // namespace qn
