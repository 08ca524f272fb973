/*
 * Turns link, tag, category, read-state and media records into structs and back into JSON, and
 * decodes the pages and batch answers around them. A page's fromJson checks the body, decodes its
 * rows through recordList and the row type's own fromJson, then reads the paging meta and server
 * time where it has them. Synced records share templates for their change stamps, so a key added
 * to the reading one belongs in the writing one too. Link, tag and category fields are coerced
 * leniently, while ids of the smaller records, counts and the page cursor are strict; one strict
 * failure in a row fails the whole page.
 */
#include "backend/network/mobile_link_models.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"
#include "core/utils/remote_times.h"

namespace qn {

using namespace mobile_json;

namespace {

// A time the reader cannot take as one (a text that is no date) becomes no value; it is said in
// the log with the record's id, as the one check of server times says it, never dropped silently.
std::optional<QDateTime> timeOrNullSaid(const Json& o, const char* key) {
    // A number beyond the date-time range throws JsonFormatError here and does not reach the log;
    // only a value that yields no time does.
    std::optional<QDateTime> time = coerceDateTimeOrNullAt(o, key);
    // An empty optional does not tell a missing key from an unusable value, so the raw field is
    // looked up again and only a present value is logged.
    const Json* raw = field(o, key);
    if (!time && raw != nullptr && !raw->is_null()) {
        const Json* id = field(o, "id");
        remote_times::logUnusable(id != nullptr ? coerceString(id) : QStringLiteral("(no id)"), QString::fromLatin1(key),
                                  QStringLiteral("MobileApi"));
    }
    return time;
}

// The change stamps every synced record carries: created_at, updated_at, is_deleted, deleted_at
// and version, read and written in that order.
template <typename Record>
void readChangeStamps(const Json& o, Record& r) {
    r.createdAt = coerceDateTimeAt(o, "created_at");
    r.updatedAt = coerceDateTimeAt(o, "updated_at");
    r.isDeleted = coerceBoolAt(o, "is_deleted");
    r.deletedAt = timeOrNullSaid(o, "deleted_at");
    r.version = coerceIntAt(o, "version", 1);
}

template <typename Record>
void writeChangeStamps(Json& o, const Record& r) {
    o["created_at"] = timeJson(r.createdAt);
    o["updated_at"] = timeJson(r.updatedAt);
    o["is_deleted"] = r.isDeleted;
    o["deleted_at"] = timeJson(r.deletedAt);
    o["version"] = r.version;
}

// Where a tag or category lives and which device made it, followed by its change stamps. The two
// origin keys are written only when known.
template <typename Record>
void readOriginAndStamps(const Json& o, Record& r) {
    r.workspaceId = coerceStringOrNullAt(o, "workspace_id");
    r.createdByDeviceId = coerceStringOrNullAt(o, "created_by_device_id");
    readChangeStamps(o, r);
}

template <typename Record>
void writeOriginAndStamps(Json& o, const Record& r) {
    // An unknown origin leaves the key out entirely instead of writing null. On reading, field
    // treats both forms alike, so nothing is lost.
    if (r.workspaceId) {
        o["workspace_id"] = qn::toJson(*r.workspaceId);
    }
    if (r.createdByDeviceId) {
        o["created_by_device_id"] = qn::toJson(*r.createdByDeviceId);
    }
    writeChangeStamps(o, r);
}

} // namespace

// Tags arrive either as a list or as one comma-separated text. The text " news, ,AI " gives news
// and AI, whereas list elements are neither split nor trimmed, so an element "a,b" stays one tag.
// A number, boolean or object gives no tags, and duplicates are kept.
QStringList mobileAiTags(const Json* value) {
    QStringList tags;
    if (value == nullptr) {
        return tags;
    }
    if (value->is_array()) {
        return localeTextIdList(*value);
    }
    if (value->is_string()) {
        const QString text = toQString(value->get_ref<const std::string&>());
        if (text.trimmed().isEmpty()) {
            return tags;
        }
        for (const QString& piece : text.split(QLatin1Char(','))) {
            QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty()) {
                tags.append(std::move(trimmed));
            }
        }
    }
    return tags;
}

