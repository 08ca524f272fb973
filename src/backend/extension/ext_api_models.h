#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace qn {

// One link as the compact extension views show it. Reading fails with JsonTypeError when a
// required key is missing or of another type, and with JsonFormatError when a time does not parse.
struct ExtLinkModel {
    QString id;
    QString title;
    QString url;
    QString sourceType;
    bool isFavorite = false;
    bool isPrivate = false;
    QString aiProcessingState;
    QStringList tagIds;
    QStringList tagNames;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> description;
    std::optional<QString> contentSummary;
    std::optional<QString> contentFormat;
    std::optional<QString> contentAccess;
    std::optional<QString> categoryName;
    std::optional<QString> categoryId;
    std::optional<QDateTime> aiProcessedAt;
    std::optional<QString> remoteMediaPath;
    std::optional<QString> displayTitle;
    std::optional<QString> displaySummary;

    static ExtLinkModel fromJson(const Json& json);
    // Every key written, absent values as null, times as ISO 8601 UTC texts.
    Json toJson() const;
    bool operator==(const ExtLinkModel&) const = default;
};

struct ExtTagModel {
    QString id;
    QString name;
    std::int64_t linkCount = 0;

    static ExtTagModel fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ExtTagModel&) const = default;
};

// One entry of the global category catalogue; read tolerantly, the backend varies here.
struct ExtCategoryModel {
    QString id;
    QString name;
    std::int64_t linkCount = 0;

    static ExtCategoryModel fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ExtCategoryModel&) const = default;
};

struct ExtLinksPage {
    std::vector<ExtLinkModel> data;
    std::optional<QString> nextCursor;
    bool operator==(const ExtLinksPage&) const = default;
};

// The language of the category catalogue from a stored app language: nothing for absent, empty or
// "system"; otherwise trimmed, lower-cased and cut at the first "-" ("pt-BR" gives "pt").
std::optional<QString> normalizeExtCatalogueLocale(const std::optional<QString>& text);

} // namespace qn
