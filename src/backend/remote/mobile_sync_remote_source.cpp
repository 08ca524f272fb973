/*
 * Fetches unresolved sync conflicts from the API client and sends the chosen resolution for one of
 * them. Both calls go through remote::mapFailures, which hands a failure to the mapper built by
 * failsAs, and successful answers are reduced to entities by toEntity. Nothing is kept between
 * calls except the client.
 */
#include "backend/remote/mobile_sync_remote_source.h"

#include "core/errors/app_exception.h"
#include "backend/remote/remote_source_support.h"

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

namespace {

// Every failure, of any kind, becomes the operation's NetworkException with the failure as cause.
remote::FailureMapper failsAs(const char* message) {
    // The lambda keeps the pointer, not the text, so the message must outlive the mapper; the
    // string literals passed here do. The exception thrown here is what the awaiting caller
    // receives.
    return [message](const std::exception_ptr& failure) {
        throw NetworkException(QString::fromLatin1(message), failure);
    };
}

} // namespace

QCoro::Task<std::vector<SyncConflictEntity>> MobileSyncRemoteSourceImpl::getUnresolvedConflicts() {
    const MobileSyncConflictsPage page = co_await remote::mapFailures(
        m_client->getUnresolvedConflicts(), failsAs("Failed to fetch unresolved conflicts"));
    std::vector<SyncConflictEntity> conflicts;
    conflicts.reserve(page.data.size());
    for (const MobileSyncConflict& conflict : page.data) {
        conflicts.push_back(toEntity(conflict));
    }
    co_return conflicts;
}

QCoro::Task<SyncConflictEntity> MobileSyncRemoteSourceImpl::resolveConflict(QString conflictId, QString resolution) {
    const MobileSyncConflict conflict = co_await remote::mapFailures(m_client->resolveConflict(conflictId, resolution),
                                                                     failsAs("Failed to resolve conflict"));
    // The entity is built from the server's answer, not from the id and resolution that were sent.
    co_return toEntity(conflict);
}

} // namespace qn
