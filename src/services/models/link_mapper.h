#pragma once

#include "database/tables.h"
#include "core/domain/entities/link_entity.h"

#include <QList>
#include <optional>

namespace qn {

// Links rows to entries and back. Tags, extracted URLs and the translated display texts are not
// columns of the row: the caller hands them in on the way up and writes them itself on the way down.
struct LinkMapper {
    struct Extras {
        QList<TagEntity> tags;
        QList<ExtractedUrlEntity> extractedUrls;
        std::optional<QString> displayTitle;
        std::optional<QString> displaySummary;
    };

    // The row's is_deleted, deleted_at, version, content_edited and created_by_device_id are not
    // part of an entry.
    static LinkEntity toEntity(const LinkEntry& row, Extras extras = {});
    // Every column the entry carries is present (an empty value clears the column); is_deleted,
    // deleted_at, version, content_edited and created_by_device_id are absent, so a write keeps or
    // defaults them.
    static LinksCompanion toCompanion(const LinkEntity& entity);

    static ExtractedUrlEntity toEntity(const ExtractedUrl& row);
};

} // namespace qn
