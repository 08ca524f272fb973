#pragma once

// Two links with the same content hash under different ids describe one entry. The server's record
// is the base and keeps its id. A title, description or category the user set on either row stands
// (on both: the server's row's); otherwise texts prefer the non-empty value, then the server's; the
// category prefers the present value, then the server's; favourite and private are ORed. No field is
// decided by comparing the two records' times: they were written by two clocks. The edit time is the
// server's; the version moves past both when anything changed.

#include "core/models/user_set_outputs.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QStringList>

namespace qn {

struct LinkDuplicateMergeResult {
    // The merged link wire record.
    Json merged;
    // Keys whose merged value differs from the server record's, in the order examined; "version"
    // last when present.
    QStringList mergedFields;
    // Some key other than "version" differs from the server record: the merged record must be pushed.
    bool changed = false;
};

// What the user set on each of the two rows (the server's row: when this device holds it too).
// A merge that changed anything is a change made here at `changedAt` (this device's time): the record
// that goes up carries it, as a record of its own, never the server record's time.
struct DuplicateMarks {
    UserSetOutputs local;
    UserSetOutputs server;
};

LinkDuplicateMergeResult mergeDuplicateLinkRecords(const Json& local, const Json& server,
                                                   const DuplicateMarks& marks = {},
                                                   const QDateTime& changedAt = QDateTime());

// The data of the "link_dedup_resolved" event: "local_id", "remote_id", "content_hash", "resolution"
// ("url_dedup") and, when not empty, "merged_fields".
Json linkDedupEventData(const QString& localId, const QString& remoteId, const QString& contentHash,
                        const QStringList& mergedFields);

} // namespace qn