// A missing id or user_id does not throw here; it leaves an empty text, which
// MobileLinksPage::fromJson uses to drop the row.
MobileLinkRecord MobileLinkRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileLinkRecord");
    MobileLinkRecord r;
    r.id = coerceStringAt(o, "id");
    r.userId = coerceStringAt(o, "user_id");
    r.url = coerceStringAt(o, "url");
    r.title = coerceStringOrNullAt(o, "title");
    r.description = coerceStringOrNullAt(o, "description");
    r.contentSummary = coerceStringOrNullAt(o, "content_summary");
    r.categoryId = coerceStringOrNullAt(o, "category_id");
    r.sourceType = coerceStringAt(o, "source_type", QStringLiteral("manual"));
    r.aiTags = mobileAiTags(field(o, "ai_tags"));
    r.isFavorite = coerceBoolAt(o, "is_favorite");
    r.isPrivate = coerceBoolAt(o, "is_private");
    r.aiProcessingState = coerceStringAt(o, "ai_processing_state", QStringLiteral("none"));
    r.aiProcessedAt = timeOrNullSaid(o, "ai_processed_at");
    readChangeStamps(o, r);
    r.contentHash = coerceStringOrNullAt(o, "content_hash");
    r.remoteMediaPath = coerceStringOrNullAt(o, "remote_media_path");
    r.workspaceId = coerceStringOrNullAt(o, "workspace_id");
    r.rawInformation = coerceStringOrNullAt(o, "raw_information");
    r.aiModelUsed = coerceStringOrNullAt(o, "ai_model_used");
    r.lastHealthCheckAt = timeOrNullSaid(o, "last_health_check_at");
    r.httpStatusCode = coerceIntOrNullAt(o, "http_status_code");
    r.contentFormat = coerceStringOrNullAt(o, "content_format");
    r.contentAccess = coerceStringOrNullAt(o, "content_access");
    r.createdByDeviceId = coerceStringOrNullAt(o, "created_by_device_id");
    r.contentLanguage = coerceStringOrNullAt(o, "content_language");
    r.bodyHash = coerceStringOrNullAt(o, "body_hash");
    r.contentEdited = coerceBoolAt(o, "content_edited");
    return r;
}

Json MobileLinkRecord::toJson() const {
    // Starting from an array and not from a default value makes a link without tags write []
    // instead of null.
    Json tags = Json::array();
    for (const QString& tag : aiTags) {
        tags.push_back(qn::toJson(tag));
    }
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["user_id"] = qn::toJson(userId);
    o["url"] = qn::toJson(url);
    o["title"] = textJson(title);
    o["description"] = textJson(description);
    o["content_summary"] = textJson(contentSummary);
    o["category_id"] = textJson(categoryId);
    o["source_type"] = qn::toJson(sourceType);
    o["ai_tags"] = std::move(tags);
    o["is_favorite"] = isFavorite;
    o["is_private"] = isPrivate;
    o["ai_processing_state"] = qn::toJson(aiProcessingState);
    o["ai_processed_at"] = timeJson(aiProcessedAt);
    writeChangeStamps(o, *this);
    o["content_hash"] = textJson(contentHash);
    o["remote_media_path"] = textJson(remoteMediaPath);
    o["raw_information"] = textJson(rawInformation);
    o["ai_model_used"] = textJson(aiModelUsed);
    o["last_health_check_at"] = timeJson(lastHealthCheckAt);
    o["http_status_code"] = httpStatusCode ? Json(*httpStatusCode) : Json(nullptr);
    o["content_format"] = textJson(contentFormat);
    o["content_access"] = textJson(contentAccess);
    // Unlike the tag and category records, a link writes an unknown created_by_device_id as null;
    // only workspace_id is left out when unknown.
    o["created_by_device_id"] = textJson(createdByDeviceId);
    o["content_language"] = textJson(contentLanguage);
    o["body_hash"] = textJson(bodyHash);
    o["content_edited"] = contentEdited;
    if (workspaceId) {
        o["workspace_id"] = qn::toJson(*workspaceId);
    }
    return o;
}

MobileTagRecord MobileTagRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileTagRecord");
    MobileTagRecord r;
    r.id = coerceStringAt(o, "id");
    r.userId = coerceStringAt(o, "user_id");
    r.name = coerceStringAt(o, "name");
    const Json* name = field(o, "name");
    // Coercion turns a name sent as a number into text, so this flag is the one trace of the
    // original type. toJson does not write it, and reading that output back finds a text name and
    // sets the flag.
    r.nameIsText = name != nullptr && name->is_string();
    readOriginAndStamps(o, r);
    return r;
}

Json MobileTagRecord::toJson() const {
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["user_id"] = qn::toJson(userId);
    o["name"] = qn::toJson(name);
    writeOriginAndStamps(o, *this);
    return o;
}

