/*
 * Turns JSON from the extension API into links, tags and categories, and writes them back as JSON.
 * Links and tags are read strictly: a bad value throws out of fromJson() and no half-filled model
 * reaches the caller. Categories go through coercing readers instead, which take fallbacks. The
 * local helpers cover booleans, text lists and times, while the other field readers come from
 * mobile_json. The last function reduces a stored app language to the bare language for the
 * catalogue.
 */
#include "backend/extension/ext_api_models.h"

#include "core/utils/json_coercion.h"
#include "backend/network/mobile_api_json.h"

namespace qn {

namespace {

using namespace mobile_json;

// Unlike strictBool(), a value that field() does not find is an error here too. The key is used
// for the lookup and the error text.
bool requiredBool(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_boolean()) {
        throw JsonTypeError(QStringLiteral("Expected a boolean at \"%1\"").arg(QString::fromLatin1(key)));
    }
    return value->get<bool>();
}

// Absence is left to the caller to interpret, but a present value of another type throws, so 1 or
// "true" is not quietly read as a boolean.
std::optional<bool> strictBool(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw JsonTypeError(QStringLiteral("Expected a boolean at \"%1\"").arg(QString::fromLatin1(key)));
    }
    return value->get<bool>();
}

// A list is copied element by element (null as the empty text); anything else gives no elements.
QStringList textList(const Json& object, const char* key) {
    QStringList list;
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_array()) {
        return list;
    }
    for (const Json& element : *value) {
        list.push_back(elementText(element));
    }
    return list;
}

// Converting to UTC keeps the instant and changes its notation: 12:00+02:00 becomes 10:00Z. The
// key serves the error text alone.
QDateTime parseTime(const QString& text, const char* key) {
    std::optional<QDateTime> time = parseJsonDateTimeText(text);
    if (!time) {
        throw JsonFormatError(QStringLiteral("Invalid date-time at \"%1\"").arg(QString::fromLatin1(key)));
    }
    return time->toUTC();
}

Json listJson(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list) {
        out.push_back(toJson(item));
    }
    return out;
}

} // namespace

ExtLinkModel ExtLinkModel::fromJson(const Json& json) {
    const Json& o = requireObject(json, "ExtLinkModel");
    ExtLinkModel m;
    m.id = requiredText(o, "id");
    // Title and url fall back to an empty text when absent, whereas a link without an id is
    // rejected.
    m.title = strictText(o, "title", QString());
    m.url = strictText(o, "url", QString());
    m.sourceType = requiredText(o, "source_type");
    m.isFavorite = requiredBool(o, "is_favorite");
    // A link without this key counts as not private; is_favorite above has no such default and
    // must be sent.
    m.isPrivate = strictBool(o, "is_private").value_or(false);
    m.aiProcessingState = requiredText(o, "ai_processing_state");
    m.tagIds = textList(o, "tag_ids");
    m.tagNames = textList(o, "tag_names");
    m.createdAt = parseTime(requiredText(o, "created_at"), "created_at");
    m.updatedAt = parseTime(requiredText(o, "updated_at"), "updated_at");
    m.description = strictText(o, "description");
    m.contentSummary = strictText(o, "content_summary");
    m.contentFormat = strictText(o, "content_format");
    m.contentAccess = strictText(o, "content_access");
    m.categoryName = strictText(o, "category_name");
    m.categoryId = strictText(o, "category_id");
    // The key may be absent, but a text that is present must parse, or the whole link fails to
    // read.
    if (std::optional<QString> processed = strictText(o, "ai_processed_at")) {
        m.aiProcessedAt = parseTime(*processed, "ai_processed_at");
    }
    m.remoteMediaPath = strictText(o, "remote_media_path");
    m.displayTitle = strictText(o, "display_title");
    m.displaySummary = strictText(o, "display_summary");
    return m;
}

Json ExtLinkModel::toJson() const {
    Json o = Json::object();
    // The qn:: prefix is needed: inside this member, a plain toJson would find
    // ExtLinkModel::toJson(), which takes no argument.
    o["id"] = qn::toJson(id);
    o["title"] = qn::toJson(title);
    o["url"] = qn::toJson(url);
    o["source_type"] = qn::toJson(sourceType);
    o["is_favorite"] = isFavorite;
    o["is_private"] = isPrivate;
    o["ai_processing_state"] = qn::toJson(aiProcessingState);
    o["tag_ids"] = listJson(tagIds);
    o["tag_names"] = listJson(tagNames);
    o["created_at"] = timeJson(createdAt);
    o["updated_at"] = timeJson(updatedAt);
    o["description"] = textJson(description);
    o["content_summary"] = textJson(contentSummary);
    o["content_format"] = textJson(contentFormat);
    o["content_access"] = textJson(contentAccess);
    o["category_name"] = textJson(categoryName);
    o["category_id"] = textJson(categoryId);
    o["ai_processed_at"] = timeJson(aiProcessedAt);
    o["remote_media_path"] = textJson(remoteMediaPath);
    o["display_title"] = textJson(displayTitle);
    o["display_summary"] = textJson(displaySummary);
    return o;
}

ExtTagModel ExtTagModel::fromJson(const Json& json) {
    const Json& o = requireObject(json, "ExtTagModel");
    // The values are matched by position, so their order must follow the declaration order of id,
    // name and linkCount.
    return ExtTagModel{requiredText(o, "id"), requiredText(o, "name"), requiredInt(o, "link_count")};
}

Json ExtTagModel::toJson() const {
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["name"] = qn::toJson(name);
    o["link_count"] = linkCount;
    return o;
}

// Tolerance covers the fields, while the entry itself must still be an object.
ExtCategoryModel ExtCategoryModel::fromJson(const Json& json) {
    const Json& o = requireObject(json, "ExtCategoryModel");
    ExtCategoryModel m;
    m.id = coerceString(jsonField(o, "id"));
    // The canonical_key text is handed over as the fallback for the name. toJson() writes the
    // resulting name and no canonical_key, so the source of the name is not kept.
    m.name = coerceNonBlankString(jsonField(o, "name"), coerceString(jsonField(o, "canonical_key")));
    m.linkCount = coerceInt(jsonField(o, "link_count"), 0);
    return m;
}

Json ExtCategoryModel::toJson() const {
    Json o = Json::object();
    o["id"] = qn::toJson(id);
    o["name"] = qn::toJson(name);
    o["link_count"] = linkCount;
    return o;
}

std::optional<QString> normalizeExtCatalogueLocale(const std::optional<QString>& text) {
    if (!text || text->isEmpty() || *text == QStringLiteral("system")) {
        return std::nullopt;
    }
    QString locale = text->trimmed().toLower();
    const qsizetype dash = locale.indexOf(QLatin1Char('-'));
    // A dash at index 0 counts as well. " EN-us " becomes "en-us", has its dash at 2 and gives
    // "en"; "pt_br" has no dash and stays whole.
    if (dash >= 0) {
        locale = locale.left(dash);
    }
    // Checked again because trimming and cutting can use up the text: "  " and "-US" both end up
    // empty here and give nothing.
    if (locale.isEmpty()) {
        return std::nullopt;
    }
    return locale;
}

} // namespace qn
