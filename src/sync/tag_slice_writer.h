#pragma once

// The tag writes of a sync pass, both passes alike: the server's records the pass decided to take,
// written a slice per transaction so that the screens' reads are served in between, each against
// the local row as it stands at its turn.

#include "core/utils/json.h"
#include "database/app_database.h"
#include "sync/conflict_resolver.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// A server record a pass writes, and what the pass read of the local tag of its id when it decided.
struct TagRecordWrite {
    QString id;
    Json record;
    // The local row the pass decided over (the record won over it); none when the pass met no local
    // row of the id.
    std::optional<Tag> readRow;
};

// How the writes of one pass judge the local row each finds at its turn.
struct TagWriteRules {
    QString userId;
    QString workspaceId;
    bool personalWorkspace = false;
    // The last sync the conflict rule judges a local change by.
    QDateTime lastSyncAt;
    // The pass read only the tags changed here (the differential pass): a row it did not read counts
    // as changed here by its mark (tagChangedHere). Otherwise (the full pass read every tag of the
    // workspace) any such row the writes find does.
    bool readOnlyChangedTags = false;
    // The name key of each live tag the server holds, by id, when the pass read them all (the full
    // pass): a tag here holds a name of its own making unless the server holds it under that key.
    // Without them a tag changed here (tagChangedHere) does, when the pass read only those.
    std::shared_ptr<const QHash<QString, QString>> serverNameKeys;
};

// Whether the tag holds a change made here that the server has not acknowledged: made here and never
// sent, or changed (its version moved) since the server's record of it was written or acknowledged.
// Never judged by a time: a record keeps the time of the device that wrote it, whose clock may run
// ahead of this one's.
inline bool tagChangedHere(const Tag& row) {
    return !row.syncedVersion || *row.syncedVersion != row.version;
}
// The same as an SQL condition over the tags table.
inline QString tagChangedHereSql() {
    return QStringLiteral("(synced_version IS NULL OR synced_version <> version)");
}

// Whether the stored tag holds its name as the server's record of it does, by the pass's rules: a tag
// that does is a server tag, never folded into another server tag whose name only compares equal.
bool tagHoldsServerName(const Tag& row, const TagWriteRules& rules);

// What the writes left.
struct TagWritesDone {
    int written = 0;
    // The ids of the records written, in their order, and the name each now holds in the workspace:
    // empty for a deleted record, which holds no name (a local tag of its name is not folded into it).
    QStringList writtenIds;
    QStringList writtenNames;
    // Local tags changed since the pass read them whose change won over the server's record: they
    // stay (with the server's name for them if their own went to another tag) and are pushed.
    std::vector<Tag> keptLocal;
    // Local tags folded into a written record of their name (gone here).
    QStringList folded;
};

// A record the server sent that can never be written as a tag (no text id, a name that is not a
// non-empty text or holds a control character), and why.
struct RefusedTagRecord {
    QString id;
    QString reason;
};

// Takes the records that can never be written out of the list, so that one of them cannot stop
// every later pass; the caller reports them. Pure, for the pool.
std::vector<RefusedTagRecord> takeUnwritableTagRecords(std::vector<Json>& records);
// Reports the refused records in the diagnostics under the pass's log tag.
void reportRefusedTagRecords(const std::vector<RefusedTagRecord>& refused, const QString& logTag);

// One writer per tag phase; its runs share the workspace's names (RemoteTagWriter), read again when
// someone else wrote between two slices. Names that pass from one tag to another never meet on the
// unique key: a tag whose name a record takes steps aside under a placeholder name, and its own
// record is written in the same transaction, so no placeholder outlives the write that made it.
// A write that fails (the database refused it) rolls its slice back and ends the run with the
// failure: the phase fails and its cursor stays, so the next pass brings the rows again; the slices
// before it stay written.
class SlicedTagWriter {
public:
    SlicedTagWriter(AppDatabase& database, TagWriteRules rules,
                    std::shared_ptr<const ConflictResolver> resolver, QString logTag);
    // Called on the UI thread before each slice is queued: what it queues on the database runs first.
    void setBeforeSlice(std::function<void()> beforeSlice);
    // Every record of a run must be writable (takeUnwritableTagRecords).
    QCoro::Task<TagWritesDone> write(std::vector<TagRecordWrite> writes);

    struct Shared;

private:
    AppDatabase& m_db;
    TagWriteRules m_rules;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<const ConflictResolver> m_resolver;
    QString m_logTag;
    std::function<void()> m_beforeSlice;
};

} // namespace qn
