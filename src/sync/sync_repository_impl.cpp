/*
 * Answers the sync calls of the application by passing full and differential runs, guest migration
 * and conflict calls to the services it was given, and by pushing a single link itself. The public
 * methods are thin: the longer work is in free coroutines that share the dependencies through one
 * shared pointer. A single push checks who is signed in and who owns the row, settles the row's
 * workspace, gets the record to send and sends it; the row is then stamped as synced or, when the
 * server dropped it as a duplicate, handed to the reconciling step. Status subscribers each get a
 * source that loads the stored times before it listens to the engine.
 */
#include "sync/sync_repository_impl.h"

#include "backend/network/mobile_api_client.h"
#include "backend/network/mobile_link_models.h"
#include "backend/network/mobile_link_wire_page.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/auth_repository.h"
#include "core/errors/app_exception.h"
#include "core/errors/exception_type.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/workspaces_dao.h"
#include "services/processing/reprocess_request_lock.h"
#include "sync/conflict_resolver.h"
#include "sync/duplicate_link_merge.h"
#include "sync/guest_migration_service.h"
#include "sync/link_removal.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_engine.h"
#include "sync/sync_pass_support.h"
#include "sync/sync_ports.h"
#include "sync/workspace_scope.h"

namespace qn {

namespace {

const QString kSyncRepositoryImplTag = QStringLiteral("SyncRepository");

} // namespace

// Coroutines take this by shared pointer, so a call still suspended when the repository is
// destroyed keeps its dependencies. The database is a plain pointer inside it and has to outlive
// such calls.
struct SyncRepositoryImpl::Shared {
    SyncRepositoryDeps deps;
};

namespace {

using SharedPtr = std::shared_ptr<SyncRepositoryImpl::Shared>;

// The status stream of one subscriber: the stored times first, then the engine's statuses.
class HydratedStatusSource final : public StreamSource<SyncStatusEntity> {
public:
    explicit HydratedStatusSource(std::shared_ptr<SyncEngine> engine) : m_engine(std::move(engine)) {}

    // Each subscription runs its own hydration, with its state shared between the returned handle
    // and the running start, so either may end first.
    StreamSubscription listen(StreamListener<SyncStatusEntity> listener) override {
        auto state = std::make_shared<Listening>();
        state->listener = std::move(listener);
        // Not kept: the start frees itself when it ends; cancelling only stops what it passes on.
        QCoro::Task<> starting = start(m_engine, state);
        return StreamSubscription([state] {
            // During hydration the inner subscription is still empty and cancelling it stops
            // nothing; the flag is what keeps start from subscribing afterwards. Once start has
            // subscribed, the inner cancel does the work.
            state->cancelled = true;
            state->inner.cancel();
        });
    }

private:
    struct Listening {
        StreamListener<SyncStatusEntity> listener;
        bool cancelled = false;
        StreamSubscription inner;
    };

