/*
 * Translates shared batches between the host's JSON text and SharedMediaFile values. Decoding is
 * all or nothing: the helpers throw ShareBatchFormatException at the first malformed element, and
 * the items decoded before it are dropped with the batch. Encoding writes the same keys and type
 * names, so its output can be decoded again.
 */
#include "services/share_intake/shared_media_file.h"

#include "core/utils/json.h"

#include <algorithm>
#include <limits>

namespace qn {

namespace {

// The comparison is exact, so "Image" is not recognised. The names must stay equal to those toWire
// writes, or encoded batches stop decoding.
std::optional<SharedMediaType> typeFromWire(const std::string& wire) {
    static constexpr std::pair<std::string_view, SharedMediaType> kTypes[] = {
        {"image", SharedMediaType::image}, {"video", SharedMediaType::video}, {"text", SharedMediaType::text},
        {"file", SharedMediaType::file},   {"url", SharedMediaType::url},
    };
    for (const auto& [name, type] : kTypes) {
        if (wire == name) {
            return type;
        }
    }
    return std::nullopt;
}

// An optional string member: absent or null is none; any other type makes the batch malformed.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw ShareBatchFormatException(std::string("Shared item field \"") + key + "\" is not a string");
    }
    return toQString(it->get_ref<const std::string&>());
}

// Checks each member's JSON type before reading it, because get_ref on another type would throw
// the JSON library's own exception instead of ShareBatchFormatException. Members with other names
// are ignored.
SharedMediaFile decodeItem(const Json& object) {
    if (!object.is_object()) {
        throw ShareBatchFormatException("Shared item is not an object");
    }
    const auto path = object.find("path");
    if (path == object.end() || !path->is_string()) {
        throw ShareBatchFormatException("Shared item lacks \"path\"");
    }
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) {
        throw ShareBatchFormatException("Shared item lacks \"type\"");
    }
    const auto parsedType = typeFromWire(type->get_ref<const std::string&>());
    if (!parsedType) {
        throw ShareBatchFormatException("Unknown shared item type: " + type->get<std::string>());
    }
    SharedMediaFile item;
    item.path = toQString(path->get_ref<const std::string&>());
    item.type = *parsedType;
    item.mimeType = optionalText(object, "mimeType");
    item.message = optionalText(object, "message");
    item.thumbnail = optionalText(object, "thumbnail");
    const auto duration = object.find("duration");
    if (duration != object.end() && !duration->is_null()) {
        // Tests the stored number kind, not the value: 3 passes, while 3.0 is a floating-point
        // number and makes the batch malformed.
        if (!duration->is_number_integer()) {
            throw ShareBatchFormatException("Shared item field \"duration\" is not an integer");
        }
        // An unsigned number can exceed qint64, and a plain cast would turn it negative. It is
        // capped first: 9223372036854775808 becomes 9223372036854775807. Signed numbers already
        // fit and keep their value, negative ones included.
        item.duration = duration->is_number_unsigned()
                            ? static_cast<qint64>(std::min<Json::number_unsigned_t>(
                                  duration->get<Json::number_unsigned_t>(), std::numeric_limits<qint64>::max()))
                            : duration->get<qint64>();
    }
    return item;
}

} // namespace

QString toWire(SharedMediaType type) {
    // There is no default case, so compilers can warn when a new enumerator has no name here. The
    // return after the switch serves only values outside the enumeration.
    switch (type) {
    case SharedMediaType::image:
        return QStringLiteral("image");
    case SharedMediaType::video:
        return QStringLiteral("video");
    case SharedMediaType::text:
        return QStringLiteral("text");
    case SharedMediaType::file:
        return QStringLiteral("file");
    case SharedMediaType::url:
        return QStringLiteral("url");
    }
    return QStringLiteral("text");
}

SharedMediaBatch decodeSharedMediaBatch(const std::optional<QString>& jsonText) {
    if (!jsonText) {
        return {};
    }
    const std::optional<Json> root = parseJson(jsonText->toUtf8());
    if (!root) {
        throw ShareBatchFormatException("Shared batch is not valid JSON");
    }
    if (!root->is_array()) {
        throw ShareBatchFormatException("Shared batch is not a JSON array");
    }
    SharedMediaBatch batch;
    batch.reserve(static_cast<qsizetype>(root->size()));
    // Items keep the order of the array, and an empty array gives an empty batch.
    for (const Json& element : *root) {
        batch.append(decodeItem(element));
    }
    return batch;
}

QString encodeSharedMediaBatch(const SharedMediaBatch& batch) {
    Json array = Json::array();
    for (const SharedMediaFile& item : batch) {
        Json object = Json::object();
        object["path"] = toStdString(item.path);
        object["type"] = toStdString(toWire(item.type));
        // Absent optional members are left out rather than written as null; the decoder reads both
        // as none. An item with just a path and a type therefore becomes an object with two
        // members.
        if (item.mimeType) {
            object["mimeType"] = toStdString(*item.mimeType);
        }
        if (item.message) {
            object["message"] = toStdString(*item.message);
        }
        if (item.thumbnail) {
            object["thumbnail"] = toStdString(*item.thumbnail);
        }
        if (item.duration) {
            object["duration"] = *item.duration;
        }
        array.push_back(std::move(object));
    }
    return QString::fromUtf8(dumpJson(array));
}

} // namespace qn
