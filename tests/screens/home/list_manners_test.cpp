// The lists as a desktop user drives them: the wheel scrolls the home list from its top by the
// desktop's three lines a notch, faster for a fast turn and without losing a notch, and pulls to
// refresh only with a new turn at the top; the filter strip scrolls by the wheel and keeps the
// chosen chip in view; the home, search and log lists are one Tab stop each, with Up, Down, Home,
// End, Page Up and Page Down inside and a scroll bar; the home search shows that it runs. The home
// list keeps every entry of a new filter, type or order within reach wherever it stood, and at
// 5,000 entries the page keys move a page a press and its scroll bar stands for the whole list.

#include "core/constants/app_constants.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "database/daos/links_dao.h"
#include "screens/components/list_scroller.h"
#include "screens/home/home_screen_controller.h"
#include "screens/home/link_window_model.h"
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"

#include "support/list_input.h"

#include "screens/filter/browse_fixture.h"

#include <QSignalSpy>
#include <QStyleHints>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Records every view the home screen's list area is asked to show, in order.
class ViewKeyRecorder : public QObject {
    Q_OBJECT
public:
    explicit ViewKeyRecorder(QObject* screen) : m_screen(screen) {
        connect(screen, SIGNAL(viewKeyChanged()), this, SLOT(record()));
    }
    QStringList keys;

public slots:
    void record() { keys << m_screen->property("viewKey").toString(); }

private:
    QObject* m_screen;
};

class ListMannersTest : public test::BrowseScreenTest {
protected:
    // `count` entries of the guest, "Entry 0" the oldest; with `categories`, entry i is in c-(i % n);
    // the entries of `files` are captured PDF documents.
    void fill(int count, int categories = 0, QList<int> files = {}) {
        fillEntries(count, [categories, files](int i, LinksCompanion& link) {
            if (files.contains(i)) {
                link.sourceType = AppConstants::kSourceTypeDocumentPdf;
            }
            if (categories > 0) {
                link.categoryId = std::optional<QString>(QStringLiteral("c-%1").arg(i % categories));
            }
        });
    }
    // Cards for every entry of the list, so a long turn of the wheel meets no end of what is built.
    void buildAll(QQuickItem* list, int count) {
        auto* cards = qobject_cast<LinkWindowModel*>(list->property("model").value<QObject*>());
        ASSERT_NE(cards, nullptr);
        cards->widenTo(count);
        ASSERT_TRUE(waitUntil([&] { return list->property("builtCount").toInt() == count; }));
        QQuickTest::qWaitForPolish(window());
    }
    static double contentY(QQuickItem* list) { return list->property("contentY").toDouble(); }
    // Wheel notches over the item, `gapMs` apart, from the test's own time line.
    void turn(QQuickItem* over, int notches, int gapMs, bool horizontalTilt = false) {
        for (int i = 0; i < std::abs(notches); ++i) {
            m_time += static_cast<ulong>(gapMs);
            const int angle = notches > 0 ? 120 : -120;
            test::wheelOver(over, horizontalTilt ? QPoint(angle, 0) : QPoint(0, angle), m_time);
        }
        QQuickTest::qWaitForPolish(window());
    }
    void rest() { m_time += 1000; }
    HomeScreenController* homeController() {
        QQuickItem* screen = shown(QStringLiteral("homeScreen"));
        return screen ? screen->findChild<HomeScreenController*>(QStringLiteral("homeController")) : nullptr;
    }
    // A notch at rest: the desktop's lines of a list.
    static double notch() {
        return QGuiApplication::styleHints()->wheelScrollLines() * WheelAcceleration::kLinePixels;
    }

    ulong m_time = 100000;
};

// The wheel turned down scrolls the list while it stands at its top (before, the top swallowed
// it: four hundred notches left the first entry on top).
TEST_F(ListMannersTest, TheWheelScrollsTheHomeListDownFromItsTop) {
    start(false);
    fill(200);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(200);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->property("atYBeginning").toBool());
    const double top = contentY(list);
    turn(list, -1, 500);
    EXPECT_DOUBLE_EQ(contentY(list) - top, notch());
    rest();
    turn(list, -20, 300);
    EXPECT_DOUBLE_EQ(contentY(list) - top, 21 * notch());
    rest();
    turn(list, 21, 300);
    EXPECT_DOUBLE_EQ(contentY(list), top);
}

