#pragma once

// The synchronisation subsystem put together: one of each sync service for the run, built over the
// database, the remote sources and the services of the layers below, each given its collaborators.
// The composition root builds one and hands out what other layers need of it: the engine (its
// triggers, status and reconnect hook), the sync repository, the single-link push, the running
// full-pass count, the tag rebinding for moves and copies, and the processing-state reconcile.

#include "sync/sync_logger_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;
class AuthRepository;
class Clock;
class DifferentialSyncService;
class FullSyncActivity;
class FullSyncCounter;
class FullSyncService;
class GuestMigrationService;
class LinkTagRebinder;
class MediaSyncService;
class MobileApiClient;
class MobileCategoryRemoteSource;
class MobileDeviceRemoteSource;
class MobileLinkRemoteSource;
class MobileLinkUserStateRemoteSource;
class MobileMediaRemoteSource;
class MobileSyncRemoteSource;
class MobileTagRemoteSource;
class PersonalWorkspaceReconciler;
class ProcessingLinkMergeGuard;
class ProcessingStateReconciler;
class SecureStorageService;
class SingleLinkPusher;
class SoftDeleteSync;
class SyncEngine;
class SyncRepositoryImpl;
class TaskScope;
class TerminalMergeGuard;
class TitleEditLock;
class TitleEditLockQuery;
class ReprocessRequestLock;
class UnifiedDeviceService;
class WorkspaceRepository;
class WorkspaceRevokedPurge;

// What the subsystem is built from; everything but the diagnostic recorder is required.
struct SyncLayerDeps {
    AppDatabase* database = nullptr;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<MobileApiClient> apiClient;
    std::shared_ptr<MobileLinkRemoteSource> linkRemote;
    std::shared_ptr<MobileTagRemoteSource> tagRemote;
    std::shared_ptr<MobileCategoryRemoteSource> categoryRemote;
    std::shared_ptr<MobileLinkUserStateRemoteSource> linkUserStateRemote;
    std::shared_ptr<MobileDeviceRemoteSource> deviceRemote;
    std::shared_ptr<MobileMediaRemoteSource> mediaRemote;
    std::shared_ptr<MobileSyncRemoteSource> syncRemote;
    std::shared_ptr<AuthRepository> auth;
    std::shared_ptr<WorkspaceRepository> workspaces;
    std::shared_ptr<SecureStorageService> secureStorage;
    std::shared_ptr<UnifiedDeviceService> device;
    // Whether the backend is reachable now (the connectivity service's current state).
    std::function<bool()> isOnline;
    // The application documents folder (empty: no local files).
    std::function<QCoro::Task<QString>()> documentsFolder;
    // The locale of the global category catalogue (normalised).
    std::function<QString()> catalogueLocale;
    std::shared_ptr<TitleEditLockQuery> titleLock;
    std::shared_ptr<TerminalMergeGuard> mergeGuard;
    // Optional: the re-runs asked here that the server has not answered yet.
    std::shared_ptr<const ReprocessRequestLock> reprocessRequests;
    // The local diagnostic log, for sync-log sends that failed.
    SyncLoggerService::DiagnosticRecorder diagnostics;
    // Optional: awaited by the passes just before each phase's write (a test's seam for a local change
    // landing at that moment).
    std::function<QCoro::Task<>(QString phase)> beforePhaseWrite;
};

class SyncLayer {
public:
    // Throws std::invalid_argument when a required collaborator is missing.
    explicit SyncLayer(SyncLayerDeps deps);
    ~SyncLayer();
    SyncLayer(const SyncLayer&) = delete;
    SyncLayer& operator=(const SyncLayer&) = delete;

    const std::shared_ptr<SyncEngine>& engine() const { return m_engine; }
    const std::shared_ptr<SyncRepositoryImpl>& repository() const { return m_repository; }
    // The repository's push of one link, as the processing pipeline and share intake take it.
    std::shared_ptr<SingleLinkPusher> singleLinkPusher() const;
    // The count of running full passes, as the processing status poller reads it.
    std::shared_ptr<FullSyncActivity> fullSyncActivity() const;
    // The tag rebinding the link repository needs for moves and copies.
    const std::shared_ptr<LinkTagRebinder>& tagRebinder() const { return m_tagRebinder; }
    const std::shared_ptr<SyncLoggerService>& eventLog() const { return m_eventLog; }
    const std::shared_ptr<ProcessingStateReconciler>& processingReconciler() const { return m_processingReconciler; }
    const std::shared_ptr<SoftDeleteSync>& softDeletes() const { return m_softDeletes; }
    const std::shared_ptr<MediaSyncService>& media() const { return m_media; }
    const std::shared_ptr<GuestMigrationService>& guestMigration() const { return m_guestMigration; }
    const std::shared_ptr<PersonalWorkspaceReconciler>& workspaceReconciler() const { return m_workspaceReconciler; }
    const std::shared_ptr<WorkspaceRevokedPurge>& workspacePurge() const { return m_purge; }

    // The processing pipeline's title lock and merge guard as the passes ask them.
    static std::shared_ptr<TitleEditLockQuery> titleLockOf(std::shared_ptr<TitleEditLock> lock);
    static std::shared_ptr<TerminalMergeGuard> mergeGuardOf(std::shared_ptr<ProcessingLinkMergeGuard> guard);

private:
    std::shared_ptr<FullSyncCounter> m_fullSyncCounter;
    std::shared_ptr<SyncLoggerService> m_eventLog;
    std::shared_ptr<SoftDeleteSync> m_softDeletes;
    std::shared_ptr<MediaSyncService> m_media;
    std::shared_ptr<PersonalWorkspaceReconciler> m_workspaceReconciler;
    std::shared_ptr<WorkspaceRevokedPurge> m_purge;
    std::shared_ptr<GuestMigrationService> m_guestMigration;
    std::shared_ptr<ProcessingStateReconciler> m_processingReconciler;
    std::shared_ptr<DifferentialSyncService> m_differentialSync;
    std::shared_ptr<FullSyncService> m_fullSync;
    std::shared_ptr<SyncEngine> m_engine;
    std::shared_ptr<SyncRepositoryImpl> m_repository;
    std::shared_ptr<LinkTagRebinder> m_tagRebinder;
};

} // namespace qn
