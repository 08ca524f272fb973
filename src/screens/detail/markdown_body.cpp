#include "screens/detail/markdown_body.h"

#include "screens/detail/markdown_lists.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include <QQuickTextDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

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

// Our sizes, weights and colours over what the reader made. A heading keeps no heading level (the
// rich-text writer would write it out as <h1>…<h6>, read back with Qt's own relative size).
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

// Code blocks and quotes: the tint behind them (their mark, too: nothing else here has a block
// background), the text moved in off the rule the view draws along their left edge, and some air
// above and below each run of them.
void setOffBoxes(QTextDocument& document, const MarkdownBodyLook& look) {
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
        QTextCursor at(block);
        at.setBlockFormat(format);
        // A Qt Quick text item fills a block's box with the background of the block's character
        // format (not of its block format, which marks the box here).
        QTextCharFormat tint;
        tint.setBackground(look.boxTint);
        at.mergeBlockCharFormat(tint);
    }
}

// The Markdown reader keeps no trace of the link a picture stands in (`[![alt](img)](address)`, the
// usual badge): the picture's format carries only its own address. Once the picture shows as its
// alt text, that text is the link's text, so the link is looked up in the source: the picture's own
// `![alt](img)` from `from` on (its alt and address as the reader gave them, so a picture written
// in a code span, which the reader left as text, matches only if it is written alike), then the
// link text around it up to its brackets and the address after them, inline or by reference.
// `from` moves past each picture found, so pictures written alike go in order.
QString markdownPictureLinkHref(const QString& markdown, const QString& alt, const QString& source, qsizetype& from) {
    static const QString kMarkdownLinkTitle = QStringLiteral(R"((?:\s+(?:"[^"]*"|'[^']*'|\([^)]*\)))?\s*\))");
    const QString escapedSource = QRegularExpression::escape(source);
    const QRegularExpression picture(QStringLiteral(R"(!\[)") + QRegularExpression::escape(alt) +
                                     QStringLiteral(R"(\]\(\s*(?:<)") + escapedSource + QStringLiteral(">|") +
                                     escapedSource + QStringLiteral(")") + kMarkdownLinkTitle);
    const QRegularExpressionMatch found = picture.match(markdown, from);
    if (!found.hasMatch()) {
        return {};
    }
    from = found.capturedEnd();
    // The link's opening bracket: back over the text before the picture, within its paragraph.
    qsizetype open = found.capturedStart() - 1;
    while (open >= 0 && markdown[open] != u'[' && markdown[open] != u']' &&
           !(markdown[open] == u'\n' && open > 0 && markdown[open - 1] == u'\n')) {
        --open;
    }
    if (open < 0 || markdown[open] != u'[' || (open > 0 && (markdown[open - 1] == u'!' || markdown[open - 1] == u'\\'))) {
        return {};
    }
    static const QRegularExpression close(
        QStringLiteral(R"(\G[^\[\]]*?\](?:\(\s*(?:<([^>\n]*)>|([^\s()<]+))?)") + kMarkdownLinkTitle +
            QStringLiteral(R"(|\[([^\[\]\n]+)\]))"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch after = close.match(markdown, found.capturedEnd());
    if (!after.hasMatch() || after.captured(0).contains(QLatin1String("\n\n"))) {
        return {};
    }
    if (after.hasCaptured(1)) {
        return after.captured(1);
    }
    if (after.hasCaptured(2)) {
        return after.captured(2);
    }
    if (!after.hasCaptured(3)) {
        return {};
    }
    const QRegularExpression definition(QStringLiteral(R"(^ {0,3}\[)") + QRegularExpression::escape(after.captured(3)) +
                                            QStringLiteral(R"(\]:\s*(?:<([^>\n]*)>|(\S+)))"),
                                        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch target = definition.match(markdown);
    return target.hasCaptured(1) ? target.captured(1) : target.captured(2);
}

// The pictures a body names stay unloaded: summaries and content come from the server, imports and
// web pages, and a picture would be fetched from any address (past the user's proxy choice) or read
// from any local path (a secret file, a pipe that blocks, an endless device). Each shows as its
// alt text, or not at all; a picture inside a link leaves its alt text as the link's text.
void replaceMarkdownImages(QTextDocument& document, const QString& markdown) {
    struct Picture {
        int position;
        int length;
        QString alt;
        QTextCharFormat format;
    };
    QList<Picture> pictures;
    qsizetype searchedTo = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            QTextCharFormat plain = format;
            plain.setObjectType(QTextFormat::NoObject);
            for (const int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
                                       int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth),
                                       int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality)}) {
                plain.clearProperty(property);
            }
            const QString alt = format.stringProperty(QTextFormat::ImageAltText);
            if (!plain.isAnchor() && !alt.isEmpty()) {
                const QString href = markdownPictureLinkHref(markdown, alt, format.stringProperty(QTextFormat::ImageName),
                                                             searchedTo);
                if (!href.isEmpty()) {
                    plain.setAnchor(true);
                    plain.setAnchorHref(href);
                }
            }
            // One object character per picture.
            pictures.append({fragment.position(), fragment.length(),
                             alt.repeated(fragment.length()), plain});
        }
    }
    // From the end, so the positions before each stay valid.
    for (auto it = pictures.crbegin(); it != pictures.crend(); ++it) {
        QTextCursor part(&document);
        part.setPosition(it->position);
        part.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        part.insertText(it->alt, it->format);
    }
}

