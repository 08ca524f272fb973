#pragma once

#include "backend/extension/ext_api_models.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace qn {

// What the extension views show at once while they refresh: the first links, the category
// catalogue and the tags, stamped with when they were fetched and for whom.
struct ExtensionSnapshot {
    std::vector<ExtLinkModel> links;
    std::vector<ExtCategoryModel> categories;
    std::vector<ExtTagModel> tags;
    std::optional<QDateTime> refreshedAt; // UTC
    std::optional<QString> userId;

    static ExtensionSnapshot empty() { return {}; }
    bool hasData() const { return !links.empty() || !categories.empty() || !tags.empty(); }

    // "refreshed_at" is always written (null without a time); "user_id" only when non-empty.
    Json toJson() const;
    // Lists must be lists or absent; their non-object elements are skipped, and a model that cannot
    // be read fails the whole read. A time that does not parse and an empty user are dropped.
    static ExtensionSnapshot fromJson(const Json& map);

    bool operator==(const ExtensionSnapshot&) const = default;
};

} // namespace qn
