#include "screens/detail/markdown_body_parts.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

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

// Where the text stands at a line's start: inside a fenced code block (from its opening line on) or
// a table (from its header row on), or where a table may start.
struct MarkdownLineState {
    // The opening line of the code block the next line is in; none outside one.
    qsizetype fenceFrom = -1;
    qsizetype fenceTo = -1;
    // The header and delimiter rows of the table the next line is in, and its columns; none outside.
    qsizetype tableFrom = -1;
    qsizetype tableTo = -1;
    qsizetype columns = 0;
    // The line before, while it may be a table's header row: a paragraph's first line.
    qsizetype headFrom = -1;
    // Whether the next line starts a block.
    bool blockStart = true;
};

// Moves the state past the line from `from` to `to` (past its line break); answers the table cells
// the line adds (the header row's when its delimiter row comes).
qsizetype takeMarkdownLine(MarkdownLineState& state, const QString& text, qsizetype from, qsizetype to) {
    const QStringView content = QStringView(text).mid(from, to - from).trimmed();
    const qsizetype headFrom = state.headFrom;
    const bool blockStart = state.blockStart;
    state.headFrom = -1;
    state.blockStart = false;
    if (state.fenceFrom >= 0) {
        if (isMarkdownFenceLine(content)) {
            state.fenceFrom = state.fenceTo = -1;
            state.blockStart = true;
        }
        return 0;
    }
    if (state.tableFrom >= 0) {
        if (!content.isEmpty() && !endsMarkdownTable(content)) {
            return state.columns;
        }
        state.tableFrom = state.tableTo = -1;
        state.columns = 0;
    }
    // A heading is a block of one line; a quote or a list item holds blocks of its own.
    if (content.isEmpty() || isMarkdownHeadingLine(content)) {
        state.blockStart = true;
        return 0;
    }
    if (endsMarkdownTable(content)) {
        return 0;
    }
    if (isMarkdownFenceLine(content)) {
        state.fenceFrom = from;
        state.fenceTo = to;
        return 0;
    }
    if (headFrom >= 0 && isMarkdownTableDelimiter(content)) {
        state.tableFrom = headFrom;
        state.tableTo = to;
        state.columns = markdownTableColumns(content);
        return state.columns;
    }
    if (blockStart) {
        state.headFrom = from;
    }
    return 0;
}

// A place a part can end, and where the text stands there.
struct MarkdownPartBreak {
    qsizetype at = -1;
    MarkdownLineState state;
};

} // namespace

QList<MarkdownBodyPart> markdownBodyParts(const QString& text, qsizetype partChars, qsizetype partCells) {
    QList<MarkdownBodyPart> parts;
    const qsizetype size = text.size();
    partChars = std::max<qsizetype>(partChars, 2);
    partCells = std::max<qsizetype>(partCells, 1);
    qsizetype start = 0;
    MarkdownLineState state;
    while (start < size) {
        MarkdownBodyPart part;
        qsizetype cells = 0;
        if (state.fenceFrom >= 0) {
            part.leadFrom = state.fenceFrom;
            part.leadTo = state.fenceTo;
        } else if (state.tableFrom >= 0) {
            // The table goes on under its header row, read again.
            part.leadFrom = state.tableFrom;
            part.leadTo = state.tableTo;
            cells = state.columns;
        }
        const qsizetype limit = std::min(size, start + partChars);
        MarkdownPartBreak paragraphEnd;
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
            const qsizetype added = takeMarkdownLine(walked, text, line, next);
            if (!tableBefore && walked.tableFrom >= 0 && lineEnd.at == line) {
                // A table starts: its header row, just taken, ends no part on its own.
                lineEnd = lineEndBefore;
            }
            if (added > 0 && cells + added > partCells && std::max(paragraphEnd.at, lineEnd.at) > start) {
                full = true;
                break;
            }
            cells += added;
            lineEndBefore = lineEnd;
            lineEnd = {next, walked};
            if (walked.fenceFrom < 0 && line > start && QStringView(text).mid(line, next - line).trimmed().isEmpty()) {
                paragraphEnd = {next, walked};
            }
            line = next;
        }
        if (!full && line >= size) {
            part.end = size;
            parts.append(part);
            break;
        }
        // Cut off by the character limit right after what may be a table's header row: the part
        // ends before that row.
        if (!full && walked.headFrom >= 0 && lineEnd.at == line && lineEndBefore.at > start) {
            lineEnd = lineEndBefore;
        }
        // A blank line is the better end, unless it gives up more than half of what the part could
        // hold (a table's first rows after a short paragraph, say).
        if (paragraphEnd.at > start && paragraphEnd.at - start >= (lineEnd.at - start) / 2) {
            part.end = paragraphEnd.at;
            state = paragraphEnd.state;
        } else if (lineEnd.at > start) {
            part.end = lineEnd.at;
            state = lineEnd.state;
        } else {
            part.end = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
        }
        parts.append(part);
        start = part.end;
    }
    return parts;
}

QList<qsizetype> markdownBodyPartEnds(const QString& text, qsizetype partChars, qsizetype partCells) {
    QList<qsizetype> ends;
    for (const MarkdownBodyPart& part : markdownBodyParts(text, partChars, partCells)) {
        ends.append(part.end);
    }
    return ends;
}

} // namespace qn
