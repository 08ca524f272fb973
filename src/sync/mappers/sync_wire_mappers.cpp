/*
 * Translates between the sync wire's JSON records and the local rows for links, tags, devices and
 * per-user read state. Outgoing maps are built from a row key by key, with link records passing
 * through a last step that drops AI outputs the row does not hold. Incoming records become
 * companions through small readers that take a pointer, null when the key is absent, so a damaged
 * or partial record still maps with defaults instead of failing on one bad time or number. A
 * link's read state travels apart from its other columns and joins a link companion only through
 * the personal read-state merge. Nothing here touches the database or the network, and the one
 * state kept between calls is a constant key table.
 */
#include "sync/mappers/sync_wire_mappers.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"
#include "core/utils/link_title.h"
#include "core/utils/record_version.h"
#include "core/utils/remote_times.h"
#include "sync/conflict_resolver.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace qn {

namespace {

using mobile_json::timeJson;

// Tells a missing key from a null one: a missing key, or a record that is not an object, gives
// nullptr, while a key holding null gives a pointer to that null. The device mapping and the
// read-state merge rely on this difference. The pointer refers into the record, so the record must
// outlive it.
const Json* syncWireMappersAt(const Json& record, const char* key) {
    if (!record.is_object()) {
        return nullptr;
    }
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The readers below never fail: a number no time or integer can hold reads as absent.
std::optional<QDateTime> timeOrNull(const Json* value) {
    try {
        return coerceDateTimeOrNull(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// For times that must have a value. An absent or unreadable time becomes the epoch, so in
// comparisons it is older than any real recent time.
QDateTime timeOrEpoch(const Json* value) {
    const std::optional<QDateTime> t = timeOrNull(value);
    return t ? *t : jsonEpoch();
}

std::optional<qint64> intOrNull(const Json* value) {
    try {
        return coerceIntOrNull(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The fallback also covers a number that does not fit, not just a missing key, because intOrNull
// turns both into an absent value.
qint64 intOr(const Json* value, qint64 fallback) {
    const std::optional<qint64> v = intOrNull(value);
    return v ? *v : fallback;
}

std::optional<QString> textOrNull(const Json* value) { return coerceStringOrNull(value); }
QString text(const Json* value, const QString& fallback = QString()) { return coerceString(value, fallback); }

// Keeps the key in the record with an explicit null, where leaving the key out would be a
// different message.
Json textOrNullJson(const std::optional<QString>& value) { return value ? toJson(*value) : Json(nullptr); }

// An empty workspace id counts as unset, the same rule isTeamWorkspaceLink applies.
bool hasWorkspace(const std::optional<QString>& workspaceId) { return workspaceId && !workspaceId->isEmpty(); }

// The keys every owned record begins with: "id", "user_id" and "workspace_id" (only when set).
Json ownedRecord(const QString& id, const QString& userId, const std::optional<QString>& workspaceId) {
    Json o = Json::object();
    o["id"] = toJson(id);
    o["user_id"] = toJson(userId);
    if (hasWorkspace(workspaceId)) {
        o["workspace_id"] = toJson(*workspaceId);
    }
    return o;
}

} // namespace

// A workspace whose id equals the user's id is that user's personal one. For user "u1", workspace
// "w9" is a team link, while "u1", an empty id and an absent id are all personal.
bool isTeamWorkspaceLink(const std::optional<QString>& workspaceId, const QString& userId) {
    return workspaceId && !workspaceId->isEmpty() && *workspaceId != userId;
}

// Unset optional columns are written as null first, and omitUnheldAiOutputs then decides which of
// those nulls may stay. Read state, the body hash and the content-edited flag are not part of this
// record.
Json LinkEntryToRemote::toRemoteMap(const LinkEntry& row, const UserSetOutputs& userSet) {
    Json o = ownedRecord(row.id, row.userId, row.workspaceId);
    o["url"] = textOrNullJson(row.url);
    o["title"] = toJson(row.title);
    o["description"] = textOrNullJson(row.description);
    o["content_summary"] = textOrNullJson(row.contentSummary);
    o["category_id"] = textOrNullJson(row.categoryId);
    o["source_type"] = toJson(row.sourceType);
    o["remote_media_path"] = textOrNullJson(row.remoteMediaPath);
    o["ai_tags"] = textOrNullJson(row.aiTags);
    o["is_favorite"] = row.isFavorite;
    o["is_private"] = row.isPrivate;
    o["is_deleted"] = row.isDeleted;
    o["deleted_at"] = timeJson(row.deletedAt);
    o["version"] = row.version;
    o["created_at"] = timeJson(row.createdAt);
    o["updated_at"] = timeJson(row.updatedAt);
    o["raw_information"] = textOrNullJson(row.rawInformation);
    o["content_hash"] = textOrNullJson(row.contentHash);
    // Unlike the other optional texts, an absent or empty language leaves the key out, so this
    // record never carries a null or empty content_language.
    if (row.contentLanguage && !row.contentLanguage->isEmpty()) {
        o["content_language"] = toJson(*row.contentLanguage);
    }
    o["last_health_check_at"] = timeJson(row.lastHealthCheckAt);
    o["http_status_code"] = row.httpStatusCode ? Json(*row.httpStatusCode) : Json(nullptr);
    o["content_format"] = textOrNullJson(row.contentFormat);
    o["content_access"] = textOrNullJson(row.contentAccess);
    o["created_by_device_id"] = textOrNullJson(row.createdByDeviceId);
    // Has to run after the AI output keys are written, since it works by removing nulls already in
    // the record.
    omitUnheldAiOutputs(o, row.aiProcessingState, userSet);
    return o;
}

// True while a run has not ended, and also after it failed. The failed check ignores case and
// surrounding spaces, so " Failed " matches too.
bool holdsNoRunOutputs(const QString& aiProcessingState) {
    return isNonTerminalAiProcessingState(aiProcessingState) ||
           aiProcessingState.trimmed().compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0;
}

// Keeps an unfinished or failed run from sending null for outputs this row merely lacks. With
// state "failed", a null description and ai_tags of "a,b", the description key is removed and
// ai_tags stays. If userSet.description is true, the null description stays as well, so a text the
// user cleared is still sent as cleared. In any other state the record is left as it is.
void omitUnheldAiOutputs(Json& record, const QString& aiProcessingState, const UserSetOutputs& userSet) {
    if (!record.is_object() || !holdsNoRunOutputs(aiProcessingState)) {
        return;
    }
    static const char* const kAiOutputs[] = {"description",    "content_summary", "category_id",   "ai_tags",
                                             "content_format", "content_access",  "content_language"};
    for (const char* key : kAiOutputs) {
        // Comparing through string_view compares the characters; comparing the raw pointers with a
        // literal would compare addresses.
        const std::string_view k(key);
        if ((userSet.description && k == "description") || (userSet.category && k == "category_id")) {
            continue;
        }
        // Only nulls are removed. An output that has a value is kept, whatever the state.
        if (auto it = record.find(key); it != record.end() && it->is_null()) {
            record.erase(it);
        }
    }
    // These go whatever they hold, null or not. Erasing a key that is absent does nothing, so a
    // record built by LinkEntryToRemote, which does not write them, is unaffected.
    for (const char* key : {"ai_processing_state", "ai_processed_at", "ai_model_used"}) {
        record.erase(key);
    }
}

QString syncLinkTitleFallback(const Json* title, const Json* url) {
    return linkTitleOrFallback(coerceStringOrNull(title), coerceString(url));
}

namespace {

// The keys of a received link record that the mapping reads, found in one walk over the record
// rather than one search per key (a first sync maps thousands of records of some thirty keys).
enum LinkKey {
    // The values index the slot array in toLinksCompanion, so they must stay consecutive from zero
    // with kLinkKeyCount last, as it sizes that array. A new key also needs an entry in linkKeys;
    // without one its slot stays null and the field always reads as absent.
    kId, kUserId, kWorkspaceId, kUrl, kTitle, kDescription, kContentSummary, kCategoryId, kSourceType,
    kRemoteMediaPath, kAiTags, kIsFavorite, kIsPrivate, kIsDeleted, kDeletedAt, kVersion, kCreatedAt, kUpdatedAt,
    kRawInformation, kAiProcessedAt, kAiProcessingState, kAiModelUsed, kContentHash, kContentLanguage, kBodyHash,
    kContentEdited, kLastHealthCheckAt, kHttpStatusCode, kContentFormat, kContentAccess, kCreatedByDeviceId,
    kLinkKeyCount
};

const std::unordered_map<std::string_view, int>& linkKeys() {
    // Built once, on the first call, and only read afterwards. The string_view keys point at
    // string literals, which live as long as the program.
    static const std::unordered_map<std::string_view, int> keys = {
        {"id", kId}, {"user_id", kUserId}, {"workspace_id", kWorkspaceId}, {"url", kUrl}, {"title", kTitle},
        {"description", kDescription}, {"content_summary", kContentSummary}, {"category_id", kCategoryId},
        {"source_type", kSourceType}, {"remote_media_path", kRemoteMediaPath}, {"ai_tags", kAiTags},
        {"is_favorite", kIsFavorite}, {"is_private", kIsPrivate}, {"is_deleted", kIsDeleted},
        {"deleted_at", kDeletedAt}, {"version", kVersion}, {"created_at", kCreatedAt}, {"updated_at", kUpdatedAt},
        {"raw_information", kRawInformation}, {"ai_processed_at", kAiProcessedAt},
        {"ai_processing_state", kAiProcessingState}, {"ai_model_used", kAiModelUsed},
        {"content_hash", kContentHash}, {"content_language", kContentLanguage}, {"body_hash", kBodyHash},
        {"content_edited", kContentEdited}, {"last_health_check_at", kLastHealthCheckAt},
        {"http_status_code", kHttpStatusCode}, {"content_format", kContentFormat},
        {"content_access", kContentAccess}, {"created_by_device_id", kCreatedByDeviceId},
    };
    return keys;
}

} // namespace

LinksCompanion SyncLinkMapper::toLinksCompanion(const Json& r, const QDateTime& now) {
    // The braces set all slots to null, which the readers take as absent. A record that is not an
    // object therefore gives a companion made of defaults only. The slots point into r and are all
    // read before the return.
    std::array<const Json*, kLinkKeyCount> v{};
    if (r.is_object()) {
        const auto& keys = linkKeys();
        for (auto it = r.begin(); it != r.end(); ++it) {
            // Keys missing from the table are skipped, so fields this mapping does not know are
            // ignored.
            if (auto k = keys.find(it.key()); k != keys.end()) {
                v[static_cast<size_t>(k->second)] = &it.value();
            }
        }
    }
    LinksCompanion c;
    c.id = text(v[kId]);
    c.userId = text(v[kUserId]);
    c.workspaceId = textOrNull(v[kWorkspaceId]);
    c.url = textOrNull(v[kUrl]);
    c.title = syncLinkTitleFallback(v[kTitle], v[kUrl]);
    c.description = textOrNull(v[kDescription]);
    c.contentSummary = textOrNull(v[kContentSummary]);
    c.categoryId = textOrNull(v[kCategoryId]);
    c.sourceType = text(v[kSourceType], QStringLiteral("manual"));
    c.remoteMediaPath = textOrNull(v[kRemoteMediaPath]);
    c.aiTags = textOrNull(v[kAiTags]);
    c.isFavorite = coerceBool(v[kIsFavorite]);
    c.isPrivate = coerceBool(v[kIsPrivate]);
    // The sync stamp is the caller's now, not a time from the record, and the same now goes into
    // the updated_at step below.
    c.syncedAt = std::optional<QDateTime>(now.toUTC());
    c.isDeleted = coerceBool(v[kIsDeleted]);
    c.deletedAt = timeOrNull(v[kDeletedAt]);
    // A missing or unreadable version counts as 1 before the check. The check itself runs outside
    // the catching readers, so an exception from it would reach the caller.
    c.version = checkedRecordVersion(intOr(v[kVersion], 1));
    c.createdAt = timeOrEpoch(v[kCreatedAt]);
    // The server's time is not stored directly: it goes through writtenUpdatedAt together with
    // now, and a missing one goes in as the epoch.
    c.updatedAt = remote_times::writtenUpdatedAt(timeOrEpoch(v[kUpdatedAt]), now);
    c.rawInformation = textOrNull(v[kRawInformation]);
    c.aiProcessedAt = timeOrNull(v[kAiProcessedAt]);
    c.aiProcessingState = text(v[kAiProcessingState], QStringLiteral("none"));
    c.aiModelUsed = textOrNull(v[kAiModelUsed]);
    c.contentHash = textOrNull(v[kContentHash]);
    c.contentLanguage = textOrNull(v[kContentLanguage]);
    c.bodyHash = textOrNull(v[kBodyHash]);
    c.contentEdited = coerceBool(v[kContentEdited]);
    c.lastHealthCheckAt = timeOrNull(v[kLastHealthCheckAt]);
    c.httpStatusCode = intOrNull(v[kHttpStatusCode]);
    c.contentFormat = textOrNull(v[kContentFormat]);
    c.contentAccess = textOrNull(v[kContentAccess]);
    c.createdByDeviceId = textOrNull(v[kCreatedByDeviceId]);
    // The read flag and read time are still unset here; for personal links
    // mergePersonalReadStateFromLinkJson adds them.
    return c;
}

Json TagToRemote::toRemoteMap(const Tag& row) {
    Json o = ownedRecord(row.id, row.userId, row.workspaceId);
    o["name"] = toJson(row.name);
    o["updated_at"] = timeJson(row.updatedAt);
    o["is_deleted"] = row.isDeleted;
    o["deleted_at"] = timeJson(row.deletedAt);
    o["version"] = row.version;
    o["created_at"] = timeJson(row.createdAt);
    o["created_by_device_id"] = textOrNullJson(row.createdByDeviceId);
    return o;
}

TagsCompanion SyncTagMapper::toTagsCompanion(const Json& r) {
    TagsCompanion c;
    c.id = text(syncWireMappersAt(r, "id"));
    c.userId = text(syncWireMappersAt(r, "user_id"));
    c.workspaceId = textOrNull(syncWireMappersAt(r, "workspace_id"));
    // A blank name is replaced like a missing one, so a tag from the server does not end up with
    // an empty label.
    c.name = coerceNonBlankString(syncWireMappersAt(r, "name"), QStringLiteral("Unnamed"));
    // Stays absent when the record has no readable time, whereas created_at falls back to the
    // epoch.
    c.updatedAt = timeOrNull(syncWireMappersAt(r, "updated_at"));
    c.isDeleted = coerceBool(syncWireMappersAt(r, "is_deleted"));
    c.deletedAt = timeOrNull(syncWireMappersAt(r, "deleted_at"));
    c.version = checkedRecordVersion(intOr(syncWireMappersAt(r, "version"), 1));
    c.createdAt = timeOrEpoch(syncWireMappersAt(r, "created_at"));
    c.createdByDeviceId = textOrNull(syncWireMappersAt(r, "created_by_device_id"));
    // A row written from the server's record holds what the server holds: no change made here.
    c.syncedVersion = std::optional<qint64>(c.version.value());
    return c;
}

Json DeviceEntryToRemote::toRemoteMap(const DeviceEntry& row) {
    Json o = Json::object();
    o["id"] = toJson(row.id);
    o["user_id"] = toJson(row.userId);
    o["device_name"] = textOrNullJson(row.deviceName);
    o["platform"] = textOrNullJson(row.platform);
    o["alias"] = textOrNullJson(row.alias);
    o["last_seen_at"] = timeJson(row.lastSeenAt);
    o["created_at"] = timeJson(row.createdAt);
    o["updated_at"] = timeJson(row.updatedAt);
    return o;
}

// Optional columns are assigned only when their key is present, so a partial record leaves the
// others unset. A key holding null does assign, as no value: "alias": null clears the alias, while
// a record without "alias" says nothing about it.
DevicesCompanion SyncDeviceMapper::toDevicesCompanion(const Json& r) {
    DevicesCompanion c;
    c.id = text(syncWireMappersAt(r, "id"));
    // Here null is treated like a missing key, so a null user_id never replaces an owner with an
    // empty text.
    if (const Json* user = syncWireMappersAt(r, "user_id"); user != nullptr && !user->is_null()) {
        c.userId = text(user);
    }
    if (const Json* v = syncWireMappersAt(r, "device_name")) {
        c.deviceName = textOrNull(v);
    }
    if (const Json* v = syncWireMappersAt(r, "platform")) {
        c.platform = textOrNull(v);
    }
    if (const Json* v = syncWireMappersAt(r, "alias")) {
        c.alias = textOrNull(v);
    }
    if (const Json* v = syncWireMappersAt(r, "last_seen_at")) {
        c.lastSeenAt = timeOrNull(v);
    }
    // Both times are assigned even when their keys are missing, as the epoch, unlike the optional
    // columns above.
    c.createdAt = timeOrEpoch(syncWireMappersAt(r, "created_at"));
    c.updatedAt = timeOrEpoch(syncWireMappersAt(r, "updated_at"));
    return c;
}

Json LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(const LinkEntry& row) {
    return toLinkUserStateRemoteMap(row.id, row.isRead, row.readAt, row.updatedAt, row.version);
}

Json LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(const QString& linkId, bool isRead,
                                                          const std::optional<QDateTime>& readAt,
                                                          const QDateTime& updatedAt, qint64 version) {
    Json o = Json::object();
    o["link_id"] = toJson(linkId);
    o["is_read"] = isRead;
    // An unread link, or one without a read time, sends no read_at key at all rather than null.
    if (readAt) {
        o["read_at"] = timeJson(*readAt);
    }
    o["updated_at"] = timeJson(updatedAt);
    o["version"] = version;
    return o;
}

LinkUserStateMapper::ReadState LinkUserStateMapper::toReadState(const Json& r) {
    return ReadState{coerceBool(syncWireMappersAt(r, "is_read")), timeOrNull(syncWireMappersAt(r, "read_at"))};
}

LinksCompanion LinkUserStateMapper::toReadStateCompanion(const Json& r) {
    ReadState state = toReadState(r);
    LinksCompanion c;
    // The state record names its link in "link_id", and that becomes the link row's id. Besides it
    // only the read flag and read time are set, so the companion carries no other link column.
    c.id = text(syncWireMappersAt(r, "link_id"));
    c.isRead = state.isRead;
    c.readAt = std::move(state.readAt);
    return c;
}

// A record without a workspace counts as personal. The companion comes back unchanged for a team
// link, whose read state belongs to each member, and for a record with no "is_read" key, so
// silence about reading is not taken as unread.
LinksCompanion mergePersonalReadStateFromLinkJson(LinksCompanion companion, const Json& record,
                                                  const QString& userId) {
    std::optional<QString> workspaceId = textOrNull(syncWireMappersAt(record, "workspace_id"));
    if (!workspaceId) {
        workspaceId = userId;
    }
    if (isTeamWorkspaceLink(workspaceId, userId) || syncWireMappersAt(record, "is_read") == nullptr) {
        return companion;
    }
    companion.isRead = coerceBool(syncWireMappersAt(record, "is_read"));
    // Assigned along with the flag even when "read_at" is missing, so the stored pair always comes
    // from the same record.
    companion.readAt = timeOrNull(syncWireMappersAt(record, "read_at"));
    return companion;
}

// Records without a readable updated_at are passed over, so they cannot pull the result down to
// the epoch. Times of 10:00, none and 12:00 give 12:00; an empty list, or one with no readable
// time, gives no value.
std::optional<QDateTime> maxRemoteUpdatedAtFromMaps(const std::vector<Json>& records) {
    std::optional<QDateTime> latest;
    for (const Json& record : records) {
        const std::optional<QDateTime> t = timeOrNull(syncWireMappersAt(record, "updated_at"));
        if (t && (!latest || *t > *latest)) {
            latest = t;
        }
    }
    return latest;
}

} // namespace qn
