#include "services/links_export/links_export_codec.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"

namespace qn {

namespace {

Json timeValue(const QDateTime& time) { return toStdString(mobile_json::timeText(time.toUTC())); }

// A string or null; any other JSON type is a type error.
std::optional<QString> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw JsonTypeError(QStringLiteral("Expected a string or null for \"%1\"").arg(QLatin1String(key)));
    }
    return toQString(it->get_ref<const std::string&>());
}

const std::string* stringField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

// The text form of any JSON value: a string as is, a scalar as its text, a list or object as JSON.
QString textForm(const Json* value) {
    if (!value || value->is_null()) {
        return {};
    }
    if (auto text = coerceStringOrNull(value)) {
        return *text;
    }
    return QString::fromUtf8(dumpJson(*value));
}

bool isTrue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

LinksExportLinkRecord decodeLink(const Json& object) {
    const std::string* url = stringField(object, "url");
    if (!url || url->empty()) {
        throw LinksExportCodecException(QStringLiteral("Link missing url"));
    }
    const std::string* title = stringField(object, "title");
    if (!title) {
        throw LinksExportCodecException(QStringLiteral("Link missing title"));
    }
    const auto createdAt = parseJsonDateTimeText(textForm(jsonField(object, "created_at")));
    const auto updatedAt = parseJsonDateTimeText(textForm(jsonField(object, "updated_at")));
    if (!createdAt || !updatedAt) {
        throw LinksExportCodecException(QStringLiteral("Link missing created_at/updated_at"));
    }
    LinksExportLinkRecord record;
    record.url = toQString(*url);
    record.title = toQString(*title);
    record.createdAt = createdAt->toUTC();
    record.updatedAt = updatedAt->toUTC();
    record.isPrivate = isTrue(object, "is_private");
    record.isFavorite = isTrue(object, "is_favorite");
    record.contentHash = optionalString(object, "content_hash");
    record.workspaceId = optionalString(object, "workspace_id");
    return record;
}

} // namespace

LinksExportCodecException::LinksExportCodecException(QString message)
    : std::runtime_error(toStdString(QStringLiteral("LinksExportCodecException: ") + message)),
      m_message(std::move(message)) {}

QString LinksExportCodecException::toString() const { return QStringLiteral("LinksExportCodecException: ") + m_message; }

QString LinksExportCodec::sizeLimitMessage(qsizetype maxBytes) {
    return QStringLiteral("Import payload exceeds size limit (%1 bytes)").arg(maxBytes);
}

Json LinksExportCodec::encode(const LinksExportDocument& document) {
    Json workspaces = Json::array();
    for (const LinksExportWorkspaceRef& ref : document.workspaces) {
        workspaces.push_back(Json{{"id", toStdString(ref.id)}, {"name", toStdString(ref.name)}});
    }
    Json links = Json::array();
    for (const LinksExportLinkRecord& record : document.links) {
        Json link = Json::object();
        link["url"] = toStdString(record.url);
        link["title"] = toStdString(record.title);
        link["is_private"] = record.isPrivate;
        link["is_favorite"] = record.isFavorite;
        link["created_at"] = timeValue(record.createdAt);
        link["updated_at"] = timeValue(record.updatedAt);
        if (record.contentHash && !record.contentHash->isEmpty()) {
            link["content_hash"] = toStdString(*record.contentHash);
        }
        if (record.workspaceId && !record.workspaceId->isEmpty()) {
            link["workspace_id"] = toStdString(*record.workspaceId);
        }
        links.push_back(std::move(link));
    }
    Json root = Json::object();
    root["schema_version"] = toStdString(document.schemaVersion);
    root["exported_at"] = timeValue(document.exportedAt);
    root["username"] = toJson(document.username);
    root["user_id"] = toJson(document.userId);
    root["app_type"] = toStdString(toWire(document.appType));
    root["app_version"] = toStdString(document.appVersion);
    root["workspaces"] = std::move(workspaces);
    root["links"] = std::move(links);
    return root;
}

QByteArray LinksExportCodec::encodeJsonBytes(const LinksExportDocument& document) { return dumpJson(encode(document)); }

QString LinksExportCodec::encodeJsonString(const LinksExportDocument& document) {
    return QString::fromUtf8(encodeJsonBytes(document));
}

LinksExportDocument LinksExportCodec::decode(const Json& object) {
    if (!object.is_object()) {
        throw LinksExportCodecException(QStringLiteral("Export root must be a JSON object"));
    }
    const std::string* schema = stringField(object, "schema_version");
    if (!schema || schema->empty()) {
        throw LinksExportCodecException(QStringLiteral("Missing schema_version"));
    }
    if (schema->rfind("1.", 0) != 0) {
        throw LinksExportCodecException(QStringLiteral("Unsupported schema_version: ") + toQString(*schema));
    }
    const std::string* appType = stringField(object, "app_type");
    if (!appType) {
        throw LinksExportCodecException(QStringLiteral("Missing app_type"));
    }
    const std::string* appVersion = stringField(object, "app_version");
    if (!appVersion || appVersion->empty()) {
        throw LinksExportCodecException(QStringLiteral("Missing app_version"));
    }
    const std::string* exportedAtText = stringField(object, "exported_at");
    if (!exportedAtText) {
        throw LinksExportCodecException(QStringLiteral("Missing exported_at"));
    }
    const auto exportedAt = parseJsonDateTimeText(toQString(*exportedAtText));
    if (!exportedAt) {
        throw LinksExportCodecException(QStringLiteral("Invalid exported_at"));
    }
    const Json* workspaces = jsonField(object, "workspaces");
    if (!workspaces || !workspaces->is_array()) {
        throw LinksExportCodecException(QStringLiteral("Missing workspaces"));
    }
    const Json* links = jsonField(object, "links");
    if (!links || !links->is_array()) {
        throw LinksExportCodecException(QStringLiteral("Missing links"));
    }

    LinksExportDocument document;
    document.username = optionalString(object, "username");
    document.userId = optionalString(object, "user_id");
    document.appType = linksExportAppTypeFromWire(toQString(*appType));
    document.schemaVersion = toQString(*schema);
    document.appVersion = toQString(*appVersion);
    document.exportedAt = exportedAt->toUTC();
    for (const Json& entry : *workspaces) {
        if (!entry.is_object()) {
            continue;
        }
        LinksExportWorkspaceRef ref{textForm(jsonField(entry, "id")), textForm(jsonField(entry, "name"))};
        if (!ref.id.isEmpty()) {
            document.workspaces.append(std::move(ref));
        }
    }
    document.links.reserve(static_cast<qsizetype>(links->size()));
    for (const Json& entry : *links) {
        if (entry.is_object()) {
            document.links.append(decodeLink(entry));
        }
    }
    return document;
}

LinksExportDocument LinksExportCodec::decodeJsonBytes(const QByteArray& utf8) {
    if (utf8.size() > kLinksExportMaxBytes) {
        throw LinksExportCodecException(sizeLimitMessage());
    }
    if (jsonNestedTooDeep(utf8)) {
        throw JsonFormatError(QStringLiteral("The document nests deeper than %1 levels").arg(kMaxJsonDepth));
    }
    Json root;
    try {
        root = Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception& error) {
        // Malformed text, and also numbers out of range ("1e999"), which the reader reports apart.
        throw JsonFormatError(QString::fromUtf8(error.what()));
    }
    return decode(root);
}

LinksExportDocument LinksExportCodec::decodeJsonString(const QString& text) { return decodeJsonBytes(text.toUtf8()); }

} // namespace qn
