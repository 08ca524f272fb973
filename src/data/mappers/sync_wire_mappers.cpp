#include "data/mappers/sync_wire_mappers.h"

#include "core/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"
#include "data/sync/conflict_resolver.h"

#include <QUrl>

namespace qn {

namespace {

using mobile_json::timeJson;

const Json* at(const Json& record, const char* key) {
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

qint64 intOr(const Json* value, qint64 fallback) {
    const std::optional<qint64> v = intOrNull(value);
    return v ? *v : fallback;
}

std::optional<QString> textOrNull(const Json* value) { return coerceStringOrNull(value); }
QString text(const Json* value, const QString& fallback = QString()) { return coerceString(value, fallback); }

Json textOrNullJson(const std::optional<QString>& value) { return value ? toJson(*value) : Json(nullptr); }

bool hasWorkspace(const std::optional<QString>& workspaceId) { return workspaceId && !workspaceId->isEmpty(); }

} // namespace

bool isTeamWorkspaceLink(const std::optional<QString>& workspaceId, const QString& userId) {
    return workspaceId && !workspaceId->isEmpty() && *workspaceId != userId;
}

Json LinkEntryToRemote::toRemoteMap(const LinkEntry& row) {
    Json o = Json::object();
    o["id"] = toJson(row.id);
    o["user_id"] = toJson(row.userId);
    if (hasWorkspace(row.workspaceId)) {
        o["workspace_id"] = toJson(*row.workspaceId);
    }
    o["url"] = textOrNullJson(row.url);
    o["title"] = toJson(row.title);
    o["description"] = textOrNullJson(row.description);
    o["content_summary"] = textOrNullJson(row.contentSummary);
    if (row.categoryId) {
        o["category_id"] = toJson(*row.categoryId);
    } else if (!isNonTerminalAiProcessingState(row.aiProcessingState)) {
        // While processing is unfinished the server may still fill the category: the key stays out
        // so the push does not clear it.
        o["category_id"] = nullptr;
    }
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
    if (row.contentLanguage && !row.contentLanguage->isEmpty()) {
        o["content_language"] = toJson(*row.contentLanguage);
    }
    o["last_health_check_at"] = timeJson(row.lastHealthCheckAt);
    o["http_status_code"] = row.httpStatusCode ? Json(*row.httpStatusCode) : Json(nullptr);
    o["content_format"] = textOrNullJson(row.contentFormat);
    o["content_access"] = textOrNullJson(row.contentAccess);
    o["created_by_device_id"] = textOrNullJson(row.createdByDeviceId);
    if (sharedLinkPayloadIncludesReadState(row.workspaceId, row.userId)) {
        o["is_read"] = row.isRead;
        if (row.readAt) {
            o["read_at"] = timeJson(*row.readAt);
        }
    }
    return o;
}

QString syncLinkTitleFallback(const Json* title, const Json* url) {
    const std::optional<QString> given = coerceStringOrNull(title);
    if (given) {
        const QString trimmed = given->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    const QString address = coerceString(url).trimmed();
    const QUrl parsed(address, QUrl::StrictMode);
    if (!address.isEmpty() && parsed.isValid() && !parsed.host().isEmpty()) {
        return parsed.host();
    }
    return QStringLiteral("Untitled");
}

LinksCompanion SyncLinkMapper::toLinksCompanion(const Json& r, const QDateTime& now) {
    LinksCompanion c;
    c.id = text(at(r, "id"));
    c.userId = text(at(r, "user_id"));
    c.workspaceId = textOrNull(at(r, "workspace_id"));
    c.url = textOrNull(at(r, "url"));
    c.title = syncLinkTitleFallback(at(r, "title"), at(r, "url"));
    c.description = textOrNull(at(r, "description"));
    c.contentSummary = textOrNull(at(r, "content_summary"));
    c.categoryId = textOrNull(at(r, "category_id"));
    c.sourceType = text(at(r, "source_type"), QStringLiteral("manual"));
    c.remoteMediaPath = textOrNull(at(r, "remote_media_path"));
    c.aiTags = textOrNull(at(r, "ai_tags"));
    c.isFavorite = coerceBool(at(r, "is_favorite"));
    c.isPrivate = coerceBool(at(r, "is_private"));
    c.syncedAt = std::optional<QDateTime>(now.toUTC());
    c.isDeleted = coerceBool(at(r, "is_deleted"));
    c.deletedAt = timeOrNull(at(r, "deleted_at"));
    c.version = intOr(at(r, "version"), 1);
    c.createdAt = timeOrEpoch(at(r, "created_at"));
    c.updatedAt = timeOrEpoch(at(r, "updated_at"));
    c.rawInformation = textOrNull(at(r, "raw_information"));
    c.aiProcessedAt = timeOrNull(at(r, "ai_processed_at"));
    c.aiProcessingState = text(at(r, "ai_processing_state"), QStringLiteral("none"));
    c.aiModelUsed = textOrNull(at(r, "ai_model_used"));
    c.contentHash = textOrNull(at(r, "content_hash"));
    c.contentLanguage = textOrNull(at(r, "content_language"));
    c.bodyHash = textOrNull(at(r, "body_hash"));
    c.contentEdited = coerceBool(at(r, "content_edited"));
    c.lastHealthCheckAt = timeOrNull(at(r, "last_health_check_at"));
    c.httpStatusCode = intOrNull(at(r, "http_status_code"));
    c.contentFormat = textOrNull(at(r, "content_format"));
    c.contentAccess = textOrNull(at(r, "content_access"));
    c.createdByDeviceId = textOrNull(at(r, "created_by_device_id"));
    return c;
}

Json TagToRemote::toRemoteMap(const Tag& row) {
    Json o = Json::object();
    o["id"] = toJson(row.id);
    o["user_id"] = toJson(row.userId);
    if (hasWorkspace(row.workspaceId)) {
        o["workspace_id"] = toJson(*row.workspaceId);
    }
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
    c.id = text(at(r, "id"));
    c.userId = text(at(r, "user_id"));
    c.workspaceId = textOrNull(at(r, "workspace_id"));
    c.name = coerceNonBlankString(at(r, "name"), QStringLiteral("Unnamed"));
    c.updatedAt = timeOrNull(at(r, "updated_at"));
    c.isDeleted = coerceBool(at(r, "is_deleted"));
    c.deletedAt = timeOrNull(at(r, "deleted_at"));
    c.version = intOr(at(r, "version"), 1);
    c.createdAt = timeOrEpoch(at(r, "created_at"));
    c.createdByDeviceId = textOrNull(at(r, "created_by_device_id"));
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

DevicesCompanion SyncDeviceMapper::toDevicesCompanion(const Json& r) {
    DevicesCompanion c;
    c.id = text(at(r, "id"));
    if (const Json* user = at(r, "user_id"); user != nullptr && !user->is_null()) {
        c.userId = text(user);
    }
    if (const Json* v = at(r, "device_name")) {
        c.deviceName = textOrNull(v);
    }
    if (const Json* v = at(r, "platform")) {
        c.platform = textOrNull(v);
    }
    if (const Json* v = at(r, "alias")) {
        c.alias = textOrNull(v);
    }
    if (const Json* v = at(r, "last_seen_at")) {
        c.lastSeenAt = timeOrNull(v);
    }
    c.createdAt = timeOrEpoch(at(r, "created_at"));
    c.updatedAt = timeOrEpoch(at(r, "updated_at"));
    return c;
}

Json LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(const LinkEntry& row) {
    Json o = Json::object();
    o["link_id"] = toJson(row.id);
    o["is_read"] = row.isRead;
    if (row.readAt) {
        o["read_at"] = timeJson(*row.readAt);
    }
    o["updated_at"] = timeJson(row.updatedAt);
    o["version"] = row.version;
    return o;
}

LinksCompanion LinkUserStateMapper::toReadStateCompanion(const Json& r) {
    LinksCompanion c;
    c.id = text(at(r, "link_id"));
    c.isRead = coerceBool(at(r, "is_read"));
    c.readAt = timeOrNull(at(r, "read_at"));
    return c;
}

LinksCompanion mergePersonalReadStateFromLinkJson(LinksCompanion companion, const Json& record,
                                                  const QString& userId) {
    std::optional<QString> workspaceId = textOrNull(at(record, "workspace_id"));
    if (!workspaceId) {
        workspaceId = userId;
    }
    if (isTeamWorkspaceLink(workspaceId, userId) || at(record, "is_read") == nullptr) {
        return companion;
    }
    companion.isRead = coerceBool(at(record, "is_read"));
    companion.readAt = timeOrNull(at(record, "read_at"));
    return companion;
}

std::optional<QDateTime> maxRemoteUpdatedAtFromMaps(const std::vector<Json>& records) {
    std::optional<QDateTime> latest;
    for (const Json& record : records) {
        const std::optional<QDateTime> t = timeOrNull(at(record, "updated_at"));
        if (t && (!latest || *t > *latest)) {
            latest = t;
        }
    }
    return latest;
}

LinksCompanion MobileLinkRecordToCompanion::toLinksCompanion(const MobileLinkRecord& r, const QDateTime& now) {
    LinksCompanion c;
    c.id = r.id;
    c.userId = r.userId;
    c.workspaceId = r.workspaceId;
    c.url = std::optional<QString>(r.url);
    // The table needs a title; a server copy without one shows its host, like every synced link.
    const Json title = textOrNullJson(r.title);
    const Json url = toJson(r.url);
    c.title = syncLinkTitleFallback(&title, &url);
    c.description = r.description;
    c.contentSummary = r.contentSummary;
    c.categoryId = r.categoryId;
    c.sourceType = r.sourceType;
    c.remoteMediaPath = r.remoteMediaPath;
    c.aiTags = r.aiTags.isEmpty() ? std::optional<QString>() : std::optional<QString>(r.aiTags.join(QLatin1Char(',')));
    c.isFavorite = r.isFavorite;
    c.isPrivate = r.isPrivate;
    c.syncedAt = std::optional<QDateTime>(now.toUTC());
    c.isDeleted = r.isDeleted;
    c.deletedAt = r.deletedAt;
    c.version = static_cast<qint64>(r.version);
    c.createdAt = r.createdAt;
    c.updatedAt = r.updatedAt;
    c.rawInformation = r.rawInformation;
    c.aiProcessedAt = r.aiProcessedAt;
    c.aiProcessingState = r.aiProcessingState;
    c.aiModelUsed = r.aiModelUsed;
    c.contentHash = r.contentHash;
    c.contentLanguage = r.contentLanguage;
    c.bodyHash = r.bodyHash;
    c.contentEdited = r.contentEdited;
    c.lastHealthCheckAt = r.lastHealthCheckAt;
    c.httpStatusCode = r.httpStatusCode ? std::optional<qint64>(*r.httpStatusCode) : std::nullopt;
    c.contentFormat = r.contentFormat;
    c.contentAccess = r.contentAccess;
    c.createdByDeviceId = r.createdByDeviceId;
    return c;
}

} // namespace qn
