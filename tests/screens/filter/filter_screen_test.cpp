// The filter bar, its tag sheet and the filter screen over a real run: the entries, tags and
// categories are in the database, every chip and switch changes the run's list state, and the
// home list follows.

#include "screens/filter/browse_fixture.h"

#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"

#include <QQmlProperty>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;

// Each test starts a run, loads the bar or opens the screen, clicks, and then reads the run's
// state through the helpers below. State is mostly compared right after the click, while the home
// list is waited for because it catches up later.
class FilterScreensTest : public test::BrowseScreenTest {
protected:
    // Three entries; news holds two of them (one a favourite), the tag "cooking" two, "baking" one,
    // "unused" none; the category "Empty" has no entries.
    void seed() {
        // The last argument decides the place in the home list under the default sort: the highest
        // number comes first, so the unfiltered list reads c, b, a.
        LinkEntity a = entry(QStringLiteral("a"), QStringLiteral("Apple pie"), 1);
        a.categoryId = QStringLiteral("news");
        a.isFavorite = true;
        LinkEntity b = entry(QStringLiteral("b"), QStringLiteral("Bread"), 2);
        b.categoryId = QStringLiteral("news");
        LinkEntity c = entry(QStringLiteral("c"), QStringLiteral("Cheese"), 3);
        c.isPrivate = true;
        addCategory(QStringLiteral("news"), QStringLiteral("News"));
        addCategory(QStringLiteral("empty"), QStringLiteral("Empty"));
        save(a);
        save(b);
        save(c);
        addTag(QStringLiteral("t-cook"), QStringLiteral("cooking"), {QStringLiteral("a"), QStringLiteral("b")});
        addTag(QStringLiteral("t-bake"), QStringLiteral("baking"), {QStringLiteral("c")});
        addTag(QStringLiteral("t-none"), QStringLiteral("unused"));
    }

    // Waits until the lists hold both categories and all three tags, the unused ones included, so
    // that no test clicks before its chips can exist. A failed ASSERT in here leaves only this
    // helper; the calling test carries on with the failure recorded.
    void startSeeded() {
        start(false);
        seed();
        ASSERT_TRUE(listsSettled());
        ASSERT_TRUE(test::waitUntil([&] { return state().categoryList()->count() == 2 && state().tagList()->count() == 3; }));
    }

    LinkFilterNotifier& filter() { return *state().linkFilter(); }
    bool privateOnly() { return state().privateLinksFilter()->enabled(); }
    bool filesOnly() { return state().fileLinksFilter()->enabled(); }
    // Waits for a loaded list, but right after a click that may still be the one from before the
    // change. Callers that expect a change therefore wrap this in waitUntil. If the wait runs out,
    // the current ids are returned and the caller's comparison decides.
    QStringList listed() {
        LinkListModel* list = state().linkList();
        test::waitUntil([&] { return list->hasValue() && !list->isLoading(); });
        return list->ids();
    }
    // Gives false for a chip that does not exist as well as for one that is not selected, so
    // EXPECT_FALSE on it does not prove that the chip is there.
    bool selected(const QString& objectName) {
        QQuickItem* chip = item(objectName);
        return chip && chip->property("selected").toBool();
    }
};

// "Empty" has no entries and gets no chip, while "News (2)" counts the entries a and b. "All" is
// selected because nothing is filtered yet.
TEST_F(FilterScreensTest, TheBarOffersTheFixedChipsTheUsedCategoriesAndTags) {
    startSeeded();
    QQuickItem* bar = loadFilterBar();
    ASSERT_NE(bar, nullptr);
    // The counts follow the saves through the database.
    const QStringList expected{"All", "Favorites", "Private", "Files", "News (2)", "Tags"};
    // The result of the wait is left unused on purpose: the comparison after it fails in the same
    // case and prints both lists.
    test::waitUntil([&] { return chipTexts(bar) == expected; });
    EXPECT_EQ(chipTexts(bar), expected);
    EXPECT_TRUE(selected(QStringLiteral("filterChipAll")));
    screenshot(QStringLiteral("filter-bar"));
}

