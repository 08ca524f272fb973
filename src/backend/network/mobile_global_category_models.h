#pragma once

// A page of the global category catalogue: the categories every user has, with translations.

#include "core/utils/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace qn {

struct MobileGlobalCategoryRecord {
    QString id;
    QString canonicalKey;
    bool isActive = true;
    std::optional<QString> mergedIntoId;
    QString name;
    // Locale code to text, in the order the server sent them.
    std::vector<std::pair<QString, QString>> translations;

    static MobileGlobalCategoryRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileGlobalCategoryRecord&) const = default;
};

struct MobileGlobalCategoriesPage {
    std::vector<MobileGlobalCategoryRecord> data;

    static MobileGlobalCategoriesPage fromJson(const Json& body);
    bool operator==(const MobileGlobalCategoriesPage&) const = default;
};

} // namespace qn