MobileCategoryRecord MobileCategoryRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileCategoryRecord");
    MobileCategoryRecord r;
    r.id = coerceStringAt(o, "id");
    r.userId = coerceStringAt(o, "user_id");
    r.name = coerceStringAt(o, "name");
    r.icon = coerceStringOrNullAt(o, "icon");
    r.color = coerceStringOrNullAt(o, "color");
    readOriginAndStamps(o, r);
    return r;
}

Json MobileCategoryRecord::toJson() const {
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["user_id"] = qn::toJson(userId);
    o["name"] = qn::toJson(name);
    o["icon"] = textJson(icon);
    o["color"] = textJson(color);
    writeOriginAndStamps(o, *this);
    return o;
}

MobileLinkUserStateRecord MobileLinkUserStateRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileLinkUserStateRecord");
    MobileLinkUserStateRecord r;
    // link_id must be a text, and version an integer or absent; a failure in either rejects the
    // whole page, since recordList does not catch it. is_read and the two times are coerced.
    r.linkId = requiredText(o, "link_id");
    r.isRead = coerceBoolAt(o, "is_read");
    r.readAt = coerceDateTimeOrNullAt(o, "read_at");
    r.updatedAt = coerceDateTimeOrNullAt(o, "updated_at");
    r.version = strictInt(o, "version", 1);
    return r;
}

Json MobileLinkUserStateRecord::toJson() const {
    Json o = Json::object();
    o["link_id"] = qn::toJson(linkId);
    o["is_read"] = isRead;
    if (readAt) {
        o["read_at"] = timeJson(*readAt);
    }
    if (updatedAt) {
        o["updated_at"] = timeJson(*updatedAt);
    }
    o["version"] = version;
    return o;
}

MobileMediaRecord MobileMediaRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileMediaRecord");
    MobileMediaRecord r;
    r.path = requiredText(o, "path");
    // Zero and negative sizes pass, since only the type is checked; 5.0 or a missing size throws.
    r.sizeBytes = requiredInt(o, "size_bytes");
    r.mimeType = requiredText(o, "mime_type");
    r.createdAt = coerceDateTimeAt(o, "created_at");
    return r;
}

Json MobileMediaRecord::toJson() const {
    Json o = Json::object();
    o["path"] = qn::toJson(path);
    o["size_bytes"] = sizeBytes;
    o["mime_type"] = qn::toJson(mimeType);
    o["created_at"] = timeJson(createdAt);
    return o;
}

MobileSignedUrl MobileSignedUrl::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileSignedUrl");
    return MobileSignedUrl{requiredText(o, "signed_url")};
}

MobileIdRecord MobileIdRecord::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileIdRecord");
    return MobileIdRecord{requiredText(o, "id")};
}

MobileLinkStatus MobileLinkStatus::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileLinkStatus");
    MobileLinkStatus r;
    // An absent id or state gets its fallback, but a value of another type throws, unlike the
    // tolerant reads in MobileLinkRecord. The language and category id below stay tolerant.
    r.id = strictText(o, "id", QString());
    r.aiProcessingState = strictText(o, "ai_processing_state", QStringLiteral("none"));
    r.aiProcessedAt = timeOrNullSaid(o, "ai_processed_at");
    // An empty suggestion is kept as a present empty text; only a missing key or null gives no
    // value.
    r.suggestedTitle = strictText(o, "suggested_title");
    r.suggestedDescription = strictText(o, "suggested_description");
    // Nothing is dropped here: the list keeps the server's positions.
    if (const Json* names = field(o, "suggested_tag_names"); names != nullptr && names->is_array()) {
        for (const Json& element : *names) {
            // With a, null and b this gives three entries, the middle one empty; localeTextIdList
            // would give two and shift b.
            r.suggestedTagNames.append(elementText(element));
        }
    }
    (void)strictText(o, "suggested_category_name");
    r.contentLanguage = coerceStringOrNullAt(o, "content_language");
    r.categoryId = coerceStringOrNullAt(o, "category_id");
    return r;
}

namespace {

// The paging meta of the links and tags pages; count and max_updated_at are only validated.
struct PageMeta {
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
};

PageMeta readPageMeta(const Json& body) {
    PageMeta meta;
    // A page without meta leaves both values empty and skips the checks below, but a meta of
    // another type throws.
    const Json* object = strictObject(body, "meta");
    if (object == nullptr) {
        return meta;
    }
    // has_more is coerced while next_cursor must be a text or absent, so a cursor sent as a number
    // fails the page rather than being turned into text.
    meta.hasMore = coerceBoolOrNullAt(*object, "has_more");
    meta.nextCursor = strictText(*object, "next_cursor");
    (void)strictInt(*object, "count");
    (void)strictText(*object, "max_updated_at");
    return meta;
}

} // namespace

