// Pictures of the browsing screens (filter bar and tag sheet, filter screen, search, categories)
// over a real run with a few entries, light and dark, English and German, for looking at. Runs
// only when QN_GALLERY_DIR names a folder; under Xvfb (QN_TEST_QPA_PLATFORM=xcb) it shows the
// default renderer.

#include "screens/filter/browse_fixture.h"

#include "state/filter/link_filter_notifier.h"
#include "state/search/search_results_model.h"

#include <QDir>

namespace qn {
namespace {

// Test body and helpers share `folder`, which `SetUp` fills from the environment and `picture`
// writes into. The entries come from `seed`, through the helpers of the base fixture.
class BrowseGalleryTest : public test::BrowseScreenTest {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        // `GTEST_SKIP` returns from here, so the base `SetUp` does not run and the test body is
        // left out. GoogleTest still calls `TearDown` afterwards.
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        setWindowSize(QSize(800, 600));
        BrowseScreenTest::SetUp();
    }

    // Entries are saved before the tags because `addTag` attaches each tag to entries by their id.
    // The rows of `seeds` name categories by the ids added first.
    void seed() {
        struct Seed {
            const char* id;
            const char* title;
            // An empty string stands for an entry without a category.
            const char* category;
            const char* source;
        };
        const Seed seeds[] = {
            {"a", "How to keep sourdough starter alive through the winter months", "recipes", "manual"},
            {"b", "Sourdough discard crackers", "recipes", "manual"},
            {"c", "Quarterly planning notes", "work", "manual"},
            {"d", "Night train from Vienna to Venice", "travel", "manual"},
            {"e", "Live coding a ray tracer from scratch", "", "video"},
        };
        addCategory(QStringLiteral("recipes"), QStringLiteral("Rezepte und Küchengeheimnisse"), QStringLiteral("#E65100"),
                    QStringLiteral("restaurant"));
        // This colour is written without the leading "#" that the others carry, so both spellings
        // reach the screens.
        addCategory(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("1565C0"), QStringLiteral("work"));
        addCategory(QStringLiteral("travel"), QStringLiteral("Travel"), QStringLiteral("#2E7D32"), QStringLiteral("travel"));
        addCategory(QStringLiteral("music"), QStringLiteral("Music"), QStringLiteral("#6A1B9A"), QStringLiteral("music_note"));
        int second = 0;
        for (const Seed& s : seeds) {
            // `second` is raised before it is multiplied: "a" lies 60 seconds after the fixture's
            // base time and "e" 300, which makes "e" the newest. The same counter picks the
            // favourites below, the even ones: "b" (2) and "d" (4).
            LinkEntity link = entry(QString::fromLatin1(s.id), QString::fromUtf8(s.title), ++second * 60);
            if (*s.category) {
                link.categoryId = QString::fromLatin1(s.category);
            }
            link.sourceType = QString::fromLatin1(s.source);
            link.isFavorite = second % 2 == 0;
            save(link);
        }
        addTag(QStringLiteral("t1"), QStringLiteral("bread"), {QStringLiteral("a"), QStringLiteral("b")});
        addTag(QStringLiteral("t2"), QStringLiteral("fermentation"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e")});
        addTag(QStringLiteral("t3"), QStringLiteral("planning"), {QStringLiteral("c")});
        addTag(QStringLiteral("t4"), QStringLiteral("trains"), {QStringLiteral("d")});
        addTag(QStringLiteral("t5"), QStringLiteral("graphics"), {QStringLiteral("e")});
        // Carried by no entry, so the pictures include an unused tag.
        addTag(QStringLiteral("t6"), QStringLiteral("someday"));
    }

    // The wait's condition never holds, so it runs for its whole timeout. The assertion at the end
    // leaves only this helper: a picture that can't be written fails the test, but the ones after
    // it are still taken.
    void picture(const QString& name, bool dark, const QString& locale) {
        // Let fades and icons settle.
        test::waitUntil([] { return false; }, 500);
        QQuickTest::qWaitForPolish(window());
        // For example "screen-filter-dark-de.png"; a later run overwrites the pictures of an
        // earlier one.
        const QString file =
            QDir(folder).filePath(QStringLiteral("%1-%2-%3.png").arg(name, dark ? "dark" : "light", locale));
        QDir().mkpath(folder);
        ASSERT_TRUE(window()->grabWindow().save(file));
    }

    QString folder;
};

TEST_F(BrowseGalleryTest, RendersTheBrowsingScreens) {
    start(false);
    seed();
    // Tags and categories must have loaded, or the first pictures could show them missing.
    ASSERT_TRUE(listsSettled());
    // Four rounds of six pictures, 24 files in all.
    for (bool dark : {false, true}) {
        for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
            setLook(dark, locale);
            // Filters and query outlast a round: the one before ends with the category "work" and
            // the query "sourdough", which would spoil the search prompt's picture.
            state().linkFilter()->clearFilters();
            state().searchQuery()->clear();

            state().linkFilter()->setCategoryId(QStringLiteral("recipes"));
            state().linkFilter()->setContentTypeName(QStringLiteral("text"));
            state().linkFilter()->setTagFilter({QStringLiteral("t2")});
            open(QStringLiteral("/filter"));
            picture(QStringLiteral("screen-filter"), dark, locale);

            open(QStringLiteral("/categories"));
            picture(QStringLiteral("screen-categories"), dark, locale);

            open(QStringLiteral("/search"));
            picture(QStringLiteral("screen-search-prompt"), dark, locale);
            state().searchQuery()->setQuery(QStringLiteral("sourdough"));
            // The debounce runs on the harness's clock, so it is moved on by hand, and only if the
            // query has armed it.
            if (clock().armed(SearchResultsModel::kDebounce)) {
                clock().advance(SearchResultsModel::kDebounce);
            }
            // Leaving and coming back opens the search page with the query already set.
            router().go(QStringLiteral("/categories"));
            open(QStringLiteral("/search"));
            // The title of "a" contains "sourdough", so its row shows that results are there
            // before the picture is taken.
            ASSERT_NE(shown(QStringLiteral("searchResult_a")), nullptr);
            picture(QStringLiteral("screen-search-results"), dark, locale);

            // The bar over an empty page, then its sheet.
            state().linkFilter()->clearFilters();
            state().linkFilter()->setCategoryId(QStringLiteral("work"));
            open(QStringLiteral("/settings"));
            QQuickItem* bar = loadFilterBar();
            ASSERT_NE(bar, nullptr);
            bar->setY(64);
            picture(QStringLiteral("filter-bar"), dark, locale);
            test::clickItem(shown(QStringLiteral("filterChipTags")));
            ASSERT_NE(shown(QStringLiteral("tagCloud")), nullptr);
            picture(QStringLiteral("filter-tag-sheet"), dark, locale);
            // The sheet has to be gone before the bar is unloaded and the next round begins.
            QTest::keyClick(window(), Qt::Key_Escape);
            test::waitUntil([&] { return item(QStringLiteral("tagCloudSheet")) == nullptr; });
            // The bar hangs on the window's content item above the pages, not on a page, so it
            // would cover the next round's screens.
            unloadFilterBar();
        }
    }
}

} // namespace
} // namespace qn
