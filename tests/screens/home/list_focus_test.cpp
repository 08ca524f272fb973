// Where the home list stands, and which card holds the focus, after the list under it changed or
// went out of sight: the search's results in its place, a chip's filter, an entry deleted from its
// detail page. The list stays in the Tab order with its current card in view, and comes back where
// it stood.

#include "database/daos/links_dao.h"
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"

#include "support/list_input.h"

#include "screens/filter/browse_fixture.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class HomeListFocusTest : public test::BrowseScreenTest {
protected:
    void SetUp() override {
        test::BrowseScreenTest::SetUp();
        setWindowSize(QSize(1280, 720));
    }
    // `count` entries of the guest, "Entry 0" the oldest (the last in the list); with
    // `favouriteEvery`, each entry whose number it divides is a favourite.
    void fill(int count, int favouriteEvery = 0) {
        fillEntries(count, [favouriteEvery](int i, LinksCompanion& link) {
            link.isFavorite = favouriteEvery > 0 && i % favouriteEvery == 0;
        });
    }
    QQuickItem* shownList() { return shown(QStringLiteral("linkList")); }
    // Wheel notches over the item, slow ones, from the test's own time line.
    void turn(QQuickItem* over, int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            m_time += 300;
            test::wheelOver(over, QPoint(0, notches > 0 ? 120 : -120), m_time);
        }
        m_time += 1000;
        QQuickTest::qWaitForPolish(window());
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        QQuickTest::qWaitForPolish(window());
    }
    bool inList(QQuickItem* list) { return test::tabStopName(window(), list, QStringLiteral("<list>")) == u"<list>"; }
    // Tab until the list's current card has the focus, as a user gets there.
    bool tabIntoList(QQuickItem* list) {
        for (int i = 0; i < 60 && !inList(list); ++i) {
            press(Qt::Key_Tab);
        }
        return inList(list);
    }
    static int current(QQuickItem* list) { return list->property("currentIndex").toInt(); }
    static QQuickItem* currentCard(QQuickItem* list) { return list->property("currentItem").value<QQuickItem*>(); }
    // The entry id of the focused card ("" when no card has the focus).
    QString focusedId() {
        QQuickItem* focused = window()->activeFocusItem();
        const QString name = focused ? focused->objectName() : QString();
        return name.startsWith(u"linkCard_") ? name.mid(9) : QString();
    }
    // The row of the first card wholly in view, under the list's top margin.
    static int firstShownRow(QQuickItem* list) {
        const qreal top = list->property("contentY").toReal();
        for (qreal y = top + 1; y < top + list->height(); y += 2) {
            int row = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                                      Q_ARG(qreal, y));
            QQuickItem* card = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, row));
            if (card && card->y() >= top - 0.5) {
                return row;
            }
        }
        return -1;
    }
    QStringList ids() { return state().linkList()->ids(); }
    QString firstShownId(QQuickItem* list) { return ids().value(firstShownRow(list)); }
    // The card shows whole in the window and is not under the floating add button.
    bool inSight(QQuickItem* card) {
        if (!card || !test::inSightOf(window(), card)) {
            return false;
        }
        QQuickItem* add = item(QStringLiteral("homeAddButton"));
        return !add || !add->mapRectToScene(QRectF(0, 0, add->width(), add->height()))
                            .intersects(card->mapRectToScene(QRectF(0, 0, card->width(), card->height())));
    }
    bool atHome() {
        return waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return router().current().location == u"/" && !router().isNavigating() && stack &&
                   !stack->property("busy").toBool();
        });
    }
    // Ctrl+F, a word, and its results once the search has rested.
    bool search(const QString& word, int found) {
        press(Qt::Key_F, Qt::ControlModifier);
        QQuickItem* field = shown(QStringLiteral("homeSearchField"));
        if (!field || !waitUntil([&] { return field->hasActiveFocus(); })) {
            return false;
        }
        typeText(word);
        if (!clock().armed(SearchResultsModel::kDebounce)) {
            return false;
        }
        clock().advance(SearchResultsModel::kDebounce);
        return waitUntil([&] {
            QQuickItem* list = item(QStringLiteral("linkList"));
            return state().searchResults()->count() == found && !state().searchResults()->isLoading() && list &&
                   list->property("links").value<QObject*>() == state().searchResults() &&
                   list->property("count").toInt() >= std::min(found, 50);
        });
    }

    ulong m_time = 100000;
};