// Tab into a list the wheel has scrolled away from its current card starts at the first card in
// view, where the user is looking (before, the view jumped back to the top with the first card).
TEST_F(ListMannersTest, TabIntoAScrolledListStartsWhereTheViewStands) {
    start(false);
    fill(200);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(200);
    ASSERT_NE(list, nullptr);
    QQuickItem* chip = shown(QStringLiteral("filterChipTags"));
    ASSERT_NE(chip, nullptr);
    chip->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->property("currentIndex").toInt(), 0);
    turn(list, -30, 300);
    const double scrolled = contentY(list);
    ASSERT_GT(scrolled, 20 * notch());

    press(Qt::Key_Tab);
    ASSERT_EQ(test::tabStopName(window(), list, QStringLiteral("<list>")), QStringLiteral("<list>"));
    auto* card = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(window()->activeFocusItem(), card);
    EXPECT_GT(list->property("currentIndex").toInt(), 10);
    EXPECT_TRUE(test::inSightOf(window(), card));
    EXPECT_LT(std::abs(contentY(list) - scrolled), card->height()) << "the view moved to another place";
    screenshot(QStringLiteral("home-tab-into-scrolled-list"));
}

struct WheelCase {
    const char* name;
    int notches;
    int gapMs;
    // The distance the turn moves against that of as many notches at rest.
    enum class Distance { same, further } distance;
};

class WheelTurnTest : public ListMannersTest, public ::testing::WithParamInterface<WheelCase> {};

// Each notch of a turn counts, the slow ones three lines each, a fast turn further per notch, all
// of it in the view (before, fast notches were dropped: a thousand moved about 140 entries).
TEST_P(WheelTurnTest, MovesTheHomeListByEveryNotch) {
    const WheelCase& c = GetParam();
    start(false);
    fill(1500);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(1500);
    ASSERT_NE(list, nullptr);
    buildAll(list, 1500);
    const double top = contentY(list);
    // What the turn should move, notch by notch, as the desktop's acceleration works it out.
    WheelAcceleration expected;
    double distance = 0;
    ulong time = m_time;
    for (int i = 0; i < c.notches; ++i) {
        time += static_cast<ulong>(c.gapMs);
        distance -= expected.distance(-1, static_cast<qint64>(time), QGuiApplication::styleHints()->wheelScrollLines());
    }
    turn(list, -c.notches, c.gapMs);
    EXPECT_NEAR(contentY(list) - top, distance, 0.5);
    if (c.distance == WheelCase::Distance::same) {
        EXPECT_DOUBLE_EQ(contentY(list) - top, c.notches * notch());
    } else {
        EXPECT_GT(contentY(list) - top, 1.5 * c.notches * notch());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, WheelTurnTest,
    ::testing::Values(WheelCase{"OneNotch", 1, 500, WheelCase::Distance::same},
                      WheelCase{"SlowNotches", 8, 250, WheelCase::Distance::same},
                      WheelCase{"FastNotches", 8, 15, WheelCase::Distance::further},
                      WheelCase{"AFastLongTurn", 60, 8, WheelCase::Distance::further}),
    [](const ::testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

// A fast turn up that reaches the top stops there; a new turn up at the top pulls to refresh.
TEST_F(ListMannersTest, TheWheelPullsToRefreshOnlyWithANewTurnAtTheTop) {
    start(false);
    fill(200);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(200);
    ASSERT_NE(list, nullptr);
    HomeScreenController* home = homeController();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !home->refreshing(); }));
    QSignalSpy refreshing(home, &HomeScreenController::refreshingChanged);
    const double top = contentY(list);
    turn(list, -3, 300);
    rest();
    turn(list, 12, 10);
    EXPECT_DOUBLE_EQ(contentY(list), top);
    EXPECT_EQ(refreshing.count(), 0);
    rest();
    turn(list, 2, 300);
    EXPECT_GE(refreshing.count(), 1);
    EXPECT_EQ(contentY(list), top);
}

