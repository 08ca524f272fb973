/*
 * Converts a snapshot to JSON and back, field by field. The three lists share one template pair,
 * so a model type needs just its own toJson and fromJson. Reading starts from an empty snapshot
 * and fills in what it can use, so a missing key leaves that field at its default.
 */
#include "backend/extension/extension_snapshot.h"

#include "core/utils/json_coercion.h"
#include "backend/network/mobile_api_json.h"

namespace qn {

namespace {

template <typename Model>
std::vector<Model> readList(const Json& map, const char* key) {
    std::vector<Model> models;
    const Json* list = mobile_json::strictList(map, key);
    if (list == nullptr) {
        return models;
    }
    for (const Json& element : *list) {
        if (element.is_object()) {
            models.push_back(Model::fromJson(element));
        }
    }
    return models;
}

template <typename Model>
Json writeList(const std::vector<Model>& models) {
    Json list = Json::array();
    for (const Model& model : models) {
        list.push_back(model.toJson());
    }
    return list;
}

} // namespace

Json ExtensionSnapshot::toJson() const {
    Json o = Json::object();
    o["links"] = writeList(links);
    o["categories"] = writeList(categories);
    o["tags"] = writeList(tags);
    o["refreshed_at"] = mobile_json::timeJson(refreshedAt);
    // An empty id is left out, so a snapshot stamped with an empty user comes back with no user,
    // and the two do not compare equal.
    if (userId && !userId->isEmpty()) {
        o["user_id"] = qn::toJson(*userId);
    }
    return o;
}

ExtensionSnapshot ExtensionSnapshot::fromJson(const Json& map) {
    const Json& o = mobile_json::requireObject(map, "ExtensionSnapshot");
    ExtensionSnapshot snapshot;
    snapshot.links = readList<ExtLinkModel>(o, "links");
    snapshot.categories = readList<ExtCategoryModel>(o, "categories");
    snapshot.tags = readList<ExtTagModel>(o, "tags");
    if (const Json* refreshed = jsonField(o, "refreshed_at"); refreshed != nullptr && refreshed->is_string()) {
        if (auto time = parseJsonDateTimeText(toQString(refreshed->get<std::string>()))) {
            // Keeps the field in UTC whatever offset the text carries: 12:00 at +02:00 is held as
            // 10:00 UTC.
            snapshot.refreshedAt = time->toUTC();
        }
    }
    if (const Json* user = jsonField(o, "user_id"); user != nullptr && user->is_string()) {
        const QString id = toQString(user->get<std::string>());
        if (!id.isEmpty()) {
            snapshot.userId = id;
        }
    }
    return snapshot;
}

} // namespace qn
