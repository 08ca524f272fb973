/*
 * Works out how a saved entry can be shared and writes the texts for it: an HTML page, a Markdown
 * document, a title with its address, or a file name for a download. The entry is first classed as
 * document, image or link, and that class together with its address and local file decides the
 * modes on offer. Both exports draw on the same helpers for summary, body and descriptions, and
 * leave out a section that has no content. They differ in the last step, where the HTML writer
 * escapes the texts it inserts and the Markdown writer puts them in as they are.
 */
#include "core/utils/link_share_export.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qn {

namespace {

constexpr qsizetype kMaxBodyChars = 120000;
// Five below the limit, the length of the marker added after a cut (two line breaks, a bracket,
// the ellipsis, a bracket), so a shortened body is exactly 120000 characters long.
constexpr qsizetype kCutBodyChars = 119995;
constexpr qsizetype kMaxFileBaseChars = 80;
// Compared with < below, so the longest extension accepted has 17 characters.
constexpr qsizetype kMaxExtensionChars = 18;

// Does not trim, so a value made of blanks counts as text here; isBlank is the stricter test.
bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }
bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Works in one pass over the input, so the ampersands it writes are not escaped a second time.
// Double quotes are replaced only for attributes, and single quotes pass through, so an attribute
// value must be written between double quotes.
QString escapeHtml(const QString& text, bool attribute) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"':
            out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        default: out += c;
        }
    }
    return out;
}
QString escapeText(const QString& text) { return escapeHtml(text, false); }
QString escapeAttribute(const QString& text) { return escapeHtml(text, true); }

// An address becomes a link only when it is a web address; anything else ("javascript:",
// "data:", "file:") is written as text, so an exported page never carries a script link. Either
// way it is written as the application shows it: characters that would hide part of it (a line
// broken before its real host) escaped.
QString linkOrText(const QString& url) {
    const QString shown = webAddressDisplayText(url);
    if (isSafeWebUrl(url)) {
        return QStringLiteral("<a href=\"") + escapeAttribute(shown) + QStringLiteral("\">") + escapeText(shown) +
               QStringLiteral("</a>");
    }
    return escapeText(shown);
}

QString exportBody(const LinkEntity& entry) {
    QString body;
    // A blank description counts as absent and lets the raw information take its place.
    if (entry.description && !isBlank(*entry.description)) {
        body = *entry.description;
    } else if (entry.rawInformation) {
        body = *entry.rawInformation;
    }
    if (body.isEmpty()) {
        return body;
    }
    // Tags go before the length is measured, so markup does not use up the limit. A body made of
    // nothing but tags comes out empty, which is why the callers test the result before writing a
    // heading.
    body = stripHtmlToPlainText(body);
    if (body.size() > kMaxBodyChars) {
        body = body.left(kCutBodyChars) + QStringLiteral("\n\n[\u2026]");
    }
    return body;
}

// Blank text is turned into nullopt, so a caller can test the optional alone before it writes a
// heading.
std::optional<QString> trimmedSummary(const LinkEntity& entry) {
    if (!entry.contentSummary) {
        return std::nullopt;
    }
    const QString s = entry.contentSummary->trimmed();
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

std::optional<QString> trimmedDescription(const ExtractedUrlEntity& extracted) {
    if (!extracted.description) {
        return std::nullopt;
    }
    const QString d = extracted.description->trimmed();
    return d.isEmpty() ? std::nullopt : std::optional<QString>(d);
}

} // namespace

LinkDetailVisualKind classifyLinkVisual(const LinkEntity& entry) {
    // The order decides: a document type stays a document even when it has a file and no address.
    if (AppConstants::isDocumentType(entry.sourceType)) {
        return LinkDetailVisualKind::document;
    }
    // A file without an address counts as an image whatever its type, unless it was a document
    // above. So an entry classed as link that has a file also has an address.
    if (AppConstants::isImageType(entry.sourceType) || (hasText(entry.localMediaPath) && !hasText(entry.url))) {
        return LinkDetailVisualKind::image;
    }
    return LinkDetailVisualKind::link;
}

