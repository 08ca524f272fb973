/*
 * Merges two records of the same link, one local and one from the server, into a single row that
 * starts as a copy of the server's. Each handled field picks a side, and a pick that differs from
 * what the server holds adds the field's name to a list. That list then decides whether the row
 * counts as changed, and so whether it gets a new time and a raised version. The event data built
 * at the end can carry the same list. Nothing here reads or writes storage.
 */
#include "sync/duplicate_link_merge.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"
#include "core/utils/record_version.h"
#include "sync/conflict_resolver.h"

#include <algorithm>

namespace qn {

namespace {

// Returns a reference into the record, or to a shared null when the key is absent, so the record
// must outlive the result.
const Json& valueAt(const Json& record, const char* key) {
    static const Json null;
    auto it = record.find(key);
    return it == record.end() ? null : *it;
}

// Null, or a text that is blank; numbers and booleans are never empty.
bool isEmptyText(const Json& value) {
    if (value.is_null()) {
        return true;
    }
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>()).trimmed().isEmpty();
    }
    return false;
}

// Null stays null, a text as is, anything else its text form.
Json asText(const Json& value) {
    if (value.is_null() || value.is_string()) {
        return value;
    }
    if (const std::optional<QString> text = coerceStringOrNull(value)) {
        return toJson(*text);
    }
    return Json(value.dump());
}

// The picked value differs from the server's: never when both are null; as booleans when the
// server holds a boolean; by equality otherwise (a text never equals a number).
bool differsFromServer(const Json& picked, const Json& server) {
    if (picked.is_null() && server.is_null()) {
        return false;
    }
    if (server.is_boolean()) {
        return sync_record::flag(&picked) != server.get<bool>();
    }
    return picked != server;
}

} // namespace

LinkDuplicateMergeResult mergeDuplicateLinkRecords(const Json& local, const Json& server,
                                                   const DuplicateMarks& marks, const QDateTime& changedAt) {
    LinkDuplicateMergeResult result;
    // Fields not handled below keep the server's value. A server value that is not an object
    // yields an empty row, and its fields then read as null.
    result.merged = server.is_object() ? server : Json::object();
    // Whose value a field the user set takes: the server row's where the user set it there, else the
    // local row's where set there; none when neither.
    const auto userSetSide = [&marks](std::string_view key) -> std::optional<bool> {
        // The content summary and raw information match no mark, so they are settled by the
        // emptiness rules alone.
        const auto setOn = [key](const UserSetOutputs& set) {
            return (key == "title" && set.title) || (key == "description" && set.description) ||
                   (key == "category_id" && set.category);
        };
        if (setOn(marks.server)) {
            return false;
        }
        if (setOn(marks.local)) {
            return true;
        }
        return std::nullopt;
    };

    for (const char* key : {"title", "description", "content_summary", "raw_information"}) {
        const Json& l = valueAt(local, key);
        const Json& s = valueAt(server, key);
        const bool lEmpty = isEmptyText(l);
        const bool sEmpty = isEmptyText(s);
        Json picked;
        if (const std::optional<bool> fromLocal = userSetSide(key)) {
            // A cleared description the user made stays cleared.
            picked = *fromLocal ? asText(l) : asText(s);
        } else if (lEmpty && sEmpty) {
            // With a null on the server and "" here, "" is picked and counts as a difference, so
            // even this marks the row changed.
            picked = !s.is_null() ? asText(s) : asText(l);
        } else if (!lEmpty && sEmpty) {
            picked = asText(l);
        } else {
            picked = asText(s);
        }
        // Compared with the server's raw value, not its text form: a title stored as the number 42
        // becomes "42" and is listed as merged.
        if (differsFromServer(picked, s)) {
            result.mergedFields << QString::fromLatin1(key);
        }
        result.merged[key] = std::move(picked);
    }

    {
        const Json l = asText(valueAt(local, "category_id"));
        const Json& sRaw = valueAt(server, "category_id");
        const Json s = asText(sRaw);
        Json picked;
        if (const std::optional<bool> fromLocal = userSetSide("category_id")) {
            picked = *fromLocal ? l : s;
        } else {
            // Only null gives way here, unlike the texts above: an empty string on the server
            // still beats a local category.
            picked = s.is_null() ? l : s;
        }
        if (differsFromServer(picked, sRaw)) {
            result.mergedFields << QStringLiteral("category_id");
        }
        result.merged["category_id"] = std::move(picked);
    }

    for (const char* key : {"is_favorite", "is_private"}) {
        const bool s = sync_record::flag(&valueAt(server, key));
        // True on either side wins, so a flag is listed only when it is set here and not on the
        // server.
        const bool merged = sync_record::flag(&valueAt(local, key)) || s;
        if (merged != s) {
            result.mergedFields << QString::fromLatin1(key);
        }
        result.merged[key] = merged;
    }

    result.changed = !result.mergedFields.isEmpty();
    // Without a valid time the server's own time stays, though the version below still rises.
    if (result.changed && changedAt.isValid()) {
        result.merged["updated_at"] = toJson(mobile_json::timeText(changedAt.toUTC()));
        result.mergedFields << QStringLiteral("updated_at");
    }
    const std::int64_t serverVersion = sync_record::version(server);
    if (result.changed) {
        // With local version 7 and server version 5, a changed row gets the version after 7, while
        // an unchanged one stays at 5.
        result.merged["version"] = nextRecordVersion(std::max(sync_record::version(local), serverVersion));
        result.mergedFields << QStringLiteral("version");
    } else {
        result.merged["version"] = serverVersion;
    }
    return result;
}

Json linkDedupEventData(const QString& localId, const QString& remoteId, const QString& contentHash,
                        const QStringList& mergedFields) {
    Json data = Json::object();
    data["local_id"] = toJson(localId);
    data["remote_id"] = toJson(remoteId);
    data["content_hash"] = toJson(contentHash);
    data["resolution"] = "url_dedup";
    // The key is left out when nothing was merged, so readers must accept its absence.
    if (!mergedFields.isEmpty()) {
        Json list = Json::array();
        for (const QString& field : mergedFields) {
            list.push_back(toJson(field));
        }
        data["merged_fields"] = std::move(list);
    }
    return data;
}

} // namespace qn