    static QCoro::Task<> start(std::shared_ptr<SyncEngine> engine, std::shared_ptr<Listening> state) {
        std::exception_ptr failure;
        try {
            co_await engine->hydrateFromLocalMeta();
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the failure is passed on, so a subscriber that cancelled during hydration
        // gets neither its error nor a done call.
        if (state->cancelled) {
            co_return;
        }
        // A failed hydration ends the stream: the error, then done, and the engine's statuses are
        // not subscribed to.
        if (failure) {
            if (state->listener.onError) {
                state->listener.onError(failure);
            }
            if (state->listener.onDone) {
                state->listener.onDone();
            }
            co_return;
        }
        state->inner = engine->syncStatusStream().listen(state->listener.onData, state->listener.onError,
                                                         state->listener.onDone);
    }

    std::shared_ptr<SyncEngine> m_engine;
};

// Handles a push the server dropped because another link has the same content hash. Answers true
// once the local row has been folded into the existing one; every earlier exit answers false and
// leaves the link for a later pass.
QCoro::Task<bool> reconcileDuplicateLink(SharedPtr s, LinkEntry local, QString existingId) {
    AppDatabase& db = *s->deps.database;
    const QString localId = local.id;
    // An empty id is how pushLink passes on a collision that names no survivor. An id equal to the
    // local one would fold the row into itself and then remove it.
    if (existingId.isEmpty() || existingId == localId) {
        AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline: ") + localId +
                           QStringLiteral(" dropped as duplicate with no surviving id — leaving unsynced for "
                                          "full-sync dedup"),
                       kSyncRepositoryImplTag);
        co_return false;
    }
    // Only a row of the same workspace takes the entry over; a survivor that is not here yet (or
    // names another workspace's row) leaves the entry unsent for the passes' merge when it arrives.
    const std::optional<LinkEntry> existing = co_await db.linksDao().getLinkRowById(existingId);
    // A deleted survivor is refused too, since the local row's edits would end up in a link the
    // user no longer sees.
    if (!existing || existing->workspaceId != local.workspaceId || existing->isDeleted) {
        AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline: ") + localId + QStringLiteral(" duplicates ") +
                           existingId + QStringLiteral(", which is not a link of its workspace here — left unsynced"),
                       kSyncRepositoryImplTag);
        co_return false;
    }
    const sync_pass::ServerLinkPlace place =
        co_await sync_pass::serverPlaceOfLink(*s->deps.apiClient, localId);
    // The server has a record under the local id as well, so this is a link of its own and
    // removing the row here would lose it on this device.
    if (place.held) {
        // Filed in another workspace on the server, the row follows it there; the next pass of that
        // workspace sends the edit.
        co_await sync_pass::followServerWorkspace(db, local, place);
        AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline: ") + localId + QStringLiteral(" is a link the server holds beside ") +
                           existingId + QStringLiteral(" — kept, left unsynced"),
                       kSyncRepositoryImplTag);
        co_return false;
    }
    // The local row's unsent edits go into the surviving record before the row goes, while both
    // rows are still as read: an edit saved while the push was out keeps the row for the next push.
    const UserSetOutputs existingUserSet = co_await sync_pass::userSetOutputsIfAwaited(s->deps.userSet.get(), *existing);
    const std::optional<sync_pass::DroppedDuplicateFold> folded =
        co_await sync_pass::foldDroppedDuplicateAsRead(db, local, *existing, s->deps.clock->now().toUTC(),
                                                       existingUserSet, s->deps.userSet.get());
    // No fold was made because one of the rows no longer matches what was read, so nothing may be
    // cleaned up below.
    if (!folded) {
        AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline: ") + localId + QStringLiteral(" or ") + existingId +
                           QStringLiteral(" changed here while the push was out — left unsynced"),
                       kSyncRepositoryImplTag);
        co_return false;
    }
    const QStringList& orphanFiles = folded->orphanFiles;
    // Files go after the fold has succeeded: a row that is kept must not lose its file. The
    // documents folder is asked for just when there is something to delete.
    if (!orphanFiles.isEmpty()) {
        const QString documents = co_await s->deps.documentsFolder();
        co_await deleteOwnedFiles(documents, orphanFiles, kSyncRepositoryImplTag);
    }
    AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline: ") + localId + QStringLiteral(" was a duplicate of ") +
                       existingId + QStringLiteral(" — tags repointed, local duplicate removed"),
                   kSyncRepositoryImplTag);
    co_return true;
}

