// tagNameKey: names that read the same compare equal (composed and combining accents, letter case
// beyond ASCII, the Kelvin sign), and names that differ in more than that stay apart.

#include "core/domain/entities/tag_entity.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The last field says whether the keys of the two names should be equal.
struct TagNameKeyCase {
    const char* name;
    QString a;
    QString b;
    bool same;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then print the case name instead of raw bytes.
void PrintTo(const TagNameKeyCase& c, std::ostream* os) { *os << c.name; }

class TagNameKeyTest : public ::testing::TestWithParam<TagNameKeyCase> {};

TEST_P(TagNameKeyTest, ComparesComposedThenCaseFolded) {
    const TagNameKeyCase& c = GetParam();
    // Comparing the outcome with the expected flag lets one body serve matching and differing
    // pairs; both keys are printed on failure.
    EXPECT_EQ(tagNameKey(c.a) == tagNameKey(c.b), c.same)
        << tagNameKey(c.a).toStdString() << " / " << tagNameKey(c.b).toStdString();
}

// Folding is one character to one: the Kelvin sign becomes k, but ß does not expand to ss.
// Composition joins e and U+0301 into é, yet leaves the fi ligature as it is.
INSTANTIATE_TEST_SUITE_P(
    Names, TagNameKeyTest,
    ::testing::Values(
        TagNameKeyCase{"CombiningAccent", QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), true},
        TagNameKeyCase{"CombiningAccentInCapitals", QStringLiteral("CAF\u00c9"), QStringLiteral("cafe\u0301"), true},
        TagNameKeyCase{"HangulSyllableAndJamo", QStringLiteral("\uac00"), QStringLiteral("\u1100\u1161"), true},
        TagNameKeyCase{"UmlautCase", QStringLiteral("Über"), QStringLiteral("über"), true},
        TagNameKeyCase{"GreekFinalSigma", QStringLiteral("σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ"), true},
        TagNameKeyCase{"KelvinSign", QStringLiteral("\u212a"), QStringLiteral("k"), true},
        TagNameKeyCase{"SharpSIsNotDoubleS", QStringLiteral("straße"), QStringLiteral("strasse"), false},
        TagNameKeyCase{"LigatureIsNotItsLetters", QStringLiteral("\ufb01le"), QStringLiteral("file"), false},
        TagNameKeyCase{"AccentIsNotItsAbsence", QStringLiteral("caf\u00e9"), QStringLiteral("cafe"), false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