TEST_F(FilterScreensTest, BarChipsChangeTheListStateAndTheListFollows) {
    startSeeded();
    ASSERT_NE(loadFilterBar(), nullptr);
    ASSERT_EQ(listed(), (QStringList{"c", "b", "a"}));

    // The filter changes with the click, so it is compared at once; the list has to load again and
    // is waited for. Only a and b are in news.
    clickItem(shown(QStringLiteral("filterChipCategory_news")));
    EXPECT_EQ(filter().categoryIdText(), QStringLiteral("news"));
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"b", "a"}; }));
    EXPECT_FALSE(selected(QStringLiteral("filterChipAll")));

    // Favourites drop the category.
    clickItem(shown(QStringLiteral("filterChipFavorites")));
    EXPECT_TRUE(filter().favoritesOnly());
    EXPECT_TRUE(filter().categoryIdText().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"a"}; }));

    // Choosing the category again turns favourites off; choosing it once more clears it.
    clickItem(shown(QStringLiteral("filterChipCategory_news")));
    EXPECT_FALSE(filter().favoritesOnly());
    clickItem(shown(QStringLiteral("filterChipCategory_news")));
    EXPECT_FALSE(filter().hasActiveFilters());

    clickItem(shown(QStringLiteral("filterChipPrivate")));
    EXPECT_TRUE(privateOnly());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"c"}; }));
    EXPECT_EQ(preferences().getString(QStringLiteral("privateLinksFilterOnly")), QStringLiteral("true"));
    // No filter is active at this point, as checked above, yet "All" is not selected: the chip
    // also depends on the private switch.
    EXPECT_FALSE(selected(QStringLiteral("filterChipAll")));

    clickItem(shown(QStringLiteral("filterChipFiles")));
    EXPECT_TRUE(filesOnly());
    // Private and Files were switched on one after the other, and this one click must turn off
    // both and bring back all three entries.
    clickItem(shown(QStringLiteral("filterChipAll")));
    EXPECT_FALSE(privateOnly());
    EXPECT_FALSE(filesOnly());
    EXPECT_FALSE(filter().hasActiveFilters());
    EXPECT_TRUE(selected(QStringLiteral("filterChipAll")));
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"c", "b", "a"}; }));
}

TEST_F(FilterScreensTest, TheTagSheetShowsUsedTagsSizedAndChoosesOneAtATime) {
    startSeeded();
    ASSERT_NE(loadFilterBar(), nullptr);
    // Favourites is turned on beforehand so that the check after the choice can show that choosing
    // a tag turns it off.
    filter().toggleFavorites();
    clickItem(shown(QStringLiteral("filterChipTags")));
    QQuickItem* cook = shown(QStringLiteral("tagCloudChip_t-cook"));
    ASSERT_NE(cook, nullptr);
    EXPECT_EQ(item(QStringLiteral("tagCloudChip_t-none")), nullptr);
    // Sizes are measured against the most used tag: "cooking" has 2 of 2 and gets 17, "baking" has
    // 1 of 2 and gets 12 + 2.5 = 14.5.
    EXPECT_DOUBLE_EQ(cook->property("fontSize").toDouble(), 17);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("tagCloudChip_t-bake"))->property("fontSize").toDouble(), 14.5);
    // The reset button appears only once a tag is chosen; the active favourites filter is not
    // enough to bring it up.
    EXPECT_EQ(item(QStringLiteral("tagSheetReset")), nullptr);
    screenshot(QStringLiteral("filter-tag-sheet"));

    // A choice closes the sheet by itself, so the chip pointer is not used after this click. The
    // state is read once the sheet is gone.
    clickItem(cook);
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("tagCloudSheet")) == nullptr; }));
    EXPECT_EQ(filter().tagIds(), QStringList{"t-cook"});
    EXPECT_FALSE(filter().favoritesOnly());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"b", "a"}; }));
    // With a tag chosen, the bar's chip shows that tag's name in place of "Tags".
    EXPECT_EQ(textOf(QStringLiteral("filterChipTags")), QStringLiteral("cooking"));
    EXPECT_TRUE(selected(QStringLiteral("filterChipTags")));

    // Reset All under the cloud clears the tag and closes the sheet.
    clickItem(shown(QStringLiteral("filterChipTags")));
    clickItem(shown(QStringLiteral("tagSheetReset")));
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("tagCloudSheet")) == nullptr; }));
    EXPECT_TRUE(filter().tagIds().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("filterChipTags")), QStringLiteral("Tags"));

    // Escape closes it without a change.
    clickItem(shown(QStringLiteral("filterChipTags")));
    // The cloud has to be on screen before Escape is pressed, or the key could arrive before there
    // is a sheet to close.
    ASSERT_NE(shown(QStringLiteral("tagCloud")), nullptr);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("tagCloudSheet")) == nullptr; }));
}