// End in the search's results, then Escape: the list the search gave back is still one stop of the
// Tab walk after the wheel has moved it, and a chip's filter keeps it there (before, its current
// card pointed past the end of the cards built for it, and no card was a stop).
TEST_F(HomeListFocusTest, AfterEndInTheSearchResultsTheListStaysInTheTabWalk) {
    start(false);
    fill(300, 3);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(search(QStringLiteral("Entry"), 300));
    list = shownList();
    ASSERT_TRUE(tabIntoList(list));
    press(Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current(list) == 299 && inSight(currentCard(list));
    }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shownList()->property("links").value<QObject*>() == state().linkList(); }));
    list = shownList();
    turn(list, -20);

    const QStringList walk = test::tabWalk(window(), list, QStringLiteral("<list>"), false);
    EXPECT_TRUE(walk.contains(QStringLiteral("<list>"))) << walk.join(u' ').toStdString();
    ASSERT_TRUE(tabIntoList(list));
    EXPECT_TRUE(inSight(window()->activeFocusItem()));

    test::clickItem(shown(QStringLiteral("filterChipFavorites")));
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == 100 && !state().linkList()->isLoading(); }));
    ASSERT_TRUE(tabIntoList(list));
    EXPECT_TRUE(inSight(window()->activeFocusItem()));
}

// What moved the list away from its current card while the keys were elsewhere.
struct TabIntoListCase {
    const char* name;
    std::function<void(HomeListFocusTest&, QQuickItem*)> move;
};
void PrintTo(const TabIntoListCase& c, std::ostream* os) { *os << c.name; }

class HomeListTabTest : public HomeListFocusTest, public ::testing::WithParamInterface<TabIntoListCase> {
public:
    // Favorites on the list scrolled down: it shows its hundred entries from the top.
    static void favouritesChip(HomeListFocusTest& t, QQuickItem* list) {
        auto& self = static_cast<HomeListTabTest&>(t);
        test::clickItem(self.shown(QStringLiteral("filterChipFavorites")));
        ASSERT_TRUE(waitUntil([&] {
            QQuickTest::qWaitForPolish(self.window());
            return self.state().linkList()->count() == 100 && !self.state().linkList()->isLoading() &&
                   firstShownRow(list) == 0;
        }));
    }
    // One turn of the wheel back up past the top of the list.
    static void wheelToTheTop(HomeListFocusTest& t, QQuickItem* list) {
        static_cast<HomeListTabTest&>(t).turn(list, 25);
        ASSERT_TRUE(list->property("atYBeginning").toBool());
    }
};

// Compact cards, All, twenty notches down, then the list moved to its top: Tab into it starts at
// its first card, where the view stands (before, at the card of the old place, the 33rd favourite
// after the chip: off screen, and the view jumped there).
TEST_P(HomeListTabTest, TabIntoTheListStartsAtTheFirstCardInView) {
    start(false);
    fill(300, 3);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    state().viewMode()->setMode(ViewMode::compact);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* compact = item(QStringLiteral("homeView_list-0"));
        return compact && test::isShown(compact) && item(QStringLiteral("homeView_list-1")) == nullptr;
    }));
    list = homeList(300);
    test::clickItem(shown(QStringLiteral("filterChipAll")));
    turn(list, -20);
    ASSERT_GT(firstShownRow(list), 20);

    GetParam().move(*this, list);
    const qreal top = list->property("contentY").toReal();
    ASSERT_TRUE(tabIntoList(list));
    EXPECT_EQ(current(list), 0);
    EXPECT_EQ(focusedId(), ids().value(0));
    EXPECT_TRUE(inSight(window()->activeFocusItem()));
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), top) << "the view jumped to the focused card";
}

