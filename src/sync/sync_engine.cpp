/*
 * Runs one sync at a time over the personal workspace and then the team workspaces, publishing
 * progress as a status stream. The shared State holds the collaborators, the running flag, a
 * folded re-run request and the current status; each coroutine holds a shared pointer to it, so it
 * lasts until they finish. For each workspace the order is local deletes, a full or differential
 * pass, remote deletes, media upload, media download. A workspace that fails is noted and the loop
 * goes on, while a revoked one goes to the purge path. endRun closes a run and queues the next if
 * one was requested meanwhile.
 */
#include "sync/sync_engine.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "database/daos/sync_meta_dao.h"
#include "database/daos/workspaces_dao.h"
#include "sync/differential_sync_service.h"
#include "sync/full_sync_service.h"
#include "sync/media_sync_service.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync/soft_delete_sync.h"
#include "sync/sync_logger_service.h"
#include "sync/sync_result.h"
#include "sync/workspace_scope.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/auth_repository.h"
#include "core/domain/repositories/workspace_repository.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace qn {

namespace {

const QString kSyncEngineTag = QStringLiteral("SyncEngine");
const QString kFeature = QStringLiteral("sync");

void syncEngineLog(const QString& message) { AppLogger::log(message, kSyncEngineTag); }

// Shortens ids for log lines; an id of eight characters or fewer comes back whole.
QString first8(const QString& id) { return id.left(8); }

QString timeText(const std::optional<QDateTime>& time) {
    return time ? time->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

// The stored kind of the last sync; "none" (a row that never completed a pass) counts as absent.
std::optional<QString> storedKind(const SyncMetaData& row) {
    if (row.lastSyncStatus.isEmpty() || row.lastSyncStatus == QStringLiteral("none")) {
        return std::nullopt;
    }
    return row.lastSyncStatus;
}

// The arguments of one status update; absent ones keep the current value (phase and progress are
// always replaced).
struct StatusUpdate {
    std::optional<bool> isSyncing;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QDateTime> lastFullSyncAt;
    std::optional<QString> lastSyncKind;
    std::optional<QString> currentPhase;
    std::optional<double> progress;
    std::optional<QString> errorMessage;
    std::optional<QStringList> syncFailedPhases;
    // An absent optional already means "keep", so emptying these two fields needs a flag of its
    // own. The flag wins over a value set in the same update.
    bool clearErrorMessage = false;
    bool clearSyncFailedPhases = false;
};

} // namespace

struct SyncEngine::State {
    SyncEngineDeps deps;
    // Guards against overlapping runs. It is set at the start of run() and cleared in endRun(), so
    // each path out of a started run has to go through endRun() or later requests would only be
    // folded and not executed.
    bool running = false;
    bool rerunRequested = false;
    // Set by a forced request during a run and kept even if unforced requests follow, so the
    // single re-run is as strong as the strongest request folded into it.
    bool rerunForceFull = false;
    SyncStatusEntity current;
    std::shared_ptr<StreamController<SyncStatusEntity>> statusController =
        std::make_shared<StreamController<SyncStatusEntity>>();

