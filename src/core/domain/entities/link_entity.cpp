/*
 * Derives new values and display decisions from a saved entry without changing it. copyWith
 * applies a set of changes to a copy, while the other functions read the fields to choose a title,
 * a notice, team membership or a content type.
 */
#include "core/domain/entities/link_entity.h"

#include "core/constants/app_constants.h"

namespace qn {

namespace {

bool isNonEmpty(const std::optional<QString>& text) { return text.has_value() && !text->isEmpty(); }

} // namespace

// Each field of LinkEntityChanges needs its own line here; without one, a change to it would be
// silently ignored.
LinkEntity LinkEntity::copyWith(const LinkEntityChanges& changes) const {
    LinkEntity copy = *this;
    applyValue(copy.url, changes.url);
    applyValue(copy.title, changes.title);
    applyValue(copy.description, changes.description);
    applyValue(copy.contentSummary, changes.contentSummary);
    applyValue(copy.categoryId, changes.categoryId);
    applyValue(copy.sourceType, changes.sourceType);
    applyValue(copy.localMediaPath, changes.localMediaPath);
    applyValue(copy.aiTags, changes.aiTags);
    applyValue(copy.isFavorite, changes.isFavorite);
    applyValue(copy.isPrivate, changes.isPrivate);
    applyValue(copy.isRead, changes.isRead);
    applyValue(copy.readAt, changes.readAt);
    applyValue(copy.syncedAt, changes.syncedAt);
    applyValue(copy.updatedAt, changes.updatedAt);
    applyValue(copy.rawInformation, changes.rawInformation);
    applyValue(copy.aiProcessingState, changes.aiProcessingState);
    applyValue(copy.aiProcessedAt, changes.aiProcessedAt);
    applyValue(copy.aiModelUsed, changes.aiModelUsed);
    applyValue(copy.contentHash, changes.contentHash);
    applyValue(copy.contentFormat, changes.contentFormat);
    applyValue(copy.contentAccess, changes.contentAccess);
    applyValue(copy.extractedUrls, changes.extractedUrls);
    applyValue(copy.aiProcessingError, changes.aiProcessingError);
    applyValue(copy.bodyHash, changes.bodyHash);
    applyValue(copy.contentLanguage, changes.contentLanguage);
    return copy;
}

// A workspace id equal to the user id marks the personal workspace: for user "u1", workspace "w9"
// gives true, while "u1", an empty id or none gives false.
bool LinkEntity::isTeamLink() const {
    return workspaceId.has_value() && !workspaceId->isEmpty() && *workspaceId != userId;
}

// A display title of spaces only falls back to the stored title, which is returned untrimmed.
QString LinkEntity::listTitle() const {
    if (displayTitle) {
        const QString trimmed = displayTitle->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return title;
}

bool LinkEntity::showsContentAccessNotice() const {
    return contentAccess == QStringLiteral("paywall") || contentAccess == QStringLiteral("blocked") ||
           contentAccess == QStringLiteral("unavailable");
}

QString LinkEntity::toString() const {
    return QStringLiteral("LinkEntity(id: ") + id + QStringLiteral(", title: ") + title + QStringLiteral(")");
}

// The first match wins, so the order decides: a document type is text even with a video address,
// and a video address beats an image source type.
ContentType classifyContentType(const LinkEntity& link) {
    if (AppConstants::isDocumentType(link.sourceType)) {
        return ContentType::text;
    }
    if (link.sourceType == QLatin1String("video")) {
        return ContentType::video;
    }
    const bool hasUrl = isNonEmpty(link.url);
    if (hasUrl) {
        const QString lower = link.url->toLower();
        // Matching part of the lowercased address also covers subdomains such as m.youtube.com.
        if (lower.contains(QLatin1String("youtube.com")) || lower.contains(QLatin1String("youtu.be")) ||
            lower.contains(QLatin1String("vimeo.com"))) {
            return ContentType::video;
        }
    }
    const bool hasLocalFile = isNonEmpty(link.localMediaPath);
    // A local file without a URL counts as an image whatever its remaining source type; with a URL
    // as well, it becomes a link unless the type is an image type.
    if (AppConstants::isImageType(link.sourceType) || (hasLocalFile && !hasUrl)) {
        return ContentType::image;
    }
    if (hasUrl || hasLocalFile) {
        return ContentType::link;
    }
    return ContentType::text;
}

} // namespace qn
