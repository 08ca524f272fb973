// The category screen over a real run, and its colour, icon and count rules.

#include "screens/categories/category_look.h"
#include "screens/filter/browse_fixture.h"

#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace qn {
namespace {

class CategoryScreenTest : public test::BrowseScreenTest {};

// Three categories with 2, 1 and 0 links must appear in that order. They also cover the ways a
// look is resolved: known icon and colour, unknown icon with a colour that lacks its sign, and
// neither given.
TEST_F(CategoryScreenTest, CategoriesShowMostUsedFirstWithTheirCountsIconsAndColours) {
    start(false);
    addCategory(QStringLiteral("travel"), QStringLiteral("Travel"), QStringLiteral("#2E7D32"), QStringLiteral("travel"));
    addCategory(QStringLiteral("news"), QStringLiteral("News"), QStringLiteral("1565C0"), QStringLiteral("unknown"));
    addCategory(QStringLiteral("art"), QStringLiteral("Art"));
    for (const char* id : {"a", "b"}) {
        LinkEntity link = entry(QString::fromLatin1(id), QStringLiteral("Trip"));
        link.categoryId = QStringLiteral("travel");
        save(link);
    }
    LinkEntity one = entry(QStringLiteral("c"), QStringLiteral("Paper"));
    one.categoryId = QStringLiteral("news");
    save(one);
    open(QStringLiteral("/categories"));
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Categories"));
    // The tiles and their counts arrive separately, so the test waits for a tile first and for a
    // count afterwards.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("categoryTile_art")) != nullptr; }));
    // The counts follow the saves through the database: wait until the last one shows.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* travel = item(QStringLiteral("categoryTile_travel"));
        QQuickItem* count = travel ? within(travel, QStringLiteral("categoryCount")) : nullptr;
        return count && count->property("text").toString() == QStringLiteral("2 links");
    }));

    // What one tile must show. The colour is written as 0xAARRGGBB, the layout that QColor::rgba()
    // returns.
    struct Expected {
        const char* id;
        const char* count;
        const char* icon;
        QRgb color;
    };
    // Starts above the list, so the first tile at y 0 passes. From then on a tile must lie lower
    // than the one before it, which turns the order of the rows below into the expected order on
    // screen.
    qreal lastY = -1;
    for (const Expected& e : {Expected{"travel", "2 links", "plane", 0xFF2E7D32}, Expected{"news", "1 link", "folder", 0xFF1565C0},
                              Expected{"art", "0 links", "folder", kDefaultCategoryArgb}}) {
        // Adds the category's id to a failure inside the loop, where the line number alone would
        // not tell the rows apart.
        SCOPED_TRACE(e.id);
        QQuickItem* tile = shown(QStringLiteral("categoryTile_") + QString::fromLatin1(e.id));
        ASSERT_NE(tile, nullptr);
        EXPECT_GT(tile->y(), lastY);
        lastY = tile->y();
        EXPECT_EQ(within(tile, QStringLiteral("categoryCount"))->property("text").toString(), QString::fromUtf8(e.count));
        QQuickItem* icon = within(tile, QStringLiteral("categoryIcon"));
        // Only the end of the address is compared, so the folder that holds the icons can change
        // without touching this test.
        EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QString::fromLatin1(e.icon) + ".svg"));
        EXPECT_EQ(icon->property("color").value<QColor>().rgba(), e.color);
    }
    screenshot(QStringLiteral("categories"));
}

TEST_F(CategoryScreenTest, NoCategoriesSaySo) {
    start(false);
    open(QStringLiteral("/categories"));
    ASSERT_NE(shown(QStringLiteral("categoriesEmpty")), nullptr);
    EXPECT_EQ(within(item(QStringLiteral("categoriesEmpty")), QStringLiteral("emptyStateMessage"))->property("text"),
              QStringLiteral("No categories available."));
    screenshot(QStringLiteral("categories-empty"));
}

struct ColorCase {
    const char* name;
    // Absent and empty are separate inputs: nullopt becomes an empty optional, "" an optional that
    // holds an empty string. Both must give the default colour.
    std::optional<const char*> text;
    quint32 argb;
};

class CategoryColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CategoryColorTest, TheTextIsReadAsHexWithAnOpaqueAlphaInFront) {
    const std::optional<QString> text =
        GetParam().text ? std::optional<QString>(QString::fromLatin1(*GetParam().text)) : std::nullopt;
    EXPECT_EQ(categoryColorArgb(text), GetParam().argb);
}

// Six digits get FF in front, so "2E7D32" becomes 0xFF2E7D32, while eight digits bring their own
// alpha, as in 0x802E7D32. Short texts with a sign follow the same arithmetic without being
// padded: "#abc" reads as FFabc, which is 0x000FFABC with a zero alpha, and "#" alone reads as FF.
// Text that is no hex number, is too long or has a second sign gives the default.
INSTANTIATE_TEST_SUITE_P(
    Texts, CategoryColorTest,
    ::testing::Values(ColorCase{"absent", std::nullopt, 0xFF6750A4u}, ColorCase{"empty", "", 0xFF6750A4u},
                      ColorCase{"six", "2E7D32", 0xFF2E7D32u}, ColorCase{"sixWithSign", "#2E7D32", 0xFF2E7D32u},
                      ColorCase{"lowerCase", "#ff8800", 0xFFFF8800u}, ColorCase{"eightHalf", "802E7D32", 0x802E7D32u},
                      ColorCase{"threeHasNoAlpha", "#abc", 0x000FFABCu}, ColorCase{"notHex", "#GGHHII", 0xFF6750A4u},
                      ColorCase{"signOnly", "#", 0x000000FFu}, ColorCase{"tooLong", "1234567890ABCDEF", 0xFF6750A4u},
                      ColorCase{"innerSign", "##123456", 0xFF6750A4u}),
    [](const auto& info) { return std::string(info.param.name); });

struct IconCase {
    const char* text;
    const char* icon;
};

class CategoryIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(CategoryIconTest, KnownNamesHaveTheirIconOthersTheFolder) {
    EXPECT_EQ(CategoryLook::iconName(QString::fromLatin1(GetParam().text)), QString::fromLatin1(GetParam().icon));
}

// Names are matched exactly, including their case: "travel" gives the plane but "Travel" the
// folder. The empty name and an unknown one end at the folder too, so the lookup has an icon to
// answer with for each of these rows.
INSTANTIATE_TEST_SUITE_P(Names, CategoryIconTest,
                         ::testing::Values(IconCase{"folder", "folder"}, IconCase{"work", "briefcase"},
                                           IconCase{"code", "code"}, IconCase{"school", "school"},
                                           IconCase{"science", "flask-conical"}, IconCase{"music_note", "music"},
                                           IconCase{"sports", "football"}, IconCase{"restaurant", "utensils"},
                                           IconCase{"travel", "plane"}, IconCase{"shopping", "shopping-bag"},
                                           IconCase{"star", "star"}, IconCase{"bookmark", "bookmark"},
                                           IconCase{"", "folder"}, IconCase{"Travel", "folder"},
                                           IconCase{"rocket", "folder"}));

// Zero takes the plural form, so the rule is "exactly one" and not "at most one".
TEST(CategoryCountTextTest, OneLinkIsSingularEveryOtherCountPlural) {
    for (const char* locale : {"en", "de"}) {
        LocalizationScope scope([locale] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(locale))); },
                                QString());
        const AppLocalizations* l = scope.localizations();
        // Comparing with the catalogue checks in both languages which form is chosen, but it would
        // not notice the two forms being mixed up in the catalogue. The spelled-out English texts
        // further down cover that.
        EXPECT_EQ(CategoryLook::countText(l, 1), l->categoriesLinkCount(1));
        EXPECT_EQ(CategoryLook::countText(l, 0), l->categoriesLinkCountPlural(0));
        EXPECT_EQ(CategoryLook::countText(l, 7), l->categoriesLinkCountPlural(7));
    }
    LocalizationScope en([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    EXPECT_EQ(CategoryLook::countText(en.localizations(), 1), QStringLiteral("1 link"));
    EXPECT_EQ(CategoryLook::countText(en.localizations(), 0), QStringLiteral("0 links"));
}

} // namespace
} // namespace qn
