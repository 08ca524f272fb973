#pragma once

// The rich text of an entry's Markdown body, as its text section shows it: Qt reads the Markdown,
// then our sizes and marks go over what it made.

#include <QColor>
#include <QString>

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

// The body as rich text (HTML that a text item reads back into the same document).
QString markdownBodyHtml(const QString& markdown, const MarkdownBodyLook& look);

} // namespace qn
