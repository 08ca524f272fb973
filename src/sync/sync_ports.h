#pragma once

// What the sync passes need of services built elsewhere, each reduced to the calls the passes make.
// The composition root hands in the real services (the remote sync-event log, soft-delete
// propagation, the title lock and the processing merge guard); tests hand in small fakes.

#include "core/models/user_set_outputs.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// The remote sync-event log: logs the event at once and queues it for the backend. Never fails
// because of the backend.
class SyncEventLog {
public:
    virtual ~SyncEventLog() = default;
    virtual QCoro::Task<> logSyncEvent(QString deviceId, QString eventType, QString userId,
                                       std::optional<Json> eventData, bool isDebug, QString severity) = 0;
};

// Applies the ids a delta page reports deleted on the server: links, then categories, then tags.
class RemoteDeletedIdsApplier {
public:
    virtual ~RemoteDeletedIdsApplier() = default;
    virtual QCoro::Task<> applyRemoteDeletedIds(QStringList categoryIds, QStringList linkIds, QStringList tagIds) = 0;
};

// Which entries have a title, description or category the user set: no server copy of a run or AI
// suggestion overwrites one, and every push sends it as it is.
class TitleEditLockQuery {
public:
    virtual ~TitleEditLockQuery() = default;
    // The title only.
    virtual QCoro::Task<bool> isSet(QString linkId) = 0;
    // Every field the user set; a query that records titles alone answers the title.
    virtual QCoro::Task<UserSetOutputs> outputsSet(QString linkId) {
        UserSetOutputs set;
        set.title = co_await isSet(std::move(linkId));
        co_return set;
    }
    // A row folded into another hands on what the user set on it: the survivor carries it as set.
    virtual QCoro::Task<> handOver(QString fromId, QString toId) {
        Q_UNUSED(fromId);
        Q_UNUSED(toId);
        co_return;
    }
};

// Remembers the finished AI results just merged from the server's full copy of a link, so the next
// differential pass does not apply the same server row a second time.
class TerminalMergeGuard {
public:
    virtual ~TerminalMergeGuard() = default;
    virtual void registerTerminalFullMerge(QString linkId, QDateTime remoteUpdatedAt) = 0;
    // True, and the entry removed, when the id has an entry for the same instant (to the
    // millisecond, 1 ms apart allowed); an entry for another instant stays.
    virtual bool consumeIfSameSnapshot(QString linkId, QDateTime remoteUpdatedAt) = 0;
};

} // namespace qn
