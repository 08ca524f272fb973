#pragma once

#include "core/utils/value.h"
#include "core/domain/entities/tag_entity.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// Visual kind by which the home list filters entries.
enum class ContentType { link, image, video, text };

// How the detail screen and the share options treat an entry. The order is meaningful.
enum class LinkDetailVisualKind { link, image, document };

// One URL that the AI pass found in an entry's content. A URL taken from a processing answer that
// is not stored yet has an empty id.
struct ExtractedUrlEntity {
    QString id;
    QString url;
    std::optional<QString> description;
    QString type = QStringLiteral("url");
};

// What LinkEntity::copyWith changes. A field left absent keeps the current value. Clearable fields
// are Value<std::optional<T>>: present with std::nullopt clears the field, e.g.
//     link.copyWith({.url = {std::nullopt}, .title = QStringLiteral("New")})
// Fields are in the entity's declaration order, as designated initialisers require.
struct LinkEntityChanges {
    Value<std::optional<QString>> url;
    Value<QString> title;
    Value<std::optional<QString>> description;
    Value<std::optional<QString>> contentSummary;
    Value<std::optional<QString>> categoryId;
    Value<QString> sourceType;
    Value<std::optional<QString>> localMediaPath;
    Value<std::optional<QString>> aiTags;
    Value<bool> isFavorite;
    Value<bool> isPrivate;
    Value<bool> isRead;
    Value<std::optional<QDateTime>> readAt;
    Value<std::optional<QDateTime>> syncedAt;
    Value<QDateTime> updatedAt;
    Value<std::optional<QString>> rawInformation;
    Value<QString> aiProcessingState;
    Value<std::optional<QDateTime>> aiProcessedAt;
    Value<std::optional<QString>> aiModelUsed;
    Value<std::optional<QString>> contentHash;
    Value<std::optional<QString>> contentFormat;
    Value<std::optional<QString>> contentAccess;
    Value<QList<ExtractedUrlEntity>> extractedUrls;
    Value<std::optional<QString>> aiProcessingError;
    Value<std::optional<QString>> bodyHash;
    Value<std::optional<QString>> contentLanguage;
};

// A saved entry: a web link, a captured file (image or document) or a note. An immutable value:
// changes go through copyWith, which never touches identity, ownership, server-side bookkeeping,
// tags or the translated display texts. Code that must change one of those builds a new value.
struct LinkEntity {
    QString id;
    QString userId;
    std::optional<QString> workspaceId;
    std::optional<QString> url;
    QString title;
    std::optional<QString> description;
    std::optional<QString> contentSummary;
    std::optional<QString> categoryId;
    QString sourceType;
    std::optional<QString> localMediaPath;
    std::optional<QString> remoteMediaPath;
    std::optional<QString> aiTags;
    bool isFavorite = false;
    bool isPrivate = false;
    bool isRead = false;
    std::optional<QDateTime> readAt;
    std::optional<QDateTime> syncedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> rawInformation;
    QString aiProcessingState;
    std::optional<QDateTime> aiProcessedAt;
    std::optional<QString> aiModelUsed;
    std::optional<QString> contentHash;
    std::optional<QDateTime> lastHealthCheckAt;
    std::optional<int> httpStatusCode;
    std::optional<QString> contentFormat;
    std::optional<QString> contentAccess;
    QList<TagEntity> tags;
    QList<ExtractedUrlEntity> extractedUrls;
    std::optional<QString> syncBlockedReason;
    std::optional<QString> aiProcessingError;
    std::optional<QString> bodyHash;
    std::optional<QString> contentLanguage;
    std::optional<QString> displayTitle;
    std::optional<QString> displaySummary;

    LinkEntity copyWith(const LinkEntityChanges& changes = {}) const;

    // True when the entry lies in a workspace other than its owner's personal one.
    bool isTeamLink() const;
    // The translated title when there is a non-blank one (trimmed), else the stored title.
    QString listTitle() const;
    // True when the content could not be read in full ("paywall", "blocked", "unavailable").
    bool showsContentAccessNotice() const;

    // An entry is the same entry whatever its current fields: identity is the id.
    bool operator==(const LinkEntity& other) const { return id == other.id; }

    QString toString() const;
};

// The visual kind by which the home list classifies an entry.
ContentType classifyContentType(const LinkEntity& link);

inline size_t qHash(const LinkEntity& link, size_t seed = 0) { return qHash(link.id, seed); }

} // namespace qn

template <>
struct std::hash<qn::LinkEntity> {
    size_t operator()(const qn::LinkEntity& link) const noexcept { return qHash(link.id); }
};