MobileLinksPage MobileLinksPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileLinksPage");
    MobileLinksPage page;
    // All rows are decoded before any is filtered, so an element that is no object fails the page
    // even among stray rows. The temporary vector lives for the whole loop, which lets records be
    // moved out of it.
    for (MobileLinkRecord& record : recordList<MobileLinkRecord>(body, "data")) {
        // A link without owner or id cannot be stored or matched; the server's stray rows go.
        if (!record.id.isEmpty() && !record.userId.isEmpty()) {
            page.data.push_back(std::move(record));
        }
    }
    PageMeta meta = readPageMeta(body);
    page.hasMore = meta.hasMore;
    page.nextCursor = std::move(meta.nextCursor);
    // localeTextMaps accepts any type, so a value that is not a list gives an empty list and no
    // error; an absent key leaves the member as constructed.
    if (const Json* texts = field(body, "link_locale_text"); texts != nullptr) {
        page.linkLocaleText = localeTextMaps(*texts);
    }
    if (const Json* cleared = field(body, "cleared_link_locale_text"); cleared != nullptr) {
        page.clearedLinkLocaleText = localeTextIdList(*cleared);
    }
    page.serverTime = coerceDateTimeOrNullAt(body, "server_time");
    return page;
}

MobileTagsPage MobileTagsPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileTagsPage");
    MobileTagsPage page;
    // Tags are kept even with an empty id or user_id; only the links page filters its rows.
    page.data = recordList<MobileTagRecord>(body, "data");
    PageMeta meta = readPageMeta(body);
    page.hasMore = meta.hasMore;
    page.nextCursor = std::move(meta.nextCursor);
    page.serverTime = coerceDateTimeOrNullAt(body, "server_time");
    return page;
}

MobileLinkUserStatePage MobileLinkUserStatePage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileLinkUserStatePage");
    MobileLinkUserStatePage page;
    page.records = recordList<MobileLinkUserStateRecord>(body, "records");
    page.serverTime = coerceDateTimeOrNullAt(body, "server_time");
    return page;
}

MobileIdRecordsPage MobileIdRecordsPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileIdRecordsPage");
    MobileIdRecordsPage page;
    // Rows need a text id, so one row without it fails the page; other keys in a row are ignored.
    page.data = recordList<MobileIdRecord>(body, "data");
    validateCountMeta(body);
    return page;
}

MobileContentHashCollision MobileContentHashCollision::fromJson(const Json& value) {
    const Json& o = requireObject(value, "MobileContentHashCollision");
    MobileContentHashCollision r;
    r.droppedId = strictText(o, "dropped_id", QString());
    r.existingId = strictNonEmptyText(o, "existing_id");
    return r;
}

MobileBatchUpsertResponse MobileBatchUpsertResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileBatchUpsertResponse");
    const Json* data = strictObject(body, "data");
    // The answer comes wrapped in data or bare: {"data":{"upserted":3}} and {"upserted":3} both
    // give 3. Once data is present the outer object is not consulted, even if data is empty.
    // source refers into the argument and must not outlive it.
    const Json& source = data != nullptr ? *data : body;
    MobileBatchUpsertResponse r;
    r.upserted = strictInt(source, "upserted", 0);
    if (const Json* collisions = strictList(source, "content_hash_collisions"); collisions != nullptr) {
        // An element that is no object is passed over, yet inside an object a dropped_id of the
        // wrong type still throws. Entries with an absent or empty dropped_id are left out too.
        for (const Json& element : *collisions) {
            if (!element.is_object()) {
                continue;
            }
            MobileContentHashCollision collision = MobileContentHashCollision::fromJson(element);
            if (!collision.droppedId.isEmpty()) {
                r.contentHashCollisions.push_back(std::move(collision));
            }
        }
    }
    return r;
}

MobileBatchSoftDeleteResponse MobileBatchSoftDeleteResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileBatchSoftDeleteResponse");
    MobileBatchSoftDeleteResponse r;
    // strictNumber lets a real count such as 4.0 through as 4, which strictInt would refuse; a
    // count sent as text throws.
    r.requested = strictNumber(body, "requested", 0);
    r.softDeleted = strictNumber(body, "soft_deleted", 0);
    return r;
}

MobileLinkUserStateBatchResponse MobileLinkUserStateBatchResponse::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileLinkUserStateBatchResponse");
    // An absent count gives 0, so it cannot be told from a reported 0; a count of 3.0 throws.
    return MobileLinkUserStateBatchResponse{strictInt(body, "upserted", 0)};
}

} // namespace qn