INSTANTIATE_TEST_SUITE_P(Moves, HomeListTabTest,
                         ::testing::Values(TabIntoListCase{"AChipsFilter", &HomeListTabTest::favouritesChip},
                                           TabIntoListCase{"TheWheelBackToTheTop", &HomeListTabTest::wheelToTheTop}),
                         [](const ::testing::TestParamInfo<TabIntoListCase>& info) { return std::string(info.param.name); });

// Keys alone: the favourites are the newest entries, the first forty, and the keys stand far below
// them; Favorites, chosen by keys, shows its list from the first favourite, which takes the keys
// (before, the hidden rows were one run with the current card among them, which the list took for
// the entry deleted from its page: it jumped to the last favourite, the first ones out of view).
TEST_F(HomeListFocusTest, FavoritesChosenFarBelowTheNewestFavouritesStartAtTheFirstOne) {
    constexpr int kEntries = 300;
    constexpr int kFavourites = 40;
    start(false);
    fillEntries(kEntries, [](int i, LinksCompanion& link) { link.isFavorite = i >= kEntries - kFavourites; });
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(kEntries);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    for (int i = 0; i < 40 && current(list) <= 2 * kFavourites; ++i) {
        press(Qt::Key_PageDown);
    }
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current(list) > 2 * kFavourites && inSight(window()->activeFocusItem());
    })) << "current row " << current(list);

    const auto focusedName = [&] {
        return window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString();
    };
    for (int i = 0; i < 40 && focusedName() != u"filterChipFavorites"; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    ASSERT_EQ(focusedName(), QStringLiteral("filterChipFavorites"));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        return state().linkList()->count() == kFavourites && !state().linkList()->isLoading();
    }));
    const QString first = ids().value(0);
    ASSERT_EQ(first, QStringLiteral("e-%1").arg(kEntries - 1));
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return firstShownRow(list) == 0;
    })) << "the list stands at row " << firstShownRow(list) << " of " << kFavourites;
    EXPECT_EQ(current(list), 0);

    ASSERT_TRUE(tabIntoList(list));
    EXPECT_EQ(focusedId(), first);
    EXPECT_TRUE(inSight(window()->activeFocusItem()));
    EXPECT_EQ(firstShownRow(list), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedId(), ids().value(1));
}

// How the current card goes, far down the list: whether the entry was opened from the list, and
// its page closed again, before; and what removes it then.
struct LaterRemovalCase {
    const char* name;
    bool openedBefore;
    // Removes the entry: as a sync does, or deleted on its page opened another way than from the list.
    void (*remove)(HomeListFocusTest&, const QString&);
};
void PrintTo(const LaterRemovalCase& c, std::ostream* os) { *os << c.name; }

class HomeListLaterRemovalTest : public HomeListFocusTest, public ::testing::WithParamInterface<LaterRemovalCase> {
public:
    // What a sync does with an entry another device deleted.
    static void bySync(HomeListFocusTest& t, const QString& id) {
        auto& self = static_cast<HomeListLaterRemovalTest&>(t);
        test::awaitTask(self.services().database()->transaction(
            [id](db::DbConnection& connection) { (void)LinksDao::removeLinksForGood(connection, {id}); }));
    }
    // Its page pushed by another screen (not opened from the list), the delete confirmed there.
    static void onAPageOpenedElsewhere(HomeListFocusTest& t, const QString& id) {
        auto& self = static_cast<HomeListLaterRemovalTest&>(t);
        self.router().push(QStringLiteral("/link/") + id);
        ASSERT_TRUE(waitUntil([&] { return self.router().current().location == QStringLiteral("/link/") + id; }));
        ASSERT_TRUE(self.settled());
        test::clickItem(self.shown(QStringLiteral("detailDelete")));
        ASSERT_NE(self.shown(QStringLiteral("confirmDialogConfirm")), nullptr);
        test::clickItem(self.item(QStringLiteral("confirmDialogConfirm")));
        ASSERT_TRUE(self.atHome());
    }
};

