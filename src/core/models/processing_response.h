#pragma once

#include "core/utils/json.h"
#include "core/domain/entities/link_entity.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qn {

// The enrichment that the processing endpoint answers with. Only the two ids are required; every
// other field is optional, but a field of the wrong type fails the whole decode (a type error of
// the JSON library, Json::type_error) rather than being skipped, so a changed backend is noticed.
struct ProcessingResponse {
    QString linkId;
    QString transactionId;
    std::optional<QString> suggestedTitle;
    std::optional<QString> contentDescription;
    std::optional<QString> contentSummary;
    std::optional<QString> contentFormat;
    std::optional<QString> contentAccess;
    std::optional<QString> suggestedCategoryName;
    std::optional<QStringList> suggestedTagNames;           // absent is not the same as empty
    std::optional<QList<ExtractedUrlEntity>> extractedUrls; // absent is not the same as empty
    std::optional<QString> aiModelUsed;
    QString state = QStringLiteral("failed");
    std::optional<QString> stateMessage;
    std::optional<QString> resolvedUrl;
    std::optional<QString> contentLanguage;
    std::optional<QString> categoryId;

    // Throws Json::type_error when a field has the wrong type or a required one is missing.
    static ProcessingResponse fromJson(const Json& object);
    Json toJson() const;
    // "completed" and "partial" (exactly, case-sensitive) carry an enrichment.
    bool isSuccess() const;
    QString toString() const;
};

} // namespace qn
