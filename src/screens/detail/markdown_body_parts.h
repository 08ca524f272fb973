#pragma once

// The parts a long Markdown body is shown in, one after the other: content from the server has no
// cap, and megabytes read and laid out at once would hold the window for seconds.

#include <QList>
#include <QString>

namespace qn {

// How much of a body is filled at first, and at each further part.
inline constexpr qsizetype kMarkdownBodyPartChars = 20000;

// How many table cells a part holds at most. Qt reads a table in a time that grows with the square
// of its cells and lays each table out whole, so a long table is shown in pieces, each a table of
// its own under the table's header row: 200 rows of three columns show in about 40 ms of the UI
// thread (a release build), where the 570 rows of 20,000 characters took 160.
inline constexpr qsizetype kMarkdownBodyPartCells = 600;

// How many list items a part holds at most. Qt reads a list in a time that grows with the square of
// its items (each item it adds marks every item of its list before it changed): the 5,000 short
// items of 20,000 characters held the UI thread over half a second, where a part of 500 items shows
// in about 15 ms, and of 1,000 in about 45 (a release build).
inline constexpr qsizetype kMarkdownBodyPartListItems = 500;

// Where the text stands at a line's start: inside a fenced code block (from its opening line on) or
// a table (from its header row on), or where a table may start; in a list that starts at the
// lines' start.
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
    // The list (its items at the lines' start) the next line may go on with: the bullet of its
    // items or the delimiter of its numbers (none outside a list), and for a numbered one the number
    // its next item takes.
    QChar listKind;
    qsizetype listNext = 0;
};

struct MarkdownBodyPart {
    // Where the part ends in the text (the next one starts there).
    qsizetype end = 0;
    // The lines of the text the part is read after, so that it reads as it stands in the whole: the
    // opening line of a fenced code block it starts inside, or the header and delimiter rows of a
    // table it continues. Empty (`leadFrom == leadTo`) for a part that starts on its own.
    qsizetype leadFrom = 0;
    qsizetype leadTo = 0;
    // The number its first item takes when the part goes on with a numbered list (the list's start
    // and the items before the part); 0 for a part that does not.
    qsizetype listNumber = 0;
    // The columns of indentation the part's lines are read with fewer, when it starts inside a
    // nested list: read as it stands, an item indented four columns or more would be code.
    qsizetype dedent = 0;

    friend bool operator==(const MarkdownBodyPart&, const MarkdownBodyPart&) = default;
};

// The consecutive parts a body is shown in, each at most `partChars` long and holding at most
// `partCells` table cells and `partItems` list items where the text allows: a part ends after a
// blank line outside a fenced code block (one in its second half), else before an item of a list
// that starts at the line's start (one in its second half), else after a line break (never between
// a table's header and delimiter rows), else at the character limit (never between the halves of a
// surrogate pair). A part holds at least one line, or `partChars` characters of a longer one. The
// last end is the text's size; an empty text has no parts.
QList<MarkdownBodyPart> markdownBodyParts(const QString& text, qsizetype partChars = kMarkdownBodyPartChars,
                                          qsizetype partCells = kMarkdownBodyPartCells,
                                          qsizetype partItems = kMarkdownBodyPartListItems);

// Cuts a body into those parts one at a time, in order: a part is found when it is asked for, so
// a long body costs only the parts that are shown.
class MarkdownBodySplitter {
public:
    MarkdownBodySplitter() = default;
    explicit MarkdownBodySplitter(QString text, qsizetype partChars = kMarkdownBodyPartChars,
                                  qsizetype partCells = kMarkdownBodyPartCells,
                                  qsizetype partItems = kMarkdownBodyPartListItems);
    bool atEnd() const { return m_start >= m_text.size(); }
    // The next part (at the end, an empty one that ends at the text's size).
    MarkdownBodyPart next();

private:
    QString m_text;
    qsizetype m_partChars = kMarkdownBodyPartChars;
    qsizetype m_partCells = kMarkdownBodyPartCells;
    qsizetype m_partItems = kMarkdownBodyPartListItems;
    // Where the next part starts, and the state of the lines before it.
    qsizetype m_start = 0;
    MarkdownLineState m_state;
};

// The ends of those parts.
QList<qsizetype> markdownBodyPartEnds(const QString& text, qsizetype partChars = kMarkdownBodyPartChars,
                                      qsizetype partCells = kMarkdownBodyPartCells,
                                      qsizetype partItems = kMarkdownBodyPartListItems);

} // namespace qn
