// The Markdown body filled into a document the way its text item gets it: the sizes each heading
// level ends at, and the boxes of code blocks and quotes that the view draws its rules along; and
// the parts a long body is shown in; and the text section that shows it: filled in one edit at the
// item's width, its rules where the boxes are, a long text drawn in view only and shown a part at a
// time, a long table in tables of a bounded size.

#include "screens/detail/markdown_body.h"

#include "screens/components/component_fixture.h"
#include "screens/theme/app_theme.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>

namespace qn {
namespace {

const MarkdownBodyLook kLook = [] {
    MarkdownBodyLook look;
    look.scale = 1.0;
    look.linkColor = QColor("#1a5fb4");
    look.boxTint = QColor("#eeeeee");
    return look;
}();

// The document as the text item holds it once filled.
struct ReadBack {
    explicit ReadBack(const QString& markdown, MarkdownBodyLook look = kLook) {
        // The text item's font, at the text scale.
        QFont base(QStringLiteral("Inter"));
        base.setPixelSize(static_cast<int>(std::lround(13 * look.scale)));
        document.setDefaultFont(base);
        fillMarkdownBody(document, markdown, look);
    }
    std::optional<QTextBlock> block(const QString& text) const {
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            if (b.text() == text) {
                return b;
            }
        }
        return std::nullopt;
    }
    // The size in pixels the block's text is laid out at.
    static double pixelSize(const QTextBlock& block) {
        const QFont font = block.begin().fragment().charFormat().font();
        if (font.pixelSize() > 0) {
            return font.pixelSize();
        }
        return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
    }
    QTextDocument document;
};

struct HeadingCase {
    int level;
    double scale;
    double pixels;
    int lineHeight;
};

class MarkdownHeadingTest : public testing::TestWithParam<HeadingCase> {};

TEST_P(MarkdownHeadingTest, EndsAtItsOwnSizeAndWeight) {
    const HeadingCase c = GetParam();
    MarkdownBodyLook look = kLook;
    look.scale = c.scale;
    const ReadBack read(QString(c.level, u'#') + QStringLiteral(" Heading *with* `code`\n\nBody text."), look);
    const std::optional<QTextBlock> heading = read.block(QStringLiteral("Heading with code"));
    ASSERT_TRUE(heading);
    for (auto it = heading->begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        const QFont font = format.font();
        const double px = font.pixelSize() > 0
                              ? font.pixelSize()
                              : font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
        EXPECT_NEAR(px, c.pixels, 0.01) << it.fragment().text().toStdString();
        EXPECT_EQ(font.weight(), QFont::DemiBold) << it.fragment().text().toStdString();
    }
    EXPECT_EQ(heading->blockFormat().lineHeight(), c.lineHeight);
    EXPECT_EQ(heading->blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
    // The paragraph below keeps the body size.
    const std::optional<QTextBlock> body = read.block(QStringLiteral("Body text."));
    ASSERT_TRUE(body);
    EXPECT_NEAR(ReadBack::pixelSize(*body), std::lround(13 * c.scale), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Levels, MarkdownHeadingTest,
                         testing::Values(HeadingCase{1, 1.0, 18, 130}, HeadingCase{2, 1.0, 16, 130},
                                         HeadingCase{3, 1.0, 14, 130}, HeadingCase{4, 1.0, 13.5, 135},
                                         HeadingCase{5, 1.0, 13, 135}, HeadingCase{6, 1.0, 12.5, 135},
                                         HeadingCase{1, 1.3, 23.4, 130}, HeadingCase{6, 0.85, 10.625, 135}));

// Tables get thin borders in the look's colour and a header row at 12 px, semi-bold; the body's
// paragraphs take its line height through their block format (the text item's own does not reach
// the document), the headings keep theirs.
TEST(MarkdownTableTest, TablesHaveThinBordersAndASmallSemiBoldHeader) {
    MarkdownBodyLook look = kLook;
    look.scale = 1.5;
    look.tableBorder = QColor("#c0c0c0");
    ReadBack body(QStringLiteral("| Name | Size |\n|---|---|\n| flour | 50 |\n"), look);
    const std::optional<QTextBlock> head = body.block(QStringLiteral("Name"));
    const std::optional<QTextBlock> cell = body.block(QStringLiteral("flour"));
    ASSERT_TRUE(head && cell);
    QTextTable* table = QTextCursor(*head).currentTable();
    ASSERT_NE(table, nullptr);
    const QTextTableFormat format = table->format();
    EXPECT_EQ(format.border(), 1);
    EXPECT_EQ(format.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    EXPECT_EQ(format.borderBrush().color(), QColor("#c0c0c0"));
    EXPECT_EQ(format.cellSpacing(), 0);
    EXPECT_EQ(head->begin().fragment().charFormat().fontWeight(), QFont::DemiBold);
    EXPECT_EQ(ReadBack::pixelSize(*head), 18);
    EXPECT_NE(cell->begin().fragment().charFormat().fontWeight(), QFont::DemiBold);
}

struct LineHeightCase {
    const char* name;
    double lineHeight;
    qreal paragraph;
};

class MarkdownLineHeightTest : public ::testing::TestWithParam<LineHeightCase> {};

TEST_P(MarkdownLineHeightTest, ParagraphsTakeTheBodysLineHeightAndHeadingsKeepTheirs) {
    MarkdownBodyLook look = kLook;
    look.lineHeight = GetParam().lineHeight;
    ReadBack body(QStringLiteral("# Title\n\nA paragraph.\n\n- an item\n\n```\ncode\n```\n"), look);
    const std::optional<QTextBlock> heading = body.block(QStringLiteral("Title"));
    const std::optional<QTextBlock> paragraph = body.block(QStringLiteral("A paragraph."));
    const std::optional<QTextBlock> item = body.block(QStringLiteral("an item"));
    ASSERT_TRUE(heading && paragraph && item);
    EXPECT_EQ(heading->blockFormat().lineHeight(), 130);
    EXPECT_EQ(paragraph->blockFormat().lineHeight(), GetParam().paragraph);
    EXPECT_EQ(item->blockFormat().lineHeight(), GetParam().paragraph);
    // A code block keeps single lines, so its tint stays one box.
    const std::optional<QTextBlock> code = body.block(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->blockFormat().lineHeight(), 0);
    if (GetParam().paragraph > 0) {
        EXPECT_EQ(paragraph->blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, MarkdownLineHeightTest,
                         ::testing::Values(LineHeightCase{"summary", 1.4, 140}, LineHeightCase{"content", 1.5, 150},
                                           LineHeightCase{"unset", 1.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownBoxTest, QuotesAndCodeBlocksAreTintedAndSetInAndNothingElseIs) {
    const ReadBack read(QStringLiteral("Before.\n\n> Quoted **line**\n> with more\n>\n> A second paragraph\n\n"
                                       "```\nfirst  line\n  second line\n```\n\nAfter."));
    for (const QString& text : {QStringLiteral("Quoted line with more"), QStringLiteral("A second paragraph"),
                                QStringLiteral("first  line"), QStringLiteral("  second line")}) {
        const std::optional<QTextBlock> block = read.block(text);
        ASSERT_TRUE(block) << text.toStdString();
        EXPECT_EQ(block->blockFormat().background().color(), kLook.boxTint) << text.toStdString();
        // In from the rule the view draws, and no further (the reader's own quote indent is gone).
        EXPECT_EQ(block->blockFormat().leftMargin(), kMarkdownBoxInset) << text.toStdString();
    }
    for (const QString& text : {QStringLiteral("Before."), QStringLiteral("After.")}) {
        EXPECT_FALSE(read.block(text)->blockFormat().hasProperty(QTextFormat::BackgroundBrush)) << text.toStdString();
    }
    // Code keeps its spaces and its monospace face.
    const QTextCharFormat code = read.block(QStringLiteral("  second line"))->begin().fragment().charFormat();
    EXPECT_TRUE(code.fontFamilies().toStringList().contains(QStringLiteral("JetBrains Mono")));
}

TEST(MarkdownBoxTest, EachRunOfQuoteOrCodeIsOneBoxWhereTheTextItemLaysItOut) {
    ReadBack read(QStringLiteral("Before.\n\n> one\n>\n> two\n\n```\ncode\n```\n\nMiddle.\n\n> three\n\nAfter."));
    read.document.setTextWidth(400);
    const QList<QRectF> boxes = markdownBoxes(&read.document);
    ASSERT_EQ(boxes.size(), 3);
    QAbstractTextDocumentLayout* layout = read.document.documentLayout();
    const auto rect = [&](const char* text) { return layout->blockBoundingRect(*read.block(QString::fromLatin1(text))); };
    // The quote's two paragraphs share a box; the code right after it is a box of its own.
    EXPECT_EQ(boxes[0], rect("one").united(rect("two")));
    EXPECT_EQ(boxes[1], rect("code"));
    EXPECT_EQ(boxes[2], rect("three"));
    EXPECT_LE(boxes[0].bottom(), boxes[1].top());
    EXPECT_GT(boxes[0].height(), 0);
}

TEST(MarkdownBoxTest, ANestedQuoteStandsFurtherIn) {
    const ReadBack read(QStringLiteral("> outer\n>> inner\n"));
    const std::optional<QTextBlock> outer = read.block(QStringLiteral("outer"));
    const std::optional<QTextBlock> inner = read.block(QStringLiteral("inner"));
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer->blockFormat().leftMargin(), kMarkdownBoxInset);
    EXPECT_GT(inner->blockFormat().leftMargin(), kMarkdownBoxInset);
    EXPECT_EQ(markdownBoxes(const_cast<QTextDocument*>(&read.document)).size(), 1);
}

// ---- pictures and raw HTML ------------------------------------------------------------------------

// A document that records each resource its layout asks for (a text item's document fetches them
// from the network or the disk).
class ResourceRecordingDocument : public QTextDocument {
public:
    QList<QUrl> asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        asked << name;
        return QTextDocument::loadResource(type, name);
    }
};

struct PictureCase {
    const char* name;
    QString markdown;
    // The text the body shows for it.
    QString shown;
    // The addresses the shown text links to, in order (a picture inside a link keeps the link).
    QStringList links = {};
};

class MarkdownPictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(MarkdownPictureTest, LoadsNothingAndShowsTheAltText) {
    const PictureCase& c = GetParam();
    ResourceRecordingDocument document;
    fillMarkdownBody(document, c.markdown, kLook);
    document.setTextWidth(400);
    document.documentLayout()->documentSize();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        document.documentLayout()->blockBoundingRect(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << it.fragment().text().toStdString();
        }
    }
    EXPECT_TRUE(document.asked.isEmpty()) << document.asked.first().toString().toStdString();
    EXPECT_EQ(document.toPlainText().trimmed(), c.shown);
    QStringList links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && (links.isEmpty() || links.constLast() != format.anchorHref())) {
                links << format.anchorHref();
            }
        }
    }
    EXPECT_EQ(links, c.links);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownPictureTest,
    testing::Values(
        PictureCase{"Remote", QStringLiteral("Before ![remote](http://127.0.0.1:9/t.png) after."),
                    QStringLiteral("Before remote after.")},
        PictureCase{"LocalFile", QStringLiteral("![secret](file:///etc/hostname)"), QStringLiteral("secret")},
        PictureCase{"Device", QStringLiteral("![](/dev/zero)"), QString()},
        PictureCase{"Relative", QStringLiteral("![pipe](fifo)"), QStringLiteral("pipe")},
        PictureCase{"Reference", QStringLiteral("![ref][r]\n\n[r]: http://127.0.0.1:9/r.png"), QStringLiteral("ref")},
        PictureCase{"InsideALink", QStringLiteral("[![inner](http://127.0.0.1:9/i.png)](https://example.com/)"),
                    QStringLiteral("inner"), {QStringLiteral("https://example.com/")}},
        PictureCase{"InsideALinkWithTitles",
                    QStringLiteral("[ ![inner](<http://127.0.0.1:9/i.png> \"pic\") ]( <https://example.com/a> 'link' )"),
                    QStringLiteral("inner"), {QStringLiteral("https://example.com/a")}},
        PictureCase{"AmongALinksText", QStringLiteral("[see ![pic](http://127.0.0.1:9/p.png) here](https://example.com/)"),
                    QStringLiteral("see pic here"), {QStringLiteral("https://example.com/")}},
        PictureCase{"InsideAReferenceLink",
                    QStringLiteral("[![badge](http://127.0.0.1:9/b.svg)][ci]\n\n[ci]: https://ci.example/"),
                    QStringLiteral("badge"), {QStringLiteral("https://ci.example/")}},
        PictureCase{"BesideALink", QStringLiteral("[a](https://a.example/) ![pic](http://127.0.0.1:9/p.png) [b](https://b.example/)"),
                    QStringLiteral("a pic b"), {QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")}},
        PictureCase{"TwoLinkedPictures",
                    QStringLiteral("[![one](http://127.0.0.1:9/1.png)](https://one.example/) "
                                   "[![two](http://127.0.0.1:9/1.png)](https://two.example/)"),
                    QStringLiteral("one two"), {QStringLiteral("https://one.example/"), QStringLiteral("https://two.example/")}},
        PictureCase{"LinkedPictureInCode",
                    QStringLiteral("`[![c](http://127.0.0.1:9/1.png)](https://code.example/)` "
                                   "[![real](http://127.0.0.1:9/1.png)](https://real.example/)"),
                    QStringLiteral("[![c](http://127.0.0.1:9/1.png)](https://code.example/) real"),
                    {QStringLiteral("https://real.example/")}},
        PictureCase{"Several", QStringLiteral("![a](http://127.0.0.1:9/a.png)![b](http://127.0.0.1:9/b.png)"),
                    QStringLiteral("ab")},
        PictureCase{"InlineHtml", QStringLiteral("Text <img src=\"http://127.0.0.1:9/h.png\"> more"),
                    QStringLiteral("Text <img src=\"http://127.0.0.1:9/h.png\"> more")},
        PictureCase{"HtmlBlock", QStringLiteral("<div><img src=\"file:///etc/hostname\"></div>"),
                    QStringLiteral("<div><img src=\"file:///etc/hostname\"></div>")}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// ---- parts of a long body --------------------------------------------------------------------------

struct PartCase {
    const char* name;
    QString text;
    qsizetype partChars;
    QList<qsizetype> ends;
};

class MarkdownBodyPartsTest : public testing::TestWithParam<PartCase> {};

TEST_P(MarkdownBodyPartsTest, EndAtABreakWithinTheLimit) {
    const PartCase& c = GetParam();
    EXPECT_EQ(markdownBodyPartEnds(c.text, c.partChars), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownBodyPartsTest,
    testing::Values(PartCase{"Empty", QString(), 10, {}},
                    PartCase{"Short", QStringLiteral("one\n\ntwo"), 10, {8}},
                    // "aaaa\n\nbbbb\n\ncccc": paragraphs end after each blank line.
                    PartCase{"Paragraphs", QStringLiteral("aaaa\n\nbbbb\n\ncccc"), 7, {6, 12, 16}},
                    PartCase{"LinesWithoutBlank", QStringLiteral("aaa\nbbb\nccc\nddd"), 9, {8, 15}},
                    PartCase{"NoBreakAtAll", QStringLiteral("abcdefghij"), 4, {4, 8, 10}},
                    PartCase{"SurrogatePairKeptWhole", QStringLiteral(u"abc\U0001F600def"), 4, {3, 7, 8}},
                    // The blank line inside the code block is no place to end.
                    PartCase{"FenceKeptTogether", QStringLiteral("```\na\n\nb\n```\n\nend"), 12, {9, 17}}),
    [](const testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

// The parts as the cases write them: each end, the lines it is read after ("42 after 0-28") and the
// number its first item takes when it goes on with a numbered list ("20 from #3").
QString describeParts(const QList<MarkdownBodyPart>& parts) {
    QStringList described;
    for (const MarkdownBodyPart& part : parts) {
        QString one = part.leadFrom == part.leadTo
                          ? QString::number(part.end)
                          : QStringLiteral("%1 after %2-%3").arg(part.end).arg(part.leadFrom).arg(part.leadTo);
        if (part.listNumber != 0) {
            one += QStringLiteral(" from #%1").arg(part.listNumber);
        }
        if (part.dedent != 0) {
            one += QStringLiteral(" less %1").arg(part.dedent);
        }
        described << one;
    }
    return described.join(QStringLiteral(", "));
}

struct TablePartCase {
    const char* name;
    QString text;
    qsizetype partChars;
    qsizetype partCells;
    const char* parts;
};

void PrintTo(const TablePartCase& c, std::ostream* out) { *out << c.name; }

class MarkdownTablePartsTest : public testing::TestWithParam<TablePartCase> {};

TEST_P(MarkdownTablePartsTest, HoldTheirShareOfCellsAndReadAfterWhatTheyContinue) {
    const TablePartCase& c = GetParam();
    EXPECT_EQ(describeParts(markdownBodyParts(c.text, c.partChars, c.partCells)), QString::fromLatin1(c.parts));
}

// Three columns: the header row (0-14), the delimiter row (14-28) and three rows of 14 characters.
const QString kThreeRows = QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n| 7 | 8 | 9 |\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownTablePartsTest,
    testing::Values(
        // The header row's cells count in each part; a part that continues the table repeats it.
        TablePartCase{"LongTable", kThreeRows, 100, 6, "42, 56 after 0-28, 70 after 0-28"},
        TablePartCase{"WithinItsCells", kThreeRows, 100, 12, "70"},
        // A row wider than a part's cells still shows, a row a part.
        TablePartCase{"RowsWiderThanAPart", kThreeRows, 100, 2, "28, 42 after 0-28, 56 after 0-28, 70 after 0-28"},
        // A blank line late in the part is the better end: the table starts the next part.
        TablePartCase{"TableAfterALongParagraph", QStringLiteral("Some long text here.\n\n| a |\n|---|\n| 1 |\n| 2 |\n"),
                      100, 2, "22, 40, 46 after 22-34"},
        // One early in the part is not: the part takes the table's first rows too.
        TablePartCase{"TableAfterAShortParagraph",
                      QStringLiteral("Some text.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n"), 100, 4,
                      "42, 52 after 12-32"},
        // Cut off by the characters right after the header row: the part ends before it.
        TablePartCase{"HeaderKeptWithItsDelimiter", QStringLiteral("# T\n| a | b |\n|---|---|\n| 1 | 2 |\n"), 20, 100,
                      "4, 24, 34 after 4-24"},
        // Cut off by the characters inside a table: the next part continues it, under its header.
        TablePartCase{"CutByCharacters", kThreeRows, 45, 100, "42, 70 after 0-28"},
        // A code block goes on after its own opening line, info string and all.
        TablePartCase{"InsideACodeBlock", QStringLiteral("~~~python\nx = 1\n\ny = 2\n~~~\n"), 16, 100, "16, 27 after 0-10"},
        // Pipes in a code block, or lines with pipes and no delimiter row, make no table.
        TablePartCase{"PipesInACodeBlock", QStringLiteral("```\n| a | b |\n|---|---|\n| 1 | 2 |\n```\n"), 100, 1, "38"},
        TablePartCase{"PipesInAParagraph", QStringLiteral("a | b\nc | d\ne | f\n"), 100, 1, "18"},
        // A paragraph's second line is no header: the delimiter below it makes no table.
        TablePartCase{"PipesUnderAParagraphLine", QStringLiteral("text\na | b\n|---|---|\n| 1 | 2 |\n"), 100, 1, "31"},
        // A delimiter cell needs three dashes (and colons).
        TablePartCase{"ShortDelimiterIsNoTable", QStringLiteral("| a |\n|--|\n| 1 |\n"), 100, 1, "17"},
        // The table ends at a blank line; the paragraph after it is no continuation.
        TablePartCase{"AfterTheTable", QStringLiteral("| a |\n|---|\n| 1 |\n\nText one.\nText two.\n"), 27, 100,
                      "19, 39"}),
    [](const testing::TestParamInfo<TablePartCase>& info) { return std::string(info.param.name); });

struct ListPartCase {
    const char* name;
    QString text;
    qsizetype partChars;
    qsizetype partItems;
    const char* parts;
};

void PrintTo(const ListPartCase& c, std::ostream* out) { *out << c.name; }

class MarkdownListPartsTest : public testing::TestWithParam<ListPartCase> {};

TEST_P(MarkdownListPartsTest, HoldTheirShareOfItemsAndGoOnWithTheNumbers) {
    const ListPartCase& c = GetParam();
    EXPECT_EQ(describeParts(markdownBodyParts(c.text, c.partChars, kMarkdownBodyPartCells, c.partItems)),
              QString::fromLatin1(c.parts));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownListPartsTest,
    testing::Values(
        // Lines of four and five characters.
        ListPartCase{"Bullets", QStringLiteral("- a\n- b\n- c\n- d\n- e\n"), 100, 2, "8, 16, 20"},
        ListPartCase{"WithinItsItems", QStringLiteral("- a\n- b\n- c\n"), 100, 3, "12"},
        // A part that goes on with a numbered list goes on with its numbers, whatever the text
        // writes (a list counts on from its first number).
        ListPartCase{"Numbered", QStringLiteral("1. a\n2. b\n3. c\n4. d\n5. e\n"), 100, 2, "10, 20 from #3, 25 from #5"},
        ListPartCase{"AllNumberedOne", QStringLiteral("1. a\n1. b\n1. c\n"), 100, 1, "5, 10 from #2, 15 from #3"},
        ListPartCase{"StartingAtSeven", QStringLiteral("7. a\n8. b\n9. c\n"), 100, 2, "10, 15 from #9"},
        // Another delimiter is another list, counted from its own first number.
        ListPartCase{"OtherDelimiter", QStringLiteral("1. a\n2. b\n4) c\n5) d\n"), 100, 3, "15, 20 from #5"},
        // Nested and quoted items count too.
        // A part that starts inside a nested list is read from that list's level.
        ListPartCase{"Nested", QStringLiteral("- a\n  - b\n  - c\n- d\n"), 100, 2, "10, 20 less 2"},
        ListPartCase{"NestedDeep", QStringLiteral("1. a\n    - b\n    - c\n"), 100, 2, "13, 21 less 4"},
        ListPartCase{"Quoted", QStringLiteral("> - a\n> - b\n> - c\n"), 100, 2, "12, 18"},
        // Cut by the characters: the part ends before an item, not inside one.
        ListPartCase{"ItemsKeptWhole", QStringLiteral("- aaaa\n  more\n- bbbb\n  more\n"), 26, 100, "14, 28"},
        ListPartCase{"NumberedItemsKeptWhole", QStringLiteral("1. aaa\n  more\n2. bbb\n  more\n"), 26, 100,
                     "14, 28 from #2"},
        // A paragraph after a blank line ends the list: the next list starts at its own number.
        ListPartCase{"ListEnded", QStringLiteral("1. a\n2. b\n\nText\n\n3. c\n"), 100, 2, "17, 22"},
        // A number other than 1 under a paragraph's line is the paragraph's text, no item.
        ListPartCase{"NumberInAParagraph", QStringLiteral("Text\n2. b\n3. c\n"), 100, 1, "15"},
        // Items written in a code block are code.
        ListPartCase{"InACodeBlock", QStringLiteral("- a\n```\n- x\n- y\n```\n- b\n"), 100, 2, "24"}),
    [](const testing::TestParamInfo<ListPartCase>& info) { return std::string(info.param.name); });

// ---- numbered lists ----------------------------------------------------------------------------------

// The items of a document as the reader sees them: each list item's mark (a number as Qt draws it
// for a list, or as the item's text starts) and its text after the mark; "•" for a bullet.
QStringList shownItems(const QTextDocument& document) {
    static const QRegularExpression numberAsText(QStringLiteral(R"(^(\d+[.)]) )"));
    QStringList items;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const QTextList* list = block.textList()) {
            const bool numbered = list->format().style() == QTextListFormat::ListDecimal;
            items << (numbered ? list->itemText(block) : QStringLiteral("•")) + QLatin1Char(' ') + block.text();
        } else if (const QRegularExpressionMatch number = numberAsText.match(block.text());
                   number.hasMatch() && block.blockFormat().indent() > 0) {
            items << block.text();
        }
    }
    return items;
}

struct ListNumberCase {
    const char* name;
    QString markdown;
    QStringList items;
};

void PrintTo(const ListNumberCase& c, std::ostream* out) { *out << c.name; }

class MarkdownListNumberTest : public testing::TestWithParam<ListNumberCase> {};

TEST_P(MarkdownListNumberTest, ShowTheNumbersTheTextStartsAt) {
    const ListNumberCase& c = GetParam();
    const ReadBack read(c.markdown);
    EXPECT_EQ(shownItems(read.document), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownListNumberTest,
    testing::Values(
        ListNumberCase{"FromOne", QStringLiteral("1. a\n2. b\n"), {QStringLiteral("1. a"), QStringLiteral("2. b")}},
        // A list counts on from its first number, whatever its later items write.
        ListNumberCase{"AllWrittenOne", QStringLiteral("1. a\n1. b\n1. c\n"),
                       {QStringLiteral("1. a"), QStringLiteral("2. b"), QStringLiteral("3. c")}},
        ListNumberCase{"FromFive", QStringLiteral("5. five\n6. six\n"), {QStringLiteral("5. five"), QStringLiteral("6. six")}},
        ListNumberCase{"FromTwelveWrittenAlike", QStringLiteral("12. a\n12. b\n"),
                       {QStringLiteral("12. a"), QStringLiteral("13. b")}},
        ListNumberCase{"Parenthesis", QStringLiteral("3) a\n4) b\n"), {QStringLiteral("3) a"), QStringLiteral("4) b")}},
        ListNumberCase{"Quoted", QStringLiteral("> 4. q\n> 5. r\n"), {QStringLiteral("4. q"), QStringLiteral("5. r")}},
        // Each list its own numbers, nested ones and the ones after a bullet list among them.
        ListNumberCase{"Nested", QStringLiteral("1. a\n\n   10. b\n   11. c\n\n2. d\n"),
                       {QStringLiteral("1. a"), QStringLiteral("10. b"), QStringLiteral("11. c"), QStringLiteral("2. d")}},
        ListNumberCase{"AfterBullets", QStringLiteral("- x\n\n7. a\n8. b\n\n- y\n"),
                       {QStringLiteral("• x"), QStringLiteral("7. a"), QStringLiteral("8. b"), QStringLiteral("• y")}},
        // A number under a paragraph's line is the paragraph's text.
        ListNumberCase{"InAParagraph", QStringLiteral("Text\n5. x\n"), {}}),
    [](const testing::TestParamInfo<ListNumberCase>& info) { return std::string(info.param.name); });

// A list that starts at another number shows its numbers where a list's mark stands: its text
// starts where the text of a list from 1 does, its number ends a blank before it, and a long item's
// next lines line up with its first.
TEST(MarkdownListNumberLookTest, TheNumberHangsWhereAListMarkStands) {
    const QString words = QStringLiteral("words that go on long enough to wrap onto more lines ").repeated(4);
    ReadBack fromOne(QStringLiteral("1. ") + words);
    ReadBack fromNine(QStringLiteral("9. ") + words);
    for (ReadBack* read : {&fromOne, &fromNine}) {
        read->document.setTextWidth(300);
        read->document.size();
    }
    const QTextBlock listed = fromOne.document.begin();
    const QTextBlock numbered = fromNine.document.begin();
    ASSERT_NE(listed.textList(), nullptr);
    ASSERT_TRUE(numbered.text().startsWith(QStringLiteral("9. ")));
    const auto x = [](const QTextBlock& block, int at) {
        const QTextLine line = block.layout()->lineForTextPosition(at);
        return block.layout()->position().x() + line.cursorToX(at);
    };
    const auto lineStart = [](const QTextBlock& block, int line) {
        return block.layout()->position().x() + block.layout()->lineAt(line).x();
    };
    ASSERT_GT(numbered.layout()->lineCount(), 1);
    EXPECT_NEAR(x(numbered, 3), x(listed, 0), 1.0) << "the text starts where a list's does";
    EXPECT_NEAR(lineStart(numbered, 1), x(numbered, 3), 1.0) << "the next lines line up with the first";
    EXPECT_GE(x(numbered, 0), 0.0) << "the number stays inside the body";
}

// ---- the text section that shows it ----------------------------------------------------------------

class MarkdownSectionTest : public test::ComponentFixture {
protected:
    // A captioned Markdown text at the width, and its body text item.
    QQuickItem* section(const QString& markdown, qreal width = 420) {
        QQuickItem* made = load(QStringLiteral("DetailTextSection { label: \"Content\"; bodyName: \"body\" }"),
                                {{QStringLiteral("text"), markdown}}, width);
        return made;
    }
    static QTextDocument* documentOf(QQuickItem* text) {
        auto* quick = text ? text->property("textDocument").value<QQuickTextDocument*>() : nullptr;
        return quick ? quick->textDocument() : nullptr;
    }
    static QList<QQuickItem*> rules(QQuickItem* root) { return allItems(root, QStringLiteral("markdownRule")); }
};

const QString kBoxed = QStringLiteral("Before.\n\n> A quote that runs long enough to wrap onto a second line when "
                                      "the text is narrow.\n\n```\ncode();\nmore();\n```\n\nAfter.");

// The long article: sections of headings, quotes, code and paragraphs, past the size at which a
// text item builds only the lines in view.
QString article(int sections) {
    QString text;
    for (int i = 0; i < sections; ++i) {
        text += QStringLiteral("## Part %1\n\nSome **bold** words and a [link](https://example.com/%1) in a "
                               "paragraph of ordinary length.\n\n> A quote.\n\n```\ncode(%1);\n```\n\n")
                    .arg(i);
    }
    return text;
}

struct FillCase {
    const char* name;
    QString markdown;
    // Whether the item builds the lines in view only.
    bool inViewOnly;
};

class MarkdownSectionFill : public MarkdownSectionTest, public testing::WithParamInterface<FillCase> {};

TEST_P(MarkdownSectionFill, FillsTheDocumentInOneEditAtTheItemsWidth) {
    const FillCase& c = GetParam();
    QQuickItem* root = section(QString());
    ASSERT_NE(root, nullptr);
    QQuickItem* body = child(root, QStringLiteral("body"));
    QTextDocument* document = documentOf(body);
    ASSERT_NE(document, nullptr);
    // The change notices that brought text (Qt's reader empties the document first, with a
    // notice of its own), and the width the text was laid out at when each came.
    QList<qreal> changes;
    QObject::connect(document, &QTextDocument::contentsChange, document, [&](int, int, int) {
        if (document->characterCount() > 1) {
            changes.append(document->textWidth());
        }
    });
    root->setProperty("text", c.markdown);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first(), body->width());
    EXPECT_GT(body->width(), 0);
    EXPECT_EQ(body->width(), root->width());
    EXPECT_GT(body->property("length").toInt(), 0);
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("After.")) ||
                document->toPlainText().contains(QStringLiteral("Part 0")));
    EXPECT_EQ(body->flags().testFlag(QQuickItem::ItemObservesViewport), c.inViewOnly);
    // The section is as tall as its text.
    EXPECT_GE(root->height(), body->height());
    EXPECT_NEAR(body->height(), document->size().height(), 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkdownSectionFill,
                         testing::Values(FillCase{"short", kBoxed, false}, FillCase{"long", article(120), true}),
                         [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(MarkdownSectionTest, ALongBodyShowsTheLinesScrolledIntoView) {
    QQuickItem* view = load(QStringLiteral("Flickable { id: view; height: 300; clip: true\n"
                                           "    property alias markdown: section.text\n"
                                           "    contentHeight: section.height\n"
                                           "    DetailTextSection { id: section; width: view.width; label: \"Content\"; bodyName: \"body\" } }"),
                            {{QStringLiteral("markdown"), article(120)}});
    ASSERT_NE(view, nullptr);
    QQuickItem* body = child(view, QStringLiteral("body"));
    ASSERT_TRUE(body->flags().testFlag(QQuickItem::ItemObservesViewport));
    // Dark pixels (text) in the view's band of the window.
    const auto inkShown = [&] {
        const QImage frame = window()->grabWindow();
        const qreal dpr = frame.devicePixelRatio();
        const QRectF band = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        int ink = 0;
        for (int y = int(band.top() * dpr); y < int(band.bottom() * dpr); y += 2) {
            for (int x = int(band.left() * dpr); x < int(band.right() * dpr); x += 2) {
                ink += qGray(frame.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return ink;
    };
    EXPECT_GT(inkShown(), 100);
    for (const qreal share : {0.5, 0.97}) {
        view->setProperty("contentY", share * (body->height() - view->height()));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
        EXPECT_GT(inkShown(), 100) << share;
    }
}

TEST_F(MarkdownSectionTest, WaitsForItsWidthBeforeFilling) {
    QQuickItem* body = load(QStringLiteral("TextEdit { id: body; wrapMode: TextEdit.Wrap; textFormat: TextEdit.MarkdownText\n"
                                           "    property alias markdown: filler.text\n"
                                           "    MarkdownBody { id: filler; target: body } }"),
                            {{QStringLiteral("markdown"), kBoxed}}, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->property("length").toInt(), 0);
    body->setWidth(380);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    EXPECT_GT(body->property("length").toInt(), 0);
    EXPECT_EQ(documentOf(body)->textWidth(), 380);
}

TEST_F(MarkdownSectionTest, TheRulesRunAlongTheBoxesAndFollowANewWidth) {
    QQuickItem* root = section(kBoxed);
    ASSERT_NE(root, nullptr);
    QQuickItem* body = child(root, QStringLiteral("body"));
    const auto expectAlongBoxes = [&] {
        const QList<QRectF> boxes = markdownBoxes(documentOf(body));
        const QList<QQuickItem*> drawn = rules(root);
        ASSERT_EQ(boxes.size(), 2);
        ASSERT_EQ(drawn.size(), 2);
        for (int i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(drawn[i]->parentItem(), body);
            EXPECT_EQ(drawn[i]->x(), boxes[i].x());
            EXPECT_EQ(drawn[i]->y(), boxes[i].y());
            EXPECT_EQ(drawn[i]->height(), boxes[i].height());
            EXPECT_EQ(drawn[i]->width(), 3);
            EXPECT_TRUE(drawn[i]->isVisible());
        }
    };
    expectAlongBoxes();
    const qreal quoteHeight = markdownBoxes(documentOf(body)).first().height();
    root->setWidth(200);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    // Narrower, the quote wraps onto more lines and its rule grows with it.
    EXPECT_GT(markdownBoxes(documentOf(body)).first().height(), quoteHeight);
    expectAlongBoxes();
}

// The contrast ratio of two colours, by their relative luminance.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class MarkdownSectionLook : public MarkdownSectionTest, public testing::WithParamInterface<bool> {};

TEST_P(MarkdownSectionLook, EachBoxShowsItsTintAndARuleThatStandsOutFromIt) {
    root->theme().setThemeMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    root->theme().settle();
    QQuickItem* section = this->section(kBoxed);
    ASSERT_NE(section, nullptr);
    const QColor tint = child(section, QStringLiteral("markdownBody"))->property("boxTint").value<QColor>();
    const QList<QQuickItem*> drawn = rules(section);
    ASSERT_EQ(drawn.size(), 2);
    const QImage frame = window()->grabWindow();
    const qreal dpr = frame.devicePixelRatio();
    const auto seen = [&](QQuickItem* item, qreal x, qreal y) {
        return frame.pixelColor((item->mapToScene(QPointF(x, y)) * dpr).toPoint()).rgb();
    };
    for (QQuickItem* rule : drawn) {
        const QColor ruleColor = rule->property("color").value<QColor>();
        const qreal middle = rule->height() / 2;
        EXPECT_EQ(seen(rule, rule->width() / 2, middle), ruleColor.rgb());
        // Between the rule and the text, and at the far end of the line: the box's tint.
        EXPECT_EQ(seen(rule, rule->width() + 3, middle), tint.rgb());
        EXPECT_EQ(seen(rule->parentItem(), rule->parentItem()->width() - 20, rule->y() + middle), tint.rgb());
        EXPECT_GE(contrast(ruleColor, tint), 3.0) << ruleColor.name().toStdString() << " on " << tint.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, MarkdownSectionLook, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });

// A body far past one part: numbered paragraphs, with a code block longer than a part.
QString longBody() {
    QString text;
    for (int i = 0; text.size() < 2 * kMarkdownBodyPartChars + 5000; ++i) {
        text += QStringLiteral("Paragraph %1 of a body that came from the server without a cap.\n\n").arg(i);
        if (i == 280) {
            text += QStringLiteral("```\n") + QStringLiteral("code line\n").repeated(2500) + QStringLiteral("```\n\n");
        }
    }
    return text + QStringLiteral("The last paragraph.");
}

class LongSectionTest : public MarkdownSectionTest, public testing::WithParamInterface<bool> {};

TEST_P(LongSectionTest, ShowsAPartAtATimeAndTheRestOnRequest) {
    const bool markdown = GetParam();
    const QString body = longBody();
    QQuickItem* root = load(QStringLiteral("DetailTextSection { label: \"Content\"; bodyName: \"body\" }"),
                            {{QStringLiteral("markdown"), markdown}, {QStringLiteral("text"), body}});
    ASSERT_NE(root, nullptr);
    QTextDocument* document = documentOf(child(root, QStringLiteral("body")));
    ASSERT_NE(document, nullptr);
    const QList<qsizetype> ends = markdownBodyPartEnds(body);
    ASSERT_GE(ends.size(), 3);
    const auto shown = [&] { return document->toPlainText(); };
    EXPECT_TRUE(shown().contains(QStringLiteral("Paragraph 0 ")));
    EXPECT_FALSE(shown().contains(QStringLiteral("The last paragraph.")));
    EXPECT_LE(document->characterCount(), kMarkdownBodyPartChars + 1);
    for (int part = 1; part < ends.size(); ++part) {
        QQuickItem* more = child(root, QStringLiteral("bodyShowMore"));
        ASSERT_NE(more, nullptr) << part;
        ASSERT_TRUE(more->isVisible()) << part;
        const int before = document->characterCount();
        // The button may lie below the window: pressed by its signal.
        ASSERT_TRUE(QMetaObject::invokeMethod(more, "clicked"));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
        EXPECT_GT(document->characterCount(), before) << part;
        // What was shown stays as it was; the next part follows it.
        EXPECT_LE(document->characterCount() - before, kMarkdownBodyPartChars + 2) << part;
    }
    EXPECT_TRUE(shown().contains(QStringLiteral("The last paragraph.")));
    EXPECT_EQ(child(root, QStringLiteral("bodyShowMore")), nullptr) << "nothing more to show";
    if (markdown) {
        // The code block over a part's end is still code on both sides.
        int codeLines = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            codeLines += block.text() == QStringLiteral("code line") &&
                                 block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)
                             ? 1
                             : 0;
        }
        EXPECT_EQ(codeLines, 2500);
    } else {
        EXPECT_EQ(shown(), body);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LongSectionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "markdown" : "plain"; });

// A table of `rows` rows of three columns, under the header row "name | value | note".
QString markdownTable(int rows) {
    QString text = QStringLiteral("| name | value | note |\n|---|---|---|\n");
    for (int row = 0; row < rows; ++row) {
        text += QStringLiteral("| row %1 | %2 | a cell of the table |\n").arg(row).arg(row * 7);
    }
    return text;
}

// The tables of a document, in order, and the cells they hold.
QList<QTextTable*> tablesOf(QTextDocument* document) {
    QList<QTextTable*> tables;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            tables.append(table);
        }
    }
    return tables;
}

int cellsOf(QTextDocument* document) {
    int cells = 0;
    for (QTextTable* table : tablesOf(document)) {
        cells += table->rows() * table->columns();
    }
    return cells;
}

QString cellText(QTextTable* table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor inside = cell.firstCursorPosition();
    inside.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return inside.selectedText();
}

// A long table shows a part at a time, each part a table of its own of a bounded number of cells
// (Qt reads and lays a table out whole), under the table's header row; at the end every row has
// shown once, in order, as a row of a table.
TEST_F(MarkdownSectionTest, ALongTableShowsInTablesOfBoundedSizeUnderItsHeaderRow) {
    // Four parts of about 200 rows.
    const int rows = 700;
    QQuickItem* root = section(markdownTable(rows));
    ASSERT_NE(root, nullptr);
    QTextDocument* document = documentOf(child(root, QStringLiteral("body")));
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(tablesOf(document).isEmpty());
    EXPECT_LE(cellsOf(document), kMarkdownBodyPartCells);
    int shown = cellsOf(document);
    for (int part = 1; child(root, QStringLiteral("bodyShowMore")); ++part) {
        ASSERT_LT(part, 10) << "the parts never end";
        ASSERT_TRUE(QMetaObject::invokeMethod(child(root, QStringLiteral("bodyShowMore")), "clicked"));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
        EXPECT_GT(cellsOf(document), shown) << part;
        EXPECT_LE(cellsOf(document) - shown, kMarkdownBodyPartCells) << part;
        shown = cellsOf(document);
    }
    QStringList seen;
    for (QTextTable* table : tablesOf(document)) {
        ASSERT_EQ(table->columns(), 3);
        EXPECT_EQ(cellText(table, 0, 0), QStringLiteral("name"));
        EXPECT_EQ(cellText(table, 0, 2), QStringLiteral("note"));
        EXPECT_GE(table->format().headerRowCount(), 1);
        for (int row = 1; row < table->rows(); ++row) {
            seen << cellText(table, row, 0);
        }
    }
    QStringList expected;
    for (int row = 0; row < rows; ++row) {
        expected << QStringLiteral("row %1").arg(row);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(tablesOf(document).size(), 4);
    // No row was read as a paragraph of pipes.
    int rowsAsText = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        rowsAsText += !QTextCursor(block).currentTable() && block.text().contains(u'|') ? 1 : 0;
    }
    EXPECT_EQ(rowsAsText, 0);
}

// A long list shows a part at a time, each of a bounded number of items (Qt reads a list in a time
// that grows with the square of its items); every item shows once, in order, as an item of a list:
// bullets stay bullets where the parts meet, and numbers go on from where the part before stopped.
struct LongListCase {
    const char* name;
    // The mark the text writes before item `i` (counted from 0).
    QString (*mark)(int i);
    // The mark the item shows.
    QString (*shown)(int i);
};

void PrintTo(const LongListCase& c, std::ostream* out) { *out << c.name; }

class LongListSectionTest : public MarkdownSectionTest, public testing::WithParamInterface<LongListCase> {};

TEST_P(LongListSectionTest, ShowsAPartAtATimeEachItemInItsListWithItsMark) {
    const LongListCase& c = GetParam();
    const int count = 2 * static_cast<int>(kMarkdownBodyPartListItems) + 500;
    QString markdown;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        markdown += c.mark(i) + QStringLiteral(" item %1\n").arg(i);
        expected << c.shown(i) + QStringLiteral(" item %1").arg(i);
    }
    QQuickItem* root = section(markdown);
    ASSERT_NE(root, nullptr);
    QTextDocument* document = documentOf(child(root, QStringLiteral("body")));
    ASSERT_NE(document, nullptr);
    qsizetype shown = shownItems(*document).size();
    EXPECT_GT(shown, 0);
    EXPECT_LE(shown, kMarkdownBodyPartListItems);
    for (int part = 1; child(root, QStringLiteral("bodyShowMore")); ++part) {
        ASSERT_LT(part, 10) << "the parts never end";
        ASSERT_TRUE(QMetaObject::invokeMethod(child(root, QStringLiteral("bodyShowMore")), "clicked"));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
        const qsizetype now = shownItems(*document).size();
        EXPECT_GT(now, shown) << part;
        EXPECT_LE(now - shown, kMarkdownBodyPartListItems) << part;
        shown = now;
    }
    EXPECT_EQ(shownItems(*document), expected);
    // Nothing between the parts: no empty line, no empty item.
    EXPECT_EQ(document->blockCount(), count);
    // Every item after the first stands at the level of the second.
    const auto level = [](const QTextBlock& block) {
        const QTextList* list = block.textList();
        return list ? list->format().indent() : block.blockFormat().indent();
    };
    for (QTextBlock block = document->begin().next().next(); block.isValid(); block = block.next()) {
        ASSERT_EQ(level(block), level(document->begin().next())) << block.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, LongListSectionTest,
    testing::Values(LongListCase{"Bullets", [](int) { return QStringLiteral("-"); }, [](int) { return QStringLiteral("•"); }},
                    LongListCase{"Numbered", [](int i) { return QStringLiteral("%1.").arg(i + 1); },
                                 [](int i) { return QStringLiteral("%1.").arg(i + 1); }},
                    LongListCase{"AllWrittenOne", [](int) { return QStringLiteral("1)"); },
                                 [](int i) { return QStringLiteral("%1)").arg(i + 1); }},
                    LongListCase{"FromFifty", [](int i) { return QStringLiteral("%1.").arg(i + 50); },
                                 [](int i) { return QStringLiteral("%1.").arg(i + 50); }},
                    // Under one item, four columns in: read from their level, never as code.
                    LongListCase{"NestedUnderOne", [](int i) { return i == 0 ? QStringLiteral("1.") : QStringLiteral("    -"); },
                                 [](int i) { return i == 0 ? QStringLiteral("1.") : QStringLiteral("•"); }}),
    [](const testing::TestParamInfo<LongListCase>& info) { return std::string(info.param.name); });

TEST_F(MarkdownSectionTest, APlainSectionShowsItsTextAsItStands) {
    QQuickItem* root = load(QStringLiteral("DetailTextSection { label: \"Content\"; bodyName: \"body\"; markdown: false }"),
                            {{QStringLiteral("text"), QStringLiteral("# not a heading\n\n> nor a quote")}});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(text(root, QStringLiteral("body")), QStringLiteral("# not a heading\n\n> nor a quote"));
    EXPECT_TRUE(rules(root).isEmpty());
}

TEST(DetailRules, MarkdownLinksAreColouredAndKeepTheirTarget) {
    QTextDocument document;
    fillMarkdownBody(document, QStringLiteral("# Big\n\nText with [a link](https://a.example/)"),
                     MarkdownBodyLook{2.0, QColor("#112233"), QColor("#eeeeee"), 1.0, QColor()});
    const QTextBlock paragraph = document.lastBlock();
    bool found = false;
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor()) {
            found = true;
            EXPECT_EQ(format.anchorHref(), QStringLiteral("https://a.example/"));
            EXPECT_EQ(format.foreground().color(), QColor("#112233"));
            EXPECT_TRUE(format.fontUnderline());
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace qn
