#include "screens/detail/markdown_body_parts.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <utility>

namespace qn {

namespace {

bool isMarkdownFenceLine(QStringView line) {
    const QStringView content = line.trimmed();
    return content.startsWith(QLatin1String("```")) || content.startsWith(QLatin1String("~~~"));
}

// An ATX heading: one to six '#' and then a blank or the line's end.
bool isMarkdownHeadingLine(QStringView content) {
    qsizetype marks = 0;
    while (marks < content.size() && content[marks] == u'#') {
        ++marks;
    }
    return marks >= 1 && marks <= 6 && (marks == content.size() || content[marks].isSpace());
}

// A line that ends a table: a thematic break, or the mark of a block quote or a list item. Any other
// line that is not blank is one more row of it (a heading or a fence among them).
bool endsMarkdownTable(QStringView content) {
    if (content.isEmpty() || !QStringView(u">-+*_0123456789").contains(content.front())) {
        return false;
    }
    static const QRegularExpression otherBlock(
        QStringLiteral(R"(^(?:>|[-+*](?:\s|$)|\d{1,9}[.)](?:\s|$)|(?:-\s*){3,}$|(?:\*\s*){3,}$|(?:_\s*){3,}$))"));
    return otherBlock.match(content).hasMatch();
}

// The row under a table's header row: cells of at least three dashes and colons (a colon at either
// end), between pipes, at least one pipe in all.
bool isMarkdownTableDelimiter(QStringView content) {
    if (!content.contains(u'|') || !content.contains(u'-')) {
        return false;
    }
    static const QRegularExpression delimiter(
        QStringLiteral(R"(^\|?\s*(?::-+:|:--+|--+:|---+)\s*(?:\|\s*(?::-+:|:--+|--+:|---+)\s*)*\|?$)"));
    return delimiter.match(content).hasMatch();
}

// The columns a delimiter row gives its table: its cells between the outer pipes.
qsizetype markdownTableColumns(QStringView content) {
    if (content.startsWith(u'|')) {
        content = content.mid(1);
    }
    if (content.endsWith(u'|')) {
        content.chop(1);
    }
    return content.count(u'|') + 1;
}

// A thematic break: three or more of one of '-', '*' or '_', blanks between them allowed.
bool isMarkdownThematicBreak(QStringView content) {
    if (content.isEmpty() || !QStringView(u"-*_").contains(content.front())) {
        return false;
    }
    qsizetype marks = 0;
    for (const QChar c : content) {
        if (c == content.front()) {
            ++marks;
        } else if (!c.isSpace()) {
            return false;
        }
    }
    return marks >= 3;
}

// The mark a list item opens with: a bullet ('-', '+' or '*'), or a number of one to nine digits
// and its delimiter ('.' or ')'), followed by a blank or the line's end.
struct MarkdownListMark {
    // The bullet, or the delimiter of a numbered item; none for a line that is no item.
    QChar kind;
    qsizetype number = 0;

