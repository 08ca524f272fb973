#include "domain/entities/link_entity.h"

#include "core/constants/app_constants.h"

namespace qn {

namespace {

template <typename T>
void apply(T& field, const Value<T>& change) {
    if (change.present()) {
        field = change.value();
    }
}

bool isNonEmpty(const std::optional<QString>& text) { return text.has_value() && !text->isEmpty(); }

} // namespace

LinkEntity LinkEntity::copyWith(const LinkEntityChanges& changes) const {
    LinkEntity copy = *this;
    apply(copy.url, changes.url);
    apply(copy.title, changes.title);
    apply(copy.description, changes.description);
    apply(copy.contentSummary, changes.contentSummary);
    apply(copy.categoryId, changes.categoryId);
    apply(copy.sourceType, changes.sourceType);
    apply(copy.localMediaPath, changes.localMediaPath);
    apply(copy.aiTags, changes.aiTags);
    apply(copy.isFavorite, changes.isFavorite);
    apply(copy.isPrivate, changes.isPrivate);
    apply(copy.isRead, changes.isRead);
    apply(copy.readAt, changes.readAt);
    apply(copy.syncedAt, changes.syncedAt);
    apply(copy.updatedAt, changes.updatedAt);
    apply(copy.rawInformation, changes.rawInformation);
    apply(copy.aiProcessingState, changes.aiProcessingState);
    apply(copy.aiProcessedAt, changes.aiProcessedAt);
    apply(copy.aiModelUsed, changes.aiModelUsed);
    apply(copy.contentHash, changes.contentHash);
    apply(copy.contentFormat, changes.contentFormat);
    apply(copy.contentAccess, changes.contentAccess);
    apply(copy.extractedUrls, changes.extractedUrls);
    apply(copy.aiProcessingError, changes.aiProcessingError);
    apply(copy.bodyHash, changes.bodyHash);
    apply(copy.contentLanguage, changes.contentLanguage);
    return copy;
}

bool LinkEntity::isTeamLink() const {
    return workspaceId.has_value() && !workspaceId->isEmpty() && *workspaceId != userId;
}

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
        if (lower.contains(QLatin1String("youtube.com")) || lower.contains(QLatin1String("youtu.be")) ||
            lower.contains(QLatin1String("vimeo.com"))) {
            return ContentType::video;
        }
    }
    const bool hasLocalFile = isNonEmpty(link.localMediaPath);
    if (AppConstants::isImageType(link.sourceType) || (hasLocalFile && !hasUrl)) {
        return ContentType::image;
    }
    if (hasUrl || hasLocalFile) {
        return ContentType::link;
    }
    return ContentType::text;
}

} // namespace qn