// The filter strip with thirty categories: the wheel moves it sideways (turned or tilted), and the
// chip chosen elsewhere (a category far to the right, a tag at the end) comes into view.
TEST_F(ListMannersTest, TheFilterStripScrollsByTheWheelAndShowsTheChosenChip) {
    start(false);
    for (int c = 0; c < 30; ++c) {
        addCategory(QStringLiteral("c-%1").arg(c), QStringLiteral("Kategorie mit langem Namen %1").arg(c));
    }
    fill(60, 30);
    addTag(QStringLiteral("t-1"), QStringLiteral("Schlagwort"), {QStringLiteral("e-1")});
    ASSERT_TRUE(listsSettled());
    open(QStringLiteral("/"));
    ASSERT_NE(homeList(60), nullptr);
    QQuickItem* strip = shown(QStringLiteral("filterBarStrip"));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(shown(QStringLiteral("filterChipCategory_c-29")), nullptr);
    ASSERT_GT(strip->property("contentWidth").toDouble(), strip->width());
    EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), 0);

    turn(strip, -2, 300);
    EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), 2 * notch());
    rest();
    turn(strip, 1, 300, true);
    EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), notch());
    rest();
    turn(strip, 1, 300);
    EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), 0);

    const auto chipInSight = [&](const QString& name) {
        return waitUntil([&] {
            QQuickTest::qWaitForPolish(window());
            QQuickItem* chip = item(name);
            return chip && test::inSightOf(window(), chip);
        }, 3000);
    };
    EXPECT_FALSE(test::inSightOf(window(), item(QStringLiteral("filterChipCategory_c-29"))));
    state().linkFilter()->setCategoryId(QStringLiteral("c-29"));
    EXPECT_TRUE(chipInSight(QStringLiteral("filterChipCategory_c-29")));
    state().linkFilter()->setCategoryId(QString());
    EXPECT_TRUE(chipInSight(QStringLiteral("filterChipAll")));
    state().linkFilter()->setTagFilter({QStringLiteral("t-1")});
    EXPECT_TRUE(chipInSight(QStringLiteral("filterChipTags")));
}

