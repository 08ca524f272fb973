#pragma once

// Runs one synchronisation of the signed-in user's data over every workspace known locally, the
// personal one first and then the teams by name, and publishes its progress as a stream of
// SyncStatusEntity values. Per workspace it pushes local deletes, chooses the full or the
// differential pass, pulls remote deletes, then uploads and downloads media. It never runs two
// syncs at once: a request that arrives while a run is going on is folded into one later run.
// The screens never hear from it but through the status stream; lists follow the database.

#include "core/domain/entities/sync_status_entity.h"
#include "core/domain/repositories/stream.h"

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
class FullSyncCounter;
class FullSyncService;
class MediaSyncService;
class PersonalWorkspaceReconciler;
class SoftDeleteSync;
class SyncLoggerService;
class TaskScope;
class WorkspaceRepository;
class WorkspaceRevokedPurge;
struct SyncResult;

// Everything the engine is built from; every member is required.
struct SyncEngineDeps {
    std::shared_ptr<FullSyncService> fullSync;
    std::shared_ptr<DifferentialSyncService> differentialSync;
    std::shared_ptr<SoftDeleteSync> softDeletes;
    std::shared_ptr<MediaSyncService> media;
    // The bookkeeping rows and the workspaces table.
    AppDatabase* database = nullptr;
    // Refreshes the list of teams from the server (its failures are its own).
    std::shared_ptr<WorkspaceRepository> workspaces;
    std::shared_ptr<PersonalWorkspaceReconciler> reconciler;
    std::shared_ptr<WorkspaceRevokedPurge> purge;
    std::shared_ptr<AuthRepository> auth;
    // The installation device id (made when there is none yet), and the one already stored.
    std::function<QCoro::Task<QString>()> deviceIdForHeaders;
    std::function<QCoro::Task<std::optional<QString>>()> storedDeviceId;
    std::shared_ptr<SyncLoggerService> eventLog;
    // Raised around every full pass; the processing status poller reads it.
    std::shared_ptr<FullSyncCounter> fullSyncCounter;
    std::shared_ptr<Clock> clock;
    // Where the re-run and the event-log flush run.
    std::shared_ptr<TaskScope> tasks;
};

class SyncEngine {
public:
    // Registers a hook that runs on every change from offline to online; answers its unregistering.
    using ReconnectRegistration = std::function<std::function<void()>(std::function<void()> hook)>;

    // Publishes nothing and starts nothing. Throws std::invalid_argument for a missing collaborator.
    explicit SyncEngine(SyncEngineDeps deps);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Registers the engine's reconnect hook (a differential sync on every return online). The hook
    // lives as long as the connectivity service; it does nothing once the engine is gone.
    void startAutoSync(const ReconnectRegistration& registerReconnectHook);

    // Runs a sync; while one runs, the request is noted for one re-run (full when any folded
    // request asked for full) and this completes at once. Never fails: failures become status.
    QCoro::Task<> triggerSync(bool forceFullSync = false);

    // Per subscriber: the current status first, then every later one.
    Stream<SyncStatusEntity> syncStatusStream() const;
    SyncStatusEntity currentStatus() const;
    bool isRunning() const;

    // Publishes the stored last-sync times of the personal workspace (when a user is signed in and
    // a device id is already stored).
    QCoro::Task<> hydrateFromLocalMeta();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qn
