#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qn {

// The body posted to the processing endpoint to have one link enriched.
struct ProcessingRequest {
    QString linkId;
    QString transactionId; // a fresh UUID v4 per call
    QString userId;        // empty when the row has no owner
    std::optional<QString> url;
    QString title;
    std::optional<QString> description;
    QString sourceType = QStringLiteral("website");
    QString callType;
    std::optional<QString> rawInformation;
    // Sent as the file part of a multipart form, never inside the JSON body.
    std::optional<QString> localMediaPath;
    std::optional<QString> contentHash;
    bool forceReprocess = false;
    bool titleLocked = false;
    QString appLanguage;

    // Optional fields and false flags are left out rather than written as null or false: the
    // endpoint reads a present key as a value.
    Json toJson() const;
    // Compact UTF-8 JSON text of toJson(); the "data" field of the multipart form.
    QByteArray toJsonString() const;
    bool hasFile() const;
    QString toString() const;
};

} // namespace qn