// Replaces the document's content in one edit, with nothing kept to undo: a text that is only
// shown has nothing to undo, and keeping the steps would double the work.
template <typename Fill>
void replaceContent(QTextDocument& document, Fill fill) {
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor edit(&document);
    edit.beginEditBlock();
    fill();
    edit.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

// A Qt Quick text item spaces its lines by the document's block formats (the item's own line
// height does not reach a document it is handed): every paragraph without a height of its own
// (the headings have theirs) gets the body's. Code blocks and quotes keep single lines: their tint
// is drawn behind each line's text only, and taller lines would stripe the box.
void setBodyLineHeight(QTextDocument& document, double lineHeight) {
    if (lineHeight <= 0 || lineHeight == 1) {
        return;
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.hasProperty(QTextFormat::LineHeight) || isSetOff(block)) {
            continue;
        }
        format.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        QTextCursor(block).setBlockFormat(format);
    }
}

// Tables: thin borders around the cells, a little room inside them, and the header row's cells
// set smaller and semi-bold.
void styleMarkdownTables(QTextDocument& document, const MarkdownBodyLook& look) {
    QList<QTextTable*> tables;
    QList<QTextFrame*> frames{document.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            tables.append(table);
        }
        frames.append(frame->childFrames());
    }
    for (QTextTable* table : std::as_const(tables)) {
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(look.tableBorder.isValid() ? QBrush(look.tableBorder) : QBrush(Qt::gray));
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(std::round(4 * look.scale));
        format.setHeaderRowCount(std::max(1, format.headerRowCount()));
        table->setFormat(format);
        QTextCharFormat header;
        header.setFontWeight(QFont::DemiBold);
        header.setProperty(QTextFormat::FontPixelSize, static_cast<int>(std::lround(12 * look.scale)));
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(0, column);
            QTextCursor inside = cell.firstCursorPosition();
            inside.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            inside.mergeCharFormat(header);
        }
    }
}

void fillPlainBody(QTextDocument& document, const QString& text, double lineHeight) {
    replaceContent(document, [&] {
        document.setPlainText(text);
        setBodyLineHeight(document, lineHeight);
    });
}

} // namespace

void fillMarkdownBody(QTextDocument& document, const QString& markdown, const MarkdownBodyLook& look,
                      qint64 firstListNumber) {
    replaceContent(document, [&] {
        // Raw HTML stays text: it could name pictures and styles of its own.
        const auto features =
            QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);
        document.setMarkdown(markdown, features);
        replaceMarkdownImages(document, markdown);
        restyle(document, look);
        setOffBoxes(document, look);
        setBodyLineHeight(document, look.lineHeight);
        numberMarkdownLists(document, markdown, features, firstListNumber);
    });
    // Qt makes a table's frame only when the edit that read it ends: tables are styled in an edit
    // of their own, and only a body that has one pays for it.
    if (!document.rootFrame()->childFrames().isEmpty()) {
        replaceContent(document, [&] { styleMarkdownTables(document, look); });
    }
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