// The current card removed by anything but its delete on the page opened from the list: the list
// is another one and starts at its top (before, it stood where the card was, as for the entry
// deleted from its own page). The keys stay where they are: on the list when they were there; on
// the add button when they had gone there after the entry's page closed (before, they were taken
// back to the list, which remembered the entry as the one just opened from it).
TEST_P(HomeListLaterRemovalTest, TheListStartsAtItsTopAndTheKeysStayWhereTheyAre) {
    const LaterRemovalCase& c = GetParam();
    constexpr int kEntries = 300;
    start(false);
    fill(kEntries);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(kEntries);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    for (int i = 0; i < 40 && current(list) <= 60; ++i) {
        press(Qt::Key_PageDown);
    }
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current(list) > 60 && inSight(window()->activeFocusItem());
    })) << "current row " << current(list);
    const QString removed = focusedId();
    QQuickItem* keys = window()->activeFocusItem();
    if (c.openedBefore) {
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return router().current().location == QStringLiteral("/link/") + removed; }));
        ASSERT_TRUE(settled());
        press(Qt::Key_Escape);
        ASSERT_TRUE(atHome());
        ASSERT_TRUE(waitUntil([&] { return focusedId() == removed; })) << "focused: " << focusedId().toStdString();
        keys = item(QStringLiteral("homeAddButton"));
        ASSERT_NE(keys, nullptr);
        for (int i = 0; i < 20 && window()->activeFocusItem() != keys; ++i) {
            press(Qt::Key_Tab);
        }
        ASSERT_EQ(window()->activeFocusItem(), keys);
    }

    c.remove(*this, removed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == kEntries - 1; }));
    list = shownList();
    EXPECT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return firstShownRow(list) == 0;
    })) << "the list stands at row " << firstShownRow(list);
    EXPECT_EQ(current(list), 0);
    if (c.openedBefore) {
        EXPECT_TRUE(waitUntil([&] { return window()->activeFocusItem() == keys; }))
            << "the keys went to " << focusedId().toStdString();
        EXPECT_TRUE(focusedId().isEmpty()) << "the keys went to " << focusedId().toStdString();
    } else {
        EXPECT_EQ(focusedId(), ids().value(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Removals, HomeListLaterRemovalTest,
    ::testing::Values(LaterRemovalCase{"BySyncWhileTheListHasTheKeys", false, &HomeListLaterRemovalTest::bySync},
                      LaterRemovalCase{"BySyncAfterItsPageClosed", true, &HomeListLaterRemovalTest::bySync},
                      LaterRemovalCase{"OnAPageOpenedElsewhereAfterItsOwnClosed", true,
                                       &HomeListLaterRemovalTest::onAPageOpenedElsewhere}),
    [](const ::testing::TestParamInfo<LaterRemovalCase>& info) { return std::string(info.param.name); });

// How an entry is opened from the list and deleted on its page, and which one.
struct DeleteCase {
    const char* name;
    bool keyboard;
    // The row deleted, from the end of the list when negative.
    int row;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class HomeListDeleteTest : public HomeListFocusTest, public ::testing::WithParamInterface<DeleteCase> {};

// An entry deleted from its page: the list comes back where the entry stood, the entry that took
// its place (the one before it when the last went) is current, shows and has the focus, and Down
// goes on to the one after it (before, the list came back from its top without a focused card; the
// first Down passed over the entry in the deleted one's place, or after a click did nothing).
TEST_P(HomeListDeleteTest, TheListComesBackWhereTheEntryStoodWithItsNeighbourCurrent) {
    const DeleteCase& c = GetParam();
    constexpr int kEntries = 300;
    start(false);
    fill(kEntries);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(kEntries);
    ASSERT_NE(list, nullptr);
    const int row = c.row >= 0 ? c.row : kEntries + c.row;
    const QStringList before = ids();
    const QString deleted = before.at(row);
    QQuickItem* card = nullptr;
    if (c.keyboard) {
        ASSERT_TRUE(tabIntoList(list));
        if (row == kEntries - 1) {
            press(Qt::Key_End);
        } else {
            for (int i = 0; i < row; ++i) {
                press(Qt::Key_Down);
            }
        }
        ASSERT_TRUE(waitUntil([&] {
            QQuickTest::qWaitForPolish(window());
            return focusedId() == deleted && inSight(window()->activeFocusItem());
        }));
        card = window()->activeFocusItem();
    } else {
        // All chosen, the wheel until the entry's card shows, then a click on it.
        test::clickItem(shown(QStringLiteral("filterChipAll")));
        for (int i = 0; i < 300; ++i) {
            card = item(QStringLiteral("linkCard_") + deleted);
            if (card && inSight(card) && card->mapToItem(list, QPointF(0, 0)).y() > list->height() / 3) {
                break;
            }
            turn(list, -1);
        }
        ASSERT_TRUE(card && inSight(card));
    }
    const qreal placeInView = card->mapToItem(list, QPointF(0, 0)).y();
    if (c.keyboard) {
        press(Qt::Key_Return);
    } else {
        test::clickItem(card);
    }
    ASSERT_TRUE(waitUntil([&] { return router().current().location == QStringLiteral("/link/") + deleted; }));
    ASSERT_TRUE(settled());
    QQuickItem* remove = shown(QStringLiteral("detailDelete"));
    ASSERT_NE(remove, nullptr);
    if (c.keyboard) {
        for (int i = 0; i < 60 && window()->activeFocusItem() != remove; ++i) {
            press(Qt::Key_Tab);
        }
        ASSERT_EQ(window()->activeFocusItem(), remove);
        press(Qt::Key_Space);
    } else {
        test::clickItem(remove);
    }
    ASSERT_NE(shown(QStringLiteral("confirmDialogConfirm")), nullptr);
    test::clickItem(item(QStringLiteral("confirmDialogConfirm")));
    ASSERT_TRUE(atHome());
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == kEntries - 1; }));

    const bool last = row == kEntries - 1;
    const QString neighbour = before.at(last ? row - 1 : row + 1);
    list = shownList();
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return focusedId() == neighbour;
    })) << "focused: " << focusedId().toStdString() << ", current row " << current(list);
    QQuickItem* focused = window()->activeFocusItem();
    EXPECT_TRUE(inSight(focused));
    EXPECT_EQ(current(list), last ? row - 1 : row);
    if (!last) {
        EXPECT_NEAR(focused->mapToItem(list, QPointF(0, 0)).y(), placeInView, 1.0)
            << "the neighbour does not stand where the deleted entry stood";
    }

    press(Qt::Key_Down);
    if (!last) {
        EXPECT_EQ(focusedId(), before.at(row + 2));
    } else {
        EXPECT_EQ(focusedId(), neighbour);
    }
    press(Qt::Key_Up);
    EXPECT_EQ(focusedId(), last ? before.at(row - 2) : neighbour);
}