    bool isItem() const { return !kind.isNull(); }
    bool numbered() const { return kind == u'.' || kind == u')'; }
};

MarkdownListMark markdownListMark(QStringView content) {
    if (content.isEmpty()) {
        return {};
    }
    const QChar first = content.front();
    if (first == u'-' || first == u'+' || first == u'*') {
        if ((content.size() > 1 && !content[1].isSpace()) || isMarkdownThematicBreak(content)) {
            return {};
        }
        return {first, 0};
    }
    qsizetype digits = 0;
    while (digits < content.size() && digits <= 9 && content[digits] >= u'0' && content[digits] <= u'9') {
        ++digits;
    }
    if (digits == 0 || digits > 9 || digits == content.size() || (content[digits] != u'.' && content[digits] != u')') ||
        (digits + 1 < content.size() && !content[digits + 1].isSpace())) {
        return {};
    }
    return {content[digits], content.left(digits).toLongLong()};
}

// What a line adds to a part: table cells and list items.
struct MarkdownLineCost {
    qsizetype cells = 0;
    qsizetype items = 0;
};

// Follows the list that starts at the lines' start over a line outside code blocks and tables;
// answers whether the line is a list item (of any list: nested and quoted ones too).
bool followMarkdownList(MarkdownLineState& state, QStringView line, QStringView content, bool blockStart) {
    QStringView unquoted = content;
    while (unquoted.startsWith(u'>')) {
        unquoted = unquoted.mid(1).trimmed();
    }
    const MarkdownListMark mark = markdownListMark(unquoted);
    if (content.isEmpty() || line.front().isSpace()) {
        // A blank line, or one indented into the item before it: the list goes on.
        return mark.isItem();
    }
    if (mark.isItem() && unquoted.size() == content.size()) {
        if (mark.kind == state.listKind) {
            state.listNext = mark.numbered() ? state.listNext + 1 : 0;
            return true;
        }
        // A list that starts at a number other than 1 breaks into no paragraph: the line is the
        // paragraph's.
        if (mark.numbered() && mark.number != 1 && !blockStart && state.listKind.isNull()) {
            return false;
        }
        state.listKind = mark.kind;
        state.listNext = mark.numbered() ? mark.number + 1 : 0;
        return true;
    }
    // A paragraph's line right after an item's goes on in that item; any other block ends the list.
    if (blockStart || isMarkdownHeadingLine(content) || isMarkdownFenceLine(content) || content.startsWith(u'>') ||
        isMarkdownThematicBreak(content)) {
        state.listKind = QChar();
        state.listNext = 0;
    }
    return mark.isItem();
}

// Moves the state past the line from `from` to `to` (past its line break); answers the table cells
// (the header row's when its delimiter row comes) and list items the line adds.
MarkdownLineCost takeMarkdownLine(MarkdownLineState& state, const QString& text, qsizetype from, qsizetype to) {
    const QStringView line = QStringView(text).mid(from, to - from);
    const QStringView content = line.trimmed();
    const qsizetype headFrom = state.headFrom;
    const bool blockStart = state.blockStart;
    state.headFrom = -1;
    state.blockStart = false;
    if (state.fenceFrom >= 0) {
        if (isMarkdownFenceLine(content)) {
            state.fenceFrom = state.fenceTo = -1;
            state.blockStart = true;
        }
        return {};
    }
    if (state.tableFrom >= 0) {
        if (!content.isEmpty() && !endsMarkdownTable(content)) {
            return {state.columns, 0};
        }
        state.tableFrom = state.tableTo = -1;
        state.columns = 0;
    }
    const MarkdownLineCost cost{0, followMarkdownList(state, line, content, blockStart) ? 1 : 0};
    // A heading is a block of one line; a quote or a list item holds blocks of its own.
    if (content.isEmpty() || isMarkdownHeadingLine(content)) {
        state.blockStart = true;
        return cost;
    }
    if (endsMarkdownTable(content)) {
        return cost;
    }
    if (isMarkdownFenceLine(content)) {
        state.fenceFrom = from;
        state.fenceTo = to;
        return cost;
    }
    if (headFrom >= 0 && isMarkdownTableDelimiter(content)) {
        state.tableFrom = headFrom;
        state.tableTo = to;
        state.columns = markdownTableColumns(content);
        state.listKind = QChar();
        state.listNext = 0;
        return {state.columns, 0};
    }
    if (blockStart) {
        state.headFrom = from;
    }
    return cost;
}

// Whether the line from `at` is an item of a list that starts at the lines' start.
bool startsMarkdownListItem(const QString& text, qsizetype at) {
    if (at >= text.size() || text[at].isSpace()) {
        return false;
    }
    const qsizetype breakAt = text.indexOf(u'\n', at);
    return markdownListMark(QStringView(text).mid(at, (breakAt < 0 ? text.size() : breakAt) - at).trimmed()).isItem();
}

// The indentation of the line from `at` when it is an indented list item (in spaces; 0 otherwise).
qsizetype nestedItemIndent(const QString& text, qsizetype at) {
    qsizetype indent = 0;
    while (at + indent < text.size() && text[at + indent] == u' ') {
        ++indent;
    }
    if (indent == 0) {
        return 0;
    }
    const qsizetype breakAt = text.indexOf(u'\n', at);
    const QStringView line = QStringView(text).mid(at + indent, (breakAt < 0 ? text.size() : breakAt) - at - indent);
    return markdownListMark(line.trimmed()).isItem() ? indent : 0;
}

// The number the first item of a part from `at` takes: the next one of the numbered list the part
// goes on with, when its first line is that list's item; 0 otherwise.
qsizetype continuedListNumber(const QString& text, qsizetype at, const MarkdownLineState& state) {
    if (state.listNext <= 0 || at >= text.size() || text[at].isSpace()) {
        return 0;
    }
    const qsizetype breakAt = text.indexOf(u'\n', at);
    const MarkdownListMark mark =
        markdownListMark(QStringView(text).mid(at, (breakAt < 0 ? text.size() : breakAt) - at).trimmed());
    return mark.kind == state.listKind ? state.listNext : 0;
}

// A place a part can end, and where the text stands there.
struct MarkdownPartBreak {
    qsizetype at = -1;
    MarkdownLineState state;
};

} // namespace

MarkdownBodySplitter::MarkdownBodySplitter(QString text, qsizetype partChars, qsizetype partCells, qsizetype partItems)
    : m_text(std::move(text)),
      m_partChars(std::max<qsizetype>(partChars, 2)),
      m_partCells(std::max<qsizetype>(partCells, 1)),
      m_partItems(std::max<qsizetype>(partItems, 1)) {}

MarkdownBodyPart MarkdownBodySplitter::next() {
    const QString& text = m_text;
    const qsizetype size = text.size();
    const qsizetype start = m_start;
    MarkdownLineState& state = m_state;
    MarkdownBodyPart part;
    if (start >= size) {
        part.end = size;
        return part;
    }
    qsizetype cells = 0;
    qsizetype items = 0;
    if (state.fenceFrom >= 0) {
        part.leadFrom = state.fenceFrom;
        part.leadTo = state.fenceTo;
    } else if (state.tableFrom >= 0) {
        // The table goes on under its header row, read again.
        part.leadFrom = state.tableFrom;
        part.leadTo = state.tableTo;
        cells = state.columns;
    }
    part.listNumber = continuedListNumber(text, start, state);
    if (part.leadFrom == part.leadTo) {
        part.dedent = nestedItemIndent(text, start);
    }
    const qsizetype limit = std::min(size, start + m_partChars);
    MarkdownPartBreak paragraphEnd;
    MarkdownPartBreak itemStart;
    MarkdownPartBreak lineEnd;
    MarkdownPartBreak lineEndBefore;
    MarkdownLineState walked = state;
    bool full = false;
    qsizetype line = start;
    while (line < limit) {
        const qsizetype breakAt = text.indexOf(u'\n', line);
        const qsizetype next = breakAt < 0 ? size : breakAt + 1;
        if (next > limit) {
            break;
        }
        const bool tableBefore = walked.tableFrom >= 0;
        const MarkdownLineCost added = takeMarkdownLine(walked, text, line, next);
        if (!tableBefore && walked.tableFrom >= 0 && lineEnd.at == line) {
            // A table starts: its header row, just taken, ends no part on its own.
            lineEnd = lineEndBefore;
        }
        if (((added.cells > 0 && cells + added.cells > m_partCells) ||
             (added.items > 0 && items + added.items > m_partItems)) &&
            std::max(paragraphEnd.at, lineEnd.at) > start) {
            full = true;
            break;
        }
        cells += added.cells;
        items += added.items;
        if (line > start && lineEnd.at == line && added.items > 0 && !text[line].isSpace() && text[line] != u'>') {
            // An item of a list at the lines' start: the list can go on in the next part.
            itemStart = lineEnd;
        }
        lineEndBefore = lineEnd;
        lineEnd = {next, walked};
        if (walked.fenceFrom < 0 && line > start && QStringView(text).mid(line, next - line).trimmed().isEmpty()) {
            paragraphEnd = {next, walked};
        }
        line = next;
    }
    if (!full && line >= size) {
        part.end = size;
        m_start = size;
        return part;
    }
    // Cut off by the character limit right after what may be a table's header row: the part
    // ends before that row.
    if (!full && walked.headFrom >= 0 && lineEnd.at == line && lineEndBefore.at > start) {
        lineEnd = lineEndBefore;
    }
    if (lineEnd.at > start && startsMarkdownListItem(text, lineEnd.at)) {
        itemStart = lineEnd;
    }
    // A blank line is the better end, then the start of a list's item, unless it gives up more
    // than half of what the part could hold (a table's first rows after a short paragraph, say).
    const qsizetype half = (lineEnd.at - start) / 2;
    if (paragraphEnd.at > start && paragraphEnd.at - start >= half) {
        part.end = paragraphEnd.at;
        state = paragraphEnd.state;
    } else if (itemStart.at > start && itemStart.at - start >= half) {
        part.end = itemStart.at;
        state = itemStart.state;
    } else if (lineEnd.at > start) {
        part.end = lineEnd.at;
        state = lineEnd.state;
    } else {
        part.end = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    }
    m_start = part.end;
    return part;
}

QList<MarkdownBodyPart> markdownBodyParts(const QString& text, qsizetype partChars, qsizetype partCells,
                                          qsizetype partItems) {
    QList<MarkdownBodyPart> parts;
    MarkdownBodySplitter splitter(text, partChars, partCells, partItems);
    while (!splitter.atEnd()) {
        parts.append(splitter.next());
    }
    return parts;
}

QList<qsizetype> markdownBodyPartEnds(const QString& text, qsizetype partChars, qsizetype partCells,
                                      qsizetype partItems) {
    QList<qsizetype> ends;
    for (const MarkdownBodyPart& part : markdownBodyParts(text, partChars, partCells, partItems)) {
        ends.append(part.end);
    }
    return ends;
}

} // namespace qn