std::set<LinkShareOutboundMode> availableShareModes(const LinkEntity& entry) {
    // The two exports are offered for every entry, since they can be written from whatever fields
    // it has.
    std::set<LinkShareOutboundMode> modes{LinkShareOutboundMode::exportMarkdown, LinkShareOutboundMode::exportHtml};
    const bool hasUrl = hasText(entry.url);
    const bool hasFile = hasText(entry.localMediaPath);
    switch (classifyLinkVisual(entry)) {
    case LinkDetailVisualKind::document:
        if (hasFile) {
            modes.insert(LinkShareOutboundMode::shareLocalDocumentFile);
            modes.insert(LinkShareOutboundMode::downloadLocalFile);
        }
        // Documents and images need an address for this mode; a title alone is enough only for the
        // link class below.
        if (hasUrl) {
            modes.insert(LinkShareOutboundMode::linkWithTitle);
        }
        break;
    case LinkDetailVisualKind::image:
        if (hasFile) {
            modes.insert(LinkShareOutboundMode::shareLocalImageWithCaption);
            modes.insert(LinkShareOutboundMode::downloadLocalFile);
        }
        if (hasUrl) {
            modes.insert(LinkShareOutboundMode::linkWithTitle);
        }
        break;
    case LinkDetailVisualKind::link:
        // With a title and no address the mode is still offered; buildLinkWithTitlePlainText then
        // returns the title alone.
        if (hasUrl || !isBlank(entry.title)) {
            modes.insert(LinkShareOutboundMode::linkWithTitle);
        }
        if (hasFile) {
            modes.insert(LinkShareOutboundMode::downloadLocalFile);
        }
        break;
    }
    return modes;
}

std::vector<LinkShareOutboundMode> orderedShareModes(const LinkEntity& entry) {
    const auto modes = availableShareModes(entry);
    // The set orders by the enumeration's declaration order already.
    return std::vector<LinkShareOutboundMode>(modes.begin(), modes.end());
}

QString suggestedDownloadFileName(const std::optional<QString>& localMediaPath, const QString& title) {
    QString base = title.trimmed();
    if (base.isEmpty()) {
        base = QStringLiteral("quorvelin-file");
    }
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    // Characters that Windows forbids in names, path separators among them, are replaced one for
    // one: "a/b: c" becomes "a_b_ c".
    for (QChar& c : base) {
        if (unsafe.contains(c)) {
            c = QLatin1Char('_');
        }
    }
    // The limit covers the base alone, and the extension comes on top. Cutting before the
    // extension is compared means a long title that loses its own ".pdf" here gets it back at the
    // end.
    if (base.size() > kMaxFileBaseChars) {
        qsizetype cut = kMaxFileBaseChars;
        // Never leave half of a surrogate pair at the end of a file name.
        if (base.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        base = base.left(cut);
    }

    QString extension = QStringLiteral("bin");
    if (localMediaPath && !localMediaPath->isEmpty()) {
        QString path = *localMediaPath;
        // Backslashes are unified first so that a single search finds the last separator in either
        // style of path.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot at the start (".profile") or at the end ("name.") marks no extension, and the
        // result stays "bin". "archive.tar.gz" gives "gz".
        if (dot > 0 && dot < name.size() - 1) {
            const QString candidate = name.mid(dot + 1).toLower();
            // Anchored on the whole text: "$" alone would also accept a trailing line break.
            static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]+")));
            if (candidate.size() < kMaxExtensionChars && allowed.match(candidate).hasMatch()) {
                extension = candidate;
            }
        }
    }
    // A title that already ends in the file's extension (an entry named after its file,
    // "sample-note.txt") keeps it once: "sample-note.txt.txt" is no name the user gave.
    const QString dotted = QLatin1Char('.') + extension;
    // The base must be longer than the extension, so a title that is nothing but ".txt" is not
    // taken for a complete name. The comparison ignores case, so "Note.TXT" is kept as it is.
    if (base.size() > dotted.size() && base.endsWith(dotted, Qt::CaseInsensitive)) {
        return base;
    }
    return base + dotted;
}

QString stripHtmlToPlainText(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    static const QRegularExpression lineEndingTags(QStringLiteral("<br\\s*/?>|</p\\s*>|</div\\s*>|</li\\s*>"),
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x0B\\x0C]+"));
    static const QRegularExpression manyLineBreaks(QStringLiteral("\\n{3,}"));
    QString out = text;
    // These tags must be replaced before the general pattern below, which would turn them into
    // blanks and lose the line structure: "One<br>Two" becomes two lines.
    out.replace(lineEndingTags, QStringLiteral("\n"));
    // A blank rather than nothing keeps neighbouring words apart: "a</td><td>b" would otherwise
    // read "ab". The doubled blank is folded further down.
    out.replace(anyTag, QStringLiteral(" "));
    // Entities are decoded after the tags are gone, so text written as "&lt;b&gt;" survives as a
    // visible "<b>" instead of being removed as a tag.
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // The pattern leaves out line breaks, so folding blanks does not join lines. It runs after the
    // steps that create blanks.
    out.replace(blanks, QStringLiteral(" "));
    // Three or more line breaks in a row shrink to two, which is one empty line.
    out.replace(manyLineBreaks, QStringLiteral("\n\n"));
    return out.trimmed();
}

