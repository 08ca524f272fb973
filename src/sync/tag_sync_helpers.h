#pragma once

// Moving tags and tag pairings when tag names or link ids meet: a server tag whose name a local tag
// already has, a link moved or copied into another workspace, and a local link folded into the
// server's copy with the same content hash.
//
// Tag names are matched by tagNameKey (composed, then case folded; SQL's lower() folds ASCII only,
// so "Äpfel" would not find "äpfel").

#include "core/domain/entities/tag_entity.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "database/app_database.h"
#include "services/repositories/link_sync_hooks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class MobileTagRemoteSource;
class TagsDao;

enum class RemoteTagWrite {
    Written,
    // The server's id names a local tag of another workspace (or of another user without a
    // workspace); that row is left as it is and nothing is written.
    SkippedForeignRow,
};

// Writes the server tag into the workspace for the user (who owns every tag written here), first
// folding local tags of the same name into it: their pairings of the user's links move to the
// server's id and their rows go, all in one transaction with the write. Candidates are the
// workspace's tags of that name, deleted ones included, and, for the personal workspace only, the
// user's tags without a workspace. A record without a text id or name throws std::invalid_argument
// before anything is written; database errors reach the caller.
QCoro::Task<RemoteTagWrite> upsertRemoteTagResolvingNameCollision(AppDatabase& database, QString userId,
                                                                  QString workspaceId, Json serverRecord,
                                                                  bool personalWorkspace);
// Worker-side form; nests as a savepoint inside an open transaction.
RemoteTagWrite upsertRemoteTagResolvingNameCollision(db::DbConnection& c, const QString& userId,
                                                    const QString& workspaceId, const Json& serverRecord,
                                                    bool personalWorkspace);
// upsertRemoteTagResolvingNameCollision for a run of server tags into one workspace: the candidates
// (the workspace's tags, deleted ones included, and for the personal workspace the user's tags
// without a workspace) and the known devices are read once and then kept up to date with every
// write, so that thousands of tags are not each compared with every tag of the workspace. Lives on
// the worker; load() reads them (again) and must run before the first write and whenever someone
// else may have written tags since.
//
// Tags are unique by (workspace, name). A record that takes a name a tag made here holds (a tag the
// server lacks, or one renamed here) folds that tag into itself (its pairings move to the record's id
// and its row goes), whatever the pass. A tag that holds its name as the server's record of it
// (setServerNameHeld; every record this writer wrote) is another server tag: two server records are
// never folded into one, and names that only compare equal ("σίσυφος" and "ΣΊΣΥΦΟΣ") each keep their
// row and pairings. Only a name held to the letter by such a tag, which the unique key cannot hold
// twice, still folds it. Neither happens when the holder is a tag the same batch still has to write
// under its own record (expect()):
// that one is given a placeholder name of its own until its record comes, so names that pass from
// one tag to another in a batch (a shift, a swap) never meet on the unique key, whatever the order
// and however the batch is cut into transactions. A server tombstone never takes a name a tag here
// holds: it is kept under a placeholder name.
class RemoteTagWriter {
public:
    RemoteTagWriter(QString userId, QString workspaceId, bool personalWorkspace);
    // Whether a stored tag holds its name as the server's record of it holds it (not a name made or
    // changed here). Without it every tag that meets a record's name is folded into it.
    void setServerNameHeld(std::function<bool(const Tag& row)> held);
    void load(db::DbConnection& c);
    // The ids the batch will still write under their own records.
    void expect(const QStringList& ids);
    // The id's turn in the batch is over, written or not.
    void settle(const QString& id);
    // As upsertRemoteTagResolvingNameCollision; nests as a savepoint inside an open transaction.
    RemoteTagWrite write(db::DbConnection& c, const Json& serverRecord);
    // The ids folded into written records since the last call.
    QStringList takeFolded();
    // The ids given a placeholder name since the last call (their own records are still to come).
    QStringList takeParked();
    // Whether the stored row still carries the placeholder name a write of the batch gave it, and the
    // row with the name it had before (what a local edit of it is judged by).
    bool isParked(const Tag& row) const;
    Tag unparked(Tag row) const;

private:
    void forget(const QString& id);
    void remember(const QString& id, const QString& name);
    bool holdsServerName(db::DbConnection& c, const QString& id) const;
    QString m_userId;
    QString m_workspaceId;
    bool m_personal = false;
    // Candidate ids by name key, in the order read (the workspace's tags before the legacy ones).
    QHash<QString, QStringList> m_idsByName;
    QHash<QString, QString> m_nameById;
    QSet<QString> m_devices;
    QSet<QString> m_pending;
    // Tags given a placeholder name: the name each had before.
    QHash<QString, QString> m_parkedFrom;
    QStringList m_folded;
    QStringList m_newlyParked;
    std::function<bool(const Tag&)> m_serverNameHeld;
    // The name each record this writer wrote gave its tag: the server's.
    QHash<QString, QString> m_writtenNames;
};

