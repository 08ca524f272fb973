// The rules of the filter bar, its tag sheet and the filter screen, without a window.

#include "screens/filter/filter_rules.h"

#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/filter/link_filter_notifier.h"

#include "support/memory_preferences_store.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The count is what the tests vary: it sizes a tag's chip and decides whether the cloud shows the
// tag at all. Names go through UTF-8 so that a case may hold letters outside ASCII; ids are plain
// Latin-1.
TagEntity tag(const char* id, const char* name, int count) {
    TagEntity t;
    t.id = QString::fromLatin1(id);
    t.name = QString::fromUtf8(name);
    t.linkCount = count;
    return t;
}

CategoryEntity category(const char* id, const char* name, int count) {
    CategoryEntity c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromUtf8(name);
    c.linkCount = count;
    return c;
}

// Reduces chips to their ids in order, so one comparison covers which tags came through, in what
// sequence and how many.
QStringList ids(const QList<TagChip>& chips) {
    QStringList out;
    for (const TagChip& chip : chips) {
        out << chip.id;
    }
    return out;
}

struct SizeCase {
    int count;
    int max;
    double expected;
};

class TagFontSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The expected sizes fit 12 + 5 * count / max: 5 of 10 gives 12 + 2.5 = 14.5, and 1 of 4 gives 12
// + 1.25 = 13.25.
TEST_P(TagFontSizeTest, GrowsFromTwelveToSeventeenWithTheShareOfTheMostUsed) {
    EXPECT_DOUBLE_EQ(tagFontSize(GetParam().count, GetParam().max), GetParam().expected);
}

// A maximum of 0 must give the smallest size, 12, even with a count of 3, since there is no share
// to work out. The pair 10 of 10 marks the upper end, 17.
INSTANTIATE_TEST_SUITE_P(Sizes, TagFontSizeTest,
                         ::testing::Values(SizeCase{0, 0, 12}, SizeCase{3, 0, 12}, SizeCase{0, 10, 12},
                                           SizeCase{5, 10, 14.5}, SizeCase{10, 10, 17}, SizeCase{1, 4, 13.25}));

struct SearchCase {
    const char* name;
    const char* search;
    bool matches;
};

class NameSearchTest : public ::testing::TestWithParam<SearchCase> {};

// Trimming touches only the ends of the search text, and the rest must appear as one unbroken run.
// "  rec " finds "Recipes", while "res" does not, although its letters occur there in that order.
TEST_P(NameSearchTest, TrimmedLowerCasedTextIsPartOfTheName) {
    EXPECT_EQ(matchesNameSearch(QString::fromUtf8(GetParam().name), QString::fromUtf8(GetParam().search)),
              GetParam().matches);
}

// A search that is empty or only spaces matches, so a blank field hides nothing. The "Über" case
// needs lower-casing that works beyond ASCII.
INSTANTIATE_TEST_SUITE_P(Texts, NameSearchTest,
                         ::testing::Values(SearchCase{"Recipes", "", true}, SearchCase{"Recipes", "   ", true},
                                           SearchCase{"Recipes", "CIP", true}, SearchCase{"Recipes", "  rec ", true},
                                           SearchCase{"Recipes", "res", false}, SearchCase{"Über", "über", true},
                                           SearchCase{"Travel", "travel x", false}));

// Of the counts 2, 0, 8 and 0, "books" drops out as unused, but "diy" stays because it is chosen:
// otherwise a chosen tag could not be seen in the cloud. "art" gets 12 + 5 * 2 / 8 = 13.25.
TEST(TagChipsTest, TheCloudKeepsUsedAndChosenTagsInOrderSizedAgainstTheMostUsed) {
    const QList<TagEntity> tags{tag("a", "art", 2), tag("b", "books", 0), tag("c", "cooking", 8),
                                tag("d", "diy", 0)};
    const QList<TagChip> chips = tagCloudChips(tags, {QStringLiteral("d")});
    // This must be an ASSERT: the lines below index three chips, and a shorter list would be read
    // past its end.
    ASSERT_EQ(ids(chips), (QStringList{"a", "c", "d"}));
    EXPECT_DOUBLE_EQ(chips[0].fontSize, 13.25);
    EXPECT_DOUBLE_EQ(chips[1].fontSize, 17);
    EXPECT_DOUBLE_EQ(chips[2].fontSize, 12);
    EXPECT_FALSE(chips[0].selected);
    EXPECT_TRUE(chips[2].selected);
}

