#include "data/remote/mobile_sync_remote_source.h"

#include "core/errors/app_exception.h"

#include <exception>

namespace qn {

MobileSyncRemoteSourceImpl::MobileSyncRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

SyncConflictEntity MobileSyncRemoteSourceImpl::toEntity(const MobileSyncConflict& conflict) {
    SyncConflictEntity entity;
    entity.id = conflict.id;
    entity.entityType = conflict.entityType;
    entity.entityId = conflict.entityId;
    entity.localVersion = conflict.localVersion;
    entity.remoteVersion = conflict.remoteVersion;
    return entity;
}

QCoro::Task<std::vector<SyncConflictEntity>> MobileSyncRemoteSourceImpl::getUnresolvedConflicts() {
    std::exception_ptr failure;
    std::vector<SyncConflictEntity> conflicts;
    try {
        const MobileSyncConflictsPage page = co_await m_client->getUnresolvedConflicts();
        for (const MobileSyncConflict& conflict : page.data) {
            conflicts.push_back(toEntity(conflict));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw NetworkException(QStringLiteral("Failed to fetch unresolved conflicts"), failure);
    }
    co_return conflicts;
}

QCoro::Task<SyncConflictEntity> MobileSyncRemoteSourceImpl::resolveConflict(QString conflictId, QString resolution) {
    std::exception_ptr failure;
    SyncConflictEntity entity;
    try {
        entity = toEntity(co_await m_client->resolveConflict(conflictId, resolution));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw NetworkException(QStringLiteral("Failed to resolve conflict"), failure);
    }
    co_return entity;
}

} // namespace qn
