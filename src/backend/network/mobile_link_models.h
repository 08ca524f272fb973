#pragma once

// The records in which the mobile API answers about links, tags, categories, per-user link state
// and media, with the pages and batch answers that carry them. Every record is built only by its
// decoder; the tolerant fields go through the JSON coercion readers, the strict ones fail the whole
// decode with a JsonDecodeError (see mobile_api_json.h).

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace qn {

struct MobileLinkRecord {
    QString id;
    QString userId;
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> contentSummary;
    std::optional<QString> categoryId;
    QString sourceType;
    QStringList aiTags;
    bool isFavorite = false;
    bool isPrivate = false;
    QString aiProcessingState;
    std::optional<QDateTime> aiProcessedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::int64_t version = 1;
    std::optional<QString> contentHash;
    std::optional<QString> remoteMediaPath;
    std::optional<QString> workspaceId;
    std::optional<QString> rawInformation;
    std::optional<QString> aiModelUsed;
    std::optional<QDateTime> lastHealthCheckAt;
    std::optional<std::int64_t> httpStatusCode;
    std::optional<QString> contentFormat;
    std::optional<QString> contentAccess;
    std::optional<QString> createdByDeviceId;
    std::optional<QString> contentLanguage;
    std::optional<QString> bodyHash;
    bool contentEdited = false;

    static MobileLinkRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileLinkRecord&) const = default;
};

// The AI tags of a link: an array gives its elements as texts (empty ones dropped), a non-blank
// text its comma-separated pieces trimmed (empty ones dropped), anything else nothing.
QStringList mobileAiTags(const Json* value);

struct MobileTagRecord {
    QString id;
    QString userId;
    QString name;
    // Whether the server sent the name as a text: a number or anything else reads as its text form
    // here, and a sync pass refuses such a record rather than make a tag of it.
    bool nameIsText = true;
    std::optional<QString> workspaceId;
    std::optional<QString> createdByDeviceId;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::int64_t version = 1;

    static MobileTagRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileTagRecord&) const = default;
};

struct MobileCategoryRecord {
    QString id;
    QString userId;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> color;
    std::optional<QString> workspaceId;
    std::optional<QString> createdByDeviceId;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::int64_t version = 1;

    static MobileCategoryRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileCategoryRecord&) const = default;
};

struct MobileLinkUserStateRecord {
    QString linkId;
    bool isRead = false;
    std::optional<QDateTime> readAt;
    std::optional<QDateTime> updatedAt;
    std::int64_t version = 1;

    static MobileLinkUserStateRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileLinkUserStateRecord&) const = default;
};

struct MobileMediaRecord {
    QString path;
    std::int64_t sizeBytes = 0;
    QString mimeType;
    QDateTime createdAt;

    static MobileMediaRecord fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const MobileMediaRecord&) const = default;
};

struct MobileSignedUrl {
    QString signedUrl;

    static MobileSignedUrl fromJson(const Json& object);
    bool operator==(const MobileSignedUrl&) const = default;
};

struct MobileIdRecord {
    QString id;

    static MobileIdRecord fromJson(const Json& object);
    bool operator==(const MobileIdRecord&) const = default;
};

struct MobileLinkStatus {
    QString id;
    QString aiProcessingState;
    std::optional<QDateTime> aiProcessedAt;
    std::optional<QString> suggestedTitle;
    std::optional<QString> suggestedDescription;
    QStringList suggestedTagNames;
    std::optional<QString> contentLanguage;
    std::optional<QString> categoryId;

    static MobileLinkStatus fromJson(const Json& object);
    bool operator==(const MobileLinkStatus&) const = default;
};

struct MobileLinksPage {
    std::vector<MobileLinkRecord> data;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
    std::vector<Json> linkLocaleText;
    QStringList clearedLinkLocaleText;
    std::optional<QDateTime> serverTime;

    static MobileLinksPage fromJson(const Json& body);
    bool operator==(const MobileLinksPage&) const = default;
};

struct MobileTagsPage {
    std::vector<MobileTagRecord> data;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
    std::optional<QDateTime> serverTime;

    static MobileTagsPage fromJson(const Json& body);
    bool operator==(const MobileTagsPage&) const = default;
};

struct MobileLinkUserStatePage {
    std::vector<MobileLinkUserStateRecord> records;
    std::optional<QDateTime> serverTime;

    static MobileLinkUserStatePage fromJson(const Json& body);
    bool operator==(const MobileLinkUserStatePage&) const = default;
};

struct MobileIdRecordsPage {
    std::vector<MobileIdRecord> data;

    static MobileIdRecordsPage fromJson(const Json& body);
    bool operator==(const MobileIdRecordsPage&) const = default;
};

// A link that a batch upsert did not store because another link of the workspace already has its
// content hash.
struct MobileContentHashCollision {
    QString droppedId;                  // the link that was not stored
    std::optional<QString> existingId;  // the link that holds the hash

    static MobileContentHashCollision fromJson(const Json& object);
    bool operator==(const MobileContentHashCollision&) const = default;
};

struct MobileBatchUpsertResponse {
    std::int64_t upserted = 0;
    std::vector<MobileContentHashCollision> contentHashCollisions;

    static MobileBatchUpsertResponse fromJson(const Json& body);
    bool operator==(const MobileBatchUpsertResponse&) const = default;
};

struct MobileBatchSoftDeleteResponse {
    std::int64_t requested = 0;
    std::int64_t softDeleted = 0;

    static MobileBatchSoftDeleteResponse fromJson(const Json& body);
    bool operator==(const MobileBatchSoftDeleteResponse&) const = default;
};

struct MobileLinkUserStateBatchResponse {
    std::int64_t upserted = 0;

    static MobileLinkUserStateBatchResponse fromJson(const Json& body);
    bool operator==(const MobileLinkUserStateBatchResponse&) const = default;
};

} // namespace qn