QString buildHtmlExport(const LinkEntity& entry, const LinkShareExportSectionTitles& headings) {
    // The address goes along with the title so that a title made from it can be shown in the same
    // form as the address itself.
    const QString trimmedTitle = titleDisplayText(entry.title, entry.url.value_or(QString())).trimmed();
    const QString heading = !trimmedTitle.isEmpty() ? trimmedTitle
                            : entry.url             ? webAddressDisplayText(*entry.url)
                                                    : QStringLiteral("Quorvelin");

    // The sections are collected here first and set into the page frame at the end.
    QString lines;
    auto line = [&lines](const QString& text) { lines += text + QLatin1Char('\n'); };
    if (hasText(entry.url)) {
        line(QStringLiteral("<h2>") + escapeText(headings.link) + QStringLiteral("</h2>"));
        line(QStringLiteral("<p>") + linkOrText(*entry.url) + QStringLiteral("</p>"));
    }
    if (const auto summary = trimmedSummary(entry)) {
        line(QStringLiteral("<h2>") + escapeText(headings.summary) + QStringLiteral("</h2>"));
        line(QStringLiteral("<p>") + escapeText(*summary) + QStringLiteral("</p>"));
    }
    const QString body = exportBody(entry);
    if (!body.isEmpty()) {
        line(QStringLiteral("<h2>") + escapeText(headings.content) + QStringLiteral("</h2>"));
        // pre-wrap keeps the body's line breaks and still wraps long lines. HTML drops a line
        // break directly after the opening tag, so the one that line() adds does not show.
        line(QStringLiteral("<pre style=\"white-space:pre-wrap;font-family:system-ui,sans-serif\">"));
        line(escapeText(body));
        line(QStringLiteral("</pre>"));
    }
    if (!entry.extractedUrls.isEmpty()) {
        // The list opened on this line is closed after the loop; the two must stay in the same
        // branch.
        line(QStringLiteral("<h2>") + escapeText(headings.relatedLinks) + QStringLiteral("</h2><ul>"));
        for (const ExtractedUrlEntity& extracted : entry.extractedUrls) {
            QString item = QStringLiteral("<li>") + linkOrText(extracted.url);
            if (const auto description = trimmedDescription(extracted)) {
                item += QStringLiteral(" \u2014 ") + escapeText(*description);
            }
            line(item + QStringLiteral("</li>"));
        }
        line(QStringLiteral("</ul>"));
    }

    // The parts are joined with line breaks, so the sections are trimmed first to drop the one
    // line() left at their end.
    const QStringList document{
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"en\">"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta charset=\"utf-8\"/>"),
        QStringLiteral("<title>") + escapeText(heading) + QStringLiteral("</title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<h1>") + escapeText(heading) + QStringLiteral("</h1>"),
        lines.trimmed(),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    return document.join(QLatin1Char('\n'));
}

QString buildMarkdownExport(const LinkEntity& entry, const LinkShareExportSectionTitles& headings) {
    QString out;
    auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
    const QString trimmedTitle = titleDisplayText(entry.title, entry.url.value_or(QString())).trimmed();
    // Worked out before the title line because it serves twice: as the heading when there is no
    // title, and as the text of the link section.
    const QString shownUrl = webAddressDisplayText(entry.url.value_or(QString()));
    line(QStringLiteral("# ") + (!trimmedTitle.isEmpty() ? trimmedTitle : shownUrl));
    if (hasText(entry.url)) {
        // An empty line goes before the section so that it stands apart from the text above.
        line(QString());
        line(QStringLiteral("## ") + headings.link);
        line(shownUrl);
    }
    if (const auto summary = trimmedSummary(entry)) {
        line(QString());
        line(QStringLiteral("## ") + headings.summary);
        line(*summary);
    }
    const QString body = exportBody(entry);
    if (!body.isEmpty()) {
        line(QString());
        line(QStringLiteral("## ") + headings.content);
        line(body);
    }
    if (!entry.extractedUrls.isEmpty()) {
        line(QString());
        line(headings.relatedLinks);
        for (const ExtractedUrlEntity& extracted : entry.extractedUrls) {
            const auto description = trimmedDescription(extracted);
            line(QStringLiteral("- ") + webAddressDisplayText(extracted.url) +
                 (description ? QStringLiteral(" \u2014 ") + *description : QString()));
        }
    }
    // Removes the line break left by the last call of line().
    return out.trimmed();
}

QString buildLinkWithTitlePlainText(const LinkEntity& entry) {
    // A title made from the address reads as one: it is shown as the address is.
    const QString title = titleDisplayText(entry.title, entry.url.value_or(QString())).trimmed();
    // The address is trimmed before it is made displayable, so blanks around it do not count as an
    // address in the tests below.
    const QString url = webAddressDisplayText(entry.url.value_or(QString()).trimmed());
    if (title.isEmpty() && url.isEmpty()) {
        return QString();
    }
    if (url.isEmpty()) {
        return title;
    }
    if (title.isEmpty()) {
        return url;
    }
    // Reached only when both parts have text, so the result has no stray line break: the title is
    // on the first line and the address on the second.
    return title + QLatin1Char('\n') + url;
}

} // namespace qn
