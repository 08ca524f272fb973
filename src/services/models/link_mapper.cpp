/*
 * Translates a link between its database row and the entity the rest of the program works with,
 * field by field and without any I/O. Reading takes the row plus the extras the caller loaded
 * elsewhere; writing gives a companion holding the row's own columns only. The two directions are
 * kept in step by hand, so a column added to one needs its line in the other, or its value is lost
 * on one of the ways.
 */
#include "services/models/link_mapper.h"

namespace qn {

namespace {

// Absent stays absent, so a link without a status is not turned into status 0; a stored 404 comes
// out as the int 404.
std::optional<int> toInt(const std::optional<qint64>& value) {
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// The reverse of toInt; widening to 64 bits cannot lose anything.
std::optional<qint64> toInt64(const std::optional<int>& value) {
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

} // namespace

LinkEntity LinkMapper::toEntity(const LinkEntry& row, Extras extras) {
    LinkEntity e;
    e.id = row.id;
    e.userId = row.userId;
    e.workspaceId = row.workspaceId;
    e.url = row.url;
    e.title = row.title;
    e.description = row.description;
    e.contentSummary = row.contentSummary;
    e.categoryId = row.categoryId;
    e.sourceType = row.sourceType;
    e.localMediaPath = row.localMediaPath;
    e.remoteMediaPath = row.remoteMediaPath;
    e.aiTags = row.aiTags;
    e.isFavorite = row.isFavorite;
    e.isPrivate = row.isPrivate;
    e.isRead = row.isRead;
    e.readAt = row.readAt;
    e.syncedAt = row.syncedAt;
    e.createdAt = row.createdAt;
    e.updatedAt = row.updatedAt;
    e.rawInformation = row.rawInformation;
    e.aiProcessingState = row.aiProcessingState;
    e.aiProcessedAt = row.aiProcessedAt;
    e.aiModelUsed = row.aiModelUsed;
    e.contentHash = row.contentHash;
    e.lastHealthCheckAt = row.lastHealthCheckAt;
    e.httpStatusCode = toInt(row.httpStatusCode);
    e.contentFormat = row.contentFormat;
    e.contentAccess = row.contentAccess;
    // Extras came in by value, so moving out of it empties this function's own copy. With the
    // default argument the tag and URL lists are empty, which here means "not handed in" as well
    // as "has none".
    e.tags = std::move(extras.tags);
    e.extractedUrls = std::move(extras.extractedUrls);
    e.syncBlockedReason = row.syncBlockedReason;
    e.aiProcessingError = row.aiProcessingError;
    e.bodyHash = row.bodyHash;
    e.contentLanguage = row.contentLanguage;
    e.displayTitle = std::move(extras.displayTitle);
    e.displaySummary = std::move(extras.displaySummary);
    return e;
}

LinksCompanion LinkMapper::toCompanion(const LinkEntity& e) {
    LinksCompanion c;
    c.id = e.id;
    c.userId = e.userId;
    c.workspaceId = e.workspaceId;
    c.url = e.url;
    c.title = e.title;
    c.description = e.description;
    c.contentSummary = e.contentSummary;
    c.categoryId = e.categoryId;
    c.sourceType = e.sourceType;
    c.localMediaPath = e.localMediaPath;
    c.remoteMediaPath = e.remoteMediaPath;
    c.aiTags = e.aiTags;
    c.isFavorite = e.isFavorite;
    c.isRead = e.isRead;
    c.readAt = e.readAt;
    c.isPrivate = e.isPrivate;
    c.syncedAt = e.syncedAt;
    c.createdAt = e.createdAt;
    c.updatedAt = e.updatedAt;
    c.rawInformation = e.rawInformation;
    c.aiProcessedAt = e.aiProcessedAt;
    c.aiProcessingState = e.aiProcessingState;
    c.aiModelUsed = e.aiModelUsed;
    c.contentHash = e.contentHash;
    c.contentLanguage = e.contentLanguage;
    c.bodyHash = e.bodyHash;
    c.lastHealthCheckAt = e.lastHealthCheckAt;
    // An entity without a status assigns an empty value, which clears the column and does not
    // leave it untouched.
    c.httpStatusCode = toInt64(e.httpStatusCode);
    c.contentFormat = e.contentFormat;
    c.contentAccess = e.contentAccess;
    c.syncBlockedReason = e.syncBlockedReason;
    c.aiProcessingError = e.aiProcessingError;
    return c;
}

ExtractedUrlEntity LinkMapper::toEntity(const ExtractedUrl& row) {
    // The values are matched by position, so their order has to follow the members of
    // ExtractedUrlEntity.
    return ExtractedUrlEntity{row.id, row.url, row.description, row.urlType};
}

} // namespace qn
