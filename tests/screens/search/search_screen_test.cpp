// The search screen over a real run: the field is the run's search query, the database is asked
// 300 ms (of the run's clock) after the last change, and the list honours the two switches but
// none of the list filters.

#include "screens/filter/browse_fixture.h"

#include "services/connectivity/network_interface_monitor.h"
#include "state/sync_status/connectivity_state.h"
#include "state/filter/link_filter_notifier.h"
#include "state/search/search_results_model.h"

#include <QFuture>
#include <QPromise>

namespace qn {
namespace {

using test::clickItem;

// The tests type into the real screen and move the run's clock by hand, so the pause before a
// search takes no real time. Results are read from the shared model and compared by id.
class SearchScreenTest : public test::BrowseScreenTest {
protected:
    // Saves three entries as a guest. Two of them match "sourdough": a is a favorite and b is
    // private, so a filter or switch that takes effect shows in which of them is left. The last
    // argument of entry() decides the order of results, the highest first, hence b before a.
    void startSeeded() {
        start(false);
        LinkEntity a = entry(QStringLiteral("a"), QStringLiteral("Sourdough basics"), 1);
        a.isFavorite = true;
        LinkEntity b = entry(QStringLiteral("b"), QStringLiteral("Sourdough starter"), 2);
        b.isPrivate = true;
        save(a);
        save(b);
        save(entry(QStringLiteral("c"), QStringLiteral("Knitting"), 3));
    }

    SearchResultsModel& results() { return *state().searchResults(); }
    QString query() { return state().searchQuery()->query(); }

