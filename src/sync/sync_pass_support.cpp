/*
 * Holds the shared steps of a sync pass for links: filtering what the server lists, settling a
 * link changed on both sides, pushing records, and stamping rows once the server has them. Records
 * read from the server go through the scope, version and time checks before a pass merges them,
 * and settleChangedLink then decides what the row becomes and what goes up. The server is asked
 * between reading a row and writing it, so the writes here that depend on an earlier read compare
 * the row's change mark again inside the writing statement or transaction, and give way when the
 * row has changed. A row whose synced time is empty, or older than its updated time, counts as
 * unsent; the push functions rely on that to have a failed or overtaken push tried again.
 */
#include "sync/sync_pass_support.h"

#include "core/utils/remote_times.h"

#include "backend/network/mobile_api_client.h"
#include "backend/network/mobile_api_json.h"
#include "backend/network/mobile_link_wire_page.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/remote_source_support.h"
#include "core/errors/app_exception.h"
#include "core/errors/exception_type.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/json_coercion.h"
#include "core/utils/record_version.h"
#include "database/daos/dao_support.h"
#include "database/daos/links_dao.h"
#include "database/daos/workspaces_dao.h"
#include "services/processing/reprocess_request_lock.h"
#include "sync/conflict_resolver.h"
#include "sync/global_category_catalogue.h"
#include "sync/link_removal.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_ports.h"
#include "sync/workspace_scope.h"

#include <array>
#include <stdexcept>

namespace qn::sync_pass {

// Accepts a string, number or boolean id and gives its text form. A missing id, null, a list, an
// object or an empty text all give no value, so callers have a single case for a record that
// cannot be matched to a row.
std::optional<QString> remoteRowId(const Json& row) {
    auto it = row.find("id");
    if (it == row.end() || !(it->is_string() || it->is_number() || it->is_boolean())) {
        return std::nullopt;
    }
    QString id = coerceString(&*it);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return id;
}

// A workspace whose id equals the user's id is personal without a database read. Otherwise the row
// must exist, be of kind "personal" and belong to this user; an unknown workspace gives false.
QCoro::Task<bool> isPersonalWorkspace(AppDatabase& database, QString workspaceId, QString userId) {
    if (workspaceId == userId) {
        co_return true;
    }
    const std::optional<WorkspaceEntry> row = co_await database.workspacesDao().getById(workspaceId);
    co_return row && row->kind == QStringLiteral("personal") && row->ownerId == userId;
}

// Without a lock no re-run counts as asked, so callers need no null check of their own.
QSet<QString> askedReruns(const std::shared_ptr<const ReprocessRequestLock>& lock) {
    return lock ? lock->ids() : QSet<QString>();
}

// An unknown workspace is not a team workspace either. For an id without a row, both this and
// isPersonalWorkspace can be false, so neither may be taken as the opposite of the other.
QCoro::Task<bool> isTeamWorkspace(AppDatabase& database, QString workspaceId) {
    const std::optional<WorkspaceEntry> row = co_await database.workspacesDao().getById(workspaceId);
    co_return row && row->kind == QStringLiteral("team");
}

// Returns an entry just for those ids whose local row sits outside workspaceId, a row with no
// workspace included, because IS NOT also compares null. An id missing from the result is
// therefore either unknown here or already in the right workspace.
QHash<QString, LinkRowPlace> linkRowPlaces(db::DbConnection& c, const QStringList& ids, const QString& workspaceId) {
    QHash<QString, LinkRowPlace> out;
    // Most databases hold one workspace's links at first sync: then there is nothing to look up.
    if (ids.isEmpty() ||
        c.selectValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM links WHERE workspace_id IS NOT ?)"), {workspaceId})
                .toLongLong() == 0) {
        return out;
    }
    // The ids are looked up in slices to bound the number of values bound to one statement. The
    // workspace id is appended after the slice's ids because its placeholder stands last in the
    // query.
    daos::forEachSlice(ids, LinksDao::kIdSliceSize, [&](const QStringList& slice) {
        db::SqlArgs args = daos::toArgs(slice);
        args << workspaceId;
        for (const db::SqlRow& row :
             c.select(QStringLiteral("SELECT id, workspace_id, user_id, synced_at, updated_at, version FROM links "
                                     "WHERE id IN (%1) AND workspace_id IS NOT ?")
                          .arg(daos::placeholders(slice.size())),
                      args)) {
            LinkRowPlace place;
            place.workspaceId = row.text(QStringLiteral("workspace_id"));
            place.userId = row.text(QStringLiteral("user_id")).value_or(QString());
            const std::optional<QDateTime> synced = row.dateTime(QStringLiteral("synced_at"));
            const std::optional<QDateTime> updated = row.dateTime(QStringLiteral("updated_at"));
            // A row never synced counts as changed, and so does one updated strictly after its
            // last sync. With synced_at 10:00:05, an updated_at of 10:00:05 is unchanged and
            // 10:00:06 is changed. A synced row without an updated time counts as unchanged.
            place.changedLocally = !synced || (updated && *updated > *synced);
            place.mark = LinkChangeMark{updated.value_or(QDateTime()), row.integer(QStringLiteral("version")).value_or(0),
                                        synced, place.workspaceId};
            out.insert(row.text(QStringLiteral("id")).value_or(QString()), place);
        }
    });
    return out;
}

// A row filed in another workspace may be replaced by the server's record when it holds no unsent
// change and both name the same owner. A record without an owner is refused, since an empty text
// would otherwise equal the empty owner of a local row that has none.
bool mayTakeOverLinkRow(const LinkRowPlace& place, const Json& remoteRecord) {
    auto owner = remoteRecord.find("user_id");
    const QString remoteOwner = owner == remoteRecord.end() ? QString() : coerceString(&*owner);
    return !place.changedLocally && !remoteOwner.isEmpty() && remoteOwner == place.userId;
}

