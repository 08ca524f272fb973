/*
 * Decodes the JSON answer of a delta sync into plain value structs. The page decoder picks the
 * lists out of the body and hands the nested deleted and truncated objects to their own decoders.
 * An absent list comes out empty, while a flag of the wrong type ends the whole decode with a
 * JsonTypeError.
 */
#include "backend/network/mobile_sync_delta_models.h"

#include "backend/network/mobile_api_json.h"

namespace qn {

using namespace mobile_json;

// Raw records pass through the same filter as locale texts, so a change to localeTextMaps also
// changes which rows the page keeps.
std::vector<Json> recordMapList(const Json& value) {
    return localeTextMaps(value);
}

QStringList stringIdList(const Json& value) {
    return localeTextIdList(value);
}

namespace {

const Json& at(const Json& object, const char* key) {
    // Stands in for an absent member, so the list decoders need no null check. It is static
    // because a reference to it leaves the function.
    static const Json missing;
    const Json* value = field(object, key);
    return value != nullptr ? *value : missing;
}

// A flag is a JSON boolean or absent; anything else means the server and client disagree on the
// format, which must not be read as "not truncated".
bool strictFlag(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return false;
    }
    // A number such as 1 or a text such as "true" is refused as well; nothing is coerced to a
    // flag.
    if (!value->is_boolean()) {
        throw JsonTypeError(QStringLiteral("Expected a JSON boolean for \"%1\", got %2")
                                .arg(QLatin1String(key), QLatin1String(value->type_name())));
    }
    return value->get<bool>();
}

} // namespace

MobileSyncDeltaDeleted MobileSyncDeltaDeleted::fromJson(const Json& value) {
    const Json& o = requireObject(value, "deleted");
    MobileSyncDeltaDeleted r;
    r.links = stringIdList(at(o, "links"));
    r.categories = stringIdList(at(o, "categories"));
    r.tags = stringIdList(at(o, "tags"));
    return r;
}

MobileSyncDeltaTruncated MobileSyncDeltaTruncated::fromJson(const Json& value) {
    const Json& o = requireObject(value, "truncated");
    MobileSyncDeltaTruncated r;
    r.links = strictFlag(o, "links");
    r.categories = strictFlag(o, "categories");
    r.tags = strictFlag(o, "tags");
    r.linkUserState = strictFlag(o, "link_user_state");
    r.deletedLinks = strictFlag(o, "deleted_links");
    r.deletedCategories = strictFlag(o, "deleted_categories");
    r.deletedTags = strictFlag(o, "deleted_tags");
    return r;
}

MobileSyncDeltaPage MobileSyncDeltaPage::fromJson(const Json& value) {
    const Json& body = requireObject(value, "MobileSyncDeltaPage");
    MobileSyncDeltaPage page;
    page.links = recordMapList(at(body, "links"));
    page.categories = recordMapList(at(body, "categories"));
    page.tags = recordMapList(at(body, "tags"));
    page.linkUserState = recordMapList(at(body, "link_user_state"));
    // With anything but an object here, page.deleted keeps its three empty lists, and the nested
    // decoder is not called.
    if (const Json& deleted = at(body, "deleted"); deleted.is_object()) {
        page.deleted = MobileSyncDeltaDeleted::fromJson(deleted);
    }
    if (const Json& truncated = at(body, "truncated"); truncated.is_object()) {
        page.truncated = MobileSyncDeltaTruncated::fromJson(truncated);
    }
    page.serverTime = coerceDateTimeOrNullAt(body, "server_time");
    page.linkLocaleText = recordMapList(at(body, "link_locale_text"));
    page.clearedLinkLocaleText = stringIdList(at(body, "cleared_link_locale_text"));
    return page;
}

} // namespace qn
