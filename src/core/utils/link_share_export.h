#pragma once

#include "core/models/link_share_outbound_mode.h"
#include "core/domain/entities/link_entity.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace qn {

// The four localised section headings of the generated documents, supplied by the detail screen.
struct LinkShareExportSectionTitles {
    QString link;
    QString summary;
    QString content;
    QString relatedLinks;

    friend bool operator==(const LinkShareExportSectionTitles&, const LinkShareExportSectionTitles&) = default;
};

LinkDetailVisualKind classifyLinkVisual(const LinkEntity& entry);

std::set<LinkShareOutboundMode> availableShareModes(const LinkEntity& entry);
std::vector<LinkShareOutboundMode> orderedShareModes(const LinkEntity& entry);

// A file name for saving the entry's local file elsewhere: the cleaned title plus the file's
// extension ("bin" when it has no usable one), which a title ending in it already has once.
QString suggestedDownloadFileName(const std::optional<QString>& localMediaPath, const QString& title);

// The texts shared from an entry. Their addresses are written as the application shows them
// (webAddressDisplayText): what the receiver reads names the host the address opens.
// A standalone HTML document of the entry. Only http(s) addresses become links.
QString buildHtmlExport(const LinkEntity& entry, const LinkShareExportSectionTitles& headings);
QString buildMarkdownExport(const LinkEntity& entry, const LinkShareExportSectionTitles& headings);
// Title and address on two lines (either alone when the other is empty).
QString buildLinkWithTitlePlainText(const LinkEntity& entry);

// Tags removed, line-ending tags turned into line breaks, common entities decoded, blanks collapsed.
QString stripHtmlToPlainText(const QString& text);

} // namespace qn
