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

// The ends of those parts.
QList<qsizetype> markdownBodyPartEnds(const QString& text, qsizetype partChars = kMarkdownBodyPartChars,
                                      qsizetype partCells = kMarkdownBodyPartCells,
                                      qsizetype partItems = kMarkdownBodyPartListItems);

} // namespace qn
