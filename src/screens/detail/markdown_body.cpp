#include "screens/detail/markdown_body.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>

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

// Copies the blocks first to last to the cursor, keeping the first block's own format (inserted
// into an empty block, it would take that block's format instead).
void copyRun(QTextCursor& to, const QTextBlock& first, const QTextBlock& last) {
    QTextCursor range(first);
    range.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const int start = to.position();
    to.insertFragment(range.selection());
    QTextCursor(to.document()->findBlock(start)).setBlockFormat(first.blockFormat());
}

// A code block or a block quote: a one-cell table whose cell carries the tint and, as its left
// border, the rule (a block has no border of its own, and a frame's border runs all round). The
// quote's margins give way to the cell's padding; deeper levels stay indented.
void copyBoxed(QTextCursor& to, const QTextBlock& first, const QTextBlock& last, const MarkdownBodyLook& look) {
    QTextTableFormat box;
    box.setBorder(0);
    box.setCellSpacing(0);
    box.setCellPadding(std::round(8 * look.scale));
    box.setTopMargin(std::round(4 * look.scale));
    box.setBottomMargin(std::round(4 * look.scale));
    box.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextTable* table = to.insertTable(1, 1, box);
    QTextTableCellFormat cell;
    cell.setBackground(look.boxTint);
    cell.setTopBorder(0);
    cell.setRightBorder(0);
    cell.setBottomBorder(0);
    cell.setLeftBorder(std::max(2.0, std::round(3 * look.scale)));
    cell.setLeftBorderBrush(look.ruleColor);
    cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    table->cellAt(0, 0).setFormat(cell);
    QTextCursor in = table->cellAt(0, 0).firstCursorPosition();
    copyRun(in, first, last);
    const int end = table->cellAt(0, 0).lastPosition();
    for (QTextBlock block = table->cellAt(0, 0).firstCursorPosition().block(); block.isValid() && block.position() <= end;
         block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        const int level = format.intProperty(QTextFormat::BlockQuoteLevel);
        format.setLeftMargin(level > 1 ? (level - 1) * 16 * look.scale : 0);
        format.setRightMargin(0);
        QTextCursor(block).setBlockFormat(format);
    }
    to = table->lastCursorPosition();
    to.movePosition(QTextCursor::NextBlock);
}

} // namespace

QString markdownBodyHtml(const QString& markdown, const MarkdownBodyLook& look) {
    QFont base(QStringLiteral("Inter"));
    base.setPixelSize(static_cast<int>(std::lround(13 * look.scale)));
    QTextDocument read;
    read.setDefaultFont(base);
    read.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    restyle(read, look);

    // Copied run by run: ordinary blocks as they are, each run of code or quote blocks boxed.
    QTextDocument shown;
    shown.setDefaultFont(base);
    QTextCursor to(&shown);
    for (QTextBlock block = read.begin(); block.isValid();) {
        const bool boxed = isSetOff(block);
        QTextBlock last = block;
        while (last.next().isValid() && isSetOff(last.next()) == boxed &&
               (!boxed || isCode(last.next()) == isCode(block))) {
            last = last.next();
        }
        if (boxed) {
            copyBoxed(to, block, last, look);
        } else {
            if (block != read.begin()) {
                to.insertBlock();
            }
            copyRun(to, block, last);
        }
        block = last.next();
    }
    return shown.toHtml();
}

} // namespace qn