// ---- MarkdownBody ---------------------------------------------------------------------------------

namespace {

// Above this many characters a TextEdit builds the scene of the lines in view only. Qt decides so
// when the item's text is set; a body filled into its document decides it here, with Qt's figure.
constexpr int kLargeText = 10000;

} // namespace

MarkdownBody::MarkdownBody(QQuickItem* parent) : QQuickItem(parent) {}

template <typename T>
void MarkdownBody::setInput(T& field, const T& value) {
    if (field == value) {
        return;
    }
    field = value;
    emit inputChanged();
    refill();
}

void MarkdownBody::setTarget(QQuickItem* target) {
    if (m_target == target) {
        return;
    }
    if (m_target) {
        disconnect(m_target, nullptr, this, nullptr);
    }
    m_target = target;
    if (m_target) {
        // Filled once the item has its width (laid out at no width, the text would be laid out
        // again at the real one).
        connect(m_target, &QQuickItem::widthChanged, this, [this] {
            if (m_fillDue) {
                polish();
            }
        });
    }
    emit inputChanged();
    refill();
}

void MarkdownBody::setText(const QString& text) {
    if (m_text == text) {
        return;
    }
    m_text = text;
    splitText();
    emit inputChanged();
    refill();
    emit shownChanged();
}

void MarkdownBody::setPlain(bool plain) {
    if (m_plain == plain) {
        return;
    }
    m_plain = plain;
    splitText();
    emit inputChanged();
    refill();
    emit shownChanged();
}

// A plain text has no tables nor lists: its parts are cut by characters alone.
void MarkdownBody::splitText() {
    const qsizetype unbounded = std::numeric_limits<qsizetype>::max();
    m_splitter = MarkdownBodySplitter(m_text, kMarkdownBodyPartChars, m_plain ? unbounded : kMarkdownBodyPartCells,
                                      m_plain ? unbounded : kMarkdownBodyPartListItems);
    m_parts.clear();
    m_shownParts = 1;
    findParts();
}

int MarkdownBody::shownLength() const {
    if (m_parts.isEmpty()) {
        return 0;
    }
    return static_cast<int>(m_parts[std::min(m_shownParts, m_parts.size()) - 1].end);
}

void MarkdownBody::findParts() {
    while (m_parts.size() < m_shownParts && !m_splitter.atEnd()) {
        m_parts.append(m_splitter.next());
    }
}

void MarkdownBody::showMore() {
    if (!hasMore()) {
        return;
    }
    ++m_shownParts;
    findParts();
    QTextDocument* body = document();
    if (!body || m_fillDue) {
        // The fill that is due brings it.
        emit shownChanged();
        return;
    }
    appendPart(*body, m_shownParts - 1);
    afterFill(*body);
}
void MarkdownBody::setScale(double scale) { setInput(m_look.scale, scale); }
void MarkdownBody::setLinkColor(const QColor& color) { setInput(m_look.linkColor, color); }
void MarkdownBody::setBoxTint(const QColor& color) { setInput(m_look.boxTint, color); }
void MarkdownBody::setLineHeight(double lineHeight) { setInput(m_look.lineHeight, lineHeight); }
void MarkdownBody::setTableBorder(const QColor& color) { setInput(m_look.tableBorder, color); }

void MarkdownBody::setRuleWidth(double width) {
    if (m_ruleWidth == width) {
        return;
    }
    m_ruleWidth = width;
    emit inputChanged();
    m_rulesDue = true;
    polish();
}

QTextDocument* MarkdownBody::document() const {
    auto* quick = m_target ? m_target->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return quick ? quick->textDocument() : nullptr;
}

void MarkdownBody::componentComplete() {
    QQuickItem::componentComplete();
    refill();
}