    // Builds a complete new status from the current one and the update. Phase and progress are not
    // carried over: an update naming only the phase "media-upload" after progress 0.8 leaves
    // progress empty.
    void updateStatus(const StatusUpdate& u) {
        SyncStatusEntity next;
        next.isSyncing = u.isSyncing.value_or(current.isSyncing);
        next.lastSyncAt = u.lastSyncAt ? u.lastSyncAt : current.lastSyncAt;
        next.lastFullSyncAt = u.lastFullSyncAt ? u.lastFullSyncAt : current.lastFullSyncAt;
        next.lastSyncKind = u.lastSyncKind ? u.lastSyncKind : current.lastSyncKind;
        next.errorMessage = u.clearErrorMessage ? std::nullopt : (u.errorMessage ? u.errorMessage : current.errorMessage);
        next.syncFailedPhases =
            u.clearSyncFailedPhases ? std::nullopt : (u.syncFailedPhases ? u.syncFailedPhases : current.syncFailedPhases);
        next.currentPhase = u.currentPhase;
        next.progress = u.progress;
        // Stored before it is published, so a listener that asks for currentStatus() while
        // handling the event sees the same value.
        current = next;
        statusController->add(next);
    }
};

namespace {

using StatePtr = std::shared_ptr<SyncEngine::State>;

// The status stream: each subscriber gets the current value first.
class StatusSource final : public StreamSource<SyncStatusEntity> {
public:
    explicit StatusSource(StatePtr state) : m_state(std::move(state)) {}
    StreamSubscription listen(StreamListener<SyncStatusEntity> listener) override {
        // Copied first, because the listener is moved into the controller on the next line and its
        // callback is still needed afterwards.
        auto onData = listener.onData;
        StreamSubscription subscription = m_state->statusController->listen(std::move(listener));
        if (onData) {
            // The replay goes to the new listener alone and happens before listen() returns, so
            // the callback must not rely on already holding its subscription.
            onData(m_state->current);
        }
        return subscription;
    }

private:
    StatePtr m_state;
};

QCoro::Task<> logEvent(const StatePtr& s, const QString& deviceId, const QString& userId, const QString& type,
                       Json data) {
    co_await s->deps.eventLog->logSyncEvent(deviceId, type, userId, std::move(data), true, QStringLiteral("info"));
}

QCoro::Task<> logWorkspaceSyncContext(StatePtr s, QString deviceId, QString userId, QString workspaceId) {
    // This event is informational. Lookup and logging errors are swallowed here so that they
    // cannot stop the workspace from syncing.
    try {
        const std::optional<WorkspaceEntry> row = co_await s->deps.database->workspacesDao().getById(workspaceId);
        if (!row) {
            co_return;
        }
        const bool team = row->kind == QStringLiteral("team");
        // Ownership is tested first, so a user's own personal workspace is reported as "owner",
        // not "personal". A team row owned by someone else gives "member"; "personal" remains for
        // a non-team row with a different owner.
        const QString role = row->ownerId == userId ? QStringLiteral("owner")
                             : team                 ? QStringLiteral("member")
                                                    : QStringLiteral("personal");
        Json data = Json::object();
        data["workspace_id"] = toJson(workspaceId);
        data["is_team"] = team;
        // The team_id key is present for both kinds, null when the workspace is no team, whereas
        // max_team_size is added for teams only.
        data["team_id"] = team ? toJson(workspaceId) : Json(nullptr);
        data["owner_id"] = toJson(row->ownerId);
        data["role"] = toJson(role);
        if (team) {
            data["max_team_size"] = row->maxTeamSize;
        }
        co_await logEvent(s, deviceId, userId, QStringLiteral("workspace_sync_context"), std::move(data));
    } catch (...) {
        syncEngineLog(QStringLiteral("workspace_sync_context log skipped: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<QStringList> workspaceIdsForSync(StatePtr s, QString userId, QString personalId) {
    // The personal workspace leads the list and so is synced first. With user u1, personal id p1
    // and team rows t1, p1 and u1, the result is p1, t1: ids equal to the user's and repeated ids
    // are left out.
    QStringList ids{personalId};
    const std::vector<WorkspaceEntry> teams = co_await s->deps.database->workspacesDao().getAllTeams();
    for (const WorkspaceEntry& team : teams) {
        if (team.id != userId && !ids.contains(team.id)) {
            ids << team.id;
        }
    }
    co_return ids;
}

// One full pass with the count of running full passes raised around it.
QCoro::Task<SyncResult> runFullPass(StatePtr s, QString userId, QString deviceId, QString workspaceId, bool isPersonal,
                                    QString phasePrefix) {
    // Lives in the coroutine frame, so the count stays raised across every suspension of the pass
    // and drops when the frame's scope ends, including by exception.
    FullSyncCounter::Scope counted(*s->deps.fullSyncCounter);
    // The callback holds State weakly: State owns the collaborators, so a strong pointer kept by
    // the service would tie the two together in a cycle.
    std::weak_ptr<SyncEngine::State> weak = s;
    auto onProgress = [weak, phasePrefix](const QString& phase, double progress) {
        if (auto strong = weak.lock()) {
            StatusUpdate u;
            // The prefix tells listeners which route led here: a phase "links" would appear as
            // "full-links" on a chosen full pass and as "fallback-full-links" after a differential
            // pass gave up.
            u.currentPhase = phasePrefix + phase;
            u.progress = progress;
            strong->updateStatus(u);
        }
    };
    // Awaited here rather than passed on as a task, so that the counter scope above covers the
    // whole pass.
    co_return co_await s->deps.fullSync->performFullSync(userId, deviceId, workspaceId, onProgress, isPersonal);
}

QCoro::Task<SyncResult> syncWorkspace(StatePtr s, QString deviceId, bool forceFull, QString personalId, QString userId,
                                      QString workspaceId) {
    const QString ws8 = first8(workspaceId);
    syncEngineLog(QStringLiteral("--- workspace ") + ws8 + QStringLiteral("… ---"));
    co_await logWorkspaceSyncContext(s, deviceId, userId, workspaceId);

    const std::optional<SyncMetaData> meta =
        co_await s->deps.database->syncMetaDao().getSyncMeta(deviceId, userId, workspaceId);
    // Full when forced, when this device and user have no record for the workspace, or when the
    // record has no last sync time. If it stays false, both optionals hold a value, which the
    // heuristic and its dereference below depend on.
    bool full = forceFull || !meta || !meta->lastSyncAt;
    if (!full) {
        // The volume check may only upgrade the mode to full. If it fails, the differential pass
        // goes ahead, except on a revocation, which must end this workspace.
        std::exception_ptr failure;
        try {
            if (co_await s->deps.differentialSync->remoteLinkDiffExceedsFullSyncThreshold(*meta->lastSyncAt,
                                                                                          workspaceId)) {
                syncEngineLog(QStringLiteral("Remote link diff > %1 (heuristic) → FULL for workspace %2…")
                        .arg(SyncConstants::kFullSyncRemoteChangeThreshold)
                        .arg(ws8));
                full = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isWorkspaceAccessRevoked(failure)) {
                throw WorkspaceAccessRevokedException(workspaceId);
            }
            syncEngineLog(QStringLiteral("Diff volume heuristic skipped (continuing DIFF): ") + describeError(failure));
        }
    }
    // Remembers the mode picked before the pass. A differential pass that later falls back to a
    // full one still counts as differential for the media retry further down.
    const bool fullChosen = full;
    syncEngineLog(QStringLiteral("workspace=") + ws8 + QStringLiteral("… lastSyncAt=") +
        timeText(meta ? meta->lastSyncAt : std::nullopt) + QStringLiteral(" → mode=") +
        (full ? QStringLiteral("FULL") : QStringLiteral("DIFF")));

    syncEngineLog(QStringLiteral("Pushing local tombstones before entity sync…"));
    StatusUpdate deletePush;
    deletePush.currentPhase = QStringLiteral("delete-push");
    s->updateStatus(deletePush);
    // The only failure this call lets out is a revocation; other push errors are logged inside it.
    // A revocation leaves this function at once, so neither the pass nor the media steps run.
    co_await s->deps.softDeletes->pushLocalDeletes(userId, workspaceId);
    syncEngineLog(QStringLiteral("Local tombstone push done"));

    const bool isPersonal = workspaceId == personalId;
    SyncResult pass;
    std::exception_ptr passFailure;
    try {
        if (full) {
            syncEngineLog(QStringLiteral("[1/5] FULL SYNC starting…"));
            pass = co_await runFullPass(s, userId, deviceId, workspaceId, isPersonal, QStringLiteral("full-"));
            syncEngineLog(QStringLiteral("[1/5] FULL SYNC done"));
        } else {
            syncEngineLog(QStringLiteral("[1/5] DIFF SYNC starting…"));
            // C++ does not allow co_await inside a catch handler. The handler therefore only
            // stores the reason, and the fallback pass is awaited after the try block.
            std::optional<QString> fallbackReason;
            try {
                std::weak_ptr<SyncEngine::State> weak = s;
                auto onProgress = [weak](const QString& phase, double progress) {
                    if (auto strong = weak.lock()) {
                        StatusUpdate u;
                        u.currentPhase = QStringLiteral("diff-") + phase;
                        u.progress = progress;
                        strong->updateStatus(u);
                    }
                };
                pass = co_await s->deps.differentialSync->performDifferentialSync(userId, deviceId, workspaceId,
                                                                                  onProgress);
                syncEngineLog(QStringLiteral("[1/5] DIFF SYNC done"));
            } catch (const RequiresFullSyncException& e) {
                // Only this exception leads to a full pass. Any other error from the differential
                // service goes on to the outer handler and fails the workspace.
                fallbackReason = e.message();
            }
            if (fallbackReason) {
                syncEngineLog(QStringLiteral("[1/5] DIFF → fallback to FULL: ") + *fallbackReason);
                // Overwrites the result, so the phases and the remote-deletes flag read below are
                // those of the full pass.
                pass = co_await runFullPass(s, userId, deviceId, workspaceId, isPersonal,
                                            QStringLiteral("fallback-full-"));
                syncEngineLog(QStringLiteral("[1/5] FALLBACK FULL done"));
            }
        }
    } catch (...) {
        passFailure = std::current_exception();
    }
    // Either throw ends this workspace before remote deletes and media are handled. A revocation
    // is rethrown with the workspace id for the caller to act on; anything else keeps its original
    // type.
    if (passFailure) {
        if (isWorkspaceAccessRevoked(passFailure)) {
            throw WorkspaceAccessRevokedException(workspaceId);
        }
        std::rethrow_exception(passFailure);
    }

    // The pass reports whether it already applied the server's deletions; pulling them again is
    // needed only when it did not.
    if (pass.remoteDeletesApplied) {
        syncEngineLog(QStringLiteral("[2/5] Remote soft-deletes already applied via sync delta — skip"));
    } else {
        syncEngineLog(QStringLiteral("[2/5] Pulling remote soft-deletes…"));
        StatusUpdate u;
        u.currentPhase = QStringLiteral("soft-deletes");
        s->updateStatus(u);
        co_await s->deps.softDeletes->pullRemoteDeletes(workspaceId);
        syncEngineLog(QStringLiteral("[2/5] Remote soft-delete pull done"));
    }

    syncEngineLog(QStringLiteral("[3/5] Media upload…"));
    StatusUpdate upload;
    upload.currentPhase = QStringLiteral("media-upload");
    s->updateStatus(upload);
    const MediaUploadResult uploaded = co_await s->deps.media->uploadPendingMedia(userId, workspaceId);
    syncEngineLog(QStringLiteral("[3/5] Media upload done"));

    syncEngineLog(QStringLiteral("[4/5] Media download…"));
    StatusUpdate download;
    download.currentPhase = QStringLiteral("media-download");
    s->updateStatus(download);
    MediaDownloadResult downloaded = co_await s->deps.media->downloadMissingMedia(userId, workspaceId);
    // One extra attempt, for a chosen full sync only. Its result replaces the first: with 3 files
    // failed at first and 1 after the retry, the log shows 1 and the media-download phase is still
    // marked as failed.
    if (fullChosen && downloaded.failed > 0) {
        syncEngineLog(QStringLiteral("Full sync media catch-up: %1 file(s) still missing — retry download").arg(downloaded.failed));
        downloaded = co_await s->deps.media->downloadMissingMedia(userId, workspaceId);
    }
    syncEngineLog(QStringLiteral("[4/5] Media download done present=%1 downloaded=%2 failed=%3")
            .arg(downloaded.present)
            .arg(downloaded.downloaded)
            .arg(downloaded.failed));

    // The pass's own list counts only if the pass reported failure. For example, a successful pass
    // followed by 2 failed uploads yields the single entry "media-upload" and turns the overall
    // result into a failure.
    QStringList failed = pass.success ? QStringList() : pass.failedPhases;
    if (uploaded.failed > 0) {
        failed << QStringLiteral("media-upload");
    }
    if (downloaded.failed > 0) {
        failed << QStringLiteral("media-download");
    }
    SyncResult result = pass;
    result.success = failed.isEmpty();
    result.failedPhases = failed;
    co_return result;
}

// A revoked workspace: the personal one is looked up again first (its id may have moved on), a
// legacy id equal to the user's is never purged.
QCoro::Task<> handleRevocation(StatePtr s, QString revokedId, QString personalId, QString userId, QString deviceId) {
    // Comes before the reconciler is asked, so this case neither looks up a new id nor purges; it
    // only leaves an event.
    if (revokedId == userId) {
        syncEngineLog(QStringLiteral("Legacy personal workspace id equals user id — skip purge"));
        Json data = Json::object();
        data["old_workspace_id"] = toJson(revokedId);
        data["reason"] = "user_id_sentinel";
        co_await logEvent(s, deviceId, userId, QStringLiteral("personal_workspace_remap_skip_purge"), std::move(data));
        co_return;
    }
    if (revokedId == personalId) {
        // If p1 was revoked and the reconciler answers p2, the old id was merely outdated: both
        // ids are logged and the purge is skipped. If it answers p1 again, the revocation is real
        // and control falls through to the purge.
        const QString fresh = co_await s->deps.reconciler->reconcileIfNeeded(userId, deviceId);
        if (fresh != revokedId) {
            syncEngineLog(QStringLiteral("Personal workspace remapped ") + revokedId + QStringLiteral(" → ") + fresh +
                QStringLiteral("; skip purge"));
            Json data = Json::object();
            data["old_workspace_id"] = toJson(revokedId);
            data["new_workspace_id"] = toJson(fresh);
            co_await logEvent(s, deviceId, userId, QStringLiteral("personal_workspace_remap_skip_purge"),
                              std::move(data));
            co_return;
        }
    }
    syncEngineLog(QStringLiteral("Workspace access revoked for ") + revokedId + QStringLiteral(" — purging local cache"));
    // Awaited before the event is written, so the log records a purge only once it has returned.
    // An error here is not caught in this function.
    co_await s->deps.purge->purge(revokedId);
    Json data = Json::object();
    data["workspace_id"] = toJson(revokedId);
    co_await logEvent(s, deviceId, userId, QStringLiteral("workspace_revoked_purge"), std::move(data));
}

QCoro::Task<> flushEventLog(std::shared_ptr<SyncLoggerService> eventLog) {
    // Runs as a background task that nobody awaits for a result, so its errors are turned into a
    // log line here.
    try {
        co_await eventLog->flush();
    } catch (...) {
        syncEngineLog(QStringLiteral("sync log flush failed: ") + describeError(std::current_exception()));
    }
}

// Declared ahead because run() calls endRun(), which in turn may queue another run().
QCoro::Task<> run(StatePtr s, bool forceFullSync);

// After the run, the skip or the failure: the event log is flushed in the background, and a folded
// request starts a new run right after this one returned.
void endRun(const StatePtr& s) {
    // The task gets its own shared pointer to the logger, so the flush does not depend on State
    // staying alive.
    s->deps.tasks->spawn(flushEventLog(s->deps.eventLog), kSyncEngineTag, QStringLiteral("sync log flush"));
    // Cleared before the re-run is queued; otherwise the queued run would find the flag set and
    // merely fold itself again.
    s->running = false;
    if (!s->rerunRequested) {
        return;
    }
    // Both flags are copied and reset before queuing, so requests during the next run are counted
    // afresh. Three triggers during one run, one of them forced, lead to a single re-run with
    // force set.
    const bool force = s->rerunForceFull;
    s->rerunRequested = false;
    s->rerunForceFull = false;
    std::weak_ptr<SyncEngine::State> weak = s;
    // Queued, not timed: it runs on the next turn of the event loop, after this call returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, force]() {
            // If State has gone by the time the event loop gets here, the requested re-run is
            // dropped.
            if (auto strong = weak.lock()) {
                strong->deps.tasks->spawn(run(strong, force), kSyncEngineTag, QStringLiteral("sync re-run"));
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> run(StatePtr s, bool forceFullSync) {
    // A request during a run is folded into one re-run. The caller's task completes right away,
    // without waiting for either the current run or the re-run, so completion of triggerSync()
    // does not prove that a sync took place.
    if (s->running) {
        s->rerunRequested = true;
        if (forceFullSync) {
            s->rerunForceFull = true;
        }
        co_return;
    }
    // No suspension point lies between the test above and this line, so a second coroutine on the
    // same event loop cannot get past the test in between.
    s->running = true;
    std::exception_ptr failure;
    try {
        const std::optional<UserEntity> user = co_await s->deps.auth->getCurrentUser();
        // No status is published on this path, so listeners see no change. It still goes through
        // endRun() to release the running flag and serve a folded request.
        if (!user || user->id == kGuestUserId) {
            syncEngineLog(QStringLiteral("No authenticated user or guest — skipping sync"));
            endRun(s);
            co_return;
        }
        const QString userId = user->id;
        const QString deviceId = co_await s->deps.deviceIdForHeaders();
        syncEngineLog(QStringLiteral("=== SYNC START === user=") + first8(userId) + QStringLiteral("… device=") + first8(deviceId) +
            QStringLiteral("… force=") + (forceFullSync ? QStringLiteral("true") : QStringLiteral("false")));

        StatusUpdate start;
        start.isSyncing = true;
        start.currentPhase = QStringLiteral("preparing");
        start.progress = 0.0;
        // The error and failed phases of the previous run are removed at the start, while the last
        // sync times stay visible.
        start.clearErrorMessage = true;
        start.clearSyncFailedPhases = true;
        s->updateStatus(start);

        Json triggered = Json::object();
        triggered["forceFull"] = forceFullSync;
        triggered["strategy"] = "merge";
        co_await logEvent(s, deviceId, userId, QStringLiteral("sync_triggered"), std::move(triggered));

        // Order matters: the personal id must be settled before the list is built around it, and
        // the refresh precedes reading the team rows from the local database.
        const QString personalId = co_await s->deps.reconciler->reconcileIfNeeded(userId, deviceId);
        co_await s->deps.workspaces->refreshFromRemote();
        const QStringList ids = co_await workspaceIdsForSync(s, userId, personalId);
        syncEngineLog(QStringLiteral("Workspace sync scope: %1 workspace(s)").arg(ids.size()));
        // Taken after reconciling and refreshing, so the total logged at the end leaves out that
        // preparation.
        const qint64 startedMs = s->deps.clock->nowMs();
        QStringList failedPhases;

        SyncMetaDao& metaDao = s->deps.database->syncMetaDao();
        {
            // Shows the stored times of the personal workspace while the run is under way. As this
            // update names no phase, "preparing" and its progress are emptied, even when there is
            // no stored row.
            const std::optional<SyncMetaData> meta = co_await metaDao.getSyncMeta(deviceId, userId, personalId);
            StatusUpdate stored;
            if (meta) {
                stored.lastSyncAt = meta->lastSyncAt;
                stored.lastFullSyncAt = meta->lastFullSyncAt;
                stored.lastSyncKind = storedKind(*meta);
            }
            s->updateStatus(stored);
        }

        for (const QString& id : ids) {
            // Outcomes are kept in these two variables because handling a revocation needs
            // co_await, which a catch handler may not contain.
            std::exception_ptr workspaceFailure;
            std::optional<QString> revoked;
            try {
                const SyncResult result = co_await syncWorkspace(s, deviceId, forceFullSync, personalId, userId, id);
                // Phase names carry no workspace id, so two workspaces with failed uploads put
                // "media-upload" in the list twice.
                failedPhases << result.failedPhases;
            } catch (const WorkspaceAccessRevokedException& e) {
                revoked = e.workspaceId();
            } catch (...) {
                workspaceFailure = std::current_exception();
            }
            if (revoked) {
                // Outside the inner try block: an error while handling a revocation reaches the
                // outer handler, ends the whole run and leaves the remaining workspaces unsynced.
                co_await handleRevocation(s, *revoked, personalId, userId, deviceId);
            } else if (workspaceFailure) {
                AppLogger::error(QStringLiteral("Workspace ") + id + QStringLiteral(" sync failed — continuing other workspaces"),
                                 kSyncEngineTag, workspaceFailure, kFeature);
                // A workspace that threw appears as one entry such as "workspace:t1", and the
                // phases it had gone through are not listed.
                failedPhases << QStringLiteral("workspace:") + id;
            }
        }

        const QDateTime now = s->deps.clock->now().toUTC();
        // Reached even when some workspaces failed. The completion is recorded under the personal
        // workspace's id only, and the row is read back so that the final status shows what was
        // stored.
        co_await metaDao.recordSyncRunCompleted(deviceId, userId, now, personalId);
        const std::optional<SyncMetaData> meta = co_await metaDao.getSyncMeta(deviceId, userId, personalId);
        // Prefers the stored time of the last run, then the last sync time, and uses the current
        // time if neither can be read.
        const QDateTime lastRun = meta && meta->lastSyncRunAt ? *meta->lastSyncRunAt
                                  : meta && meta->lastSyncAt  ? *meta->lastSyncAt
                                                              : now;
        syncEngineLog(QStringLiteral("=== SYNC COMPLETE === %1ms total, lastSyncAt=%2 lastRunAt=%3")
                .arg(s->deps.clock->nowMs() - startedMs)
                .arg(timeText(meta ? meta->lastSyncAt : std::nullopt), timeText(lastRun)));

        StatusUpdate done;
        done.isSyncing = false;
        // The status field carries the run time rather than the row's own lastSyncAt. hydrate()
        // follows the same preference, so the value shown after a restart agrees with this one.
        done.lastSyncAt = lastRun;
        if (meta) {
            done.lastFullSyncAt = meta->lastFullSyncAt;
            done.lastSyncKind = storedKind(*meta);
        }
        // A run that got this far shows no error message; workspaces or phases that failed are
        // reported through syncFailedPhases instead.
        done.clearErrorMessage = true;
        if (failedPhases.isEmpty()) {
            done.clearSyncFailedPhases = true;
        } else {
            done.syncFailedPhases = failedPhases;
        }
        s->updateStatus(done);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        syncEngineLog(QStringLiteral("=== SYNC ERROR === ") + text + QLatin1Char('\n'));
        AppLogger::error(QStringLiteral("Sync Engine Error"), kSyncEngineTag, failure, kFeature);
        // Sync times and kind are absent from this update and so keep their values. The phases
        // collected so far were local to the try block and are gone, so only the error text
        // describes the failure.
        StatusUpdate failed;
        failed.isSyncing = false;
        failed.errorMessage = text;
        failed.clearSyncFailedPhases = true;
        s->updateStatus(failed);
    }
    // The running flag is still set while the last status goes out, so a trigger arriving at that
    // moment becomes a re-run instead of a second run nested in this one.
    endRun(s);
}

// Fills the status from stored data before any sync has run. A guest, a missing device id, a
// missing row or a row without times each end it with the status untouched. Errors are not caught
// here and reach the caller.
QCoro::Task<> hydrate(StatePtr s) {
    const std::optional<UserEntity> user = co_await s->deps.auth->getCurrentUser();
    if (!user || user->id == kGuestUserId) {
        co_return;
    }
    const std::optional<QString> deviceId = co_await s->deps.storedDeviceId();
    if (!deviceId || deviceId->isEmpty()) {
        co_return;
    }
    const std::optional<WorkspaceEntry> personal = co_await s->deps.database->workspacesDao().getPersonalByOwnerId(user->id);
    // Without a local personal workspace row the user's id stands in for it, the same legacy form
    // that handleRevocation() declines to purge.
    const QString personalId = personal ? personal->id : user->id;
    const std::optional<SyncMetaData> meta =
        co_await s->deps.database->syncMetaDao().getSyncMeta(*deviceId, user->id, personalId);
    if (!meta) {
        co_return;
    }
    const std::optional<QDateTime> time = meta->lastSyncRunAt ? meta->lastSyncRunAt : meta->lastSyncAt;
    if (!time) {
        co_return;
    }
    // isSyncing is left out and keeps its value, but phase and progress are replaced by nothing,
    // as with any update.
    StatusUpdate u;
    u.lastSyncAt = time;
    u.lastFullSyncAt = meta->lastFullSyncAt;
    u.lastSyncKind = storedKind(*meta);
    s->updateStatus(u);
}

} // namespace

SyncEngine::SyncEngine(SyncEngineDeps deps) : m_state(std::make_shared<State>()) {
    // The checks look at the parameter before it is moved into State. The rest of the code calls
    // these collaborators without testing them again, so a new one should be added to this list
    // too.
    if (!deps.fullSync || !deps.differentialSync || !deps.softDeletes || !deps.media || !deps.database ||
        !deps.workspaces || !deps.reconciler || !deps.purge || !deps.auth || !deps.deviceIdForHeaders ||
        !deps.storedDeviceId || !deps.eventLog || !deps.fullSyncCounter || !deps.clock || !deps.tasks) {
        throw std::invalid_argument("SyncEngine: every collaborator is required");
    }
    m_state->deps = std::move(deps);
}

// Destroying the engine does not by itself stop a run in progress, since the coroutine holds its
// own shared pointer to State.
SyncEngine::~SyncEngine() = default;

void SyncEngine::startAutoSync(const ReconnectRegistration& registerReconnectHook) {
    // The hook can outlive the engine, so it holds State weakly and does nothing once State is
    // gone.
    std::weak_ptr<State> weak = m_state;
    // The unregistering is not kept: the hook lives as long as the connectivity service.
    registerReconnectHook([weak]() {
        auto strong = weak.lock();
        if (!strong) {
            return;
        }
        syncEngineLog(QStringLiteral("Device reconnected to network. Triggering sync."));
        // Unforced, so each workspace picks its own mode. A reconnect during a run is folded into
        // a re-run by run().
        strong->deps.tasks->spawn(run(strong, false), kSyncEngineTag, QStringLiteral("sync on reconnect"));
    });
}

QCoro::Task<> SyncEngine::triggerSync(bool forceFullSync) {
    // The copy in this coroutine's frame keeps State alive until the run ends, even if the engine
    // is destroyed meanwhile; nothing after the co_await touches this object.
    StatePtr s = m_state;
    co_await run(s, forceFullSync);
}

Stream<SyncStatusEntity> SyncEngine::syncStatusStream() const {
    // The source holds State strongly, so a stream that is kept also keeps State and its
    // collaborators alive.
    return Stream<SyncStatusEntity>(std::make_shared<StatusSource>(m_state));
}

SyncStatusEntity SyncEngine::currentStatus() const { return m_state->current; }

bool SyncEngine::isRunning() const { return m_state->running; }

QCoro::Task<> SyncEngine::hydrateFromLocalMeta() {
    StatePtr s = m_state;
    co_await hydrate(s);
}

} // namespace qn
