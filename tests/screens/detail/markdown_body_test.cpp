// The Markdown body read back the way its text item reads it (rich text into a document): the
// sizes each heading level ends at, and the boxes of code blocks and quotes that the view draws
// its rules along.

#include "screens/detail/markdown_body.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#include <gtest/gtest.h>

#include <optional>

namespace qn {
namespace {

const MarkdownBodyLook kLook{1.0, QColor("#1a5fb4"), QColor("#eeeeee"), QColor("#777777")};

// The document the text item builds from the rich text.
struct ReadBack {
    explicit ReadBack(const QString& markdown, MarkdownBodyLook look = kLook) {
        QFont base(QStringLiteral("Inter"));
        base.setPixelSize(13);
        document.setDefaultFont(base);
        document.setHtml(markdownBodyHtml(markdown, look));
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

} // namespace
} // namespace qn
