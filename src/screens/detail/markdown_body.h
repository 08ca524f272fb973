#pragma once

// The rich text of an entry's Markdown body, as its text section shows it: Qt reads the Markdown,
// then our sizes and marks go over what it made.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

class QTextDocument;

namespace qn {

struct MarkdownBodyLook {
    // The text scale of the font-size preference.
    double scale = 1;
    QColor linkColor;
    // The tint behind inline code, code blocks and block quotes, and the rule along the left edge
    // of the latter two.
    QColor boxTint;
    QColor ruleColor;
};

// Heading sizes at scale 1, levels 1 to 6, in pixels.
inline constexpr double kMarkdownHeadingSizes[] = {18, 16, 14, 13.5, 13, 12.5};

// How far the text of a code block or quote stands in from the box's left edge, at scale 1.
inline constexpr double kMarkdownBoxInset = 12;

// The body as rich text (HTML that a text item reads back into the same document). Code blocks
// and quotes carry the tint as their block background; a text item draws no border along a block,
// so the view draws the rule itself, along the boxes below.
QString markdownBodyHtml(const QString& markdown, const MarkdownBodyLook& look);

// The boxes of a laid-out body (read back from markdownBodyHtml): one per run of code or quote
// blocks, in the document's coordinates.
QList<QRectF> markdownBoxes(QTextDocument* document);

} // namespace qn