// Keeps the ids this workspace may work on, in their given order. An id with no local row stays
// in, as it may be new here; a row in this workspace stays; a row with no workspace stays just for
// the personal one. Duplicates in the input are kept as they are.
QStringList idsInScope(db::DbConnection& c, const QString& table, const QStringList& ids,
                       const QString& workspaceId, bool personalWorkspace) {
    if (ids.isEmpty()) {
        return ids;
    }
    // The map tells two cases apart that need different answers: an id that is absent has no row,
    // while an id present with an empty value has a row without a workspace.
    QHash<QString, std::optional<QString>> placeOf;
    daos::forEachSlice(ids, LinksDao::kIdSliceSize, [&](const QStringList& slice) {
        for (const db::SqlRow& row : c.select(QStringLiteral("SELECT id, workspace_id FROM %1 WHERE id IN (%2)")
                                                  .arg(table, daos::placeholders(slice.size())),
                                              daos::toArgs(slice))) {
            placeOf.insert(row.text(QStringLiteral("id")).value_or(QString()), row.text(QStringLiteral("workspace_id")));
        }
    });
    QStringList out;
    for (const QString& id : ids) {
        auto it = placeOf.constFind(id);
        if (it == placeOf.constEnd() || *it == workspaceId || (!it->has_value() && personalWorkspace)) {
            out << id;
        }
    }
    return out;
}

// The same rule linkRowPlaces uses for changedLocally: equal times mean the row stands as it was
// synced. The two must stay alike, or a row would be unsent for one step and replaceable for
// another.
bool changedSinceLastPush(const LinkEntry& row) { return !row.syncedAt || row.updatedAt > *row.syncedAt; }

// Prefers the start of the last sync, because a change made while that sync ran lies after its
// start but may lie before its end. One second is taken off for changes stamped near the start: a
// start at 12:00:00.400 gives 11:59:59.400, so a change stamped 12:00:00.000 still counts as
// later. With neither time known there is no bound.
std::optional<QDateTime> changedHereAfter(const std::optional<SyncMetaData>& meta) {
    if (!meta) {
        return std::nullopt;
    }
    if (meta->lastSyncStartedAt) {
        return meta->lastSyncStartedAt->toUTC().addSecs(-1);
    }
    return meta->lastSyncAt ? std::optional<QDateTime>(meta->lastSyncAt->toUTC()) : std::nullopt;
}

