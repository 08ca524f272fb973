#pragma once

#include "core/domain/entities/sync_conflict_entity.h"
#include "core/domain/entities/sync_status_entity.h"
#include "core/domain/repositories/stream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

class SyncRepository {
public:
    virtual ~SyncRepository() = default;

    // Runs a sync pass; full only when the engine decides so.
    virtual QCoro::Task<> triggerDifferentialSync() = 0;
    virtual QCoro::Task<> triggerFullSync() = 0;
    virtual Stream<SyncStatusEntity> watchSyncStatus() = 0;
    // Whether the entry was pushed.
    virtual QCoro::Task<bool> pushLinkToRemoteIfOnline(QString linkId) = 0;
    // Guest rows move to the user, then a full sync runs.
    virtual QCoro::Task<> migrateGuestData(QString userId) = 0;
    virtual QCoro::Task<> resolveConflict(QString conflictId, QString resolution) = 0;
    virtual QCoro::Task<QList<SyncConflictEntity>> getUnresolvedConflicts() = 0;
};

} // namespace qn
