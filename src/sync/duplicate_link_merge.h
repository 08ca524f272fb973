#pragma once

// Two links with the same content hash under different ids describe one entry. The server's record
// is the base and keeps its id; texts prefer the non-empty value, then the later edit; the category
// prefers the present value, then the later edit; favourite and private are ORed; the edit time is
// the later one; the version moves past both when anything changed.

#include "core/utils/json.h"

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

LinkDuplicateMergeResult mergeDuplicateLinkRecords(const Json& local, const Json& server);

// The data of the "link_dedup_resolved" event: "local_id", "remote_id", "content_hash", "resolution"
// ("url_dedup") and, when not empty, "merged_fields".
Json linkDedupEventData(const QString& localId, const QString& remoteId, const QString& contentHash,
                        const QStringList& mergedFields);

} // namespace qn
