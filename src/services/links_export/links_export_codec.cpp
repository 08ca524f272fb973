#include "services/links_export/links_export_codec.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"

#include <algorithm>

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
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Link missing url"), QStringLiteral("url"));
    }
    const std::string* title = stringField(object, "title");
    if (!title) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Link missing title"), QStringLiteral("title"));
    }
    const auto createdAt = parseJsonDateTimeText(textForm(jsonField(object, "created_at")));
    const auto updatedAt = parseJsonDateTimeText(textForm(jsonField(object, "updated_at")));
    if (!createdAt || !updatedAt) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Link missing created_at/updated_at"), QStringLiteral("created_at"));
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

// Where the reader stood when the text broke off: whether it was inside one of the top-level
// "links" entries. Followed through the parser's events, which name the depth of each.
class ExportParsePlace {
public:
    bool insideEntry() const { return m_linksLevel > 0 && m_nesting > m_linksLevel; }

    void follow(int depth, Json::parse_event_t event, const Json& parsed) {
        using Event = Json::parse_event_t;
        const bool linksComeNext = m_linksKeyRead;
        m_linksKeyRead = false;
        switch (event) {
        case Event::key:
            m_linksKeyRead = depth == 1 && parsed.is_string() && parsed.get_ref<const std::string&>() == "links";
            break;
        case Event::array_start:
            if (linksComeNext && depth == 1) {
                m_linksLevel = 2;
            }
            m_nesting = depth + 1;
            break;
        case Event::object_start:
            m_nesting = depth + 1;
            break;
        case Event::array_end:
            if (depth == 1) {
                m_linksLevel = 0;
            }
            m_nesting = depth;
            break;
        case Event::object_end:
            m_nesting = depth;
            break;
        case Event::value:
            break;
        }
    }

private:
    // The nesting of the entries of "links" while the reader is inside that list, else 0.
    int m_linksLevel = 0;
    int m_nesting = 0;
    bool m_linksKeyRead = false;
};

// Whether the reader stood inside an entry when the text broke off. Read again for it, followed
// event by event, only once the text is known to be broken: following every read nearly triples
// the time a whole export takes to read.
bool brokeOffInsideEntry(const QByteArray& utf8) {
    ExportParsePlace place;
    const Json::parser_callback_t follow = [&place](int depth, Json::parse_event_t event, Json& parsed) {
        place.follow(depth, event, parsed);
        return true;
    };
    try {
        (void)Json::parse(utf8.constBegin(), utf8.constEnd(), follow);
    } catch (const Json::exception&) {
        // It breaks where it broke the first time.
    }
    return place.insideEntry();
}

// The line of a fault at a byte the parser names (it counts bytes from 1; a text that ends too soon
// fails one byte past its end).
int exportLineAt(const QByteArray& utf8, std::size_t byte) {
    const qsizetype at = std::clamp<qsizetype>(static_cast<qsizetype>(byte) - 1, 0, utf8.size());
    return static_cast<int>(1 + std::count(utf8.constBegin(), utf8.constBegin() + at, '\n'));
}

// Where the reader gave up on a number out of range: it reports that apart from malformed text, and
// without the place. Read again for it only then.
struct OutOfRangeNumberPlace : nlohmann::detail::json_sax_acceptor<Json> {
    std::size_t byte = 0;
    bool parse_error(std::size_t position, const std::string& /*lastToken*/, const nlohmann::detail::exception& /*error*/) {
        byte = position;
        return false;
    }
};

// What is wrong with a text the reader could not take, in terms a user can act on: the file is
// empty, cut off (inside an entry or elsewhere) or not JSON at all, with the line of the fault. The
// reader's own message names its internals and what it last read, which says nothing to a user.
MalformedExportError malformedExport(const QByteArray& utf8, const Json::parse_error& error) {
    if (utf8.trimmed().isEmpty()) {
        return MalformedExportError(MalformedExportKind::empty, 0);
    }
    const int line = exportLineAt(utf8, error.byte);
    if (static_cast<qsizetype>(error.byte) > utf8.size()) {
        return MalformedExportError(
            brokeOffInsideEntry(utf8) ? MalformedExportKind::endsInsideEntry : MalformedExportKind::endsEarly, line);
    }
    return MalformedExportError(MalformedExportKind::notJson, line);
}