TEST(TagChipsTest, ACloudOfUnusedTagsWithNoneChosenIsEmpty) {
    EXPECT_TRUE(tagCloudChips({tag("a", "art", 0), tag("b", "books", 0)}, {}).isEmpty());
}

// Unlike the cloud, the screen's list keeps tags without entries, so "books" shows although nobody
// chose it.
TEST(TagChipsTest, TheScreenListsEveryMatchingTagSizedAmongThoseShown) {
    const QList<TagEntity> tags{tag("a", "Baking", 2), tag("b", "books", 0), tag("c", "cooking", 8)};
    const QList<TagChip> all = tagSearchChips(tags, {}, QString());
    EXPECT_EQ(ids(all), (QStringList{"a", "b", "c"}));
    // " B " is trimmed and lower-cased to "b", which is in "Baking" and "books" but not in
    // "cooking". The maximum is then 2 instead of 8, so the size of a chip depends on the search
    // as well as on its own count.
    const QList<TagChip> found = tagSearchChips(tags, {QStringLiteral("a")}, QStringLiteral(" B "));
    ASSERT_EQ(ids(found), (QStringList{"a", "b"}));
    // Without the most used tag, the larger of the two shown is the largest.
    EXPECT_DOUBLE_EQ(found[0].fontSize, 17);
    EXPECT_DOUBLE_EQ(found[1].fontSize, 12);
    EXPECT_TRUE(found[0].selected);
    EXPECT_TRUE(tagSearchChips(tags, {}, QStringLiteral("zzz")).isEmpty());
}

// The order of the tag list decides, not the order of the filter ids: with "c" before "b" in the
// filter, "books" still wins because it is listed before "cooking".
TEST(TagChipsTest, TheChosenTagIsTheFirstListedOneAmongTheFilterIds) {
    const QList<TagEntity> tags{tag("a", "art", 1), tag("b", "books", 1), tag("c", "cooking", 1)};
    EXPECT_EQ(selectedTagName(tags, {}), std::nullopt);
    EXPECT_EQ(selectedTagName(tags, {QStringLiteral("c"), QStringLiteral("b")}), QStringLiteral("books"));
    // A tag of another workspace is not listed: nothing shows as chosen.
    EXPECT_EQ(selectedTagName(tags, {QStringLiteral("elsewhere")}), std::nullopt);
}

struct BarCategoryCase {
    const char* name;
    std::optional<QString> selected;
    QStringList labels;
    QStringList chosen;
};

class BarCategoryTest : public ::testing::TestWithParam<BarCategoryCase> {};

// Labels keep the order of the category list, not the alphabet, and carry the count in brackets. A
// chosen category without entries shows its bare name, "Empty" and not "Empty (0)".
TEST_P(BarCategoryTest, CategoriesWithEntriesAndTheChosenOneShow) {
    const QList<CategoryEntity> categories{category("news", "News", 12), category("art", "Art", 1),
                                           category("empty", "Empty", 0)};
    QStringList labels;
    QStringList chosen;
    // Labels and chosen ids are gathered in one pass. Collecting the chosen ids in a list, instead
    // of stopping at the first, makes a second selected chip fail the comparison.
    for (const CategoryChip& chip : filterBarCategoryChips(categories, GetParam().selected)) {
        labels << chip.label;
        if (chip.selected) {
            chosen << chip.id;
        }
    }
    EXPECT_EQ(labels, GetParam().labels);
    EXPECT_EQ(chosen, GetParam().chosen);
}

