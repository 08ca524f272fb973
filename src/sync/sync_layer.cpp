/*
 * Wires the sync services together in one constructor, in dependency order, so that each service
 * is made after those it takes. Two small adapters let the sync passes ask the processing
 * pipeline's edit lock and merge guard through their own interfaces. The leaf services come first,
 * then the two passes that share one set of collaborators, then the engine that drives them and
 * the repository on top of the engine. Services that must agree on something, such as the event
 * log or the full-pass count, receive the same instance. The accessors at the end only hand out
 * those instances as narrower interfaces.
 */
#include "sync/sync_layer.h"

#include "backend/network/mobile_api_client.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/title_edit_lock.h"
#include "database/app_database.h"
#include "database/daos/tags_dao.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "sync/conflict_resolver.h"
#include "sync/differential_sync_service.h"
#include "sync/full_sync_service.h"
#include "sync/guest_migration_service.h"
#include "sync/media_sync_service.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync/processing_state_reconciler.h"
#include "sync/soft_delete_sync.h"
#include "sync/sync_engine.h"
#include "sync/sync_repository_impl.h"
#include "sync/tag_sync_helpers.h"
#include "core/domain/entities/user_entity.h"
#include "services/device/unified_device_service.h"

#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {

// Puts the asynchronous query interface over the synchronous lock. No method here suspends, so
// each answer is ready when the call returns.
class TitleLockQuery final : public TitleEditLockQuery {
public:
    explicit TitleLockQuery(std::shared_ptr<TitleEditLock> lock) : m_lock(std::move(lock)) {}
    QCoro::Task<bool> isSet(QString linkId) override { co_return m_lock->isSet(linkId); }
    QCoro::Task<UserSetOutputs> outputsSet(QString linkId) override { co_return m_lock->outputsOf(linkId); }
    // Carries the user-set marks from one link id to another, field by field. If title and
    // category are set on fromId and title is already set on toId, only category is marked. The
    // marks on fromId stay as they are.
    QCoro::Task<> handOver(QString fromId, QString toId) override {
        for (const UserSetField field :
             {UserSetField::title, UserSetField::description, UserSetField::category}) {
            // A field already marked on the target is skipped, which also makes a repeated
            // hand-over harmless.
            if (m_lock->isSet(field, fromId) && !m_lock->isSet(field, toId)) {
                // The try sits inside the loop, so a failure on one field is logged and the
                // remaining fields are still handed over.
                try {
                    m_lock->mark(field, toId);
                } catch (...) {
                    // Held for this run; only its keeping across runs failed.
                    AppLogger::error(QStringLiteral("Could not store what the user set on ") + toId,
                                     QStringLiteral("Sync"), std::current_exception());
                }
            }
        }
        co_return;
    }

private:
    std::shared_ptr<TitleEditLock> m_lock;
};

// Keeps no state of its own: adapters built over the same guard share its registrations, so a
// snapshot registered through one can be consumed through another.
class MergeGuard final : public TerminalMergeGuard {
public:
    explicit MergeGuard(std::shared_ptr<ProcessingLinkMergeGuard> guard) : m_guard(std::move(guard)) {}
    void registerTerminalFullMerge(QString linkId, QDateTime remoteUpdatedAt) override {
        m_guard->registerTerminalFullMerge(linkId, remoteUpdatedAt);
    }
    bool consumeIfSameSnapshot(QString linkId, QDateTime remoteUpdatedAt) override {
        return m_guard->consumeIfSameSnapshot(linkId, remoteUpdatedAt);
    }

private:
    std::shared_ptr<ProcessingLinkMergeGuard> m_guard;
};

} // namespace

std::shared_ptr<TitleEditLockQuery> SyncLayer::titleLockOf(std::shared_ptr<TitleEditLock> lock) {
    return std::make_shared<TitleLockQuery>(std::move(lock));
}

std::shared_ptr<TerminalMergeGuard> SyncLayer::mergeGuardOf(std::shared_ptr<ProcessingLinkMergeGuard> guard) {
    return std::make_shared<MergeGuard>(std::move(guard));
}

