#pragma once

// Pieces both sync passes share: their collaborators, how a remote row's id is read, which local
// rows a pass may touch, the link push with its "url_blocked" handling, and the phase bookkeeping.

#include "backend/network/mobile_api_client.h"
#include "core/models/user_set_outputs.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "sync/duplicate_link_merge.h"
#include "sync/sync_result.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

class ConflictResolver;
class MobileApiClient;
class MobileCategoryRemoteSource;
class MobileLinkRemoteSource;
class MobileLinkUserStateRemoteSource;
class MobileTagRemoteSource;
class ProcessingStateReconciler;
class ReprocessRequestLock;
class SyncEventLog;
class SyncMetaDao;
class TitleEditLockQuery;
struct MobileContentHashCollision;

// What both passes are built from. Every member but the reconciler is required.
struct SyncPassCollaborators {
    std::shared_ptr<MobileLinkRemoteSource> linkRemote;
    std::shared_ptr<MobileLinkUserStateRemoteSource> linkUserStateRemote;
    std::shared_ptr<MobileCategoryRemoteSource> categoryRemote;
    std::shared_ptr<MobileTagRemoteSource> tagRemote;
    AppDatabase* database = nullptr;
    std::shared_ptr<ConflictResolver> conflictResolver;
    SyncMetaDao* syncMetaDao = nullptr;
    std::shared_ptr<SyncEventLog> eventLog;
    // Runs after the links phase when given.
    std::shared_ptr<ProcessingStateReconciler> reconciler;
    // The locale of the global category catalogue (already normalised).
    std::function<QString()> catalogueLocale;
    std::shared_ptr<TitleEditLockQuery> titleLock;
    // The re-runs asked here that the server has not answered yet; none when not given.
    std::shared_ptr<const ReprocessRequestLock> reprocessRequests;
    std::shared_ptr<Clock> clock;
    // The application documents folder, where the files of links removed for good are deleted;
    // without it those files stay.
    std::function<QCoro::Task<QString>()> documentsFolder;
    // Awaited between a phase's decisions and its write, with the phase's name ("tags", "links"):
    // the moment a local edit can land after the phase read the rows it decides over. Tests put
    // their competing edit here; the application leaves it empty.
    std::function<QCoro::Task<>(QString phase)> beforePhaseWrite;
};

// Reports a phase name and a progress value from 0 to 1.
using SyncProgressCallback = std::function<void(const QString& phase, double progress)>;

namespace sync_pass {

// A remote row's id: a text as it stands, a number or boolean in its text form; anything else, or
// an empty text, means the row has no usable id.
std::optional<QString> remoteRowId(const Json& row);

// The user's personal workspace: the legacy form (the user's own id) or a workspaces row of kind
// "personal" that the user owns.
QCoro::Task<bool> isPersonalWorkspace(AppDatabase& database, QString workspaceId, QString userId);
// Whether the workspaces row has the kind "team".
QCoro::Task<bool> isTeamWorkspace(AppDatabase& database, QString workspaceId);

// The entries whose re-run was asked here and not yet answered by the server (none without a lock).
QSet<QString> askedReruns(const std::shared_ptr<const ReprocessRequestLock>& lock);

// What a local change of a link row moves (updated_at, version, synced_at, and its workspace: a
// move made here writes the server's answer over the row), as a phase read it: a row whose mark
// differs at write time was changed here after the phase decided over it.
struct LinkChangeMark {
    QDateTime updatedAt;
    qint64 version = 0;
    std::optional<QDateTime> syncedAt;
    std::optional<QString> workspaceId;

