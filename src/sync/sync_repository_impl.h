#pragma once

// The one door through which the rest of the application reaches synchronisation: full and
// differential syncs through the engine, its status, the guest migration at sign-in, the conflicts
// the server keeps, and the push of one link right after it was written (the link editor, a direct
// share save and the processing pipeline call it), which is also where a link the server already
// holds under the same content hash is folded into the server's copy.

#include "services/repositories/link_sync_hooks.h"
#include "core/domain/repositories/sync_repository.h"

#include <functional>
#include <memory>

namespace qn {

class AppDatabase;
class AuthRepository;
class Clock;
class GuestMigrationService;
class MobileApiClient;
class MobileLinkRemoteSource;
class MobileSyncRemoteSource;
class ReprocessRequestLock;
class SyncEngine;
class TitleEditLockQuery;

struct SyncRepositoryDeps {
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<MobileSyncRemoteSource> syncRemote;
    std::shared_ptr<MobileLinkRemoteSource> linkRemote;
    // Asked whether the server holds a link a push of it was dropped for, before it is folded away.
    std::shared_ptr<MobileApiClient> apiClient;
    // Whether the backend is reachable now (the connectivity service's current state).
    std::function<bool()> isOnline;
    std::shared_ptr<GuestMigrationService> guestMigration;
    AppDatabase* database = nullptr;
    std::shared_ptr<AuthRepository> auth;
    // The application documents folder, for the file of a link folded into the server's copy.
    std::function<QCoro::Task<QString>()> documentsFolder;
    std::shared_ptr<Clock> clock;
    // Optional: the fields the user set, which the push of a link awaiting its run sends.
    std::shared_ptr<TitleEditLockQuery> userSet;
    // Optional: the re-runs asked here, whose entries keep their run when the server's record is
    // merged into them before a push.
    std::shared_ptr<const ReprocessRequestLock> reprocessRequests;
};

class SyncRepositoryImpl final : public SyncRepository, public SingleLinkPusher {
public:
    // Throws std::invalid_argument when a collaborator is missing.
    explicit SyncRepositoryImpl(SyncRepositoryDeps deps);
    ~SyncRepositoryImpl() override;

    QCoro::Task<> triggerDifferentialSync() override;
    QCoro::Task<> triggerFullSync() override;
    // Per subscriber: the stored last-sync times first, then the engine's statuses.
    Stream<SyncStatusEntity> watchSyncStatus() override;
    // True when the server holds the link afterwards, or it was folded into the server's copy.
    // Offline, signed out, the guest, or another user's link: false without a request.
    QCoro::Task<bool> pushLinkToRemoteIfOnline(QString linkId) override;
    // Fails with DatabaseException "Failed to migrate guest data"; then no sync is asked for.
    QCoro::Task<> migrateGuestData(QString userId) override;
    QCoro::Task<> resolveConflict(QString conflictId, QString resolution) override;
    QCoro::Task<QList<SyncConflictEntity>> getUnresolvedConflicts() override;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace qn