INSTANTIATE_TEST_SUITE_P(Deletes, HomeListDeleteTest,
                         ::testing::Values(DeleteCase{"ByKeysWithinTheFirstCards", true, 20},
                                           DeleteCase{"ByKeysPastTheFirstCards", true, 70},
                                           DeleteCase{"ByKeysTheLast", true, -1},
                                           DeleteCase{"ByMouseNearTheTop", false, 4},
                                           DeleteCase{"ByMousePastTheFirstCards", false, 70}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// How the search is closed.
struct SearchCloseCase {
    const char* name;
    // Whether the list had the keys when the search opened (else the wheel moved it).
    bool keyboard;
    std::function<void(HomeListFocusTest&)> close;
};
void PrintTo(const SearchCloseCase& c, std::ostream* os) { *os << c.name; }

class HomeListSearchCloseTest : public HomeListFocusTest, public ::testing::WithParamInterface<SearchCloseCase> {
public:
    static void escape(HomeListFocusTest& t) { static_cast<HomeListSearchCloseTest&>(t).press(Qt::Key_Escape); }
    static void searchButton(HomeListFocusTest& t) {
        test::clickItem(static_cast<HomeListSearchCloseTest&>(t).shown(QStringLiteral("homeSearchButton")));
    }
};

// The search closed after its results showed in the list's place: the list comes back with the same
// first card in view and the same current card, and the keys back on it when they were there
// (before, it came back from its top).
TEST_P(HomeListSearchCloseTest, TheListComesBackWhereItStood) {
    const SearchCloseCase& c = GetParam();
    start(false);
    fill(300);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    if (c.keyboard) {
        ASSERT_TRUE(tabIntoList(list));
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_PageDown);
        }
        for (int i = 0; i < 2; ++i) {
            press(Qt::Key_Down);
        }
    } else {
        turn(list, -25);
    }
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return inSight(currentCard(list));
    }));
    const QString first = firstShownId(list);
    const QString currentId = ids().value(current(list));
    ASSERT_GT(ids().indexOf(first), 20);

    ASSERT_TRUE(search(QStringLiteral("Entry 2"), 111));
    c.close(*this);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* shown = item(QStringLiteral("linkList"));
        return shown && shown->property("links").value<QObject*>() == state().linkList() && test::isShown(shown) &&
               shown->opacity() == 1.0;
    }));
    list = shownList();
    QQuickTest::qWaitForPolish(window());
    EXPECT_EQ(firstShownId(list).toStdString(), first.toStdString());
    EXPECT_EQ(ids().value(current(list)).toStdString(), currentId.toStdString());
    EXPECT_TRUE(inSight(currentCard(list)));
    if (c.keyboard) {
        EXPECT_EQ(focusedId(), currentId);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, HomeListSearchCloseTest,
    ::testing::Values(SearchCloseCase{"EscapeFromTheKeys", true, &HomeListSearchCloseTest::escape},
                      SearchCloseCase{"EscapeAfterTheWheel", false, &HomeListSearchCloseTest::escape},
                      SearchCloseCase{"TheSearchButton", false, &HomeListSearchCloseTest::searchButton}),
    [](const ::testing::TestParamInfo<SearchCloseCase>& info) { return std::string(info.param.name); });