// The placeholder name a tag holds while its name is on its way to another tag of the same batch.
QString parkedTagName(const QString& id);

// Gives the target link the source link's live tag names as tags of the target workspace (found by
// name, else made), replacing its pairings. A copy whose source has no live tags keeps the target's
// pairings; a move (same link id) is always rewritten. Runs as one transaction.
QCoro::Task<> rebindLinkTagsToWorkspace(TagsDao& tagsDao, QString sourceLinkId, QString targetLinkId,
                                        QString targetWorkspaceId, QString userId, std::shared_ptr<Clock> clock);

// rebindLinkTagsToWorkspace as the link repository asks for it on a move or copy.
class TagSyncRebinder : public LinkTagRebinder {
public:
    TagSyncRebinder(TagsDao& tagsDao, std::shared_ptr<Clock> clock) : m_tagsDao(tagsDao), m_clock(std::move(clock)) {}
    QCoro::Task<> rebindLinkTagsToWorkspace(QString sourceLinkId, QString targetLinkId, QString targetWorkspaceId,
                                            QString userId) override;

private:
    TagsDao& m_tagsDao;
    std::shared_ptr<Clock> m_clock;
};

// Pushes tags to the workspace on the server a request's worth at a time: the given records first,
// then the rows, each slice made into records and given the workspace and the user in the pool just
// before it goes. A catalogue of thousands of tags is so never turned into records on the UI thread
// (nor copied whole for the requests). A failing request stops the push and reaches the caller; the
// slices before it have been sent. Names the push passes between its own tags (a swap, a rename into
// a name another pushed tag gives up) reach the server whatever the order; a name the server still
// refuses (held there by a tag this device has not seen) fails the push. A rename the server refuses
// while the tag's name there folds like the new one (another server tag holds a name that folds
// alike) can never be made: the tag here takes its server record back, once its row is still as
// sent, and the push succeeds.
QCoro::Task<> pushTagsInSlices(AppDatabase& database, std::shared_ptr<MobileTagRemoteSource> remote,
                               std::vector<Json> records, std::vector<Tag> rows, QString workspaceId, QString userId);

// The name key of each tag the server holds, by id: empty for a deleted record, which holds no name.
std::shared_ptr<const QHash<QString, QString>> serverTagNameKeys(const std::vector<Json>& records);

// The server's tags' name keys (serverTagNameKeys), read only when a record a pass is to write meets
// by name a live tag here that the pass does not write itself (recordKeys: the name key of each live
// record by id); none otherwise. A pass that reads only changes tells by them whether such a tag is
// another server tag or one made here.
QCoro::Task<std::shared_ptr<const QHash<QString, QString>>> serverTagNameKeysWhereNamesMeet(
    AppDatabase& database, std::shared_ptr<MobileTagRemoteSource> remote, QString workspaceId,
    QHash<QString, QString> recordKeys);

// Tags made here (the server has no record of their ids) that are about to be pushed and share a
// name with another live tag of the workspace fold into one before the push, so that the server,
// which keeps one tag of a name, never drops one of them and fails the phase (a database written
// before names compared beyond ASCII holds "über" and "Über"). Of a name's tags, the one the server
// holds under that name survives, else the oldest; two tags the server holds are never folded into
// one. Each fold writes only while both rows are as read, in one transaction; a row changed since
// stays and is pushed. The server's tags are read (when not given) only when such names meet. Gives
// the ids folded away, which the caller leaves out of the push. The rows are read before the first
// wait only.
QCoro::Task<QSet<QString>> foldSameNamedTagsMadeHere(AppDatabase& database,
                                                     std::shared_ptr<MobileTagRemoteSource> remote,
                                                     const std::vector<Tag>* pushedRows, QString workspaceId,
                                                     std::shared_ptr<const QHash<QString, QString>> serverNameKeys);

// The from-link's pairings move to the to-link (pairs it already has are kept once), in one
// transaction; equal ids do nothing. The to-link's row need not exist yet.
QCoro::Task<> repointLinkTagsForDedup(AppDatabase& database, QString fromLinkId, QString toLinkId);
void repointLinkTagsForDedup(db::DbConnection& c, const QString& fromLinkId, const QString& toLinkId);

} // namespace qn
