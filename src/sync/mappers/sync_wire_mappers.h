#pragma once

// The JSON records synchronisation exchanges with the backend for links, tags, devices and per-user
// read state, and the conversions between them and the local rows. Pure: no input or output; the
// current time, where a partial row needs it, is passed in. Incoming values go through the tolerant
// JSON readers and never make a conversion fail.

#include "core/models/user_set_outputs.h"
#include "core/utils/json.h"
#include "database/tables.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace qn {

// A link of a team workspace: the workspace id is set, not empty and not the user's own id. Only
// personal links' records from the server carry the read state.
bool isTeamWorkspaceLink(const std::optional<QString>& workspaceId, const QString& userId);

namespace LinkEntryToRemote {
// The link wire record of a row, keys in wire order, with the AI outputs the row does not hold left
// out while its processing is unfinished, except those the user set (omitUnheldAiOutputs). It never
// carries the read state: the row's may be one pulled from the server, and sent with the record's
// time it would stand on the server over a later toggle made elsewhere; the user's own toggles go
// through the read-state exchange, each with its own time.
Json toRemoteMap(const LinkEntry& row, const UserSetOutputs& userSet = {});
} // namespace LinkEntryToRemote

// The one rule for every link record that goes up. The server finishes processing on its own, at any
// moment: while processing is unfinished here, an AI output sent as null (summary, description,
// category, AI tags, content format, access class, language) would clear the result the server
// has meanwhile stored. So, while `aiProcessingState` is unfinished, those keys holding null leave
// the record, and so do the processing keys themselves ("ai_processing_state", "ai_processed_at",
// "ai_model_used": the server owns them, and a record made from a server row carries them as they
// were read). A value the device holds goes as it is; once processing has finished, every key
// stays, a null being the row's own value. An output the user set here (a description typed or
// cleared, a category picked) is the user's, not a gap for the run to fill: it always goes, a
// null being the user's clear.
// A failed run gave nothing either: a re-run asked here emptied the outputs before its call failed,
// and the server may hold a finished run (the one replaced, or one asked elsewhere) that such nulls
// would clear.
void omitUnheldAiOutputs(Json& record, const QString& aiProcessingState, const UserSetOutputs& userSet = {});
// Whether a row in this processing state holds no run's outputs of its own: its run is unfinished,
// or failed. Its empty outputs are gaps, not values (omitUnheldAiOutputs).
bool holdsNoRunOutputs(const QString& aiProcessingState);

namespace SyncLinkMapper {
// The partial row of a received link: every wire column set, synced_at = now; local_media_path,
// is_read, read_at, sync_blocked_reason and ai_processing_error left unset.
LinksCompanion toLinksCompanion(const Json& record, const QDateTime& now);
} // namespace SyncLinkMapper

// The title of a received link: its trimmed title, else the host of its url, else "Untitled".
QString syncLinkTitleFallback(const Json* title, const Json* url);

namespace TagToRemote {
Json toRemoteMap(const Tag& row);
} // namespace TagToRemote

namespace SyncTagMapper {
// Every tag column set; a blank or missing name becomes "Unnamed".
TagsCompanion toTagsCompanion(const Json& record);
} // namespace SyncTagMapper

namespace DeviceEntryToRemote {
Json toRemoteMap(const DeviceEntry& row);
} // namespace DeviceEntryToRemote

namespace SyncDeviceMapper {
// user_id only when the record's value is not null; device_name, platform, alias and last_seen_at
// only when the key is present (null included); last_sync_at never.
DevicesCompanion toDevicesCompanion(const Json& record);
} // namespace SyncDeviceMapper

namespace LinkEntryReadStateToRemote {
// "link_id", "is_read", "read_at" (only when set), "updated_at", "version".
Json toLinkUserStateRemoteMap(const LinkEntry& row);
// The same from the five columns alone (a read of many rows need not load whole rows).
Json toLinkUserStateRemoteMap(const QString& linkId, bool isRead, const std::optional<QDateTime>& readAt,
                              const QDateTime& updatedAt, qint64 version);
} // namespace LinkEntryReadStateToRemote

namespace LinkUserStateMapper {
// The read state a record gives: is_read (false when unreadable) and read_at (none when missing or
// unreadable).
struct ReadState {
    bool isRead = false;
    std::optional<QDateTime> readAt;
};
ReadState toReadState(const Json& record);
// id, is_read and read_at only (read_at null when missing).
LinksCompanion toReadStateCompanion(const Json& record);
} // namespace LinkUserStateMapper

// The partial row with the record's read state merged in when the record is a personal link that
// carries "is_read" (a null value counts as carried); otherwise unchanged.
LinksCompanion mergePersonalReadStateFromLinkJson(LinksCompanion companion, const Json& record,
                                                  const QString& userId);

// The latest "updated_at" of the records that read as a time, or none.
std::optional<QDateTime> maxRemoteUpdatedAtFromMaps(const std::vector<Json>& records);

} // namespace qn
