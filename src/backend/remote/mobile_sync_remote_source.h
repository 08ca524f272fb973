#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/domain/entities/sync_conflict_entity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace qn {

// The conflicts the server kept for the user. Every failure becomes a NetworkException with a
// fixed message and the failure as cause.
class MobileSyncRemoteSource {
public:
    virtual ~MobileSyncRemoteSource() = default;
    virtual QCoro::Task<std::vector<SyncConflictEntity>> getUnresolvedConflicts() = 0;
    virtual QCoro::Task<SyncConflictEntity> resolveConflict(QString conflictId, QString resolution) = 0;
};

class MobileSyncRemoteSourceImpl : public MobileSyncRemoteSource {
public:
    explicit MobileSyncRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);

    QCoro::Task<std::vector<SyncConflictEntity>> getUnresolvedConflicts() override;
    QCoro::Task<SyncConflictEntity> resolveConflict(QString conflictId, QString resolution) override;

    // What the sync layer keeps of a conflict: ids, entity and both versions.
    static SyncConflictEntity toEntity(const MobileSyncConflict& conflict);

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