// How the focused card's menu is asked for, and how it closes.
struct CardMenuCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The entry chosen by keys (Down until it is highlighted, then Return); -1 closes by Escape.
    int choose;
};
void PrintTo(const CardMenuCase& c, std::ostream* os) { *os << c.name; }

class HomeCardMenuTest : public HomeListFocusTest, public ::testing::WithParamInterface<CardMenuCase> {
protected:
    // The open context menu, if any.
    QObject* openMenu() {
        for (QObject* menu : window()->findChildren<QObject*>(QStringLiteral("adaptiveContextMenu"))) {
            if (menu->property("opened").toBool()) {
                return menu;
            }
        }
        return nullptr;
    }
};

// A card far down the list, its menu by keys: the menu opens at the card's start, beside what it
// acts on (before, its corner stood at the card's middle, the middle of the window), and once it
// closes the card has the keys again and shows it, so Down goes on from there (before, the keys
// went to the window and the card's focus ring with them).
TEST_P(HomeCardMenuTest, OpensAtTheCardAndGivesTheKeysBackToIt) {
    const CardMenuCase& c = GetParam();
    start(false);
    fill(300);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    press(Qt::Key_PageDown);
    press(Qt::Key_PageDown);
    press(Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current(list) > 10 && inSight(window()->activeFocusItem());
    }));
    QQuickItem* card = window()->activeFocusItem();
    const QString id = focusedId();
    ASSERT_FALSE(id.isEmpty());

    press(c.key, c.modifiers);
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr; })) << "no menu";
    auto* menu = qobject_cast<QQuickItem*>(openMenu()->property("contentItem").value<QObject*>());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return openMenu()->property("opacity").toReal() == 1.0; }));
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    // The menu's entries (within its frame's padding).
    const QRectF menuRect = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    EXPECT_LT(menuRect.left(), cardRect.left() + cardRect.width() / 4)
        << "the menu opened at x " << menuRect.left() << ", away from the start of a card " << cardRect.width()
        << " wide";
    EXPECT_GE(menuRect.left(), cardRect.left());
    EXPECT_TRUE(menuRect.top() <= cardRect.bottom() + 12 && menuRect.bottom() >= cardRect.top() - 12)
        << "the menu (" << menuRect.top() << " to " << menuRect.bottom() << ") is not beside the card ("
        << cardRect.top() << " to " << cardRect.bottom() << ")";
    screenshot(QStringLiteral("home-card-menu-far-") + QString::fromLatin1(c.name));

    if (c.choose < 0) {
        press(Qt::Key_Escape);
    } else {
        for (int i = 0; i < 8 && openMenu()->property("currentIndex").toInt() != c.choose; ++i) {
            press(Qt::Key_Down);
        }
        ASSERT_EQ(openMenu()->property("currentIndex").toInt(), c.choose);
        press(Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return openMenu() == nullptr; })) << "the menu stayed";
    EXPECT_TRUE(waitUntil([&] { return focusedId() == id; }))
        << "the keys are on " << (window()->activeFocusItem() ? window()->activeFocusItem()->objectName().toStdString()
                                                              : std::string("nothing"));
    EXPECT_TRUE(inSight(window()->activeFocusItem()));
    EXPECT_EQ(router().current().location, u"/");
    const int row = ids().indexOf(id);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedId(), ids().value(row + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Menus, HomeCardMenuTest,
    ::testing::Values(CardMenuCase{"MenuKeyThenEscape", Qt::Key_Menu, Qt::NoModifier, -1},
                      CardMenuCase{"ShiftF10ThenEscape", Qt::Key_F10, Qt::ShiftModifier, -1},
                      CardMenuCase{"ShiftF10ThenFavorite", Qt::Key_F10, Qt::ShiftModifier, 3}),
    [](const ::testing::TestParamInfo<CardMenuCase>& info) { return std::string(info.param.name); });