// Takes its dependencies by value and copies the shared pointers into the services, which
// therefore keep their collaborators alive by themselves. The database is the exception: it is
// passed on as a plain reference or pointer and has to outlive this layer and whoever still holds
// one of its services.
SyncLayer::SyncLayer(SyncLayerDeps d) {
    // Checked before anything is built, so a throw leaves no half-wired service behind. The
    // members not tested here (reprocessRequests, diagnostics, beforePhaseWrite) may be empty and
    // are passed on as they are.
    if (!d.database || !d.clock || !d.tasks || !d.apiClient || !d.linkRemote || !d.tagRemote || !d.categoryRemote ||
        !d.linkUserStateRemote || !d.deviceRemote || !d.mediaRemote || !d.syncRemote || !d.auth || !d.workspaces ||
        !d.secureStorage || !d.device || !d.isOnline || !d.documentsFolder || !d.catalogueLocale || !d.titleLock ||
        !d.mergeGuard) {
        throw std::invalid_argument("SyncLayer: a required collaborator is missing");
    }
    AppDatabase& db = *d.database;
    // The engine raises this same object and fullSyncActivity() hands it out; a second instance
    // would leave the poller reading a count that nobody changes.
    m_fullSyncCounter = std::make_shared<FullSyncCounter>();
    m_eventLog = std::make_shared<SyncLoggerService>(SyncLoggerService::postThrough(d.apiClient), d.clock, d.tasks,
                                                     d.diagnostics);
    m_softDeletes = std::make_shared<SoftDeleteSync>(db, d.linkRemote, d.tagRemote, d.documentsFolder);
    m_media =
        std::make_shared<MediaSyncService>(d.mediaRemote, d.linkRemote, d.apiClient, db, d.documentsFolder,
                                           d.clock, d.titleLock, d.reprocessRequests);
    // Captured by value, so the probe owns a share of the client and stays valid after the
    // constructor's argument is gone.
    std::shared_ptr<MobileApiClient> client = d.apiClient;
    m_workspaceReconciler = std::make_shared<PersonalWorkspaceReconciler>(
        db, d.secureStorage, [client]() { return client->probePersonalWorkspaceId(); }, d.clock);
    m_purge = std::make_shared<WorkspaceRevokedPurge>(db, d.documentsFolder);
    m_guestMigration = std::make_shared<GuestMigrationService>(db, kGuestUserId, d.clock);
    // The default limit is spelled out only because reprocessRequests follows it in the argument
    // list.
    m_processingReconciler =
        std::make_shared<ProcessingStateReconciler>(d.apiClient, db, m_eventLog, d.titleLock, d.mergeGuard, d.clock,
                                                    ProcessingStateReconciler::kDefaultLimit, d.reprocessRequests);

    // One set of collaborators for both passes, so that the full and the differential pass resolve
    // conflicts, ask the title lock and write their bookkeeping through the same objects.
    SyncPassCollaborators passes;
    passes.linkRemote = d.linkRemote;
    passes.linkUserStateRemote = d.linkUserStateRemote;
    passes.categoryRemote = d.categoryRemote;
    passes.tagRemote = d.tagRemote;
    passes.database = &db;
    passes.conflictResolver = std::make_shared<ConflictResolver>();
    passes.syncMetaDao = &db.syncMetaDao();
    passes.eventLog = m_eventLog;
    passes.reconciler = m_processingReconciler;
    passes.catalogueLocale = d.catalogueLocale;
    passes.titleLock = d.titleLock;
    passes.reprocessRequests = d.reprocessRequests;
    passes.clock = d.clock;
    passes.documentsFolder = d.documentsFolder;
    passes.beforePhaseWrite = d.beforePhaseWrite;
    // The set is copied here, not moved, because the full pass below still needs it.
    m_differentialSync = std::make_shared<DifferentialSyncService>(passes, d.apiClient, m_softDeletes, d.mergeGuard);
    // A named copy for the three callbacks below; each captures its own share of the device
    // service.
    std::shared_ptr<UnifiedDeviceService> device = d.device;
    m_fullSync = std::make_shared<FullSyncService>(
        passes, d.deviceRemote,
        [device](QString serverDeviceId) { return device->adoptServerDeviceId(serverDeviceId); },
        d.apiClient);

    // Every member of this struct is required by the engine, whose constructor throws for a
    // missing one; a member added there must be filled in here too.
    SyncEngineDeps engine;
    engine.fullSync = m_fullSync;
    engine.differentialSync = m_differentialSync;
    engine.softDeletes = m_softDeletes;
    engine.media = m_media;
    engine.database = &db;
    engine.workspaces = d.workspaces;
    engine.reconciler = m_workspaceReconciler;
    engine.purge = m_purge;
    engine.auth = d.auth;
    engine.deviceIdForHeaders = [device]() { return device->deviceIdForHeaders(); };
    engine.storedDeviceId = [device]() { return device->getStoredDeviceId(); };
    engine.eventLog = m_eventLog;
    engine.fullSyncCounter = m_fullSyncCounter;
    engine.clock = d.clock;
    engine.tasks = d.tasks;
    m_engine = std::make_shared<SyncEngine>(std::move(engine));

    // Comes after the engine because the repository holds it. The connectivity check goes to the
    // repository alone; the engine learns of a return online through its reconnect hook.
    SyncRepositoryDeps repository;
    repository.engine = m_engine;
    repository.syncRemote = d.syncRemote;
    repository.linkRemote = d.linkRemote;
    repository.apiClient = d.apiClient;
    repository.isOnline = d.isOnline;
    repository.guestMigration = m_guestMigration;
    repository.database = &db;
    repository.auth = d.auth;
    repository.documentsFolder = d.documentsFolder;
    repository.clock = d.clock;
    repository.userSet = d.titleLock;
    repository.reprocessRequests = d.reprocessRequests;
    m_repository = std::make_shared<SyncRepositoryImpl>(std::move(repository));

    m_tagRebinder = std::make_shared<TagSyncRebinder>(db.tagsDao(), d.clock);
}

// Members go in reverse order of declaration, so the repository and the engine let go before the
// services they use. A service still held elsewhere lives on.
SyncLayer::~SyncLayer() = default;

// Defined here and not in the header because turning the pointer into its interface needs the
// complete class, which the header only declares.
std::shared_ptr<SingleLinkPusher> SyncLayer::singleLinkPusher() const { return m_repository; }

std::shared_ptr<FullSyncActivity> SyncLayer::fullSyncActivity() const { return m_fullSyncCounter; }

} // namespace qn
