/*
 * Sorts one shared item into a web address, video link, text, image or document. The document
 * check runs first, and only when it yields nothing does the parser for the item's declared type
 * take over; a parser that cannot use the item returns nothing, which parse turns into a skip with
 * a reason. An address must pass isSafeWebUrl before it becomes a record. Files are judged by path
 * and MIME type and are not opened here, and no state is kept between calls except the compiled
 * patterns.
 */
#include "services/share_intake/share_data_parser.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_url_policy.h"
#include "services/share_intake/share_intent_diag.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qn {

namespace {

constexpr qsizetype kMaxTitleChars = 120;

// Built on first use and then shared; the initialisation of a function-local static is
// thread-safe, which matters because the share listener parses on pool threads.
const QRegularExpression& urlPattern() {
    // Unicode properties widen the blank class beyond ASCII, so an address followed by an
    // ideographic space (U+3000) ends there too.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"{}|\\^`\[\]]+)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The video site whose metadata the application reads (main and short-link domain), a second public
// video site, and the short-video site.
const QRegularExpression& videoHostPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(youtube\.com|youtu\.be|vimeo\.com|tiktok\.com)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool hasText(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

// Takes every occurrence of the address out of the text and makes a title of what is left: "Look"
// followed by the address gives "Look", and a text that is nothing but the address gives no title.
std::optional<QString> titleFromText(const QString& text, const QString& url) {
    QString rest = text;
    if (!url.isEmpty()) {
        rest.remove(url);
    }
    rest = rest.trimmed();
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return ShareDataParser::truncateForTitle(rest);
}

ParsedShareData webRecord(const QString& url, std::optional<QString> title) {
    ParsedShareData data;
    data.contentType = ShareDataParser::isVideoHostUrl(url) ? SharedContentType::videoLink : SharedContentType::url;
    data.url = url;
    data.title = std::move(title);
    return data;
}

// The text as shared, kept to the content length the editor accepts (never half a character).
QString keptText(const QString& trimmed) {
    qsizetype keep = std::min(trimmed.size(), AppConstants::kMaxContentChars);
    // When the limit falls between the halves of a surrogate pair, the last kept character is a
    // lone high half, so one character less is kept.
    if (keep < trimmed.size() && keep > 0 && trimmed.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return keep == trimmed.size() ? trimmed : trimmed.left(keep);
}

ParsedShareData textRecord(const QString& trimmedPath) {
    ParsedShareData data;
    data.contentType = SharedContentType::text;
    data.title = ShareDataParser::truncateForTitle(trimmedPath);
    data.text = keptText(trimmedPath);
    return data;
}

// Compares the whole value, letter case aside; a type with a parameter after a semicolon therefore
// matches nothing, and parseDocument falls back to the extension.
std::optional<SharedContentType> documentKindByMime(const std::optional<QString>& mimeType) {
    if (!mimeType) {
        return std::nullopt;
    }
    const QString mime = mimeType->toLower();
    if (mime == QLatin1String("application/pdf")) {
        return SharedContentType::documentPdf;
    }
    if (mime == QLatin1String("text/plain")) {
        return SharedContentType::documentText;
    }
    if (mime == QLatin1String("text/markdown") || mime == QLatin1String("text/x-markdown")) {
        return SharedContentType::documentMarkdown;
    }
    return std::nullopt;
}

std::optional<SharedContentType> documentKindByExtension(const QString& path) {
    const auto endsWith = [&path](const char* extension) {
        return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
    };
    if (endsWith(".pdf")) {
        return SharedContentType::documentPdf;
    }
    if (endsWith(".txt")) {
        return SharedContentType::documentText;
    }
    if (endsWith(".md") || endsWith(".markdown")) {
        return SharedContentType::documentMarkdown;
    }
    return std::nullopt;
}

std::optional<ParsedShareData> parseDocument(const SharedMediaFile& item) {
    // An item shared as an address is never read from the disk: a local path that arrives as one
    // was not chosen by the user as a file, and copying it would take in a file nobody offered.
    if (item.type == SharedMediaType::url) {
        return std::nullopt;
    }
    const QString path = item.path.trimmed();
    // A path that contains a web address is left to the other parsers even when it ends in .pdf,
    // so a link to a document is not mistaken for a local file.
    if (path.isEmpty() || ShareDataParser::firstUrlMatch(path)) {
        return std::nullopt;
    }
    // The declared MIME type wins over the extension: notes.txt sent as text/markdown is a
    // Markdown document.
    auto kind = documentKindByMime(item.mimeType);
    if (!kind) {
        kind = documentKindByExtension(path);
    }
    if (!kind) {
        return std::nullopt;
    }
    ParsedShareData data;
    data.contentType = *kind;
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole path; a path
    // ending in a slash has no name and leaves the title unset.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!name.isEmpty()) {
        data.title = name;
    }
    data.filePath = path;
    return data;
}

// An item declared as an address but carrying no acceptable one is kept as a text record, provided
// its path has content.
std::optional<ParsedShareData> parseUrl(const SharedMediaFile& item) {
    if (item.path.isEmpty()) {
        return std::nullopt;
    }
    // When the pattern finds nothing, the whole path is put to isSafeWebUrl, which then decides
    // alone.
    const QString candidate = ShareDataParser::firstUrlMatch(item.path).value_or(item.path);
    if (isSafeWebUrl(candidate)) {
        return webRecord(candidate, titleFromText(hasText(item.message) ? *item.message : item.path, candidate));
    }
    const QString trimmed = item.path.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return textRecord(trimmed);
}

// Unlike parseUrl, this accepts only an address the pattern finds, and it makes the title from the
// path without looking at the message.
std::optional<ParsedShareData> parseTextOrFile(const SharedMediaFile& item) {
    const QString trimmed = item.path.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const auto candidate = ShareDataParser::firstUrlMatch(item.path);
    if (candidate && isSafeWebUrl(*candidate)) {
        return webRecord(*candidate, titleFromText(item.path, *candidate));
    }
    return textRecord(trimmed);
}

// Needs a web address: an item whose path holds none, such as a local video file, gives nothing,
// and parse reports it as unsupported. The kind is videoLink whatever the host, unlike in
// webRecord.
std::optional<ParsedShareData> parseVideo(const SharedMediaFile& item) {
    const auto candidate = ShareDataParser::firstUrlMatch(item.path);
    if (!candidate || !isSafeWebUrl(*candidate)) {
        return std::nullopt;
    }
    ParsedShareData data;
    data.contentType = SharedContentType::videoLink;
    data.url = *candidate;
    data.title = titleFromText(hasText(item.message) ? *item.message : item.path, *candidate);
    return data;
}

// The caption becomes the title as it came, neither folded nor cut, so it can exceed the limit
// that holds for titles taken from text.
std::optional<ParsedShareData> parseImage(const SharedMediaFile& item) {
    if (item.path.isEmpty()) {
        return std::nullopt;
    }
    ParsedShareData data;
    data.contentType = SharedContentType::image;
    data.filePath = item.path;
    if (hasText(item.message)) {
        data.title = *item.message;
    }
    return data;
}

QString shareDataParserOrNull(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

} // namespace

QString toString(SharedContentType type) {
    switch (type) {
    case SharedContentType::url:
        return QStringLiteral("url");
    case SharedContentType::text:
        return QStringLiteral("text");
    case SharedContentType::image:
        return QStringLiteral("image");
    case SharedContentType::videoLink:
        return QStringLiteral("videoLink");
    case SharedContentType::documentPdf:
        return QStringLiteral("documentPdf");
    case SharedContentType::documentText:
        return QStringLiteral("documentText");
    case SharedContentType::documentMarkdown:
        return QStringLiteral("documentMarkdown");
    }
    return QStringLiteral("text");
}

bool isDocument(SharedContentType type) {
    return type == SharedContentType::documentPdf || type == SharedContentType::documentText ||
           type == SharedContentType::documentMarkdown;
}

QString documentSourceType(SharedContentType type) {
    switch (type) {
    case SharedContentType::documentPdf:
        return QStringLiteral("document_pdf");
    case SharedContentType::documentText:
        return QStringLiteral("document_text");
    case SharedContentType::documentMarkdown:
        return QStringLiteral("document_markdown");
    default:
        return {};
    }
}

ParseResult ShareDataParser::parse(const SharedMediaFile& item) {
    // Documents can arrive declared as text, file, video or image. Without this step a file item
    // for report.pdf would reach parseTextOrFile and become a text record holding the path.
    std::optional<ParsedShareData> data = parseDocument(item);
    if (!data) {
        switch (item.type) {
        case SharedMediaType::url:
            data = parseUrl(item);
            break;
        case SharedMediaType::text:
        case SharedMediaType::file:
            data = parseTextOrFile(item);
            break;
        case SharedMediaType::video:
            data = parseVideo(item);
            break;
        case SharedMediaType::image:
            data = parseImage(item);
            break;
        }
    }
    if (data) {
        return ParseSuccess{std::move(*data)};
    }
    // A text item with a blank path and the message "hi" is unsupported, not empty, because
    // something was shared.
    const bool empty = item.path.trimmed().isEmpty() && !hasText(item.message);
    return ParseSkipped{empty ? ParseSkipReason::empty : ParseSkipReason::unsupported};
}

QString ShareDataParser::buildRawDump(const SharedMediaFile& item) {
    const QStringList lines{
        QStringLiteral("--- Share Intent Raw Data ---"),
        QStringLiteral("type: ") + toWire(item.type),
        QStringLiteral("path: ") + item.path,
        QStringLiteral("mimeType: ") + shareDataParserOrNull(item.mimeType),
        QStringLiteral("message: ") + shareDataParserOrNull(item.message),
        QStringLiteral("thumbnail: ") + shareDataParserOrNull(item.thumbnail),
        QStringLiteral("duration: ") + (item.duration ? QString::number(*item.duration) : QStringLiteral("null")),
    };
    QString dump = lines.join(QLatin1Char('\n'));
    qsizetype end = dump.size();
    while (end > 0 && dump.at(end - 1).isSpace()) {
        --end;
    }
    dump.truncate(end);
    return dump;
}

std::optional<QString> ShareDataParser::firstUrlMatch(const QString& text) {
    const QRegularExpressionMatch match = urlPattern().match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0);
}

QString ShareDataParser::truncateForTitle(const QString& text) {
    // One pass that stops once the title is longer than it may be: a shared text can be megabytes.
    QString folded;
    folded.reserve(std::min(text.size(), kMaxTitleChars + 1));
    bool blankPending = false;
    // Folded can reach 121 characters, or 122 when a pending blank and a character join 120.
    // Anything over 120 tells cutWithEllipsis that text was left out, and it then keeps at most
    // 119 characters and the ellipsis.
    for (qsizetype i = 0; i < text.size() && folded.size() <= kMaxTitleChars; ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            // Leading blanks never set the flag, and trailing ones are never written, since a
            // blank is added only ahead of a following character: "  a  b " folds to "a b".
            blankPending = !folded.isEmpty();
            continue;
        }
        if (blankPending) {
            folded += QLatin1Char(' ');
            blankPending = false;
        }
        folded += c;
    }
    return cutWithEllipsis(folded, kMaxTitleChars);
}

bool ShareDataParser::isVideoHostUrl(const QString& url) { return videoHostPattern().match(url).hasMatch(); }

} // namespace qn