// While the home search runs the list area says so: never "No results found" before the results,
// nor the results of the query before. "No results found" comes only once a search has found none.
TEST_F(ListMannersTest, TheHomeSearchShowsThatItRunsUntilItsResultsCome) {
    start(false);
    fill(40);
    open(QStringLiteral("/"));
    ASSERT_NE(homeList(40), nullptr);
    QQuickItem* screen = shown(QStringLiteral("homeScreen"));
    ASSERT_NE(screen, nullptr);
    ViewKeyRecorder views(screen);
    test::clickItem(shown(QStringLiteral("homeSearchButton")));
    QQuickItem* field = shown(QStringLiteral("homeSearchField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    typeText(QStringLiteral("Entry 3"));
    EXPECT_EQ(screen->property("viewKey").toString(), QStringLiteral("skeleton"));
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    ASSERT_TRUE(waitUntil([&] { return screen->property("viewKey").toString() == QStringLiteral("list-1"); }));
    EXPECT_EQ(state().searchResults()->count(), 11);
    EXPECT_EQ(views.keys, (QStringList{"skeleton", "list-1"}));

    // Another query: not the old results, not an empty result, until the new ones are in.
    views.keys.clear();
    typeText(QStringLiteral("x"));
    EXPECT_EQ(screen->property("viewKey").toString(), QStringLiteral("skeleton"));
    ASSERT_TRUE(clock().armed(SearchResultsModel::kDebounce));
    clock().advance(SearchResultsModel::kDebounce);
    ASSERT_TRUE(waitUntil([&] { return screen->property("viewKey").toString() == QStringLiteral("search-empty"); }));
    EXPECT_EQ(views.keys, (QStringList{"skeleton", "search-empty"}));
    EXPECT_NE(shown(QStringLiteral("homeSearchEmpty")), nullptr);
}

// One list as the keys reach it: its route, the list, and the name of the item a row shows as.
struct ListCase {
    const char* name;
    int entries;
    const char* route;
    const char* list;
    std::function<QString(ListMannersTest&, int)> rowName;
};

class ListKeysTest : public ListMannersTest, public ::testing::WithParamInterface<ListCase> {
public:
    static QString homeRow(ListMannersTest& t, int row) {
        return QStringLiteral("linkCard_") + static_cast<ListKeysTest&>(t).state().linkList()->ids().value(row);
    }
    static QString searchRow(ListMannersTest& t, int row) {
        return QStringLiteral("searchResult_") + static_cast<ListKeysTest&>(t).state().searchResults()->ids().value(row);
    }
    static QString logRow(ListMannersTest&, int row) { return QStringLiteral("diagRow%1").arg(row); }

protected:
    void SetUp() override {
        ListMannersTest::SetUp();
        configure([this](AppServicesConfig& config) { config.diagnosticLog = m_log; });
    }
    // Opens the case's list with its entries; the list, or null.
    QQuickItem* openList(const ListCase& c) {
        const QString route = QString::fromLatin1(c.route);
        // The log is a page of a signed-in run; the entries are a guest's.
        start(route == u"/sync/debug-log");
        if (route == u"/sync/debug-log") {
            for (int i = 0; i < c.entries; ++i) {
                m_log->add(DevDiagCategory::sync, QStringLiteral("Pass"), QStringLiteral("line %1").arg(i));
            }
            open(route);
        } else {
            fill(c.entries);
            if (route == u"/search") {
                openOverHome(route);
                typeText(QStringLiteral("Entry"));
                clock().advance(SearchResultsModel::kDebounce);
                if (!waitUntil([&] { return state().searchResults()->count() == c.entries; })) {
                    return nullptr;
                }
            } else {
                open(route);
            }
        }
        QQuickItem* list = shown(QString::fromLatin1(c.list));
        if (list) {
            waitUntil([&] { return list->property("count").toInt() > 20; });
            // The empty home's offers (shown before the entries came) have gone from the Tab walk.
            waitUntil([&] {
                return !test::isShown(item(QStringLiteral("sharePasteLink"))) &&
                       !test::isShown(item(QStringLiteral("shareHelpLink")));
            });
            QQuickTest::qWaitForPolish(window());
        }
        return list;
    }
    // The list's current row and whether it is the focused item, shown whole.
    int current(QQuickItem* list) { return list->property("currentIndex").toInt(); }
    bool focusedInSight(QQuickItem* list, const ListCase& c) {
        QQuickItem* focused = window()->activeFocusItem();
        const bool ok = focused && focused == list->property("currentItem").value<QQuickItem*>() &&
                        focused->objectName() == c.rowName(*this, current(list)) && test::inSightOf(window(), focused);
        return ok && !underAddButton(focused);
    }
    // Whether the home screen's floating add button covers part of the card.
    bool underAddButton(QQuickItem* card) {
        QQuickItem* add = item(QStringLiteral("homeAddButton"));
        if (!add || !test::isShown(add)) {
            return false;
        }
        const QRectF button = add->mapRectToScene(QRectF(0, 0, add->width(), add->height()));
        return card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).intersects(button);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        QQuickTest::qWaitForPolish(window());
    }

    std::shared_ptr<test::FakeClock> m_logClock = std::make_shared<test::FakeClock>();
    std::shared_ptr<LocalDevDiagLog> m_log = std::make_shared<LocalDevDiagLog>(true, QString(), m_logClock);
};

// The list is one stop of the Tab walk, and the add button is one too; inside it Up and Down, Page Up
// and Page Down, Home and End move the current row, which is the focused one and shows; Tab
// leaves the list.
TEST_P(ListKeysTest, IsOneTabStopWithTheKeysOfADesktopListInside) {
    const ListCase& c = GetParam();
    QQuickItem* list = openList(c);
    ASSERT_NE(list, nullptr);

    const QStringList forward = test::tabWalk(window(), list, QStringLiteral("<list>"), false);
    EXPECT_EQ(forward.count(QStringLiteral("<list>")), 1) << forward.join(u' ').toStdString();
    if (QString::fromLatin1(c.route) == u"/") {
        EXPECT_TRUE(forward.contains(QStringLiteral("homeAddButton"))) << forward.join(u' ').toStdString();
    }

    for (int i = 0; i < 200 && test::tabStopName(window(), list, QStringLiteral("<list>")) != u"<list>"; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_TRUE(focusedInSight(list, c));
    EXPECT_EQ(current(list), 0);

    // Up and Down walk the rows in their order.
    for (int row = 1; row <= 12; ++row) {
        press(Qt::Key_Down);
        ASSERT_EQ(current(list), row);
        ASSERT_TRUE(focusedInSight(list, c)) << row;
    }
    press(Qt::Key_Up);
    EXPECT_EQ(current(list), 11);

    press(Qt::Key_PageDown);
    const int paged = current(list);
    EXPECT_GT(paged, 13);
    EXPECT_TRUE(focusedInSight(list, c));
    press(Qt::Key_PageUp);
    EXPECT_LT(current(list), paged - 2);
    EXPECT_TRUE(focusedInSight(list, c));

    // The last row of the whole list, also where the list has built cards for its start only.
    auto* links = list->property("links").value<QObject*>();
    const int rows = links ? links->property("count").toInt() : list->property("count").toInt();
    ASSERT_GE(rows, c.entries);
    press(Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current(list) == rows - 1 && focusedInSight(list, c);
    }, 20000)) << current(list);
    press(Qt::Key_Home);
    EXPECT_EQ(current(list), 0);
    EXPECT_TRUE(focusedInSight(list, c));

    // A long list shows its scroll bar.
    QQuickItem* scrollBar = nullptr;
    for (QQuickItem* child : list->childItems()) {
        if (child->objectName().endsWith(u"ScrollBar")) {
            scrollBar = child;
        }
    }
    ASSERT_NE(scrollBar, nullptr);
    EXPECT_TRUE(test::isShown(scrollBar));

    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    EXPECT_NE(test::tabStopName(window(), list, QStringLiteral("<list>")), QStringLiteral("<list>"));
}

