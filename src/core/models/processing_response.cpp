#include "core/models/processing_response.h"

#include <string>

namespace qn {

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw Json::type_error::create(302, "ProcessingResponse: " + message, nullptr);
}

// A missing key and a null value both count as absent.
const Json* present(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

QString requiredText(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (value == nullptr || !value->is_string()) {
        fail(std::string("'") + key + "' must be a text");
    }
    return toQString(value->get_ref<const std::string&>());
}

std::optional<QString> strictText(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(std::string("'") + key + "' must be a text or absent");
    }
    return toQString(value->get_ref<const std::string&>());
}

const Json* strictList(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (value != nullptr && !value->is_array()) {
        fail(std::string("'") + key + "' must be a list or absent");
    }
    return value;
}

ExtractedUrlEntity extractedUrlFromJson(const Json& element) {
    if (!element.is_object()) {
        fail("every element of 'extracted_urls' must be an object");
    }
    ExtractedUrlEntity entity;
    entity.id = QString();
    entity.url = strictText(element, "url").value_or(QString());
    entity.description = strictText(element, "description");
    entity.type = strictText(element, "type").value_or(QStringLiteral("url"));
    return entity;
}

void putText(Json& json, const char* key, const std::optional<QString>& text) {
    if (text) {
        json[key] = toStdString(*text);
    }
}

} // namespace

ProcessingResponse ProcessingResponse::fromJson(const Json& object) {
    if (!object.is_object()) {
        fail("the answer must be a JSON object");
    }
    ProcessingResponse r;
    r.linkId = requiredText(object, "link_id");
    r.transactionId = requiredText(object, "transaction_id");
    r.suggestedTitle = strictText(object, "suggested_title");
    r.contentDescription = strictText(object, "content_description");
    r.contentSummary = strictText(object, "content_summary");
    r.contentFormat = strictText(object, "content_format");
    r.contentAccess = strictText(object, "content_access");
    r.suggestedCategoryName = strictText(object, "suggested_category_name");
    if (const Json* tags = strictList(object, "suggested_tag_names")) {
        QStringList names;
        for (const Json& element : *tags) {
            if (!element.is_string()) {
                fail("every element of 'suggested_tag_names' must be a text");
            }
            names.append(toQString(element.get_ref<const std::string&>()));
        }
        r.suggestedTagNames = std::move(names);
    }
    if (const Json* urls = strictList(object, "extracted_urls")) {
        QList<ExtractedUrlEntity> list;
        for (const Json& element : *urls) {
            list.append(extractedUrlFromJson(element));
        }
        r.extractedUrls = std::move(list);
    }
    r.aiModelUsed = strictText(object, "ai_model_used");
    r.state = strictText(object, "state").value_or(QStringLiteral("failed"));
    r.stateMessage = strictText(object, "state_message");
    r.resolvedUrl = strictText(object, "resolved_url");
    r.contentLanguage = strictText(object, "content_language");
    r.categoryId = strictText(object, "category_id");
    return r;
}

Json ProcessingResponse::toJson() const {
    Json json = Json::object();
    json["link_id"] = toStdString(linkId);
    json["transaction_id"] = toStdString(transactionId);
    putText(json, "suggested_title", suggestedTitle);
    putText(json, "content_description", contentDescription);
    putText(json, "content_summary", contentSummary);
    putText(json, "content_format", contentFormat);
    putText(json, "content_access", contentAccess);
    putText(json, "suggested_category_name", suggestedCategoryName);
    if (suggestedTagNames) {
        Json tags = Json::array();
        for (const QString& name : *suggestedTagNames) {
            tags.push_back(toStdString(name));
        }
        json["suggested_tag_names"] = std::move(tags);
    }
    if (extractedUrls) {
        Json urls = Json::array();
        for (const ExtractedUrlEntity& url : *extractedUrls) {
            Json element = Json::object();
            element["url"] = toStdString(url.url);
            element["type"] = toStdString(url.type);
            element["description"] = qn::toJson(url.description);
            urls.push_back(std::move(element));
        }
        json["extracted_urls"] = std::move(urls);
    }
    putText(json, "ai_model_used", aiModelUsed);
    json["state"] = toStdString(state);
    putText(json, "state_message", stateMessage);
    putText(json, "resolved_url", resolvedUrl);
    putText(json, "content_language", contentLanguage);
    putText(json, "category_id", categoryId);
    return json;
}

bool ProcessingResponse::isSuccess() const {
    return state == u"completed" || state == u"partial";
}

QString ProcessingResponse::toString() const {
    return QStringLiteral("ProcessingResponse(linkId: ") + linkId + QStringLiteral(", state: ") + state +
           QStringLiteral(")");
}

} // namespace qn