// Answers true when the link was sent, was found settled already or was folded into a duplicate.
// Errors inside the try block are logged and become false; those from the user and row lookups
// before it reach the caller.
QCoro::Task<bool> pushLink(SharedPtr s, QString linkId) {
    const SyncRepositoryDeps& d = s->deps;
    if (!d.isOnline()) {
        co_return false;
    }
    const std::optional<UserEntity> user = co_await d.auth->getCurrentUser();
    if (!user || user->id == kGuestUserId) {
        co_return false;
    }
    LinksDao& links = d.database->linksDao();
    std::optional<LinkEntry> row = co_await links.getLinkRowById(linkId);
    if (!row) {
        co_return false;
    }
    // A link saved before sign-in is claimed for the current user, then read again so the steps
    // below see the stored owner. The second read can come back empty if the row was removed in
    // the meantime.
    if (row->userId == kGuestUserId) {
        LinksCompanion owner;
        owner.userId = user->id;
        co_await d.database->update(owner, QStringLiteral("id = ?"), {linkId});
        row = co_await links.getLinkRowById(linkId);
        if (!row) {
            co_return false;
        }
    }
    if (row->userId != user->id) {
        co_return false;
    }

    std::exception_ptr failure;
    try {
        const std::optional<WorkspaceEntry> personalRow = co_await d.database->workspacesDao().getPersonalByOwnerId(user->id);
        const QString personal = personalRow ? personalRow->id : user->id;
        // Picks the workspace to send to. With user u1 and personal workspace p1, a row with no
        // workspace, an empty one or u1 goes to p1, while w7 stays w7. Without a personal
        // workspace row the user id stands in, so a row with none goes to u1.
        QString target = row->workspaceId && !row->workspaceId->isEmpty() ? *row->workspaceId : personal;
        if (target == user->id && personal != user->id) {
            target = personal;
        }
        // The choice is stored before the push, so the local row and the request name the same
        // workspace. A null workspace differs from every target and is written as well.
        if (row->workspaceId != std::optional<QString>(target)) {
            LinksCompanion moved;
            moved.workspaceId = std::optional<QString>(target);
            co_await d.database->update(moved, QStringLiteral("id = ?"), {linkId});
            row = co_await links.getLinkRowById(linkId);
            if (!row) {
                co_return false;
            }
        }
        const UserSetOutputs userSet = co_await sync_pass::userSetOutputsIfAwaited(d.userSet.get(), *row);
        sync_pass::SinglePushBasis basis = co_await sync_pass::singlePushBasisOf(
            *d.database, d.apiClient.get(), d.reprocessRequests.get(), *d.clock, *row, userSet);
        // Nothing is sent for these outcomes. Settled counts as success; any other one answers
        // false.
        if (basis.outcome != sync_pass::SinglePushBasis::Outcome::send) {
            co_return basis.outcome == sync_pass::SinglePushBasis::Outcome::settled;
        }
        // From here on the row is the one that came back with the record, because the fold and the
        // stamp below must compare against what was sent, not against the earlier read.
        row = std::move(basis.row);
        std::vector<Json> records{std::move(basis.record)};
        std::optional<QString> duplicateOf;
        // An unset value means the link was not dropped, an empty string that it was dropped with
        // no survivor named. Merging the two would let a dropped link be stamped as synced.
        auto onCollisions = [&duplicateOf, linkId](const std::vector<MobileContentHashCollision>& collisions) {
            for (const MobileContentHashCollision& collision : collisions) {
                if (collision.droppedId == linkId) {
                    duplicateOf = collision.existingId.value_or(QString());
                }
            }
        };
        co_await sync_pass::pushLinkRecords(*d.linkRemote, *d.database, user->id, target, std::move(records),
                                            onCollisions);
        if (duplicateOf) {
            co_return co_await reconcileDuplicateLink(s, *row, *duplicateOf);
        }
        // Passes the row as sent, so that an edit saved during the request can be told apart from
        // what the server received.
        co_await sync_pass::stampLinkSyncedIfAsSent(*d.database, *row, d.clock->now().toUTC());
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    AppLogger::log(QStringLiteral("pushLinkToRemoteIfOnline failed for ") + linkId + QStringLiteral(": ") +
                       describeError(failure) + QLatin1Char('\n'),
                   kSyncRepositoryImplTag);
    co_return false;
}

// Migration comes first so the full sync finds the guest's rows already under the user. Both steps
// share one try block, so an error thrown by the sync is reported as a failed migration too.
QCoro::Task<> migrate(SharedPtr s, QString userId) {
    try {
        co_await s->deps.guestMigration->migrateGuestData(userId);
        co_await s->deps.engine->triggerSync(true);
    } catch (...) {
        throw DatabaseException(QStringLiteral("Failed to migrate guest data"), std::current_exception());
    }
}

// Called outside the callers' try blocks, so a missing user surfaces as ValidationException
// instead of being wrapped in NetworkException.
QCoro::Task<> requireUser(SharedPtr s, QString message) {
    const std::optional<UserEntity> user = co_await s->deps.auth->getCurrentUser();
    if (!user) {
        throw ValidationException(message);
    }
}

QCoro::Task<QList<SyncConflictEntity>> unresolvedConflicts(SharedPtr s) {
    co_await requireUser(s, QStringLiteral("Must be authenticated to fetch conflicts"));
    try {
        const std::vector<SyncConflictEntity> conflicts = co_await s->deps.syncRemote->getUnresolvedConflicts();
        co_return QList<SyncConflictEntity>(conflicts.begin(), conflicts.end());
    } catch (...) {
        throw NetworkException(QStringLiteral("Failed to fetch unresolved conflicts"), std::current_exception());
    }
}

// The resolution text goes to the server as given, with no check of its value here.
QCoro::Task<> resolve(SharedPtr s, QString conflictId, QString resolution) {
    co_await requireUser(s, QStringLiteral("Must be authenticated to resolve conflicts"));
    try {
        co_await s->deps.syncRemote->resolveConflict(conflictId, resolution);
    } catch (...) {
        throw NetworkException(QStringLiteral("Failed to resolve conflict"), std::current_exception());
    }
}

} // namespace

