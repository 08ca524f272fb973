/*
 * Copies the saved entries that qualify into an export document, in their given order and with
 * times in UTC, and takes the other details from the input.
 */
#include "services/links_export/links_export_builder.h"

namespace qn {

namespace {

// Turns an empty text into an absent one, so a record has a single form for no value.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

LinksExportDocument LinksExportBuilder::build(const LinksExportBuildInput& input) {
    LinksExportDocument document;
    document.schemaVersion = QStringLiteral("1.0");
    document.exportedAt = input.exportedAt.toUTC();
    document.appType = input.appType;
    document.appVersion = input.appVersion;
    document.workspaces = input.workspaces;
    document.username = input.userName;
    document.userId = input.userId;
    for (const LinkEntity& link : input.links) {
        if (link.isPrivate && !input.includePrivate) {
            continue;
        }
        const QString url = link.url ? link.url->trimmed() : QString();
        if (url.isEmpty()) {
            continue;
        }
        LinksExportLinkRecord record;
        record.url = url;
        record.title = link.title;
        record.isPrivate = link.isPrivate;
        record.isFavorite = link.isFavorite;
        record.createdAt = link.createdAt.toUTC();
        record.updatedAt = link.updatedAt.toUTC();
        record.contentHash = nonEmpty(link.contentHash);
        record.workspaceId = nonEmpty(link.workspaceId);
        document.links.append(std::move(record));
    }
    return document;
}

} // namespace qn
