#include "screens/detail/markdown_body.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// Rich text keeps whole pixels only, and a heading can be half a pixel (13.5): headings go in
// points, at the resolution the text item lays its document out with.
double pointsFromPixels(double pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dpi;
}

bool isCode(const QTextBlock& block) { return block.blockFormat().hasProperty(QTextFormat::BlockCodeFence); }

bool isSetOff(const QTextBlock& block) {
    return isCode(block) || block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel);
}

void setFragmentFormat(QTextDocument& document, const QTextFragment& fragment, const QTextCharFormat& format) {
    QTextCursor part(&document);
    part.setPosition(fragment.position());
    part.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    part.setCharFormat(format);
}

// Our sizes, weights and colours over what the reader made. A heading keeps no heading level:
// written out as <h1>…<h6>, it would be read back with Qt's own relative size on top of ours.
void restyle(QTextDocument& document, const MarkdownBodyLook& look) {
    const auto pixels = [&look](double size) { return static_cast<int>(std::lround(size * look.scale)); };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        const bool heading = level >= 1 && level <= 6;
        const double headingPoints = heading ? pointsFromPixels(kMarkdownHeadingSizes[level - 1] * look.scale) : 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            bool changed = false;
            if (heading) {
                format.clearProperty(QTextFormat::FontSizeAdjustment);
                format.clearProperty(QTextFormat::FontPixelSize);
                format.setFontPointSize(headingPoints);
                format.setFontWeight(QFont::DemiBold);
                changed = true;
            }
            if (format.isAnchor()) {
                format.setForeground(look.linkColor);
                format.setFontUnderline(true);
                changed = true;
            }
            if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"))) {
                format.setBackground(look.boxTint);
                format.setFontFamilies({QStringLiteral("JetBrains Mono")});
                if (!heading) {
                    format.setProperty(QTextFormat::FontPixelSize, pixels(12));
                }
                changed = true;
            }
            if (changed) {
                setFragmentFormat(document, fragment, format);
            }
        }
        if (heading) {
            QTextBlockFormat spacing = block.blockFormat();
            spacing.clearProperty(QTextFormat::HeadingLevel);
            spacing.setLineHeight(level <= 3 ? 130 : 135, QTextBlockFormat::ProportionalHeight);
            QTextCharFormat empty = block.charFormat();
            empty.clearProperty(QTextFormat::FontSizeAdjustment);
            empty.setFontPointSize(headingPoints);
            QTextCursor at(block);
            at.setBlockFormat(spacing);
            at.setBlockCharFormat(empty);
        }
    }
}

} // namespace

QString markdownBodyHtml(const QString& markdown, const MarkdownBodyLook& look) {
    QFont base(QStringLiteral("Inter"));
    base.setPixelSize(static_cast<int>(std::lround(13 * look.scale)));
    QTextDocument document;
    document.setDefaultFont(base);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    restyle(document, look);

    // Code blocks and quotes: the tint behind them (their mark, too: nothing else here has a block
    // background), the text moved in off the rule the view draws along their left edge, and some
    // air above and below each run of them.
    const qreal inset = std::round(kMarkdownBoxInset * look.scale);
    const qreal air = std::round(6 * look.scale);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!isSetOff(block)) {
            continue;
        }
        QTextBlockFormat format = block.blockFormat();
        const int level = std::max(1, format.intProperty(QTextFormat::BlockQuoteLevel));
        format.setBackground(look.boxTint);
        format.setLeftMargin(inset + (level - 1) * 16 * look.scale);
        format.setRightMargin(0);
        // A quote right after a code block (or the other way round) is a box of its own.
        const bool opens = !block.previous().isValid() || !isSetOff(block.previous()) ||
                           isCode(block.previous()) != isCode(block);
        const bool closes = !block.next().isValid() || !isSetOff(block.next()) || isCode(block.next()) != isCode(block);
        format.setTopMargin(opens ? air : 0);
        format.setBottomMargin(closes ? air : 0);
        QTextCursor(block).setBlockFormat(format);
    }
    return document.toHtml();
}

QList<QRectF> markdownBoxes(QTextDocument* document) {
    QList<QRectF> boxes;
    if (!document || !document->documentLayout()) {
        return boxes;
    }
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    bool open = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const bool boxed = block.blockFormat().hasProperty(QTextFormat::BackgroundBrush);
        if (!boxed) {
            open = false;
            continue;
        }
        const QRectF rect = layout->blockBoundingRect(block);
        // A block with air above it opens a box of its own.
        if (open && block.blockFormat().topMargin() <= 0) {
            boxes.last() = boxes.last().united(rect);
        } else {
            boxes.append(rect);
            open = true;
        }
    }
    return boxes;
}

} // namespace qn