// "gone" chooses an id that is not in the list: no chip is made up for it and none is selected.
// The last argument names each case from its first field, and GoogleTest needs those names to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Choices, BarCategoryTest,
    ::testing::Values(BarCategoryCase{"none", std::nullopt, {"News (12)", "Art (1)"}, {}},
                      BarCategoryCase{"used", QStringLiteral("art"), {"News (12)", "Art (1)"}, {"art"}},
                      BarCategoryCase{"unused", QStringLiteral("empty"), {"News (12)", "Art (1)", "Empty"}, {"empty"}},
                      BarCategoryCase{"gone", QStringLiteral("other"), {"News (12)", "Art (1)"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same three categories as for the bar, but here "Empty" is listed whether chosen or not, and
// no label carries a count. The search "e" keeps "News" and "Empty", in list order, and drops
// "Art".
TEST(CategoryChipsTest, TheScreenListsMatchingCategoriesByTheirBareNames) {
    const QList<CategoryEntity> categories{category("news", "News", 12), category("art", "Art", 1),
                                           category("empty", "Empty", 0)};
    const QList<CategoryChip> all = categorySearchChips(categories, QStringLiteral("empty"), QString());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].label, QStringLiteral("News"));
    EXPECT_TRUE(all[2].selected);
    const QList<CategoryChip> found = categorySearchChips(categories, std::nullopt, QStringLiteral("e"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, QStringLiteral("news"));
    EXPECT_EQ(found[1].id, QStringLiteral("empty"));
}

struct SortCase {
    LinkSortField field;
    SortDirection direction;
    int index;
    const char* label;
};

class SortCatalogTest : public ::testing::TestWithParam<SortCase> {};

// Checks both directions of the mapping: from a sort to its index and label, and from an index
// back to a sort. The language is fixed to English so that the labels do not depend on the
// machine.
TEST_P(SortCatalogTest, EachOfferedOrderHasItsPlaceAndLabelOthersShowTheFirst) {
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    LinkSortNotifier sort;
    sort.setSort(LinkSort{GetParam().field, GetParam().direction});
    EXPECT_EQ(FilterRules::sortIndex(&sort), GetParam().index);
    EXPECT_EQ(FilterRules::sortLabels(scope.localizations()).at(GetParam().index), QString::fromUtf8(GetParam().label));

    // A second notifier is used so that the index read back comes from chooseSort and not from the
    // setSort call above.
    LinkSortNotifier chosen;
    FilterRules::chooseSort(&chosen, GetParam().index);
    EXPECT_EQ(FilterRules::sortIndex(&chosen), GetParam().index);
}

// The last case is an order the list does not offer, updatedAt ascending. It shows as index 0, and
// choosing index 0 then sets the first offered order, not the one it stood for.
INSTANTIATE_TEST_SUITE_P(
    Orders, SortCatalogTest,
    ::testing::Values(SortCase{LinkSortField::createdAt, SortDirection::descending, 0, "Date Created (newest)"},
                      SortCase{LinkSortField::createdAt, SortDirection::ascending, 1, "Date Created (oldest)"},
                      SortCase{LinkSortField::title, SortDirection::ascending, 2, "Title (A-Z)"},
                      SortCase{LinkSortField::title, SortDirection::descending, 3, "Title (Z-A)"},
                      SortCase{LinkSortField::updatedAt, SortDirection::descending, 4, "Last Updated"},
                      SortCase{LinkSortField::updatedAt, SortDirection::ascending, 0, "Date Created (newest)"}));

// The start is title ascending, index 2, so a fall back to the first order would be noticed. The
// offered indexes run from 0 to 4, which makes 5 and -1 the nearest values outside on either side.
TEST(SortCatalogTest, AChoiceOutsideTheCatalogueChangesNothing) {
    LinkSortNotifier sort;
    sort.setSort(LinkSort{LinkSortField::title, SortDirection::ascending});
    FilterRules::chooseSort(&sort, 5);
    FilterRules::chooseSort(&sort, -1);
    EXPECT_EQ(sort.sort(), (LinkSort{LinkSortField::title, SortDirection::ascending}));
}

struct CountCase {
    const char* locale;
    int count;
    const char* expected;
};

class ActiveFilterTextTest : public ::testing::TestWithParam<CountCase> {};

// The locale comes from the case, so each row checks the wording and the number together. German
// uses the same words for 1 and 3, while English changes from "filter" to "filters".
TEST_P(ActiveFilterTextTest, TheCountChoosesTheSingularOrThePlural) {
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(GetParam().locale))); },
                            QString());
    EXPECT_EQ(FilterRules::activeFilterText(scope.localizations(), GetParam().count),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Counts, ActiveFilterTextTest,
                         ::testing::Values(CountCase{"en", 1, "1 filter active"}, CountCase{"en", 2, "2 filters active"},
                                           CountCase{"en", 4, "4 filters active"}, CountCase{"de", 1, "1 Filter aktiv"},
                                           CountCase{"de", 3, "3 Filter aktiv"}, CountCase{"fr", 2, "2 filtres en vigueur"}));