// Shift+Tab walks the same stops backward and leaves the list from its current row (walking the
// focus chain back from a card entered the view again, its rows kept for reuse).
TEST_P(ListKeysTest, ShiftTabWalksTheStopsBackward) {
    const ListCase& c = GetParam();
    QQuickItem* list = openList(c);
    ASSERT_NE(list, nullptr);
    const QStringList forward = test::tabWalk(window(), list, QStringLiteral("<list>"), false);
    const QStringList backward = test::tabWalk(window(), list, QStringLiteral("<list>"), true);
    const QStringList reversed(forward.rbegin(), forward.rend());
    EXPECT_EQ(backward.join(u' ').toStdString(), reversed.join(u' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListKeysTest,
    ::testing::Values(ListCase{"Home", 300, "/", "linkList", &ListKeysTest::homeRow},
                      ListCase{"HomeOf5000", 5000, "/", "linkList", &ListKeysTest::homeRow},
                      ListCase{"Search", 300, "/search", "searchResults", &ListKeysTest::searchRow},
                      ListCase{"Log", 300, "/sync/debug-log", "diagList", &ListKeysTest::logRow}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// The home list in the window a user first gets (1280×720) after the list under it changed, and
// at 5,000 entries: what the user can reach, and how far the keys and the scroll bar move it.
class ListReachTest : public ListMannersTest {
protected:
    void SetUp() override {
        ListMannersTest::SetUp();
        setWindowSize(QSize(1280, 720));
    }
    void press(Qt::Key key) {
        QTest::keyClick(window(), key);
        QQuickTest::qWaitForPolish(window());
    }
    // The list takes the keys: Tab until its current card has the focus, as a user gets there.
    bool focusList(QQuickItem* list) {
        for (int i = 0; i < 100; ++i) {
            if (test::tabStopName(window(), list, QStringLiteral("<list>")) == u"<list>") {
                return true;
            }
            press(Qt::Key_Tab);
        }
        return false;
    }
    // Whether the entry's card shows whole in the list.
    bool cardInSight(const QString& id) {
        QQuickItem* card = item(QStringLiteral("linkCard_") + id);
        return card && test::isShown(card) && test::inSightOf(window(), card);
    }
    // Waits for the list to lay out and show the entry's card whole.
    bool showsCard(const QString& id) {
        return waitUntil([&] {
            QQuickTest::qWaitForPolish(window());
            return cardInSight(id);
        }, 5000);
    }
    // The row at the top of the view (under its top margin).
    static int firstShownRow(QQuickItem* list) {
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, contentY(list) + list->property("topMargin").toReal() + 1));
        return row;
    }
    // Turns the wheel toward the start (or the end) until the list stands there, notch by notch.
    void wheelTo(QQuickItem* list, bool start) {
        for (int i = 0; i < 400; ++i) {
            const bool there = list->property(start ? "atYBeginning" : "atYEnd").toBool();
            if (there) {
                return;
            }
            rest();
            turn(list, start ? 1 : -1, 300);
        }
    }
    QStringList shownIds() { return state().linkList()->ids(); }
};

// A change of the list while it stands scrolled down, and the change back.
class ListChangeReachTest;
struct ReachCase {
    const char* name;
    std::function<void(ListChangeReachTest&)> narrow;
    std::function<void(ListChangeReachTest&)> widen;
};
void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class ListChangeReachTest : public ListReachTest, public ::testing::WithParamInterface<ReachCase> {
public:
    static void filesChip(ListChangeReachTest& t) { test::clickItem(t.shown(QStringLiteral("filterChipFiles"))); }
    static void allChip(ListChangeReachTest& t) { test::clickItem(t.shown(QStringLiteral("filterChipAll"))); }
    static void textType(ListChangeReachTest& t) { t.state().linkFilter()->setContentTypeName(QStringLiteral("text")); }
    static void anyType(ListChangeReachTest& t) { t.state().linkFilter()->setContentTypeName(QString()); }
    static void byTitle(ListChangeReachTest& t) {
        t.state().linkSort()->setSort(LinkSort{LinkSortField::title, SortDirection::ascending});
    }
    static void newestFirst(ListChangeReachTest& t) { t.state().linkSort()->setSort(LinkSort{}); }
};

// Scrolled twenty notches down, a filter or another order leaves every entry of its result within
// reach: in view at once when they fit, and by Home, End and the wheel; back on the whole list its
// first entry is reached again (before, a filter of two entries showed one of them below an empty
// gap, and the first entries of the whole list sat above its top afterwards).
TEST_P(ListChangeReachTest, EveryEntryOfTheNewListIsWithinReach) {
    const ReachCase& c = GetParam();
    start(false);
    fill(300, 0, {40, 180});
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    const QString first = shownIds().value(0);
    turn(list, -20, 300);
    ASSERT_FALSE(cardInSight(first));

    c.narrow(*this);
    ASSERT_TRUE(waitUntil([&] {
        return shownIds().value(0) != first && !state().linkList()->isLoading() &&
               list->property("builtCount").toInt() == std::min<int>(shownIds().size(), LinkListWindow::kStep);
    }));
    const QStringList result = shownIds();
    ASSERT_FALSE(result.isEmpty());
    EXPECT_TRUE(showsCard(result.first())) << "the new list does not show from its start";
    if (result.size() <= 2) {
        for (const QString& id : result) {
            EXPECT_TRUE(showsCard(id)) << id.toStdString() << " is out of reach";
        }
    }
    wheelTo(list, false);
    EXPECT_TRUE(showsCard(result.last())) << "the wheel does not reach the end";
    wheelTo(list, true);
    EXPECT_TRUE(showsCard(result.first())) << "the wheel does not reach the start";
    ASSERT_TRUE(focusList(list));
    press(Qt::Key_End);
    EXPECT_TRUE(showsCard(result.last())) << "End does not show the last entry";
    press(Qt::Key_Home);
    EXPECT_TRUE(showsCard(result.first())) << "Home does not show the first entry";

    // Down again, and back to the whole list.
    wheelTo(list, false);
    c.widen(*this);
    ASSERT_TRUE(waitUntil([&] { return shownIds().value(0) == first && !state().linkList()->isLoading(); }));
    EXPECT_TRUE(showsCard(first)) << "the whole list does not show from its start";
    turn(list, -3, 300);
    wheelTo(list, true);
    EXPECT_TRUE(showsCard(first)) << "the wheel does not reach the first entry";
    EXPECT_DOUBLE_EQ(contentY(list), list->property("originY").toReal() - list->property("topMargin").toReal());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ListChangeReachTest,
    ::testing::Values(ReachCase{"FilesChip", &ListChangeReachTest::filesChip, &ListChangeReachTest::allChip},
                      ReachCase{"TextType", &ListChangeReachTest::textType, &ListChangeReachTest::anyType},
                      ReachCase{"TitleOrder", &ListChangeReachTest::byTitle, &ListChangeReachTest::newestFirst}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

class ManyEntriesReachTest : public ListReachTest {
protected:
    static constexpr int kEntries = 5000;
    // The home list of 5,000 entries with the keys in it.
    QQuickItem* openMany() {
        start(false);
        fill(kEntries);
        open(QStringLiteral("/"));
        QQuickItem* list = homeList(kEntries);
        return list && focusList(list) ? list : nullptr;
    }
    // Rows in a page of the view: its height without the margins, over a card's.
    static double pageRows(QQuickItem* list) {
        auto* card = list->property("currentItem").value<QQuickItem*>();
        const double page = list->height() - list->property("topMargin").toReal() - list->property("bottomMargin").toReal();
        return card ? page / card->height() : 0;
    }
};

// Page Down and Page Up move the list by about one page a press, far into 5,000 entries and back
// (before, a press past the first page jumped to the end of the cards built so far, and Page Up to
// the top).
TEST_F(ManyEntriesReachTest, PageDownAndPageUpMoveOnePageAPress) {
    QQuickItem* list = openMany();
    ASSERT_NE(list, nullptr);
    const double page = pageRows(list);
    ASSERT_GT(page, 2);
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        for (int i = 0; i < 12; ++i) {
            const int before = firstShownRow(list);
            const int current = list->property("currentIndex").toInt();
            press(key);
            ASSERT_TRUE(waitUntil([&] {
                QQuickTest::qWaitForPolish(window());
                auto* card = list->property("currentItem").value<QQuickItem*>();
                return card && card->hasActiveFocus() && test::inSightOf(window(), card);
            }));
            const int moved = std::abs(firstShownRow(list) - before);
            const int movedCurrent = std::abs(list->property("currentIndex").toInt() - current);
            if (key == Qt::Key_PageUp && before == 0) {
                break;
            }
            EXPECT_GE(moved, 0.5 * page) << "press " << i << " from row " << before;
            EXPECT_LE(moved, 1.5 * page) << "press " << i << " from row " << before;
            EXPECT_GE(movedCurrent, 0.5 * page) << "press " << i << " from row " << current;
            EXPECT_LE(movedCurrent, 1.5 * page) << "press " << i << " from row " << current;
        }
    }
}

// The scroll bar stands for all 5,000 entries: its handle is as small as a page of them, and
// dragged to the end of its track it shows the last entry (before, it stood for the cards built
// so far, and its end was near the 150th entry).
TEST_F(ManyEntriesReachTest, TheScrollBarStandsForTheWholeList) {
    QQuickItem* list = openMany();
    ASSERT_NE(list, nullptr);
    QQuickItem* bar = item(QStringLiteral("linkListScrollBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(test::isShown(bar));
    const double rows = pageRows(list);
    EXPECT_LT(bar->property("size").toDouble(), 2 * rows / kEntries);

    // Drag the handle from where it stands to the end of the track. The handle stays large enough
    // to take hold of (the list's share of 5,000 rows would make it a pixel or two).
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    EXPECT_GE(handle->height(), 24);
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPoint to = bar->mapToScene(QPointF(bar->width() / 2, bar->height() + 20)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window(), from + (to - from) * step / 10);
        QQuickTest::qWaitForPolish(window());
    }
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to);
    // The last entry shows, with its entry read.
    const QString last = shownIds().last();
    EXPECT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        QQuickItem* card = item(QStringLiteral("linkCard_") + last);
        return cardInSight(last) && card->property("listTitle").toString() == u"Entry 0";
    }, 20000)) << "the end of the bar does not show the last entry; the top row is " << firstShownRow(list);
    // The rows the bar passed over were never shown, and their entries never read.
    EXPECT_TRUE(state().linkList()->wantsEntry(kEntries / 2));

    // The middle of the track stands for the middle of the list.
    const QPoint end = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPoint middle = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, end);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window(), end + (middle - end) * step / 10);
        QQuickTest::qWaitForPolish(window());
    }
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, middle);
    QQuickTest::qWaitForPolish(window());
    EXPECT_NEAR(firstShownRow(list), kEntries / 2, kEntries / 10);
    screenshot(QStringLiteral("home-many-entries-bar-middle"));
}

} // namespace
} // namespace qn

#include "list_manners_test.moc"