    static LinkChangeMark of(const LinkEntry& row) { return {row.updatedAt, row.version, row.syncedAt, row.workspaceId}; }
    // Row: a LinkEntry, or anything else holding these four fields (LinksDao::ChangeState).
    template <typename Row>
    bool sameAs(const Row& row) const {
        return updatedAt == row.updatedAt && version == row.version && syncedAt == row.syncedAt &&
               workspaceId == row.workspaceId;
    }
};

// Where a local link row with some id lives, as far as a pass deciding whether to touch it needs.
struct LinkRowPlace {
    std::optional<QString> workspaceId;
    QString userId;
    // It holds an unsent edit, or changed here since the pass read the server's rows.
    bool changedLocally = false;
    // The row as read, for the check at write time.
    LinkChangeMark mark;
};
// The rows of the given ids that lie outside the workspace (without a workspace included).
QHash<QString, LinkRowPlace> linkRowPlaces(db::DbConnection& c, const QStringList& ids, const QString& workspaceId);

// A server row may take over a local row of another workspace only when it is the same user's link
// and the local row holds nothing unsent: that is a move made elsewhere. Anything else (another
// member's id colliding with a private row, a row with unsent edits, a row moved here while the
// pass ran) is left alone.
bool mayTakeOverLinkRow(const LinkRowPlace& place, const Json& remoteRecord);

// The ids (of the given table) that name no local row, or a row of this workspace, or, in the
// personal workspace, a row without workspace; ids of other workspaces' rows are dropped.
QStringList idsInScope(db::DbConnection& c, const QString& table, const QStringList& ids,
                       const QString& workspaceId, bool personalWorkspace);

// A link counts as changed locally while it was never pushed or was edited after its last push.
bool changedSinceLastPush(const LinkEntry& row);

// The time a row's updated_at must pass to count as changed here since the workspace's last
// completed pass: the start of that pass by this device's clock, less a second (times are whole
// seconds, and an edit in that second may have come after the pass read its rows). Never the
// cursor: the cursor is a time of the server's clock, and with the devices an hour ahead every row
// pulled within that hour would count as changed here and go back up, with the devices behind an
// edit made here would look older than it and be missed. A row stored before the device kept that
// time falls back to the cursor once; none: std::nullopt.
std::optional<QDateTime> changedHereAfter(const std::optional<SyncMetaData>& meta);

// The records a listing of the workspace may apply, each dropped one logged under the tag: a record
// naming another workspace (or none, outside the personal workspace), or in the personal workspace
// another user, would move a local row where this user cannot see or sync it; a record whose
// version is out of range (above kMaxRecordVersion) would win every conflict for good.
// A record whose "updated_at" is not a usable time (remoteTimesUsable) is dropped as well.
std::vector<Json> usableRemoteRecords(std::vector<Json> records, const QString& workspaceId, const QString& userId,
                                     bool personalWorkspace, const QString& logTag,
                                     const std::optional<QDateTime>& serverTime);

// A time in a server record is usable when it is a date text between 2000 and a day past the
// server's time of the answer (without one, any date from 2000 on): a number, a text that is no
// date, or a time outside that span would win every comparison, or be stored as a 1970 date and
// sent back. Every other "…_at" field of the record is made null (no value), each logged with the
// record's id; false when the record holds no usable "updated_at" (logged too): it is refused alone.
bool remoteTimesUsable(Json& record, const std::optional<QDateTime>& serverTime, const QString& logTag);
// The records of a list whose times are usable (remoteTimesUsable), in order.
std::vector<Json> withUsableRemoteTimes(std::vector<Json> records, const std::optional<QDateTime>& serverTime,
                                        const QString& logTag);

// Sends link records (workspace id stamped where missing) in batches of 500: the one way links go
// up, for the passes and for the push of a single link. A record naming an unfinished processing
// state goes without the AI outputs it holds no value for (omitUnheldAiOutputs). A "url_blocked"
// refusal with blocked items first marks the user's rows of those URLs with the server's message (a
// failure to mark is logged); the refusal, like every failure, then reaches the caller.
QCoro::Task<> pushLinkRecords(MobileLinkRemoteSource& remote, AppDatabase& database, QString userId,
                              QString workspaceId, std::vector<Json> records,
                              std::function<void(const std::vector<MobileContentHashCollision>&)> onCollisions);

// The fields the user set on each of the rows whose record could leave one out when it goes up:
// those awaiting their run here (omitUnheldAiOutputs). Others are not asked.
QCoro::Task<QHash<QString, UserSetOutputs>> userSetOutputsOfAwaited(TitleEditLockQuery& lock,
                                                                    const std::vector<LinkEntry>& rows);
// The same for one row (none without a lock).
QCoro::Task<UserSetOutputs> userSetOutputsIfAwaited(TitleEditLockQuery* lock, const LinkEntry& row);

// The same for one row pushed as it was read, only while it still is: an edit saved while the
// record was out keeps the row unsent for the next push.
QCoro::Task<> stampLinkSyncedIfAsSent(AppDatabase& database, const LinkEntry& sent, QDateTime syncedAt);

// The link records a pass is about to push, each with the mark of the row it was made from (a
// record without one, made of a server row the pass wrote, always goes): a record whose row changed
// here since goes no more, as the row no longer is what the record says. A row moved to another
// workspace meanwhile would be moved back by it; an edited one goes, as it is, with the next pass.
QCoro::Task<std::vector<Json>> linkRecordsStillAsRead(AppDatabase& database, std::vector<Json> records,
                                                     QHash<QString, LinkChangeMark> madeFrom);

// What a checked push of link records did.
struct LinkPushOutcome {
    // The records sent, in the order sent.
    std::vector<Json> sent;
    // The ids of the records sent that the server kept (not dropped as content-hash duplicates).
    QStringList kept;
    // Of those, the rows stamped synced: the ones still as they were when their request went out.
    QStringList stamped;
};

// Pushes link records the way a pass does, in requests of 500 (pushLinkRecords). Just before each
// request its rows are read again: a record whose row changed here since its mark (madeFrom; a
// record without one is marked with its row as the push begins) goes no more. Once a request is
// answered, its rows the server kept are stamped synced at `syncedAt`, each only while it is still
// as it was sent: an edit saved while the request was out stays unsent. The collisions of all
// requests reach onCollisions once, after the last.
QCoro::Task<LinkPushOutcome> pushLinkRecordsAsRead(
    MobileLinkRemoteSource& remote, AppDatabase& database, QString userId, QString workspaceId,
    std::vector<Json> records, QHash<QString, LinkChangeMark> madeFrom, QDateTime syncedAt,
    std::function<void(const std::vector<MobileContentHashCollision>&)> onCollisions);

// A row a pass writes over a server record and then pushes (what the user set here laid back over
// the server's run, or an edit here with the server's finished run laid over it) is an edit made
// here until the server holds it: the row is written unsent and, like the record that goes up, one
// version past the server's record, changed at `changedAt` (this device's time of the pass: the
// record's own time was written by another clock, and a pass weighs a change made here by this
// device's; the record that goes up carries it too, as a snapshot of its own). The push stamps it;
// a push that does not reach the server leaves it to the next pass, where it wins over the record
// it answers instead of losing to it.
void unsentUntilPushed(LinksCompanion& row, Json& pushed, const Json& remote, const QDateTime& changedAt);

// What a row changed here becomes where it meets the server's changed record of its id (both passes,
// the single-link push). The two merge field by field (mergeLinkRecordsByField): what each side
// changed stands, the whole-record rule decides only a field both changed, and a delete on either
// side goes by the whole-record rule alone. The server's finished run is laid over the result
// unless a re-run is asked here.
struct ChangedLinkSettlement {
    // What the row becomes.
    Json applied;
    // Whether the row is written from `applied` (otherwise it stays as it is and goes up as read).
    bool write = false;
    // What goes up, when the row holds something the server's record lacks.
    std::optional<Json> push;
    // When written: the fields that stay changed here, based on the server's values.
    LinksDao::FieldChanges stillChanged;
    // The row keeps its own processing (no finished run of the server's is laid over it).
    bool ownProcessing = false;
};
ChangedLinkSettlement settleChangedLink(const ConflictResolver& resolver, const LinkEntry& row,
                                        const Json& localMap, const Json& remote,
                                        const LinksDao::FieldChanges& changes, const UserSetOutputs& userSet,
                                        bool rerunAsked, const QDateTime& changedAfter);

// What a push of one link sends, once the server's record of the link is known.
struct SinglePushBasis {
    enum class Outcome {
        // Send `record`, made from `row`.
        send,
        // The row took the server's record and holds nothing the server lacks.
        settled,
        // Left to the next pass: the server could not be asked, it deleted the link, or the row
        // changed here while it was asked.
        left,
    };
    // Why a row was left: the server's record could not be learned, the server deleted the link,
    // or the row changed here while the server was asked.
    enum class Left { no, unasked, deletedThere, changedHere };
    Outcome outcome = Outcome::send;
    Left why = Left::no;
    LinkEntry row;
    Json record;
};

// A row the server may hold (sent before, or edited since it was made) goes up only over the
// server's record as it is now: a row edited from an older record would otherwise carry the fields it
// never changed back over what another device changed since. The two merge field by field, the row
// takes the merge (only while it is as read) and the merge goes up. Without a client the row goes
// as it is.
QCoro::Task<SinglePushBasis> singlePushBasisOf(AppDatabase& database, MobileApiClient* client,
                                               const ReprocessRequestLock* requests, Clock& clock,
                                               LinkEntry row, UserSetOutputs userSet,
                                               MobileApiClient::Attempts attempts = MobileApiClient::Attempts::retried);

// A fold's survivor and merged record made of wire records, when the survivor is a row of this
// device: the survivor keeps that row's own processing columns (state, run time, model, body hash,
// content edited), which the records do not carry, and the merged record goes up without the AI
// outputs the row holds no value for while its run is awaited here (omitUnheldAiOutputs). Read back
// from the records, a run still awaited here would read as finished with no results ("none"),
// never be healed, and its empty outputs would go over the server's.
// An output the user set on the survivor goes as it is, a clear as a clear.
void keepSurvivorsOwnProcessing(LinksCompanion& survivor, Json& merged, const LinkEntry& own,
                                const UserSetOutputs& ownUserSet);

// What folding a row the server dropped as a duplicate into its surviving row here made.
struct DroppedDuplicateFold {
    // The merge; its record is what goes up (keepSurvivorsOwnProcessing).
    LinkDuplicateMergeResult merge;
    // The survivor as written.
    LinksCompanion survivor;
    // The files no row names any more, to delete once the fold is committed.
    QStringList orphanFiles;
};

// How many links a pass asks the server about, one request each; the rest wait for the passes after it.
inline constexpr size_t kMaxLinkLookupsPerPass = 20;

// Where the server files the link it holds under an id: held, whether the server answered, live,
// and in which workspace. A row of a link the server holds, live or deleted, is that link, never a
// copy of another server link, even when the server drops a push of it for another link's content
// hash. A look-up that fails counts as held: the row stays as it is and a later pass decides.
struct ServerLinkPlace {
    bool held = true;
    bool answered = false;
    bool live = false;
    std::optional<QString> workspaceId;
};
// `attempts`: MobileApiClient::Attempts::once for a caller that leaves a row whose look-up failed to a
// later pass rather than wait for retries.
QCoro::Task<ServerLinkPlace>
serverPlaceOfLink(MobileApiClient& client, QString id,
                  MobileApiClient::Attempts attempts = MobileApiClient::Attempts::retried);

// Whether the server may hold a link under the row's id: it acknowledged the row once (synced_at
// set), or the row's version moved past the first (a row written from a server record, or one
// whose push may have reached the server unanswered and was edited since). A row never sent is
// not asked about.
bool serverMayHoldLink(const LinkEntry& row);

// A row here with an edit not sent yet, whose link the server files live in another workspace (moved
// there on another device): the row follows it there, its edit still unsent, so that it goes up
// to the link where the server holds it. Sent to its old workspace it would take the link back, or
// be refused for another link of its content there. Written only while the row is as read; true
// when it moved.
QCoro::Task<bool> followServerWorkspace(AppDatabase& database, LinkEntry row, ServerLinkPlace place);

// Folds `dropped`, a row the server refused as a content-hash duplicate, into `existing`, the live
// row of its workspace the server keeps: the two merged (mergeDuplicateLinkRecords), the survivor
// written, the dropped row's pairings and file moved to it and the row removed, all in one
// transaction and only while both rows are still as read. None when either changed here since, or
// when the survivor is not a live row of the dropped row's workspace: the dropped row then stays
// unsent and goes with the next push as it is. The survivor stays unsent when the merge changed it
// and keeps its own sync stamp otherwise (its unsent edits stay unsent). The survivor keeps its own
// read state; a read toggle made here on the dropped row goes to it unless it holds a later one.
// `existingUserSet`: the fields the user set on the survivor while it awaits its run (what its record
// leaves out). What the user set on either row stands in the merge (`lock`), and the survivor carries
// what was set on the dropped row once the fold is made; the fields the merge changed on it stay
// changed here until sent.
QCoro::Task<std::optional<DroppedDuplicateFold>>
foldDroppedDuplicateAsRead(AppDatabase& database, LinkEntry dropped, LinkEntry existing, QDateTime now,
                           UserSetOutputs existingUserSet, TitleEditLockQuery* lock);

// "true" / "false"
inline QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// The text of a failure for logs and events.
QString errorText(const std::exception_ptr& error);

// Runs a phase and answers its result, or none when it threw: a revoked workspace goes on as
// WorkspaceAccessRevokedException for the workspace (it ends the pass); any other failure is handed
// to onFailure and stays inside the phase.
QCoro::Task<std::optional<SyncResult>> guardedPhase(std::function<QCoro::Task<SyncResult>()> body,
                                                    QString workspaceId,
                                                    std::function<QCoro::Task<>(std::exception_ptr)> onFailure);

// The categories phase of both passes: the global catalogue in the reader's locale; pulled = the
// rows written. Without a locale reader the phase fails.
QCoro::Task<SyncResult> pullCatalogueCategories(const SyncPassCollaborators& collaborators, QString userId);

// Deletes the files (stored local paths) inside the documents folder, when the passes know it.
QCoro::Task<> deleteFilesOf(const SyncPassCollaborators& collaborators, QStringList storedPaths);

// Awaits the collaborators' beforePhaseWrite, when there is one.
QCoro::Task<> reachPhaseWrite(const SyncPassCollaborators& collaborators, QString phase);

// Folds a phase's result into the pass's totals.
void foldInto(SyncResult& total, const SyncResult& phase, bool countConflicts = true);

// Logs "<what> completed. Pushed: <n>, Pulled: <n>, Conflicts: <n>" under the tag and sends the
// pass's closing event with its counts.
QCoro::Task<> announcePassCompleted(SyncEventLog& eventLog, QString tag, QString what, QString eventType,
                                    QString deviceId, QString userId, SyncResult total);

// {"pulled", "pushed", "conflicts"} of a phase (without conflicts for the read-state phase).
Json countsEventData(const SyncResult& result, bool withConflicts = true);

} // namespace sync_pass

} // namespace qn
