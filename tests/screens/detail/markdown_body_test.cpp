// The Markdown body read back the way its text item reads it (rich text into a document): the
// sizes each heading level ends at, and code blocks and quotes boxed with their left rule.

#include "screens/detail/markdown_body.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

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
    static QTextTable* boxOf(const QTextBlock& block) {
        QTextCursor at(block);
        return at.currentTable();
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

TEST(MarkdownBoxTest, QuotesAndCodeBlocksSitInATintedBoxWithALeftRuleAndNothingElseDoes) {
    const ReadBack read(QStringLiteral("Before.\n\n> Quoted **line**\n> with more\n>\n> A second paragraph\n\n"
                                       "```\nfirst  line\n  second line\n```\n\nAfter."));
    for (const QString& text : {QStringLiteral("Quoted line with more"), QStringLiteral("A second paragraph"),
                                QStringLiteral("first  line"), QStringLiteral("  second line")}) {
        const std::optional<QTextBlock> block = read.block(text);
        ASSERT_TRUE(block) << text.toStdString();
        QTextTable* box = ReadBack::boxOf(*block);
        ASSERT_NE(box, nullptr) << text.toStdString();
        const QTextTableCellFormat cell = box->cellAt(0, 0).format().toTableCellFormat();
        EXPECT_GE(cell.leftBorder(), 2) << text.toStdString();
        EXPECT_EQ(cell.leftBorderBrush().color(), kLook.ruleColor) << text.toStdString();
        EXPECT_EQ(cell.leftBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
        EXPECT_EQ(cell.topBorder(), 0);
        EXPECT_EQ(cell.rightBorder(), 0);
        EXPECT_EQ(cell.bottomBorder(), 0);
        EXPECT_EQ(cell.background().color(), kLook.boxTint);
        // The rule and the padding set the text off; no quote indent on top.
        EXPECT_EQ(block->blockFormat().leftMargin(), 0) << text.toStdString();
    }
    // The quote and the code are two boxes; the paragraphs around them are in none.
    EXPECT_NE(ReadBack::boxOf(*read.block(QStringLiteral("A second paragraph"))),
              ReadBack::boxOf(*read.block(QStringLiteral("first  line"))));
    EXPECT_EQ(ReadBack::boxOf(*read.block(QStringLiteral("Before."))), nullptr);
    EXPECT_EQ(ReadBack::boxOf(*read.block(QStringLiteral("After."))), nullptr);
    // Code keeps its spaces and its monospace face.
    const QTextCharFormat code = read.block(QStringLiteral("  second line"))->begin().fragment().charFormat();
    EXPECT_TRUE(code.fontFamilies().toStringList().contains(QStringLiteral("JetBrains Mono")));
}

TEST(MarkdownBoxTest, ANestedQuoteStaysIndentedInsideItsBox) {
    const ReadBack read(QStringLiteral("> outer\n>> inner\n"));
    const std::optional<QTextBlock> outer = read.block(QStringLiteral("outer"));
    const std::optional<QTextBlock> inner = read.block(QStringLiteral("inner"));
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(ReadBack::boxOf(*outer), ReadBack::boxOf(*inner));
    EXPECT_EQ(outer->blockFormat().leftMargin(), 0);
    EXPECT_GT(inner->blockFormat().leftMargin(), 0);
}

} // namespace
} // namespace qn