// Share chosen by keys from a card's menu: the "Share as" sheet opens with its first row focused and
// showing it, as it does from the detail's Share button. (The menu was gone by the time the sheet
// asked where the focus came from, and the first row opened without its ring.)
struct CardShareCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool dark;
};
void PrintTo(const CardShareCase& c, std::ostream* os) { *os << c.name; }

class HomeCardShareTest : public HomeListFocusTest {
protected:
    // The open context menu, if any.
    QObject* openMenu() {
        for (QObject* menu : window()->findChildren<QObject*>(QStringLiteral("adaptiveContextMenu"))) {
            if (menu->property("opened").toBool()) {
                return menu;
            }
        }
        return nullptr;
    }
};
class HomeCardShareKeysTest : public HomeCardShareTest, public ::testing::WithParamInterface<CardShareCase> {};

TEST_P(HomeCardShareKeysTest, TheShareSheetOpensWithItsFirstRowFocused) {
    const CardShareCase& c = GetParam();
    start(false);
    setLook(c.dark, QStringLiteral("en"));
    fill(3);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(3);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    press(c.key, c.modifiers);
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr; })) << "no menu";
    ASSERT_TRUE(waitUntil([&] { return openMenu()->property("opacity").toReal() == 1.0; }));
    // "Share" comes after "Open" for an entry with an address.
    for (int i = 0; i < 4 && openMenu()->property("currentIndex").toInt() != 1; ++i) {
        press(Qt::Key_Down);
    }
    ASSERT_EQ(openMenu()->property("currentIndex").toInt(), 1);
    press(Qt::Key_Return);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        first = window()->activeFocusItem();
        return first && first->objectName() == u"shareMode_linkWithTitle";
    })) << "focus: " << (window()->activeFocusItem() ? window()->activeFocusItem()->objectName().toStdString() : "none");
    EXPECT_TRUE(first->property("visualFocus").toBool()) << "the first row shows no focus";
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("home-card-share-sheet-%1").arg(QLatin1String(c.name)));
    // The arrows go on from there.
    press(Qt::Key_Down);
    EXPECT_EQ(window()->activeFocusItem()->objectName(), u"shareMode_exportMarkdown");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HomeCardShareKeysTest,
    ::testing::Values(CardShareCase{"ShiftF10Light", Qt::Key_F10, Qt::ShiftModifier, false},
                      CardShareCase{"MenuKeyDark", Qt::Key_Menu, Qt::NoModifier, true}),
    [](const ::testing::TestParamInfo<CardShareCase>& info) { return std::string(info.param.name); });