// A tag exists but no entry carries it, so the cloud is empty and the message takes its place. The
// seed is skipped because it would add used tags.
TEST_F(FilterScreensTest, ASheetWithoutUsedTagsSaysSo) {
    start(false);
    addTag(QStringLiteral("t-none"), QStringLiteral("unused"));
    ASSERT_TRUE(listsSettled());
    ASSERT_NE(loadFilterBar(), nullptr);
    clickItem(shown(QStringLiteral("filterChipTags")));
    ASSERT_NE(shown(QStringLiteral("tagSheetMessage")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("tagSheetMessage")), QStringLiteral("No tags yet"));
}

// The sheet's close button speaks the window's language, from our own catalogue.
TEST_F(FilterScreensTest, TheSheetsCloseButtonIsNamedInTheWindowsLanguage) {
    start(false);
    ASSERT_TRUE(listsSettled());
    ASSERT_NE(loadFilterBar(), nullptr);
    clickItem(shown(QStringLiteral("filterChipTags")));
    QQuickItem* close = shown(QStringLiteral("tagSheetClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("Close"));
    // The language changes while the sheet is open, and the same button is read again: its text
    // must follow without the sheet being opened anew.
    setLook(false, QStringLiteral("de"));
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("Schließen"));
    // Accessible.name is an attached property, which QObject::property cannot read. QQmlProperty
    // resolves it, and needs the button's QML context to find the name Accessible.
    EXPECT_EQ(QQmlProperty(close, QStringLiteral("Accessible.name"), qmlContext(close)).read().toString(),
              QStringLiteral("Schließen"));
    // Waits until the sheet has slid in fully, at position 1.0, so that the screenshot does not
    // catch it halfway.
    test::waitUntil([&] {
        QObject* sheet = window()->findChild<QObject*>(QStringLiteral("tagCloudSheet"));
        return sheet && sheet->property("position").toReal() >= 1.0;
    });
    screenshot(QStringLiteral("tag-sheet-de"));
}

TEST_F(FilterScreensTest, TheScreenSwitchesAndChipsChangeTheStateAtOnce) {
    startSeeded();
    open(QStringLiteral("/filter"));
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Filters"));
    EXPECT_TRUE(selected(QStringLiteral("contentTypeChip_all")));
    // With no active filter the count is not shown at all, so the item is missing instead of
    // reading zero.
    EXPECT_EQ(item(QStringLiteral("filterActiveCount")), nullptr);

    clickItem(shown(QStringLiteral("contentTypeChip_video")));
    EXPECT_EQ(filter().contentTypeText(), QStringLiteral("video"));
    clickItem(shown(QStringLiteral("filterCategoryChip_news")));
    clickItem(shown(QStringLiteral("filterTagChip_t-bake")));
    // Content type, category and tag can be active together, and each counts as one.
    EXPECT_EQ(filter().activeFilterCount(), 3);
    EXPECT_EQ(textOf(QStringLiteral("filterActiveCount")), QStringLiteral("3 filters active"));
    screenshot(QStringLiteral("filter-screen"));

    // Favourites on clears the three chips' choices.
    clickItem(shown(QStringLiteral("filterFavoritesSwitch")));
    EXPECT_TRUE(filter().favoritesOnly());
    EXPECT_TRUE(selected(QStringLiteral("contentTypeChip_all")));
    EXPECT_TRUE(selected(QStringLiteral("filterCategoryAll")));
    EXPECT_FALSE(selected(QStringLiteral("filterTagChip_t-bake")));
    // Three choices went and favourites came, so the count falls from 3 to 1 and the text turns to
    // the singular.
    EXPECT_EQ(textOf(QStringLiteral("filterActiveCount")), QStringLiteral("1 filter active"));

    // A content type keeps favourites on; choosing it again sets none.
    clickItem(shown(QStringLiteral("contentTypeChip_text")));
    EXPECT_TRUE(filter().favoritesOnly());
    EXPECT_EQ(filter().contentTypeText(), QStringLiteral("text"));
    clickItem(shown(QStringLiteral("contentTypeChip_text")));
    EXPECT_TRUE(filter().contentTypeText().isEmpty());

    // Private only is stored and never counted.
    clickItem(shown(QStringLiteral("filterFavoritesSwitch")));
    clickItem(shown(QStringLiteral("filterPrivateSwitch")));
    EXPECT_TRUE(privateOnly());
    EXPECT_EQ(item(QStringLiteral("filterActiveCount")), nullptr);
}

TEST_F(FilterScreensTest, ResetAllKeepsFilesOnlyAndApplyCloses) {
    startSeeded();
    // Opened on top of the home page, so that closing the screen has a page to return to, which
    // the last check relies on.
    openOverHome(QStringLiteral("/filter"));
    // The state is set directly and not through clicks, so this test depends on the two buttons
    // alone.
    filter().setCategoryId(QStringLiteral("news"));
    filter().setTagFilter({QStringLiteral("t-cook")});
    state().privateLinksFilter()->setEnabled(true);
    state().fileLinksFilter()->setEnabled(true);
    state().linkSort()->setSort(LinkSort{LinkSortField::title, SortDirection::descending});

    clickItem(shown(QStringLiteral("filterResetAll")));
    EXPECT_FALSE(filter().hasActiveFilters());
    EXPECT_FALSE(privateOnly());
    EXPECT_TRUE(filesOnly());
    EXPECT_EQ(state().linkSort()->sort(), LinkSort{});

    // Apply has nothing left to save, since each control changed the state when it was used; it
    // only leaves the screen.
    clickItem(shown(QStringLiteral("filterApply")));
    EXPECT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/"); }));
}

TEST_F(FilterScreensTest, TheSearchFieldsNarrowTheChipsAndSayWhenNothingMatches) {
    startSeeded();
    open(QStringLiteral("/filter"));
    QQuickItem* categorySearch = shown(QStringLiteral("filterCategorySearch"));
    ASSERT_NE(categorySearch, nullptr);
    // While there is search text, the "All" chip is hidden along with the categories that do not
    // match. "emp" leaves only "Empty", which this screen lists even though it has no entries.
    categorySearch->setProperty("text", QStringLiteral("emp"));
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("filterCategoryAll")) == nullptr; }));
    EXPECT_NE(item(QStringLiteral("filterCategoryChip_empty")), nullptr);
    EXPECT_EQ(item(QStringLiteral("filterCategoryChip_news")), nullptr);

    categorySearch->setProperty("text", QStringLiteral("zzz"));
    ASSERT_NE(shown(QStringLiteral("filterNoCategoriesMatch")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("filterNoCategoriesMatch")), QStringLiteral("No categories match your search"));
    // The clear button is looked up inside the category field, so that this click empties that
    // field and no other. The "All" chip must then come back and the message go.
    clickItem(within(categorySearch, QStringLiteral("filterSearchClear")));
    EXPECT_NE(shown(QStringLiteral("filterCategoryAll")), nullptr);
    EXPECT_EQ(item(QStringLiteral("filterNoCategoriesMatch")), nullptr);

    // Typed text longer than 200 characters is cut.
    QQuickItem* tagSearch = shown(QStringLiteral("filterTagSearch"));
    ASSERT_NE(tagSearch, nullptr);
    // Keys go to the item with the focus, so the field needs it before typing.
    tagSearch->forceActiveFocus();
    typeText(QString(250, u'k'));
    EXPECT_EQ(tagSearch->property("text").toString().size(), 200);
    // A single "k" would find "cooking" and "baking"; the 200 that remain match no tag, so the
    // message shows.
    EXPECT_EQ(textOf(QStringLiteral("filterTagsMessage")), QStringLiteral("No tags match your search"));
}

} // namespace
} // namespace qn
