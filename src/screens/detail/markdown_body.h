#pragma once

// The rich text of an entry's Markdown body, as its text section shows it: Qt reads the Markdown
// straight into the document of the text item that shows it, then our sizes and marks go over
// what it made, all in one edit (the item lays the text out once).

#include "screens/detail/markdown_body_parts.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <QtQmlIntegration/qqmlintegration.h>

class QTextDocument;

namespace qn {

struct MarkdownBodyLook {
    // The text scale of the font-size preference.
    double scale = 1;
    QColor linkColor;
    // The tint behind inline code, code blocks and block quotes.
    QColor boxTint;
    // The line height of the body's paragraphs, as a multiple of the font's (headings have their own).
    double lineHeight = 1;
    // The thin lines around a table's cells.
    QColor tableBorder;
};

// Heading sizes at scale 1, levels 1 to 6, in pixels.
inline constexpr double kMarkdownHeadingSizes[] = {18, 16, 14, 13.5, 13, 12.5};

// How far the text of a code block or quote stands in from the box's left edge, at scale 1.
inline constexpr double kMarkdownBoxInset = 12;

// Replaces the document's content with the Markdown, styled, as one edit (one change notice, one
// layout). Code blocks and quotes carry the tint as their block background; a text item draws no
// border along a block, so the view draws the rule itself, along the boxes below. Numbered lists
// show the numbers they start at; the first one from `firstListNumber` on when that is not 0 (a part
// that goes on with a list).
void fillMarkdownBody(QTextDocument& document, const QString& markdown, const MarkdownBodyLook& look,
                      qint64 firstListNumber = 0);

// The boxes of a laid-out body: one per run of code or quote blocks, in the document's coordinates.
QList<QRectF> markdownBoxes(QTextDocument* document);

// Keeps the document of a TextEdit (`target`) filled with a Markdown body (or a plain text, with
// `plain`), a part at a time: the first part at once, each further one at `showMore`. The TextEdit takes `TextEdit.MarkdownText` and no text of its
// own (given as its text, the Markdown would be laid out again for every paragraph Qt's reader
// adds), and a set width: asked for its implicit width, it would lay the whole text out unwrapped.
//
// The body is filled once its TextEdit has a width, before the frame that shows it; again when an
// input changes. `rules` are the rectangles along the left edge of the body's code blocks and
// quotes, `ruleWidth` wide, in the TextEdit's coordinates, following each new layout.
class MarkdownBody : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY inputChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY inputChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY inputChanged)
    Q_PROPERTY(QColor boxTint READ boxTint WRITE setBoxTint NOTIFY inputChanged)
    Q_PROPERTY(double ruleWidth READ ruleWidth WRITE setRuleWidth NOTIFY inputChanged)
    Q_PROPERTY(double lineHeight READ lineHeight WRITE setLineHeight NOTIFY inputChanged)
    Q_PROPERTY(QColor tableBorder READ tableBorder WRITE setTableBorder NOTIFY inputChanged)
    Q_PROPERTY(QVariantList rules READ rules NOTIFY rulesChanged)
    Q_PROPERTY(bool plain READ plain WRITE setPlain NOTIFY inputChanged)
    // Whether part of the text is not shown yet.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY shownChanged)
    // The characters of the text shown so far.
    Q_PROPERTY(int shownLength READ shownLength NOTIFY shownChanged)

public:
    explicit MarkdownBody(QQuickItem* parent = nullptr);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    double scale() const { return m_look.scale; }
    void setScale(double scale);
    const QColor& linkColor() const { return m_look.linkColor; }
    void setLinkColor(const QColor& color);
    const QColor& boxTint() const { return m_look.boxTint; }
    void setBoxTint(const QColor& color);
    double lineHeight() const { return m_look.lineHeight; }
    void setLineHeight(double lineHeight);
    const QColor& tableBorder() const { return m_look.tableBorder; }
    void setTableBorder(const QColor& color);
    double ruleWidth() const { return m_ruleWidth; }
    void setRuleWidth(double width);
    const QVariantList& rules() const { return m_rules; }
    bool plain() const { return m_plain; }
    void setPlain(bool plain);
    bool hasMore() const { return m_shownParts < m_parts.size() || !m_splitter.atEnd(); }
    int shownLength() const;

    // Adds the next part below what is shown.
    Q_INVOKABLE void showMore();

    // The target's document, filled now if it waits for that (tests, and a caller that cannot
    // wait for the next frame).
    Q_INVOKABLE void fillNow();

signals:
    void inputChanged();
    void rulesChanged();
    void shownChanged();

protected:
    void updatePolish() override;
    void componentComplete() override;

private:
    QTextDocument* document() const;
    void refill();
    void splitText();
    // Finds the parts up to the last one shown.
    void findParts();
    void appendPart(QTextDocument& body, qsizetype part);
    void afterFill(QTextDocument& body);
    void followLayout();
    void measureRules();
    template <typename T>
    void setInput(T& field, const T& value);

    QPointer<QQuickItem> m_target;
    QPointer<QObject> m_layout;
    QString m_text;
    MarkdownBodyLook m_look;
    double m_ruleWidth = 3;
    bool m_fillDue = true;
    bool m_plain = false;
    // The text's parts found so far (the next ones are found as they are shown), and how many of
    // them are shown.
    MarkdownBodySplitter m_splitter;
    QList<MarkdownBodyPart> m_parts;
    qsizetype m_shownParts = 1;
    bool m_rulesDue = false;
    QVariantList m_rules;
};

} // namespace qn