    // Types into the field and lets the pause pass on the run's clock.
    void typeAndRest(const QString& text) {
        // A failed ASSERT in a helper leaves just the helper, and the test goes on after the call.
        // The field is looked up but not clicked: the keys go to whatever has the focus, and the
        // screen gives it to the field when it opens.
        QQuickItem* field = shown(QStringLiteral("searchField"));
        ASSERT_NE(field, nullptr);
        typeText(text);
        // The timer must be armed before the clock moves. Otherwise the time would pass with
        // nothing waiting for it, and the search would start a full pause later.
        ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
        clock().advance(SearchResultsModel::kDebounce);
    }
    // Waits for the model to finish loading and then returns its ids. When the wait times out, the
    // ids are returned as they stand, so the caller's comparison reports the failure with the
    // actual list.
    QStringList shownResults() {
        test::waitUntil([&] { return results().hasValue() && !results().isLoading(); });
        return results().ids();
    }
};

TEST_F(SearchScreenTest, AnEmptyQueryPromptsAndTypingSearchesAfterThePause) {
    startSeeded();
    open(QStringLiteral("/search"));
    ASSERT_NE(shown(QStringLiteral("searchPrompt")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("emptyStateMessage")), QStringLiteral("Start typing to search"));
    EXPECT_EQ(item(QStringLiteral("searchClear")), nullptr);
    screenshot(QStringLiteral("search-prompt"));

    QQuickItem* field = shown(QStringLiteral("searchField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasActiveFocus());
    typeText(QStringLiteral("sour"));
    // The query follows each key at once. It is the database search that waits for the pause.
    EXPECT_EQ(query(), QStringLiteral("sour"));
    // Until the pause has passed the screen says it is searching.
    ASSERT_NE(shown(QStringLiteral("searchLoading")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("loadingIndicatorMessage")), QStringLiteral("Searching..."));
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    // "sour" finds "Sourdough" in both titles, so part of a word is enough and case doesn't
    // matter.
    EXPECT_EQ(shownResults(), (QStringList{"b", "a"}));
    ASSERT_NE(shown(QStringLiteral("searchResult_a")), nullptr);
    EXPECT_NE(shown(QStringLiteral("searchResult_b")), nullptr);
    screenshot(QStringLiteral("search-results"));
}

TEST_F(SearchScreenTest, ResultsIgnoreTheListFiltersButHonourTheSwitches) {
    startSeeded();
    // Applied to the results, the favorites filter would leave just a, and the category would
    // leave nothing. Getting both entries shows that neither counts here.
    state().linkFilter()->toggleFavorites();
    state().linkFilter()->setCategoryId(QStringLiteral("elsewhere"));
    open(QStringLiteral("/search"));
    typeAndRest(QStringLiteral("sourdough"));
    EXPECT_EQ(shownResults(), (QStringList{"b", "a"}));

    // The switch narrows the results to private entries, which leaves b. It goes through the same
    // pause as a change of the query, so the clock has to be moved again.
    state().privateLinksFilter()->setEnabled(true);
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    // Right after the clock has moved, the model may still hold the earlier list and not be
    // loading yet. The comparison is therefore repeated until the new list is there.
    EXPECT_TRUE(test::waitUntil([&] { return shownResults() == QStringList{"b"}; }));
}

TEST_F(SearchScreenTest, NoMatchSaysSoAndTheClearButtonEmptiesTheQuery) {
    startSeeded();
    open(QStringLiteral("/search"));
    typeAndRest(QStringLiteral("zebra"));
    ASSERT_NE(shown(QStringLiteral("searchEmpty")), nullptr);
    // The prompt for an empty query uses the same name for its message, so the text is looked up
    // inside the no-results view.
    EXPECT_EQ(within(item(QStringLiteral("searchEmpty")), QStringLiteral("emptyStateMessage"))->property("text"),
              QStringLiteral("No results found"));
    screenshot(QStringLiteral("search-empty"));

    // The clock isn't moved after this click: an emptied query goes back to the prompt without
    // waiting for the pause.
    clickItem(shown(QStringLiteral("searchClear")));
    EXPECT_EQ(query(), QString());
    EXPECT_EQ(shown(QStringLiteral("searchField"))->property("text").toString(), QString());
    EXPECT_NE(shown(QStringLiteral("searchPrompt")), nullptr);
}

TEST_F(SearchScreenTest, BlanksPromptWithTheClearButtonAndNeverQuery) {
    startSeeded();
    open(QStringLiteral("/search"));
    typeText(QStringLiteral("   "));
    // The blanks are kept as typed, which is why the clear button shows, but they count as nothing
    // to search for, which is why the prompt stays.
    EXPECT_EQ(query(), QStringLiteral("   "));
    EXPECT_NE(shown(QStringLiteral("searchPrompt")), nullptr);
    EXPECT_NE(shown(QStringLiteral("searchClear")), nullptr);
    // No timer is waiting, so no search would follow however long the user paused.
    EXPECT_FALSE(clock().hasPending(SearchResultsModel::kDebounce));
}

TEST_F(SearchScreenTest, TheFieldOpensWithTheSharedQueryAndATapOpensTheEntry) {
    startSeeded();
    // No search screen is open yet. Fetching the model first makes sure it exists when the query
    // changes, and the armed timer then shows that it follows the shared query without a screen.
    ASSERT_NE(state().searchResults(), nullptr);
    state().searchQuery()->setQuery(QStringLiteral("knit"));
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    openOverHome(QStringLiteral("/search"));
    QQuickItem* field = shown(QStringLiteral("searchField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("knit"));
    QQuickItem* result = shown(QStringLiteral("searchResult_c"));
    ASSERT_NE(result, nullptr);
    clickItem(result);
    EXPECT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/c"); }));
    // Opening an entry leaves the query alone, so it is still there when the user comes back.
    EXPECT_EQ(query(), QStringLiteral("knit"));
}

TEST_F(SearchScreenTest, ManyResultsBuildCardsForTheWindowOnlyAndANewSearchKeepsTheCards) {
    start(false);
    QList<LinkEntity> many;
    for (int i = 0; i < 120; ++i) {
        // The ids are padded to three digits, m000 to m119, while the titles carry the bare
        // number. The number is also the sort value, so m119 is the first result.
        many.append(entry(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Recipe %1").arg(i), i));
    }
    test::awaitTask(services().linkRepository()->saveLinksSkippingDuplicates(many, kGuestUserId, std::nullopt));
    open(QStringLiteral("/search"));
    typeAndRest(QStringLiteral("recipe"));
    ASSERT_EQ(shownResults().size(), 120);
    QQuickItem* list = shown(QStringLiteral("searchResults"));
    ASSERT_NE(list, nullptr);
    // Cards for the first window of the list, not for every result.
    ASSERT_TRUE(test::waitUntil([&] { return list->property("builtCount").toInt() == 50; }));
    QQuickItem* first = shown(QStringLiteral("searchResult_m119"));
    ASSERT_NE(first, nullptr);

    // Another search: the card on top shows the new first result; it is not made again.
    typeText(QStringLiteral(" 7"));
    // The keys are added to the text already in the field, which makes the query "recipe 7".
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    QStringList hits;
    // The query has to match as one piece: it finds "Recipe 7" and "Recipe 70" to "Recipe 79", but
    // not "Recipe 17" or "Recipe 107". That makes 11 hits, from m079 down to m070 and then m007.
    for (int i = 79; i >= 70; --i) {
        hits << QStringLiteral("m0%1").arg(i);
    }
    hits << QStringLiteral("m007");
    ASSERT_EQ(shownResults(), hits);
    EXPECT_TRUE(test::waitUntil([&] { return list->property("builtCount").toInt() == 11; }));
    // Compares the pointers: the card that showed m119 is the same object and now carries the name
    // of the new first result.
    EXPECT_EQ(shown(QStringLiteral("searchResult_m079")), first);
    EXPECT_EQ(item(QStringLiteral("searchResult_m119")), nullptr);
}

// A network-interface monitor whose first look at the interfaces waits until the test lets it
// answer, so the connection has no value yet.
class HeldNetworkMonitor final : public NetworkInterfaceMonitor {
public:
    // A promise has to be started for its future to count as running, and answer() uses that state
    // to tell whether the first look is still waiting.
    HeldNetworkMonitor() { m_gate->start(); }

    QCoro::Task<NetworkInterfaceList> checkInterfaces() override {
        // The coroutine keeps its own share of the promise, so the promise outlives the wait
        // whatever happens to the member.
        const std::shared_ptr<QPromise<void>> gate = m_gate;
        QFuture<void> held = gate->future();
        co_await held;
        // Read after the wait, so the caller gets the list that answer() has just stored and not
        // the one from the time of the call. Once the gate is open, later calls return without
        // waiting.
        const NetworkInterfaceList now = interfaces;
        co_return now;
    }
    // Nothing is ever added to this stream, so the answer to the first look is the one source of a
    // connection value.
    Stream<NetworkInterfaceList> changes() override { return m_controller->stream(); }

    // Lets the held look return. A second call does nothing, which the pending-result test relies
    // on: its scope guard answers with an empty list at the end, and that must not replace the
    // wifi answer given before.
    void answer(const NetworkInterfaceList& now) {
        if (!m_gate->future().isRunning()) {
            return;
        }
        // The list is stored before the gate opens, because the waiting coroutine reads it as soon
        // as it resumes.
        interfaces = now;
        m_gate->finish();
    }

    NetworkInterfaceList interfaces;

private:
    std::shared_ptr<QPromise<void>> m_gate = std::make_shared<QPromise<void>>();
    std::shared_ptr<StreamController<NetworkInterfaceList>> m_controller =
        std::make_shared<StreamController<NetworkInterfaceList>>();
};

// A pending result says why it waits by the application mode, as the home and detail screens do:
// before the mode's first value the application counts as offline, so it needs a connection.
TEST_F(SearchScreenTest, APendingResultNeedsAConnectionUntilTheModeIsOnline) {
    // The test and the run share the monitor, so the test can still answer through it after the
    // start. It is put into the configuration before start(), while the run can still pick it up.
    auto monitor = std::make_shared<HeldNetworkMonitor>();
    configure([monitor](AppServicesConfig& config) { config.networkMonitor = monitor; });
    // The run's end waits for the held look: it answers however the test ends.
    const std::unique_ptr<HeldNetworkMonitor, void (*)(HeldNetworkMonitor*)> answered(
        monitor.get(), [](HeldNetworkMonitor* held) { held->answer({}); });
    // With consent granted beforehand, the missing connection is the one reason left to wait. That
    // is why the reason can become empty once the run is online.
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    start(false);
    LinkEntity waiting = entry(QStringLiteral("p"), QStringLiteral("Sourdough waiting"), 1);
    waiting.aiProcessingState = QStringLiteral("pending");
    save(waiting);
    open(QStringLiteral("/search"));
    typeAndRest(QStringLiteral("sourdough"));
    ASSERT_EQ(shownResults(), QStringList{"p"});
    QQuickItem* card = shown(QStringLiteral("searchResult_p"));
    ASSERT_NE(card, nullptr);
    QQuickItem* badge = within(card, QStringLiteral("processingStateBadge"));
    ASSERT_NE(badge, nullptr);
    // Reads the property anew at each call, so the waits below see it change.
    const auto reason = [&] { return badge->property("reasonText").toString(); };
    // Both conditions are checked before the badge is judged. With a connection value already
    // there, the text would say nothing about the time before the first one.
    ASSERT_FALSE(state().connectivity()->hasValue()) << "the connection already had a value";
    ASSERT_FALSE(state().appMode()->isOnline());
    EXPECT_TRUE(test::waitUntil([&] { return reason() == QStringLiteral("Needs a connection"); }))
        << reason().toStdString();

    monitor->answer({NetworkInterfaceKind::wifi});
    // The mode is awaited before the badge, so a failure shows whether the connection or the card
    // was slow to follow.
    ASSERT_TRUE(test::waitUntil([&] { return state().appMode()->isOnline(); }));
    EXPECT_TRUE(test::waitUntil([&] { return reason().isEmpty(); })) << reason().toStdString();
}

// Escape closes the search wherever its focus is: in the field, on a result reached with Tab, or
// back from a result's detail; the search page and the home screen's inline search alike (the
// inline search closed from its field only). Closing the page keeps the query as typed; closing the
// inline search empties it.
enum class SearchPlace { page, inline_ };
enum class SearchFocus { field, result, backFromDetail };

struct SearchEscapeCase {
    const char* name;
    // The inline value has a trailing underscore because the bare word is a C++ keyword.
    SearchPlace place;
    SearchFocus focus;
};

class SearchEscapeTest : public SearchScreenTest, public ::testing::WithParamInterface<SearchEscapeCase> {
protected:
    // Says whether the search has closed in the way its place demands. The page must be back at
    // the home route with "sour", the text typed by the test, still in the query. The inline
    // search must be shut with the query empty. A home screen that can't be found counts as not
    // closed, so the wait goes on.
    bool closed() {
        if (GetParam().place == SearchPlace::page) {
            return router().current().location == u"/" && query() == u"sour";
        }
        QQuickItem* home = item(QStringLiteral("homeScreen"));
        return home && !home->property("searchOpen").toBool() && query().isEmpty();
    }
};

TEST_P(SearchEscapeTest, ClosesTheSearch) {
    const SearchEscapeCase c = GetParam();
    startSeeded();
    const bool page = c.place == SearchPlace::page;
    if (page) {
        // The page is opened on top of the home screen, so that Escape has a screen to go back to.
        openOverHome(QStringLiteral("/search"));
    } else {
        open(QStringLiteral("/"));
        clickItem(shown(QStringLiteral("homeSearchButton")));
        // Typing goes to the focused item, so the keys are held back until the inline field has
        // the focus.
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("homeSearchField"))->hasActiveFocus(); }));
    }
    typeText(QStringLiteral("sour"));
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    // The page and the home screen show the same entry in different lists, with different names
    // for the card and the list.
    const QString resultName = page ? QStringLiteral("searchResult_a") : QStringLiteral("linkCard_a");
    ASSERT_NE(shown(resultName), nullptr);
    QQuickItem* list = shown(page ? QStringLiteral("searchResults") : QStringLiteral("linkList"));
    ASSERT_NE(list, nullptr);
    if (c.focus == SearchFocus::result) {
        // Tab passes the controls between the field and the list. The limit of 20 keeps a list
        // that can't be reached from turning into an endless loop.
        for (int i = 0; i < 20 && !list->hasActiveFocus(); ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
        }
        ASSERT_TRUE(list->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Down);
        // The list starts at its first row, b. Down moves to index 1, which is a, so the focus is
        // really on a result when Escape is pressed.
        ASSERT_EQ(list->property("currentIndex").toInt(), 1);
    } else if (c.focus == SearchFocus::backFromDetail) {
        clickItem(shown(resultName));
        ASSERT_TRUE(test::waitUntil([&] { return router().current().location == u"/link/a"; }));
        ASSERT_TRUE(settled());
        QTest::keyClick(window(), Qt::Key_Escape);
        // The first Escape must leave just the detail. The check says where the run no longer is,
        // because the page returns to the search route and the inline search to the home route.
        ASSERT_TRUE(test::waitUntil([&] { return router().current().location != u"/link/a"; }));
        ASSERT_TRUE(settled());
    }
    // This is the Escape under test, shared by all the cases. After a detail it is the second one
    // pressed.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return closed(); }))
        << router().current().location.toStdString() << " " << query().toStdString();
}

// Two places times three focus positions give six cases. The last argument uses the name of a case
// as the suffix of its test, so a failure is reported with PageField and not with a bare index.
INSTANTIATE_TEST_SUITE_P(
    Focus, SearchEscapeTest,
    ::testing::Values(SearchEscapeCase{"PageField", SearchPlace::page, SearchFocus::field},
                      SearchEscapeCase{"PageResult", SearchPlace::page, SearchFocus::result},
                      SearchEscapeCase{"PageBackFromDetail", SearchPlace::page, SearchFocus::backFromDetail},
                      SearchEscapeCase{"InlineField", SearchPlace::inline_, SearchFocus::field},
                      SearchEscapeCase{"InlineResult", SearchPlace::inline_, SearchFocus::result},
                      SearchEscapeCase{"InlineBackFromDetail", SearchPlace::inline_, SearchFocus::backFromDetail}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