QString malformedExportMessage(MalformedExportKind kind, int line) {
    const QString prefix = QStringLiteral("The file is not a valid export: ");
    const QString where = QStringLiteral(" (line %1)").arg(line);
    switch (kind) {
    case MalformedExportKind::empty: return prefix + QStringLiteral("it is empty");
    case MalformedExportKind::endsInsideEntry: return prefix + QStringLiteral("it ends inside an entry") + where;
    case MalformedExportKind::endsEarly: return prefix + QStringLiteral("it ends early") + where;
    case MalformedExportKind::notJson: return prefix + QStringLiteral("it is not valid JSON") + where;
    case MalformedExportKind::numberTooLarge:
        return prefix + QStringLiteral("it holds a number too large to read") + where;
    case MalformedExportKind::nestsTooDeep:
        return prefix + QStringLiteral("it nests deeper than %1 levels").arg(kMaxJsonDepth);
    }
    return prefix.chopped(2);
}

} // namespace

MalformedExportError::MalformedExportError(MalformedExportKind kind, int line)
    : JsonFormatError(malformedExportMessage(kind, line)), m_fault{kind, line} {}

LinksExportCodecException::LinksExportCodecException(LinksExportFault fault, QString message, QString field)
    : std::runtime_error(toStdString(QStringLiteral("LinksExportCodecException: ") + message)),
      m_message(std::move(message)),
      m_fault(fault),
      m_field(std::move(field)) {}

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
        throw LinksExportCodecException(LinksExportFault::notAnObject, QStringLiteral("Export root must be a JSON object"));
    }
    const std::string* schema = stringField(object, "schema_version");
    if (!schema || schema->empty()) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing schema_version"), QStringLiteral("schema_version"));
    }
    if (schema->rfind("1.", 0) != 0) {
        throw LinksExportCodecException(LinksExportFault::unsupportedVersion,
                                        QStringLiteral("Unsupported schema_version: ") + toQString(*schema),
                                        toQString(*schema));
    }
    const std::string* appType = stringField(object, "app_type");
    if (!appType) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing app_type"), QStringLiteral("app_type"));
    }
    const std::string* appVersion = stringField(object, "app_version");
    if (!appVersion || appVersion->empty()) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing app_version"), QStringLiteral("app_version"));
    }
    const std::string* exportedAtText = stringField(object, "exported_at");
    if (!exportedAtText) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing exported_at"), QStringLiteral("exported_at"));
    }
    const auto exportedAt = parseJsonDateTimeText(toQString(*exportedAtText));
    if (!exportedAt) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Invalid exported_at"), QStringLiteral("exported_at"));
    }
    const Json* workspaces = jsonField(object, "workspaces");
    if (!workspaces || !workspaces->is_array()) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing workspaces"), QStringLiteral("workspaces"));
    }
    const Json* links = jsonField(object, "links");
    if (!links || !links->is_array()) {
        throw LinksExportCodecException(LinksExportFault::missingField, QStringLiteral("Missing links"), QStringLiteral("links"));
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
        throw LinksExportCodecException(LinksExportFault::tooLarge, sizeLimitMessage());
    }
    if (jsonNestedTooDeep(utf8)) {
        throw MalformedExportError(MalformedExportKind::nestsTooDeep, 0);
    }
    Json root;
    try {
        root = Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::parse_error& error) {
        throw malformedExport(utf8, error);
    } catch (const Json::exception&) {
        // A number out of range ("1e999"), which the reader reports apart from malformed text.
        OutOfRangeNumberPlace place;
        (void)Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &place);
        throw MalformedExportError(MalformedExportKind::numberTooLarge, exportLineAt(utf8, place.byte));
    }
    return decode(root);
}

LinksExportDocument LinksExportCodec::decodeJsonString(const QString& text) { return decodeJsonBytes(text.toUtf8()); }

} // namespace qn