SyncRepositoryImpl::SyncRepositoryImpl(SyncRepositoryDeps deps) : m_shared(std::make_shared<Shared>()) {
    // The user-set query and the re-run lock are left out of this check because they are optional;
    // the push passes them on as null pointers.
    if (!deps.engine || !deps.syncRemote || !deps.linkRemote || !deps.apiClient || !deps.isOnline || !deps.guestMigration ||
        !deps.database || !deps.auth || !deps.documentsFolder || !deps.clock) {
        throw std::invalid_argument("SyncRepositoryImpl: every collaborator is required");
    }
    m_shared->deps = std::move(deps);
}

SyncRepositoryImpl::~SyncRepositoryImpl() = default;

QCoro::Task<> SyncRepositoryImpl::triggerDifferentialSync() {
    // A local copy keeps the engine alive across the wait, even if the repository is destroyed
    // before the sync ends.
    std::shared_ptr<SyncEngine> engine = m_shared->deps.engine;
    co_await engine->triggerSync(false);
}

QCoro::Task<> SyncRepositoryImpl::triggerFullSync() {
    std::shared_ptr<SyncEngine> engine = m_shared->deps.engine;
    co_await engine->triggerSync(true);
}

Stream<SyncStatusEntity> SyncRepositoryImpl::watchSyncStatus() {
    return Stream<SyncStatusEntity>(std::make_shared<HydratedStatusSource>(m_shared->deps.engine));
}

// Not a coroutine itself: it hands over the shared state, so the running push does not depend on
// this object.
QCoro::Task<bool> SyncRepositoryImpl::pushLinkToRemoteIfOnline(QString linkId) {
    return pushLink(m_shared, std::move(linkId));
}

QCoro::Task<> SyncRepositoryImpl::migrateGuestData(QString userId) { return migrate(m_shared, std::move(userId)); }

QCoro::Task<> SyncRepositoryImpl::resolveConflict(QString conflictId, QString resolution) {
    return resolve(m_shared, std::move(conflictId), std::move(resolution));
}

QCoro::Task<QList<SyncConflictEntity>> SyncRepositoryImpl::getUnresolvedConflicts() {
    return unresolvedConflicts(m_shared);
}

} // namespace qn
