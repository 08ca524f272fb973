#include "l10n/message_format.h"

#include <QVariant>

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct FormatCase {
    const char* name;
    const char16_t* text;
    std::vector<QString> args;
    const char16_t* plural; // nullptr: no plural form given
    QString expected;
};

class FormatMessageTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessageTest, PlacesArgumentsInOnePass) {
    const FormatCase& c = GetParam();
    const std::vector<QStringView> views(c.args.begin(), c.args.end());
    const QString out = formatMessage(QStringView(c.text), views, c.plural ? QStringView(c.plural) : QStringView());
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatMessageTest,
    ::testing::Values(
        FormatCase{"Single", u"Saved: {1}", {QStringLiteral("Recipes")}, nullptr, QStringLiteral("Saved: Recipes")},
        FormatCase{"Repeated", u"{1} and {1}", {QStringLiteral("x")}, nullptr, QStringLiteral("x and x")},
        FormatCase{"Reordered", u"{2} / {1}", {QStringLiteral("a"), QStringLiteral("b")}, nullptr, QStringLiteral("b / a")},
        FormatCase{"ArgumentHoldingPlaceholderStaysLiteral", u"{1} then {2}", {QStringLiteral("{2}"), QStringLiteral("B")},
                   nullptr, QStringLiteral("{2} then B")},
        FormatCase{"ArgumentHoldingPercentStaysLiteral", u"Error: {1}", {QStringLiteral("%1 failed %2")}, nullptr,
                   QStringLiteral("Error: %1 failed %2")},
        FormatCase{"PlaceholderWithoutArgumentStaysLiteral", u"{1} of {3}", {QStringLiteral("a"), QStringLiteral("b")},
                   nullptr, QStringLiteral("a of {3}")},
        FormatCase{"NotAPlaceholder", u"{} {0} {x} {1", {QStringLiteral("a")}, nullptr, QStringLiteral("{} {0} {x} {1")},
        FormatCase{"HugeIndexStaysLiteral", u"{99999999999999999999}", {QStringLiteral("a")}, nullptr,
                   QStringLiteral("{99999999999999999999}")},
        FormatCase{"PluralForm", u"{1} {PLURAL} active", {QStringLiteral("2")}, u"filters", QStringLiteral("2 filters active")},
        FormatCase{"PluralWithoutFormStaysLiteral", u"{PLURAL}", {}, nullptr, QStringLiteral("{PLURAL}")},
        FormatCase{"BracesAtTheEnd", u"x {", {QStringLiteral("a")}, nullptr, QStringLiteral("x {")},
        FormatCase{"EmptyArgument", u"[{1}]", {QString()}, nullptr, QStringLiteral("[]")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageArgTextTest, ShowsEachKindByItsTextForm) {
    EXPECT_EQ(messageArgText(QVariant(1234)), QStringLiteral("1234"));
    EXPECT_EQ(messageArgText(QVariant(qint64(-5))), QStringLiteral("-5"));
    EXPECT_EQ(messageArgText(QVariant(QStringLiteral("Team {1}"))), QStringLiteral("Team {1}"));
    EXPECT_EQ(messageArgText(QVariant(true)), QStringLiteral("true"));
    EXPECT_EQ(messageArgText(QVariant()), QString());
}

struct PluralCase {
    const char* language;
    qint64 count;
    PluralCategory expected;
};

class CardinalPluralTest : public ::testing::TestWithParam<PluralCase> {};

TEST_P(CardinalPluralTest, FollowsCldr) {
    const PluralCase& c = GetParam();
    EXPECT_EQ(cardinalPluralCategory(QString::fromLatin1(c.language), c.count), c.expected)
        << c.language << " " << c.count;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardinalPluralTest,
    ::testing::Values(PluralCase{"en", 0, PluralCategory::Other}, PluralCase{"en", 1, PluralCategory::One},
                      PluralCase{"en", 2, PluralCategory::Other}, PluralCase{"en", -1, PluralCategory::One},
                      PluralCase{"de", 1, PluralCategory::One}, PluralCase{"de", 1000000, PluralCategory::Other},
                      PluralCase{"es", 1, PluralCategory::One}, PluralCase{"es", 0, PluralCategory::Other},
                      PluralCase{"es", 1000000, PluralCategory::Many}, PluralCase{"it", 1, PluralCategory::One},
                      PluralCase{"it", 11, PluralCategory::Other}, PluralCase{"fr", 0, PluralCategory::One},
                      PluralCase{"fr", 1, PluralCategory::One}, PluralCase{"fr", 2, PluralCategory::Other},
                      PluralCase{"fr", 2000000, PluralCategory::Many}, PluralCase{"pt", 0, PluralCategory::One},
                      PluralCase{"pt", 2, PluralCategory::Other}, PluralCase{"ms", 1, PluralCategory::Other},
                      PluralCase{"th", 1, PluralCategory::Other}, PluralCase{"vi", 1, PluralCategory::Other},
                      PluralCase{"zh", 1, PluralCategory::Other}, PluralCase{"ja", 1, PluralCategory::Other},
                      PluralCase{"en", std::numeric_limits<qint64>::min(), PluralCategory::Other}));

} // namespace
} // namespace qn
