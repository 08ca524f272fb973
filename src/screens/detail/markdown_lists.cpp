#include "screens/detail/markdown_lists.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <md4c.h>

#include <algorithm>

namespace qn {

namespace {

// The numbers the numbered lists of a body start at, in the order they open. Qt reads Markdown with
// this same reader and these features, but numbers every list from 1.
QList<qint64> markdownListStarts(const QString& markdown, QTextDocument::MarkdownFeatures features) {
    QList<qint64> starts;
    MD_PARSER parser{};
    parser.flags = static_cast<unsigned>(features);
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* found) -> int {
        if (type == MD_BLOCK_OL) {
            static_cast<QList<qint64>*>(found)->append(static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start);
        }
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) -> int { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) -> int { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) -> int { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) -> int { return 0; };
    const QByteArray utf8 = markdown.toUtf8();
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &starts);
    return starts;
}

// A numbered list whose numbers are not 1, 2, 3 … shows them as text, in the place its marks take:
// each item leaves the list, keeps the list's indent and starts with its number and a blank, which
// hang out to the left of the item's text (as the list's own mark does).
void showListNumbersAsText(QTextDocument& document, QTextList* list, qint64 start) {
    const QTextListFormat listFormat = list->format();
    const QString prefix = listFormat.numberPrefix();
    const QString suffix =
        listFormat.hasProperty(QTextFormat::ListNumberSuffix) ? listFormat.numberSuffix() : QStringLiteral(".");
    QList<QTextBlock> items;
    for (int i = 0; i < list->count(); ++i) {
        items.append(list->item(i));
    }
    // The list is gone once its last item leaves it.
    list = nullptr;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QTextBlock& item = items[i];
        const QString number = prefix + QString::number(start + i) + suffix + QLatin1Char(' ');
        const QTextCharFormat charFormat = item.charFormat();
        QTextBlockFormat format = item.blockFormat();
        format.clearProperty(QTextFormat::ObjectIndex);
        format.setIndent(format.indent() + listFormat.indent());
        const QFontMetricsF metrics(charFormat.font().resolve(document.defaultFont()));
        format.setTextIndent(format.textIndent() - metrics.horizontalAdvance(number));
        QTextCursor at(item);
        at.setBlockFormat(format);
        at.insertText(number, charFormat);
    }
}

} // namespace

// Qt numbers each list from 1: the lists that start elsewhere (and the one a part goes on with)
// get their own numbers.
void numberMarkdownLists(QTextDocument& document, const QString& markdown, QTextDocument::MarkdownFeatures features,
                         qint64 firstNumber) {
    QList<qint64> starts = markdownListStarts(markdown, features);
    if (firstNumber > 0 && !starts.isEmpty()) {
        starts.first() = firstNumber;
    }
    if (std::all_of(starts.cbegin(), starts.cend(), [](qint64 start) { return start == 1; })) {
        return;
    }
    QList<QTextList*> lists;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (list && list->format().style() == QTextListFormat::ListDecimal && list->item(0) == block) {
            lists.append(list);
        }
    }
    if (lists.size() != starts.size()) {
        return;
    }
    for (qsizetype i = 0; i < lists.size(); ++i) {
        if (starts[i] != 1) {
            showListNumbersAsText(document, lists[i], starts[i]);
        }
    }
}

// Its other items came over as a list of the body's; a list of one item comes anew.
void joinFirstItem(QTextDocument& body, const QTextBlock& copied, const QTextBlock& read) {
    const QTextList* list = read.textList();
    if (!list) {
        return;
    }
    if (list->count() > 1) {
        const int offset = list->item(1).position() - read.position();
        if (QTextList* copiedList = body.findBlock(copied.position() + offset).textList()) {
            copiedList->add(copied);
            return;
        }
    }
    QTextCursor(copied).createList(list->format());
}

int markdownIndent(const QTextBlock& block) {
    const QTextList* list = block.textList();
    return list ? list->format().indent() : block.blockFormat().indent();
}

// A part that starts inside a nested list, read from that list's level, goes back to the level the
// part before left it at: its blocks stand `steps` further in, up to its first block that does not
// stand in at all.
void indentNestedStart(QTextDocument& part, int steps) {
    if (steps <= 0) {
        return;
    }
    QList<QTextList*> moved;
    for (QTextBlock block = part.begin(); block.isValid() && markdownIndent(block) > 0; block = block.next()) {
        if (QTextList* list = block.textList()) {
            if (!moved.contains(list)) {
                QTextListFormat format = list->format();
                format.setIndent(format.indent() + steps);
                list->setFormat(format);
                moved.append(list);
            }
        } else {
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(format.indent() + steps);
            QTextCursor(block).setBlockFormat(format);
        }
    }
}

QString dedentedMarkdown(const QString& text, qsizetype columns) {
    if (columns <= 0) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype line = 0;
    while (line < text.size()) {
        const qsizetype breakAt = text.indexOf(u'\n', line);
        const qsizetype next = breakAt < 0 ? text.size() : breakAt + 1;
        qsizetype from = line;
        while (from < next && from - line < columns && text[from] == u' ') {
            ++from;
        }
        out += QStringView(text).mid(from, next - from);
        line = next;
    }
    return out;
}

} // namespace qn
