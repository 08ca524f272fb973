#pragma once

#include "services/share_intake/shared_media_file.h"

#include <QString>

#include <optional>
#include <variant>

namespace qn {

enum class SharedContentType { url, text, image, videoLink, documentPdf, documentText, documentMarkdown };

QString toString(SharedContentType type);
bool isDocument(SharedContentType type);
// The entry source type of a document kind ("document_pdf", ...); empty for other kinds.
QString documentSourceType(SharedContentType type);

// What one shared item turned out to be.
struct ParsedShareData {
    SharedContentType contentType = SharedContentType::text;
    // Set for url and videoLink.
    std::optional<QString> url;
    // At most 120 characters when taken from text; the file name for documents; the caption for images.
    std::optional<QString> title;
    // Set for text: the whole trimmed shared text.
    std::optional<QString> text;
    // Set for image and the document kinds.
    std::optional<QString> filePath;

    bool operator==(const ParsedShareData&) const = default;
};

enum class ParseSkipReason {
    empty,       // neither a path nor a message with content
    unsupported, // something was shared, but of no usable kind
};

struct ParseSuccess {
    ParsedShareData data;
    bool operator==(const ParseSuccess&) const = default;
};
struct ParseSkipped {
    ParseSkipReason reason;
    bool operator==(const ParseSkipped&) const = default;
};
using ParseResult = std::variant<ParseSuccess, ParseSkipped>;

// Classifies shared items. Pure functions; never throws for any item.
class ShareDataParser {
public:
    ShareDataParser() = delete;

    static ParseResult parse(const SharedMediaFile& item);
    // A multi-line dump of every field of the item, for logs.
    static QString buildRawDump(const SharedMediaFile& item);

    // The first "http://" or "https://" address in the text (letter case ignored), up to the first
    // blank or one of < > " { } | \ ^ ` [ ].
    static std::optional<QString> firstUrlMatch(const QString& text);
    // Blank runs folded to one blank, trimmed, cut to 120 characters with "…".
    static QString truncateForTitle(const QString& text);
    static bool isVideoHostUrl(const QString& url);
};

} // namespace qn