namespace {

// A "version" that reads as an integer above kMaxRecordVersion (a number or a text), or a number
// without an integer value, is out of range; a missing or unreadable one reads as 1, as the
// mappers read it.
bool versionInRange(const Json& record) {
    auto it = record.find("version");
    if (it == record.end() || it->is_null()) {
        return true;
    }
    try {
        const std::optional<qint64> v = coerceIntOrNull(&*it);
        return !v || *v <= kMaxRecordVersion;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool remoteTimesUsable(Json& record, const std::optional<QDateTime>& serverTime, const QString& logTag) {
    return remote_times::checkRecord(record, serverTime, logTag);
}

// Drops whole records that fail the time check and keeps the order of the rest. The check gets
// each record by non-const reference, so the records returned are the very objects it was given.
std::vector<Json> withUsableRemoteTimes(std::vector<Json> records, const std::optional<QDateTime>& serverTime,
                                        const QString& logTag) {
    std::erase_if(records, [&](Json& record) { return !remoteTimesUsable(record, serverTime, logTag); });
    return records;
}

// Applies the scope check first, then the version check, then the time check; a record that fails
// one is left out and the rest go on. One bad record therefore does not fail the whole page.
std::vector<Json> usableRemoteRecords(std::vector<Json> records, const QString& workspaceId, const QString& userId,
                                     bool personalWorkspace, const QString& logTag,
                                     const std::optional<QDateTime>& serverTime) {
    auto textOf = [](const Json& record, const char* key) {
        auto it = record.find(key);
        return it == record.end() ? QString() : coerceString(&*it);
    };
    std::vector<Json> kept;
    kept.reserve(records.size());
    for (Json& record : records) {
        const QString ws = textOf(record, "workspace_id");
        const QString owner = textOf(record, "user_id");
        // A record that names no workspace is taken as belonging to the personal one. For
        // workspace "w1", a record with an empty workspace is kept in a personal pass and skipped
        // otherwise, while one naming "w2" is skipped in both.
        const bool otherWorkspace = ws.isEmpty() ? !personalWorkspace : ws != workspaceId;
        // The owner is compared in the personal workspace alone; elsewhere records of other users
        // are expected. A record without an owner passes.
        const bool otherUser = personalWorkspace && !owner.isEmpty() && owner != userId;
        const QString id = remoteRowId(record).value_or(QStringLiteral("(no id)"));
        if (otherWorkspace || otherUser) {
            AppLogger::log(QStringLiteral("Skipping remote record %1 of %2 listed for workspace %3")
                               .arg(id, otherWorkspace ? QStringLiteral("another workspace") : QStringLiteral("another user"),
                                    workspaceId),
                           logTag);
            continue;
        }
        if (!versionInRange(record)) {
            AppLogger::log(QStringLiteral("Skipping remote record %1: version out of range").arg(id), logTag);
            continue;
        }
        if (!remoteTimesUsable(record, serverTime, logTag)) {
            continue;
        }
        kept.push_back(std::move(record));
    }
    return kept;
}

// Sends copies stamped with the workspace id and throws the original failure on to the caller.
// When the server refused certain URLs, the refused items are first marked on the local rows. This
// function does not stamp rows as synced; that is for its callers.
QCoro::Task<> pushLinkRecords(MobileLinkRemoteSource& remote, AppDatabase& database, QString userId,
                              QString workspaceId, std::vector<Json> records,
                              std::function<void(const std::vector<MobileContentHashCollision>&)> onCollisions) {
    std::vector<Json> stamped = withWorkspaceIdBatch(records, workspaceId);
    for (Json& record : stamped) {
        // The read state travels only through the read-state exchange, with the toggle's own time. A
        // record made from a server record (a run written over what the user set, a fold's merge)
        // would carry the server's state, stamped with that record's time.
        record.erase("is_read");
        record.erase("read_at");
        // Such a record names the processing state it was read with: the rule a record made from a
        // row here follows holds for it too.
        if (const auto state = record.find("ai_processing_state"); state != record.end() && state->is_string()) {
            omitUnheldAiOutputs(record, toQString(state->get_ref<const std::string&>()));
        }
    }
    // The failure is carried out of the handler because a coroutine cannot await inside a catch
    // block, and marking the blocked rows needs an await.
    std::exception_ptr failure;
    try {
        co_await remote.upsertBatch(std::move(stamped), workspaceId, std::move(onCollisions));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // Rows are marked just when the refusal carries the code "url_blocked" and a list of items
    // that is not empty; any other failure goes straight to the rethrow.
    const std::optional<QuorvelinApiException> blocked = exceptionAs<QuorvelinApiException>(failure);
    if (blocked && blocked->code() == QStringLiteral("url_blocked") && blocked->blocked() &&
        !blocked->blocked()->empty()) {
        // The refusal is what the caller hears; a failure to mark the rows only costs the marks.
        try {
            std::vector<Json> items(blocked->blocked()->begin(), blocked->blocked()->end());
            co_await database.linksDao().applyUrlBlockedFromSync(userId, blocked->message(), std::move(items));
        } catch (...) {
            AppLogger::error(QStringLiteral("Failed to mark blocked URLs"), QStringLiteral("Sync"),
                             std::current_exception());
        }
    }
    std::rethrow_exception(failure);
}

// The lock is asked just for a row whose processing state holds no run's outputs. For other rows,
// or without a lock, the empty set is returned without awaiting anything.
QCoro::Task<UserSetOutputs> userSetOutputsIfAwaited(TitleEditLockQuery* lock, const LinkEntry& row) {
    if (!lock || !holdsNoRunOutputs(row.aiProcessingState)) {
        co_return UserSetOutputs{};
    }
    co_return co_await lock->outputsSet(row.id);
}

// Rows for which the user set nothing are left out of the map, so a missing key has the same
// meaning as an empty set. The lock is asked row by row, one after another.
QCoro::Task<QHash<QString, UserSetOutputs>> userSetOutputsOfAwaited(TitleEditLockQuery& lock,
                                                                    const std::vector<LinkEntry>& rows) {
    QHash<QString, UserSetOutputs> sets;
    for (const LinkEntry& row : rows) {
        const UserSetOutputs set = co_await userSetOutputsIfAwaited(&lock, row);
        if (set.any()) {
            sets.insert(row.id, set);
        }
    }
    co_return sets;
}

// Stamps the row just if it still has the version, updated time and delete flag that were sent. If
// version 4 was sent and the user made it version 5 during the request, the update matches no row:
// the edit stays unsent and its recorded field changes stay too. The transaction keeps the stamp
// and the clearing of those changes together.
QCoro::Task<> stampLinkSyncedIfAsSent(AppDatabase& database, const LinkEntry& sent, QDateTime syncedAt) {
    LinksCompanion synced;
    synced.syncedAt = std::optional<QDateTime>(syncedAt);
    // The server has accepted the link, so a reason left by an earlier refusal is cleared together
    // with the stamp.
    synced.syncBlockedReason = std::optional<QString>();
    auto stamp = [synced, sent](db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            // The record carried every field changed here: none stays changed once it is acknowledged.
            if (tx.update(synced,
                          QStringLiteral("id = ? AND version = ? AND updated_at = ? AND is_deleted = ?"),
                          {sent.id, sent.version, sent.updatedAt, sent.isDeleted}) > 0) {
                LinksDao::clearFieldChanges(tx, {sent.id});
            }
        });
    };
    co_await database.run(std::move(stamp));
}

namespace {

// The processing columns of a link record: whose run it holds and of which body.
constexpr std::array<const char*, 5> kProcessingColumns{"ai_processing_state", "ai_processed_at",
                                                        "ai_model_used", "body_hash", "content_edited"};

// An empty element means the record lacks the key, which is not the same as the key holding null.
// setProcessingColumns depends on this: it removes the key in the first case and writes null in
// the second.
std::array<std::optional<Json>, kProcessingColumns.size()> processingColumnsOf(const Json& record) {
    std::array<std::optional<Json>, kProcessingColumns.size()> out;
    for (size_t i = 0; i < kProcessingColumns.size(); ++i) {
        if (const auto it = record.find(kProcessingColumns[i]); it != record.end()) {
            out[i] = *it;
        }
    }
    return out;
}

// The values must follow the order of kProcessingColumns, since they are matched by position. A
// local row gives a value for each column, null where it holds nothing, so writing these columns
// into a record does not remove a key.
std::array<std::optional<Json>, kProcessingColumns.size()> processingColumnsOf(const LinkEntry& row) {
    return {Json(toStdString(row.aiProcessingState)),
            row.aiProcessedAt ? toJson(mobile_json::timeText(row.aiProcessedAt->toUTC())) : Json(nullptr),
            row.aiModelUsed ? Json(toStdString(*row.aiModelUsed)) : Json(nullptr),
            row.bodyHash ? Json(toStdString(*row.bodyHash)) : Json(nullptr), Json(row.contentEdited)};
}

// Absent values stay absent.
void setProcessingColumns(Json& record,
                          const std::array<std::optional<Json>, kProcessingColumns.size()>& columns) {
    for (size_t i = 0; i < kProcessingColumns.size(); ++i) {
        if (columns[i]) {
            record[kProcessingColumns[i]] = *columns[i];
        } else {
            record.erase(kProcessingColumns[i]);
        }
    }
}

} // namespace

// Decides what the row becomes (applied), whether it is written, what goes up (push) and which
// fields remain changed; it touches no database. If neither side is deleted, the records are
// merged field by field and the row is always written. If either side is deleted, the resolver's
// record stands as a whole and writing depends on who won. An empty push means there is nothing to
// send.
ChangedLinkSettlement settleChangedLink(const ConflictResolver& resolver, const LinkEntry& row,
                                        const Json& localMap, const Json& remote,
                                        const LinksDao::FieldChanges& changes, const UserSetOutputs& userSet,
                                        bool rerunAsked, const QDateTime& changedAfter) {
    const ConflictResolution resolution = resolver.resolveConflict(localMap, remote, changedAfter);
    // A delete on either side turns off the merge by field, which would otherwise mix edited
    // fields into a deleted record.
    const bool deleteMet = sync_record::deleted(localMap) || sync_record::deleted(remote);
    // A row changed by a path that records no fields (an upgrade, a guest's rows) changed as a whole.
    static const LinksDao::FieldChanges everyField{{LinksDao::kEveryField, std::nullopt}};
    Json merged = deleteMet
                      ? *resolution.record
                      : mergeLinkRecordsByField(localMap, remote, changes.isEmpty() ? everyField : changes,
                                                resolution.winner);
    ChangedLinkSettlement out;
    if (!deleteMet && resolution.winner == ConflictWinner::local) {
        // No field of the processing is changed by the user: the row whose record won keeps its own,
        // unless the server's finished run is laid over it below.
        setProcessingColumns(merged, processingColumnsOf(row));
        // False in one case: the row's own run is unfinished, the server's run is finished and no
        // re-run was asked. There the server's results are laid over the row below, so the
        // processing is no longer its own.
        out.ownProcessing = rerunAsked || !isNonTerminalAiProcessingState(row.aiProcessingState) ||
                            !isTerminalAiProcessingState(remoteAiProcessingState(remote));
    }
    // The server's finished run of an entry whose re-run is asked here is the run it replaces.
    out.applied =
        rerunAsked ? merged
                   : overlayTerminalRemoteAiFields(merged, localMap, userSet, row.aiProcessingState, remote);
    if (!deleteMet) {
        // The row takes what the server changed; what this device changed goes up.
        out.write = true;
        // Compared with the server's record after the merge, not taken from the recorded changes.
        // If a title was changed to the same text on both sides, nothing differs any more and
        // there is no need to send it.
        out.stillChanged = fieldChangesAgainst(out.applied, remote);
        if (!out.stillChanged.isEmpty()) {
            // The processing goes up as the server holds it: a device does not send its own.
            out.push = out.applied;
            setProcessingColumns(*out.push, processingColumnsOf(remote));
            // Of the outputs an unfinished run holds no value for, only what the user set here goes up;
            // nor do the outputs this row holds no run's value for (its re-run asked, or failed).
            omitUnheldAiOutputs(*out.push, remoteAiProcessingState(*out.push).value_or(QString()), userSet);
            if (rerunAsked || holdsNoRunOutputs(row.aiProcessingState)) {
                omitUnheldAiOutputs(*out.push, row.aiProcessingState, userSet);
            }
        }
        return out;
    }
    // With a delete involved, the row is rewritten if the server won, or if the server finished
    // the run this row is still waiting for and no re-run was asked. Otherwise the local row
    // already is the result and is left alone.
    out.write = resolution.winner == ConflictWinner::remote ||
                (!rerunAsked && isNonTerminalAiProcessingState(row.aiProcessingState) &&
                 isTerminalAiProcessingState(remoteAiProcessingState(remote)));
    // A local win is sent just when the resolution also asks for a push. Any other result goes up
    // solely in the second case, when the row is written and what the user set differs from the
    // server's record.
    if (resolution.winner == ConflictWinner::local && resolution.type == ConflictResolutionType::push) {
        // The row as it is written, the server's finished AI results included.
        out.push = out.applied;
    } else if (out.write && overlaidUserOutputsDiffer(out.applied, remote, userSet)) {
        // The server's run went over what the user set here after it reached the server: it goes
        // up again with the run's other results.
        out.push = out.applied;
    }
    // Remaining changes are worked out just for a row that is both written and sent. A row written
    // without a push matches the server as far as this device is concerned, so its list stays
    // empty.
    if (out.write && out.push) {
        out.stillChanged = fieldChangesAgainst(out.applied, remote);
    }
    return out;
}

// Makes the row and the record that goes up one and the same change, newer than the server's. The
// version is at least one above the server's: with 3 here and 7 there both become 8, while with 9
// here and 7 there they stay at 9.
void unsentUntilPushed(LinksCompanion& row, Json& pushed, const Json& remote, const QDateTime& changedAt) {
    const std::int64_t version = std::max(sync_record::version(pushed), sync_record::version(remote) + 1);
    pushed["version"] = version;
    // The record that goes up is this change, not the server's record it answers: a device whose
    // reconciler merged that record knows it by its time, and would skip this one as the same.
    pushed["updated_at"] = mobile_json::timeJson(changedAt.toUTC());
    // The row gets the same version and time as the record. The stamp after the push compares
    // exactly these, so a difference would leave the row unsent although the server has it.
    row.version = version;
    row.updatedAt = changedAt.toUTC();
    // With no synced time the row counts as changed until the push is acknowledged. If the push
    // fails, the merge is therefore still due to be sent.
    row.syncedAt = std::optional<QDateTime>();
}

// Prepares the push of one link outside a full pass: it asks the server for its record, merges it
// into the local row and tells the caller what to do. The outcome send means basis.record goes up,
// settled means the merge is stored and nothing needs sending, and left means the link waits for a
// later push, with the reason in why.
QCoro::Task<SinglePushBasis> singlePushBasisOf(AppDatabase& database, MobileApiClient* client,
                                               const ReprocessRequestLock* requests, Clock& clock,
                                               LinkEntry row, UserSetOutputs userSet,
                                               MobileApiClient::Attempts attempts) {
    // The default answer is the row as it stands. It is returned unchanged when there is no
    // client, when the server cannot hold or does not hold the link, and when the row must go up
    // whole.
    SinglePushBasis basis{SinglePushBasis::Outcome::send, SinglePushBasis::Left::no, row,
                          LinkEntryToRemote::toRemoteMap(row, userSet)};
    // A row never synced and still at version 1 has not reached the server, so the request is
    // spared. This is the opposite of serverMayHoldLink, and the two tests have to agree.
    if (!client || (!row.syncedAt && row.version <= 1)) {
        co_return basis;
    }
    std::optional<Json> remote;
    std::exception_ptr failure;
    try {
        // As the passes read a server record: the AI tags joined.
        remote = mobileLinkWireMap(co_await client->getLinkById(row.id, attempts));
    } catch (const MobileApiNotFoundException&) {
        co_return basis;
    } catch (const OperationCancelled&) {
        // A cancellation must leave the function as it is. Caught below, it would be reported as a
        // link left because the server could not be asked.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::optional<QuorvelinApiException> refused = exceptionAs<QuorvelinApiException>(failure);
        // A 404 can also arrive as the general API exception, possibly carried inside another one.
        // It means the same as the not-found exception above: there is no server record to merge
        // with.
        if (refused && refused->statusCode() == 404) {
            co_return basis;
        }
        AppLogger::log(QStringLiteral("Push of ") + row.id +
                           QStringLiteral(": could not learn the server's record — left to the next sync: ") +
                           describeError(failure),
                       QStringLiteral("Sync"));
        // Without the server's record the row is not sent blind, since it could go over changes
        // made there that this device has not seen.
        basis.outcome = SinglePushBasis::Outcome::left;
        basis.why = SinglePushBasis::Left::unasked;
        co_return basis;
    }
    if (sync_record::deleted(*remote)) {
        // The pass weighs a delete against the edit by the whole-record rule.
        basis.outcome = SinglePushBasis::Outcome::left;
        basis.why = SinglePushBasis::Left::deletedThere;
        co_return basis;
    }
    const bool asked = requests && requests->isSet(row.id);
    const LinksDao::FieldChanges changes = co_await database.linksDao().fieldChangesOf(row.id);
    // The bound for local changes is the Unix epoch, which lies before the time of any real edit.
    // A single push has no start of an earlier sync to measure from.
    ChangedLinkSettlement settled =
        settleChangedLink(ConflictResolver(), row, basis.record, *remote, changes, userSet, asked,
                          QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    if (!settled.write) {
        // The row stands whole (its delete): it goes as it is.
        co_return basis;
    }
    const QDateTime now = clock.now().toUTC();
    const CategoryWorkspaces categories = co_await loadKnownCategoryIds(database);
    const QSet<QString> devices = co_await loadKnownDeviceIds(database);
    // The merged record may name a category or a device this database does not hold. Both known
    // sets are loaded first so that the sanitizer can deal with such references before the row is
    // written.
    LinksCompanion written =
        sanitizeRemoteLinkFks(SyncLinkMapper::toLinksCompanion(settled.applied, now), categories, devices);
    // Only a row with something left to send is given the new version and time and marked unsent.
    // If nothing is to be pushed, it keeps the values taken from the settled record.
    if (settled.push) {
        unsentUntilPushed(written, *settled.push, *remote, now);
    }
    auto job = [written, read = LinkChangeMark::of(row), asked, id = row.id,
                stillChanged = settled.stillChanged](db::DbConnection& c) {
        return c.transaction([&](db::DbConnection& tx) -> std::optional<LinkEntry> {
            const QHash<QString, LinksDao::ChangeState> states = LinksDao::changeStatesByIds(tx, {id});
            const auto state = states.constFind(id);
            // The row was read before the server was asked, and the user may have edited it since.
            // The check runs in the same transaction as the write, so no edit can slip in between;
            // on a mismatch nothing is written.
            if (state == states.constEnd() || !read.sameAs(*state)) {
                return std::nullopt;
            }
            LinksCompanion out = written;
            // The row was replaced by values built from the merged record, so a re-run asked here
            // has to be carried over before the write.
            if (asked) {
                LinksDao::keepAskedRerun(tx, out, id);
            }
            tx.replace(out);
            LinksDao::setFieldChanges(tx, id, stillChanged);
            // Read back inside the transaction, so that the caller gets the version and time just
            // written. These are what stampLinkSyncedIfAsSent compares after the push.
            return LinksDao::linkRowById(tx, id);
        });
    };
    const std::optional<LinkEntry> merged = co_await database.run(std::move(job));
    if (!merged) {
        AppLogger::log(
            QStringLiteral("Push of ") + row.id +
                QStringLiteral(": changed here while the server was asked — left for its own push"),
            QStringLiteral("Sync"));
        basis.outcome = SinglePushBasis::Outcome::left;
        basis.why = SinglePushBasis::Left::changedHere;
        co_return basis;
    }
    basis.row = *merged;
    // The merge left no difference to send. The row is already stored, so the caller has no
    // request to make.
    if (!settled.push) {
        basis.outcome = SinglePushBasis::Outcome::settled;
        co_return basis;
    }
    basis.record = std::move(*settled.push);
    co_return basis;
}

// The survivor keeps the processing columns of its own row, because the run and the body they
// describe belong to it and not to the dropped duplicate. The merged record is changed in another
// way: it loses the outputs that this state holds no value for, unless the user set them.
void keepSurvivorsOwnProcessing(LinksCompanion& survivor, Json& merged, const LinkEntry& own,
                                const UserSetOutputs& ownUserSet) {
    survivor.aiProcessingState = own.aiProcessingState;
    survivor.aiProcessedAt = own.aiProcessedAt;
    survivor.aiModelUsed = own.aiModelUsed;
    survivor.bodyHash = own.bodyHash;
    survivor.contentEdited = own.contentEdited;
    omitUnheldAiOutputs(merged, own.aiProcessingState, ownUserSet);
}

// Gives three kinds of answer: the link's place as the server has it, a definite "not there" for a
// 404, or a default place when the question failed. The last is logged and kept apart from "not
// there", so a network failure is not read as a missing link. A cancellation is thrown on.
QCoro::Task<ServerLinkPlace> serverPlaceOfLink(MobileApiClient& client, QString id,
                                               MobileApiClient::Attempts attempts) {
    std::exception_ptr failure;
    try {
        const MobileLinkRecord record = co_await client.getLinkById(id, attempts);
        co_return ServerLinkPlace{true, true, !record.isDeleted, record.workspaceId};
    } catch (const MobileApiNotFoundException&) {
        co_return ServerLinkPlace{false, true, false, std::nullopt};
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<QuorvelinApiException> refused = exceptionAs<QuorvelinApiException>(failure);
    if (refused && refused->statusCode() == 404) {
        co_return ServerLinkPlace{false, true, false, std::nullopt};
    }
    AppLogger::log(QStringLiteral("Could not ask the server for link %1: %2").arg(id, describeError(failure)),
                   QStringLiteral("Sync"));
    co_return ServerLinkPlace{};
}

// The version is needed besides the synced time, because unsentUntilPushed clears that time on a
// row the server does hold. Such a row gets a version above the server's, so a server version of 1
// gives 2 here and the answer stays true.
bool serverMayHoldLink(const LinkEntry& row) {
    return row.syncedAt.has_value() || row.version > 1;
}

// Files the local row where the server has the link, but just if that link is live in another
// workspace and the row holds an unsent edit and is not deleted. Returns true when the row was
// really moved.
QCoro::Task<bool> followServerWorkspace(AppDatabase& database, LinkEntry row, ServerLinkPlace place) {
    if (!place.held || !place.live || !place.workspaceId || place.workspaceId->isEmpty() ||
        place.workspaceId == row.workspaceId || row.isDeleted || !changedSinceLastPush(row)) {
        co_return false;
    }
    auto move = [row, to = *place.workspaceId](db::DbConnection& c) {
        // The update repeats the version, time, workspace and delete flag that were read, so a row
        // changed in the meantime is not moved. IS also matches a row with no workspace. Version
        // and updated time are left alone, so the edit still counts as unsent.
        return c.executeUpdate(
                   QStringLiteral("UPDATE links SET workspace_id = ? WHERE id = ? AND workspace_id IS ? "
                                  "AND version = ? AND updated_at = ? AND is_deleted = 0"),
                   {to, row.id, row.workspaceId ? db::SqlValue(*row.workspaceId) : db::SqlValue(),
                    row.version, row.updatedAt},
                   {QStringLiteral("links")}) > 0;
    };
    const bool moved = co_await database.run(std::move(move));
    if (moved) {
        AppLogger::log(
            QStringLiteral("Links: %1 is filed in workspace %2 on the server — its edit made here goes "
                           "up there")
                .arg(row.id, *place.workspaceId),
            QStringLiteral("Sync"));
    }
    co_return moved;
}

QCoro::Task<std::optional<DroppedDuplicateFold>>
foldDroppedDuplicateAsRead(AppDatabase& database, LinkEntry dropped, LinkEntry existing, QDateTime now,
                           UserSetOutputs existingUserSet, TitleEditLockQuery* lock) {
    // A fold needs two different, live rows of the same workspace. In any other case nothing is
    // read from the lock or written, and the caller gets no value.
    if (dropped.id == existing.id || existing.isDeleted || dropped.isDeleted ||
        existing.workspaceId != dropped.workspaceId) {
        co_return std::nullopt;
    }
    DuplicateMarks marks;
    if (lock) {
        marks.local = co_await lock->outputsSet(dropped.id);
        marks.server = co_await lock->outputsSet(existing.id);
    }
    DroppedDuplicateFold fold;
    const Json existingRecord = LinkEntryToRemote::toRemoteMap(existing);
    fold.merge =
        mergeDuplicateLinkRecords(LinkEntryToRemote::toRemoteMap(dropped), existingRecord, marks, now);
    // The comparison and the survivor's row are both taken before keepSurvivorsOwnProcessing
    // removes outputs from the merged record. Done later, they would miss values that are left out
    // of the upload but belong in the row.
    const LinksDao::FieldChanges foldChanges = fieldChangesAgainst(fold.merge.merged, existingRecord);
    fold.survivor = SyncLinkMapper::toLinksCompanion(fold.merge.merged, now);
    keepSurvivorsOwnProcessing(fold.survivor, fold.merge.merged, existing, existingUserSet);
    // Until the merged record is on the server the survivor counts as changed; unchanged, it is
    // what it was, sent or not.
    fold.survivor.syncedAt = fold.merge.changed ? std::optional<QDateTime>() : existing.syncedAt;
    auto job = [survivor = fold.survivor, droppedId = dropped.id, existingId = existing.id, foldChanges,
                droppedRead = LinkChangeMark::of(dropped),
                existingRead = LinkChangeMark::of(existing)](db::DbConnection& c) {
        return c.transaction([&](db::DbConnection& tx) -> std::optional<QStringList> {
            const QHash<QString, LinksDao::ChangeState> states = LinksDao::changeStatesByIds(tx, {droppedId, existingId});
            const auto d = states.constFind(droppedId);
            const auto e = states.constFind(existingId);
            // Both rows must still be as they were read. If either has changed or is gone, the
            // fold is given up as a whole, because the merged record was made from the older state
            // of both.
            if (d == states.constEnd() || e == states.constEnd() || !droppedRead.sameAs(*d) ||
                !existingRead.sameAs(*e)) {
                return std::nullopt;
            }
            tx.replace(survivor);
            LinksDao::addFieldChanges(tx, existingId, foldChanges);
            return foldDroppedLinkInto(tx, droppedId, existingId);
        });
    };
    std::optional<QStringList> orphanFiles = co_await database.run(std::move(job));
    if (!orphanFiles) {
        co_return std::nullopt;
    }
    // The marks of what the user set move to the surviving link just after the fold is stored. If
    // the fold was given up, they stay with the dropped link, which still exists.
    if (lock) {
        co_await lock->handOver(dropped.id, existing.id);
    }
    // The files are handed back and not deleted here, so that removing them comes after the
    // database change has been committed.
    fold.orphanFiles = std::move(*orphanFiles);
    co_return fold;
}

// Leaves out records whose row has changed since the record was made, so that an older state is
// not sent over a newer edit. With no marks at all, the records are returned without a database
// read.
QCoro::Task<std::vector<Json>> linkRecordsStillAsRead(AppDatabase& database, std::vector<Json> records,
                                                     QHash<QString, LinkChangeMark> madeFrom) {
    if (madeFrom.isEmpty()) {
        co_return records;
    }
    QStringList ids;
    for (const Json& record : records) {
        const QString id = coerceString(record.value("id", Json()));
        if (madeFrom.contains(id)) {
            ids << id;
        }
    }
    auto read = [ids](db::DbConnection& c) { return LinksDao::changeStatesByIds(c, ids); };
    const QHash<QString, LinksDao::ChangeState> now = co_await database.run(std::move(read));
    std::vector<Json> kept;
    kept.reserve(records.size());
    for (Json& record : records) {
        const QString id = coerceString(record.value("id", Json()));
        const auto mark = madeFrom.constFind(id);
        const auto state = now.constFind(id);
        // Leaving a record out takes both a mark and a current row that differ. A record without a
        // mark, or one whose row no longer exists, is still sent.
        if (mark != madeFrom.constEnd() && state != now.constEnd() && !mark->sameAs(*state)) {
            AppLogger::log(QStringLiteral("Links: %1 changed here since the pass read it%2 — not sent as read")
                               .arg(id, state->workspaceId != mark->workspaceId ? QStringLiteral(" (moved)") : QString()),
                           QStringLiteral("Sync"));
            continue;
        }
        kept.push_back(std::move(record));
    }
    co_return kept;
}

namespace {

LinkChangeMark markOf(const LinksDao::ChangeState& state) {
    return LinkChangeMark{state.updatedAt, state.version, state.syncedAt, state.workspaceId};
}

QString linkRecordId(const Json& record) { return coerceString(record.value("id", Json())); }

} // namespace

// Pushes records in slices and stamps the rows after each slice, so what an earlier slice achieved
// is stored before the next request starts. In the result, kept holds the ids the server took, and
// stamped holds those whose rows were also still unchanged afterwards.
QCoro::Task<LinkPushOutcome> pushLinkRecordsAsRead(
    MobileLinkRemoteSource& remote, AppDatabase& database, QString userId, QString workspaceId,
    std::vector<Json> records, QHash<QString, LinkChangeMark> madeFrom, QDateTime syncedAt,
    std::function<void(const std::vector<MobileContentHashCollision>&)> onCollisions) {
    LinkPushOutcome out;
    QStringList unmarked;
    for (const Json& record : records) {
        const QString id = linkRecordId(record);
        if (!madeFrom.contains(id)) {
            unmarked << id;
        }
    }
    if (!unmarked.isEmpty()) {
        auto read = [unmarked](db::DbConnection& c) { return LinksDao::changeStatesByIds(c, unmarked); };
        const QHash<QString, LinksDao::ChangeState> states = co_await database.run(std::move(read));
        // A record that came without a mark gets one from the row's state now, so an edit made
        // from here on is noticed. An id without a row gets none; its record is sent but has no
        // row to stamp.
        for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
            madeFrom.insert(it.key(), markOf(*it));
        }
    }
    std::vector<MobileContentHashCollision> collisions;
    std::vector<std::vector<Json>> requests = remote::slices(std::move(records));
    for (std::vector<Json>& slice : requests) {
        // Checked anew for each slice just before it is sent, since the requests before it took
        // time in which the user could edit a later link.
        std::vector<Json> sending = co_await linkRecordsStillAsRead(database, std::move(slice), madeFrom);
        if (sending.empty()) {
            continue;
        }
        QSet<QString> dropped;
        auto collect = [&dropped, &collisions](const std::vector<MobileContentHashCollision>& found) {
            for (const MobileContentHashCollision& collision : found) {
                dropped.insert(collision.droppedId);
                collisions.push_back(collision);
            }
        };
        // The records are passed as a copy because their ids are needed after the push. The
        // callback refers to local variables here, which is sound because the push is awaited
        // before they go out of scope.
        co_await pushLinkRecords(remote, database, userId, workspaceId, sending, collect);
        QHash<QString, LinkChangeMark> sentAs;
        for (const Json& record : sending) {
            const QString id = linkRecordId(record);
            // A link the server dropped for its content hash stays unsent: a pass merges it.
            if (dropped.contains(id)) {
                continue;
            }
            out.kept << id;
            if (const auto mark = madeFrom.constFind(id); mark != madeFrom.constEnd()) {
                sentAs.insert(id, *mark);
            }
        }
        auto stamp = [sentAs, syncedAt](db::DbConnection& c) {
            return c.transaction([&](db::DbConnection& tx) {
                const QHash<QString, LinksDao::ChangeState> now = LinksDao::changeStatesByIds(tx, sentAs.keys());
                LinksCompanion values;
                values.syncedAt = std::optional<QDateTime>(syncedAt);
                values.syncBlockedReason = std::optional<QString>();
                QStringList stamped;
                for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
                    // The mark is compared once more, now against the time the request took. A
                    // link sent at version 6 and edited to 7 meanwhile appears in kept but not in
                    // stamped, and keeps its recorded changes for the next push.
                    if (sentAs.value(it.key()).sameAs(*it)) {
                        tx.update(values, QStringLiteral("id = ?"), {it.key()});
                        stamped << it.key();
                    }
                }
                // Sent as they stand, the rows hold no change the server lacks.
                LinksDao::clearFieldChanges(tx, stamped);
                return stamped;
            });
        };
        out.stamped << co_await database.run(std::move(stamp));
        // Here the whole slice that went up is recorded, including records the server dropped for
        // their content hash; kept leaves those out.
        std::move(sending.begin(), sending.end(), std::back_inserter(out.sent));
    }
    // Collisions are gathered over the slices and reported in one call at the end, after the
    // accepted rows have been stamped.
    if (!collisions.empty() && onCollisions) {
        onCollisions(collisions);
    }
    co_return out;
}

QString errorText(const std::exception_ptr& error) { return describeError(error); }

// Removing files is a best effort: with no folder reader, or when the folder cannot be found, the
// files stay where they are and the sync goes on. Such a failure is logged and not thrown.
QCoro::Task<> deleteFilesOf(const SyncPassCollaborators& collaborators, QStringList storedPaths) {
    if (storedPaths.isEmpty() || !collaborators.documentsFolder) {
        co_return;
    }
    QString folder;
    try {
        folder = co_await collaborators.documentsFolder();
    } catch (...) {
        AppLogger::error(QStringLiteral("No documents folder for the files of removed links"), QStringLiteral("Sync"),
                         std::current_exception());
        co_return;
    }
    co_await deleteOwnedFiles(folder, std::move(storedPaths), QStringLiteral("Sync"));
}

// Runs one phase so that its failure need not end the whole pass: the failure goes to onFailure
// and the caller gets no value. Lost access to the workspace is the exception: it is thrown on as
// its own type without calling onFailure, as later phases would meet the same refusal. If
// onFailure throws, that ends the pass too.
QCoro::Task<std::optional<SyncResult>> guardedPhase(std::function<QCoro::Task<SyncResult>()> body,
                                                    QString workspaceId,
                                                    std::function<QCoro::Task<>(std::exception_ptr)> onFailure) {
    std::exception_ptr failure;
    std::optional<SyncResult> result;
    try {
        result = co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return result;
    }
    if (isWorkspaceAccessRevoked(failure)) {
        throw WorkspaceAccessRevokedException(workspaceId);
    }
    co_await onFailure(failure);
    co_return std::nullopt;
}

// The locale reader, the category source and the database must all be set. Just the reader is
// checked, and its absence is thrown as a programming error. The result carries a pulled count and
// nothing else.
QCoro::Task<SyncResult> pullCatalogueCategories(const SyncPassCollaborators& collaborators, QString userId) {
    if (!collaborators.catalogueLocale) {
        throw std::logic_error("No catalogue locale reader");
    }
    SyncResult result;
    result.pulled = co_await pullGlobalCategoryCatalogue(*collaborators.categoryRemote, *collaborators.database,
                                                         collaborators.catalogueLocale(), userId, collaborators.clock);
    co_return result;
}

// The hook is optional and is awaited, so a phase that calls this first starts writing after the
// hook has finished. If the hook throws, the exception reaches the phase before its write.
QCoro::Task<> reachPhaseWrite(const SyncPassCollaborators& collaborators, QString phase) {
    if (collaborators.beforePhaseWrite) {
        co_await collaborators.beforePhaseWrite(std::move(phase));
    }
}

// Counts are added up, while the two times keep the later value. With 3 pushed so far and 2 in
// this phase the total is 5. With countConflicts false, the phase's conflicts are left out and the
// total's own stay as they are.
void foldInto(SyncResult& total, const SyncResult& phase, bool countConflicts) {
    total.pushed += phase.pushed;
    total.pulled += phase.pulled;
    if (countConflicts) {
        total.conflicts += phase.conflicts;
    }
    total.maxRemoteUpdatedAt = SyncConstants::maxDateTime(total.maxRemoteUpdatedAt, phase.maxRemoteUpdatedAt);
    total.prefetchedServerTime = SyncConstants::maxDateTime(total.prefetchedServerTime, phase.prefetchedServerTime);
}

// Writes the totals to the local log first and then as an event. The severity is "info", so with
// SyncLoggerService the event is queued and does not start a flush of its own.
QCoro::Task<> announcePassCompleted(SyncEventLog& eventLog, QString tag, QString what, QString eventType,
                                    QString deviceId, QString userId, SyncResult total) {
    AppLogger::log(QStringLiteral("%1 completed. Pushed: %2, Pulled: %3, Conflicts: %4")
                       .arg(what)
                       .arg(total.pushed)
                       .arg(total.pulled)
                       .arg(total.conflicts),
                   tag);
    co_await eventLog.logSyncEvent(deviceId, eventType, userId, countsEventData(total), false, QStringLiteral("info"));
}

// When conflicts are not wanted the key is absent, not zero, so a reader can tell "not counted"
// from "none found".
Json countsEventData(const SyncResult& result, bool withConflicts) {
    Json data = Json::object();
    data["pulled"] = result.pulled;
    data["pushed"] = result.pushed;
    if (withConflicts) {
        data["conflicts"] = result.conflicts;
    }
    return data;
}

} // namespace qn::sync_pass