// The two "everything" actions and what each leaves alone.
class ResetRulesTest : public ::testing::Test {
protected:
    // Moves each piece of state away from its default, so that whatever a reset leaves alone can
    // be told from what it clears.
    void chooseEverything() {
        filter.setCategoryId(QStringLiteral("c1"));
        filter.setContentTypeName(QStringLiteral("video"));
        filter.setTagFilter({QStringLiteral("t1")});
        privateOnly.setEnabled(true);
        filesOnly.setEnabled(true);
        sort.setSort(LinkSort{LinkSortField::title, SortDirection::ascending});
    }

    // Declared before the two switches because members are built in the order of declaration and
    // both take the store in their initialisers. They share it, each under its own key.
    std::shared_ptr<test::MemoryPreferencesStore> store = std::make_shared<test::MemoryPreferencesStore>();
    LinkFilterNotifier filter;
    PrivateLinksFilterNotifier privateOnly{store};
    FileLinksFilterNotifier filesOnly{store};
    LinkSortNotifier sort;
};

TEST_F(ResetRulesTest, ShowingAllDropsEveryFilterAndBothSwitchesButKeepsTheSort) {
    chooseEverything();
    FilterRules::showAll(&filter, &privateOnly, &filesOnly);
    EXPECT_FALSE(filter.hasActiveFilters());
    EXPECT_FALSE(privateOnly.enabled());
    EXPECT_FALSE(filesOnly.enabled());
    // The switches must be off in the store as well as in memory. Off is written as "false"; the
    // key is not removed.
    EXPECT_EQ(store->getString(QStringLiteral("privateLinksFilterOnly")), QStringLiteral("false"));
    EXPECT_EQ(store->getString(QStringLiteral("fileLinksFilterOnly")), QStringLiteral("false"));
    EXPECT_EQ(sort.sort(), (LinkSort{LinkSortField::title, SortDirection::ascending}));
}

// resetAll is not handed the files switch, which is why that stays on, whereas showAll takes both
// switches but no sort. A default LinkSort is the restored order.
TEST_F(ResetRulesTest, ResettingDropsFiltersAndPrivateOnlyRestoresTheSortAndKeepsFilesOnly) {
    chooseEverything();
    FilterRules::resetAll(&filter, &privateOnly, &sort);
    EXPECT_FALSE(filter.hasActiveFilters());
    EXPECT_FALSE(privateOnly.enabled());
    EXPECT_TRUE(filesOnly.enabled());
    EXPECT_EQ(sort.sort(), LinkSort{});
}

} // namespace
} // namespace qn