// The same sheet from the card's menu chosen by the pointer: the first row takes the keys without
// the ring, as everywhere a pointer opens a sheet.
TEST_F(HomeCardShareTest, ByThePointerTheFirstRowHasTheKeysWithoutTheRing) {
    start(false);
    fill(3);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(3);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr; })) << "no menu";
    ASSERT_TRUE(waitUntil([&] { return openMenu()->property("opacity").toReal() == 1.0; }));
    QQuickItem* share = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (share = item(QStringLiteral("contextMenuItem1"))) != nullptr; }));
    test::clickItem(share);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        first = window()->activeFocusItem();
        return first && first->objectName() == u"shareMode_linkWithTitle";
    }));
    EXPECT_FALSE(first->property("visualFocus").toBool());
}

// A walk by keys alone: an entry added with a long note, opened, read to its end and deleted; the
// list comes back with the entry in its place current and the keys on it, and a search closed by
// Escape gives the list back where it stood.
TEST_F(HomeListFocusTest, AKeyboardWalkThroughAnEntrysLifeEndsWhereTheListStood) {
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    start(false);
    fill(300);
    open(QStringLiteral("/"));
    QQuickItem* list = homeList(300);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabIntoList(list));
    press(Qt::Key_PageDown);
    press(Qt::Key_PageDown);

    // Added: the editor by Ctrl+N, an address and a long note, saved by Ctrl+S.
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/link/new"; }));
    ASSERT_TRUE(settled());
    const auto focusedName = [&] {
        return window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return focusedName() == u"editorUrlField"; })) << focusedName().toStdString();
    typeText(QStringLiteral("https://notes.example/long"));
    for (int i = 0; i < 20 && focusedName() != u"editorDescriptionField"; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(focusedName(), QStringLiteral("editorDescriptionField"));
    for (int line = 0; line < 12; ++line) {
        typeText(QStringLiteral("A long note line that goes on. "));
    }
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(atHome()) << "the editor stayed open";
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == 301 && !state().linkList()->isLoading(); }));
    const QStringList withNew = ids();
    const QString added = withNew.value(0);
    ASSERT_FALSE(added.startsWith(u"e-"));
    ASSERT_TRUE(waitUntil([&] { return focusedId() == added; })) << "focused: " << focusedId().toStdString();

    // Opened, read to its end, deleted by keys.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == QStringLiteral("/link/") + added; }));
    ASSERT_TRUE(settled());
    press(Qt::Key_End);
    QQuickItem* remove = shown(QStringLiteral("detailDelete"));
    ASSERT_NE(remove, nullptr);
    for (int i = 0; i < 60 && window()->activeFocusItem() != remove; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(window()->activeFocusItem(), remove);
    press(Qt::Key_Space);
    ASSERT_NE(shown(QStringLiteral("confirmDialogConfirm")), nullptr);
    test::clickItem(item(QStringLiteral("confirmDialogConfirm")));
    ASSERT_TRUE(atHome());
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == 300; }));
    list = shownList();
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return focusedId() == withNew.value(1) && inSight(window()->activeFocusItem());
    })) << "focused: " << focusedId().toStdString();
    const QString first = firstShownId(list);

    // A search, and Escape: the list where it stood, the keys on the same entry.
    ASSERT_TRUE(search(QStringLiteral("Entry 29"), 11));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        QQuickItem* shownNow = item(QStringLiteral("linkList"));
        return shownNow && shownNow->property("links").value<QObject*>() == state().linkList() &&
               focusedId() == withNew.value(1);
    })) << "focused: " << focusedId().toStdString();
    list = shownList();
    EXPECT_EQ(firstShownId(list).toStdString(), first.toStdString());
    EXPECT_TRUE(inSight(window()->activeFocusItem()));
    press(Qt::Key_Down);
    EXPECT_EQ(focusedId(), withNew.value(2));
}

} // namespace
} // namespace qn
