/*
 * Turns one link record from the server into a links row for an upsert, using the caller's sync
 * time for the timestamps that depend on it. Most fields are plain copies; the title, tags,
 * version and update time go through a rule first.
 */
#include "services/models/mobile_link_record_companion.h"

#include "core/utils/link_title.h"
#include "core/utils/record_version.h"
#include "core/utils/remote_times.h"

namespace qn {

LinksCompanion MobileLinkRecordToCompanion::toLinksCompanion(const MobileLinkRecord& r, const QDateTime& syncedAt) {
    LinksCompanion c;
    c.id = r.id;
    c.userId = r.userId;
    c.workspaceId = r.workspaceId;
    c.url = std::optional<QString>(r.url);
    // The table needs a title; a server copy without one shows its address's host instead.
    c.title = linkTitleOrFallback(r.title, r.url);
    c.description = r.description;
    c.contentSummary = r.contentSummary;
    c.categoryId = r.categoryId;
    c.sourceType = r.sourceType;
    c.remoteMediaPath = r.remoteMediaPath;
    // An empty list is stored as no value, not as an empty string. The tags "a" and "b" become
    // "a,b", so a tag that itself holds a comma cannot be told apart from two.
    c.aiTags = r.aiTags.isEmpty() ? std::nullopt : std::optional<QString>(r.aiTags.join(QLatin1Char(',')));
    c.isFavorite = r.isFavorite;
    c.isPrivate = r.isPrivate;
    c.syncedAt = std::optional<QDateTime>(syncedAt.toUTC());
    // The deletion fields travel with the record, unlike in LinkMapper::toCompanion, so a link
    // deleted on the server is written as deleted here too.
    c.isDeleted = r.isDeleted;
    c.deletedAt = r.deletedAt;
    // A version no local edit could go past is refused (the caller skips the record).
    c.version = checkedRecordVersion(r.version);
    c.createdAt = r.createdAt;
    // The server's time is not copied as it stands: the helper gets syncedAt as well to work out
    // the time to write.
    c.updatedAt = remote_times::writtenUpdatedAt(r.updatedAt, syncedAt);
    c.rawInformation = r.rawInformation;
    c.aiProcessedAt = r.aiProcessedAt;
    c.aiProcessingState = r.aiProcessingState;
    c.aiModelUsed = r.aiModelUsed;
    c.contentHash = r.contentHash;
    c.contentLanguage = r.contentLanguage;
    c.bodyHash = r.bodyHash;
    c.contentEdited = r.contentEdited;
    c.lastHealthCheckAt = r.lastHealthCheckAt;
    c.httpStatusCode = r.httpStatusCode ? std::optional<qint64>(*r.httpStatusCode) : std::nullopt;
    c.contentFormat = r.contentFormat;
    c.contentAccess = r.contentAccess;
    c.createdByDeviceId = r.createdByDeviceId;
    return c;
}

} // namespace qn
