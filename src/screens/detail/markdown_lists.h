#pragma once

// Lists of a Markdown body as the detail shows them: the numbers a numbered list starts at (Qt
// numbers every list from 1), and the lists a part of a long body goes on with.

#include <QString>
#include <QTextDocument>

class QTextBlock;

namespace qn {

// Numbered lists that start at another number than 1 show their own numbers; the first one from
// `firstNumber` on when that is not 0. `markdown` is what the document was read from, with
// `features`. When the lists Qt made do not pair up with the reader's, Qt's numbers stay.
void numberMarkdownLists(QTextDocument& document, const QString& markdown, QTextDocument::MarkdownFeatures features,
                         qint64 firstNumber);

// The first block of a part copied into the body (`copied`, read as `read` in the part's own
// document) joins the list it is an item of.
void joinFirstItem(QTextDocument& body, const QTextBlock& copied, const QTextBlock& read);

// How far a block stands in, in indent steps: a list item's list's, or its own.
int markdownIndent(const QTextBlock& block);

// Moves the blocks of a part `steps` further in, up to its first block that does not stand in.
void indentNestedStart(QTextDocument& part, int steps);

// The text with up to `columns` spaces taken off the start of each line.
QString dedentedMarkdown(const QString& text, qsizetype columns);

} // namespace qn