void MarkdownBody::refill() {
    m_fillDue = true;
    // While the element is made its inputs arrive one by one: it is filled once, later.
    if (isComponentComplete()) {
        polish();
    }
}

void MarkdownBody::updatePolish() {
    if (m_fillDue && m_target && m_target->width() > 0) {
        fillNow();
    }
    if (m_rulesDue) {
        measureRules();
    }
}

void MarkdownBody::fillNow() {
    QTextDocument* body = document();
    if (!body) {
        return;
    }
    m_fillDue = false;
    const QString first = m_text.left(m_parts.isEmpty() ? 0 : m_parts.first().end);
    if (m_plain) {
        fillPlainBody(*body, first, m_look.lineHeight);
    } else {
        fillMarkdownBody(*body, first, m_look);
    }
    for (qsizetype part = 1; part < std::min(m_shownParts, m_parts.size()); ++part) {
        appendPart(*body, part);
    }
    afterFill(*body);
}

// A further part goes below the document's end in an edit of its own: only the new lines are laid
// out. A Markdown part is read on its own (in a document of its own), after the lines it continues
// (the opening of a code block, a table's header row, which the part shows again), and copied in.
void MarkdownBody::appendPart(QTextDocument& body, qsizetype part) {
    const qsizetype start = m_parts[part - 1].end;
    const QString text = m_text.mid(start, m_parts[part].end - start);
    const bool undo = body.isUndoRedoEnabled();
    body.setUndoRedoEnabled(false);
    QTextCursor end(&body);
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    if (m_plain) {
        end.insertText(text);
    } else {
        QTextDocument scratch;
        scratch.setDefaultFont(body.defaultFont());
        const MarkdownBodyPart& shown = m_parts[part];
        fillMarkdownBody(scratch,
                         m_text.mid(shown.leadFrom, shown.leadTo - shown.leadFrom) + dedentedMarkdown(text, shown.dedent),
                         m_look, shown.listNumber);
        if (shown.dedent > 0) {
            indentNestedStart(scratch, markdownIndent(body.lastBlock()) - markdownIndent(scratch.begin()));
        }
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const int firstBlock = end.position();
        end.insertFragment(QTextDocumentFragment(&scratch));
        const QTextBlock scratchFirst = scratch.begin();
        QTextCursor first(&body);
        first.setPosition(firstBlock);
        if (scratchFirst.textList() && first.block().text().isEmpty() && !scratchFirst.text().isEmpty()) {
            // A list item the part opens with came in as a block of its own, in its list: the
            // block made for it goes (it would show as an empty line, or an empty item).
            first.deletePreviousChar();
        } else {
            // The part's first block went into the block made for it: it takes the part's format,
            // and joins the list it opens.
            QTextBlockFormat format = scratchFirst.blockFormat();
            format.clearProperty(QTextFormat::ObjectIndex);
            first.setBlockFormat(format);
            first.setBlockCharFormat(scratchFirst.charFormat());
            joinFirstItem(body, first.block(), scratchFirst);
        }
    }
    end.endEditBlock();
    body.setUndoRedoEnabled(undo);
}

void MarkdownBody::afterFill(QTextDocument& body) {
    if (body.characterCount() > kLargeText) {
        m_target->setFlag(QQuickItem::ItemObservesViewport);
    }
    followLayout();
    measureRules();
    emit shownChanged();
}

// Each new layout (a new width, a new text) moves the boxes.
void MarkdownBody::followLayout() {
    QTextDocument* body = document();
    QAbstractTextDocumentLayout* layout = body ? body->documentLayout() : nullptr;
    if (!layout || m_layout == layout) {
        return;
    }
    if (m_layout) {
        disconnect(m_layout, nullptr, this, nullptr);
    }
    m_layout = layout;
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        m_rulesDue = true;
        polish();
    });
}

void MarkdownBody::measureRules() {
    m_rulesDue = false;
    QVariantList rules;
    for (const QRectF& box : markdownBoxes(document())) {
        rules.append(QRectF(box.x(), box.y(), m_ruleWidth, box.height()));
    }
    if (rules != m_rules) {
        m_rules = rules;
        emit rulesChanged();
    }
}

} // namespace qn
