// The window by keyboard alone: every screen takes the focus when it opens, Tab walks its controls
// in a loop that returns to the start (no field keeps the Tab key), every stop shows and shows its
// focus, Shift+Tab walks back, and Escape goes back where a back button is; dialogs, sheets and
// menus close on Escape without leaving the screen; the home list moves with the arrow keys and
// opens an entry with Enter. Scrolling areas follow the focus.

#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "screens/window/focus_reveal.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/workspace/active_workspace.h"

#include "support/screen_harness.h"

#include <QImage>
#include <QQuickItem>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

// ---- the rule that scrolls an area to the focus ----

struct RevealCase {
    const char* name;
    qreal offset, view, start, end, min, max;
    qreal expected;
};

class RevealOffsetTest : public ::testing::TestWithParam<RevealCase> {};

TEST_P(RevealOffsetTest, MovesTheLeastItTakes) {
    const RevealCase c = GetParam();
    EXPECT_DOUBLE_EQ(revealOffset(c.offset, c.view, c.start, c.end, c.min, c.max, 16), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RevealOffsetTest,
    ::testing::Values(RevealCase{"AlreadyInView", 0, 500, 100, 140, 0, 1000, 0},
                      RevealCase{"BelowTheViewScrollsDownToItsEndAndMargin", 0, 500, 600, 640, 0, 1000, 156},
                      RevealCase{"AboveTheViewScrollsUpToItsStartAndMargin", 400, 500, 100, 140, 0, 1000, 84},
                      RevealCase{"PartlyCutAtTheBottom", 0, 500, 480, 520, 0, 1000, 36},
                      RevealCase{"NeverBeyondTheEnd", 0, 500, 1480, 1490, 0, 1000, 1000},
                      RevealCase{"NeverBeforeTheStart", 300, 500, 5, 30, 0, 1000, 0},
                      RevealCase{"TallerThanTheViewShowsFromItsStart", 0, 500, 700, 1400, 0, 1000, 684},
                      RevealCase{"NegativeOriginOfAListWithATopMargin", 0, 500, -4, 40, -4, 1000, -4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the screens ----

class KeyboardHarness : public test::ScreenHarness {
protected:
    QQuickItem* focused() { return window()->activeFocusItem(); }
    // The page on top of the router's stack.
    QQuickItem* topPage() {
        QQuickItem* stack = item(QStringLiteral("routerView"));
        return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    static bool isWithin(QQuickItem* item, QQuickItem* ancestor) {
        for (QQuickItem* i = item; i; i = i->parentItem()) {
            if (i == ancestor) {
                return true;
            }
        }
        return false;
    }
    // The part of the item that is not cut away by clipping ancestors or the window's edges.
    static QRectF visibleRect(QQuickItem* item) {
        QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
            if (a->clip()) {
                rect = rect.intersected(a->mapRectToScene(QRectF(0, 0, a->width(), a->height())));
            }
        }
        return rect.intersected(QRectF(0, 0, item->window()->width(), item->window()->height()));
    }
    QImage around(QQuickItem* item) {
        QQuickTest::qWaitForPolish(window());
        const QRect rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        return window()->grabWindow().copy(rect.adjusted(-3, -3, 3, 3));
    }
    static QString describe(QQuickItem* item) {
        return item ? QString::fromLatin1(item->metaObject()->className()) + u'/' + item->objectName()
                    : QStringLiteral("nothing");
    }
    // The open popup of that name, if any (popups are objects beside the items they show).
    QObject* openPopup(const QString& name) {
        for (QObject* popup : window()->findChildren<QObject*>(name)) {
            if (popup->property("opened").toBool()) {
                return popup;
            }
        }
        for (QObject* popup : window()->contentItem()->findChildren<QObject*>(name)) {
            if (popup->property("opened").toBool()) {
                return popup;
            }
        }
        return nullptr;
    }
    bool popupOpen(const QString& name) { return openPopup(name) != nullptr; }
};

struct KeyPath {
    const char* name;
    const char* route;
    bool signedIn;
    // The objectName of the first control Tab reaches.
    const char* firstStop;
    // Escape returns to the home page below (false: the page stays).
    bool escapeGoesBack;
};

void PrintTo(const KeyPath& path, std::ostream* os) { *os << path.name; }

class KeyboardPathTest : public KeyboardHarness, public ::testing::WithParamInterface<KeyPath> {};

TEST_P(KeyboardPathTest, TabWalksTheScreenWithVisibleFocusAndEscapeGoesBack) {
    const KeyPath path = GetParam();
    const QString route = QString::fromLatin1(path.route);
    start(path.signedIn);
    fill(1);
    reach(route);
    QQuickItem* page = topPage();
    ASSERT_NE(page, nullptr);
    // The page holds the focus before any key, so its keys work at once.
    ASSERT_TRUE(waitUntil([&] { return isWithin(focused(), page); })) << "focus: " << describe(focused()).toStdString();

    QList<QQuickItem*> stops;
    QStringList failures;
    press(Qt::Key_Tab);
    // A field the screen focuses by itself is passed over by the first Tab: start from where it is.
    EXPECT_EQ(focused() ? focused()->objectName() : QString(), QString::fromLatin1(path.firstStop));
    for (int i = 0; i < 40; ++i) {
        QQuickItem* stop = focused();
        if (!stop || (!stops.isEmpty() && stop == stops.first())) {
            break;
        }
        if (stops.contains(stop)) {
            failures << QStringLiteral("Tab is stuck on ") + describe(stop);
            break;
        }
        stops << stop;
        if (!isWithin(stop, page) || !isShown(stop)) {
            failures << QStringLiteral("Tab reached ") + describe(stop) + QStringLiteral(", which is not on the page");
        } else if (visibleRect(stop).height() < 8) {
            failures << QStringLiteral("Tab reached ") + describe(stop) + QStringLiteral(" out of sight");
        }
        const QImage withFocus = around(stop);
        press(Qt::Key_Tab);
        if (focused() != stop && !waitUntil([&] { return around(stop) != withFocus; }, 600)) {
            failures << QStringLiteral("no visible focus on ") + describe(stop);
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(focused(), stops.first()) << "Tab did not come round again but ended on " << describe(focused()).toStdString();
    if (stops.size() > 1) {
        press(Qt::Key_Tab);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), stops.first()) << "Shift+Tab went to " << describe(focused()).toStdString();
    }

    press(Qt::Key_Escape);
    if (path.escapeGoesBack) {
        ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/"; }))
            << "Escape stayed on " << router().current().location.toStdString();
        ASSERT_TRUE(settled());
        EXPECT_NE(shown(QStringLiteral("homeScreen")), nullptr);
        EXPECT_TRUE(waitUntil([&] { return isWithin(focused(), topPage()); })) << "focus: " << describe(focused()).toStdString();
    } else {
        ASSERT_TRUE(settled());
        EXPECT_EQ(router().current().location, route);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, KeyboardPathTest,
    ::testing::Values(KeyPath{"Home", "/", true, "homeFilterButton", false},
                      KeyPath{"EditorNew", "/link/new", true, "editorTitleField", true},
                      KeyPath{"Detail", "/link/link-0", true, "detailBack", true},
                      KeyPath{"Edit", "/link/link-0/edit", true, "editorTitleField", true},
                      KeyPath{"Search", "/search", true, "appBarBack", true},
                      KeyPath{"Categories", "/categories", true, "appBarBack", true},
                      KeyPath{"Filter", "/filter", true, "appBarBack", true},
                      KeyPath{"Settings", "/settings", true, "appBarBack", true},
                      KeyPath{"AccountHub", "/account", true, "appBarBack", true},
                      KeyPath{"AccountHubAsGuest", "/account", false, "appBarBack", true},
                      KeyPath{"ExportImport", "/account/export-import", true, "appBarBack", true},
                      KeyPath{"Profile", "/profile", true, "appBarBack", true},
                      KeyPath{"AccountLinkInfo", "/profile/account-link", true, "appBarBack", true},
                      KeyPath{"SyncConflicts", "/sync/conflicts", true, "appBarBack", true},
                      KeyPath{"DiagnosticLog", "/sync/debug-log", true, "appBarBack", true},
                      KeyPath{"DevicePairing", "/device-pairing", true, "appBarBack", true},
                      KeyPath{"CreateTeam", "/teams/new", true, "teamFlowBack", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The home list by keys: Tab reaches the first card, the arrow keys move the focus from card to card
// (and the list with it), Enter opens the focused entry, and Escape comes back to the same place
// in the list with the focus on the same card.
TEST_F(KeyboardHarness, TheHomeListMovesWithArrowsOpensWithEnterAndKeepsItsPlace) {
    setWindowSize(QSize(800, 600));
    start();
    fill(60);
    reach(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == 60; }));
    QQuickItem* list = shown(QStringLiteral("linkList"));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 12 && !(focused() && focused()->objectName().startsWith(u"linkCard_")); ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(describe(focused()).section(u'/', 1).toStdString(), "linkCard_link-59");
    QStringList walked;
    for (int i = 0; i < 30 && focused() && focused()->objectName() != u"linkCard_link-39"; ++i) {
        press(Qt::Key_Down);
        walked << describe(focused()).section(u'/', 1);
    }
    QQuickItem* card = focused();
    ASSERT_EQ(describe(card).section(u'/', 1).toStdString(), "linkCard_link-39") << walked.join(u' ').toStdString();
    EXPECT_GE(visibleRect(card).height(), card->height() - 1) << "the focused card is not in sight";
    const qreal contentY = list->property("contentY").toReal();
    EXPECT_GT(contentY, 0);

    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/link/link-39"; }));
    ASSERT_TRUE(settled());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/"; }));
    ASSERT_TRUE(settled());
    list = shown(QStringLiteral("linkList"));
    ASSERT_NE(list, nullptr);
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), contentY);
    EXPECT_TRUE(waitUntil([&] { return focused() && focused()->objectName() == u"linkCard_link-39"; }))
        << "focus: " << describe(focused()).toStdString();
}

// Pictures of every page (only with QN_SCREENSHOT_DIR): light and dark, English and German, at the
// smallest window the program is made for and at a common laptop size.
class WindowTourTest : public KeyboardHarness, public ::testing::WithParamInterface<QSize> {};

TEST_P(WindowTourTest, Screenshots) {
    if (qEnvironmentVariable("QN_SCREENSHOT_DIR").isEmpty()) {
        GTEST_SKIP() << "QN_SCREENSHOT_DIR is not set";
    }
    const QSize size = GetParam();
    setWindowSize(size);
    start();
    fill(3);
    for (const char* route : {"/", "/link/new", "/link/link-0", "/link/link-0/edit", "/search", "/categories", "/filter",
                              "/settings", "/account", "/account/export-import", "/sync/conflicts", "/sync/debug-log",
                              "/device-pairing", "/teams/new"}) {
        reach(QString::fromLatin1(route));
        for (const bool dark : {false, true}) {
            for (const char* locale : {"en", "de"}) {
                setLook(dark, QString::fromLatin1(locale));
                waitUntil([] { return false; }, 250);
                QString name = QString::fromLatin1(route).mid(1).replace(u'/', u'_');
                screenshot(QStringLiteral("tour-%1-%2x%3-%4-%5")
                               .arg(name.isEmpty() ? QStringLiteral("home") : name)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(dark ? "dark" : "light", QString::fromLatin1(locale)));
            }
        }
        setLook(false, QStringLiteral("en"));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowTourTest, ::testing::Values(QSize(800, 600), QSize(1280, 800)),
                         [](const auto& info) { return std::to_string(info.param.width()); });

// ---- dialogs, sheets and menus ----

struct PopupPath {
    const char* name;
    const char* route;
    // The control that opens it with Space, and the popup's objectName.
    const char* opener;
    const char* popup;
};

void PrintTo(const PopupPath& path, std::ostream* os) { *os << path.name; }

class KeyboardPopupTest : public KeyboardHarness, public ::testing::WithParamInterface<PopupPath> {};

TEST_P(KeyboardPopupTest, SpaceOpensItAndEscapeClosesItWithoutLeavingTheScreen) {
    const PopupPath path = GetParam();
    const QString route = QString::fromLatin1(path.route);
    const QString popup = QString::fromLatin1(path.popup);
    start();
    fill(1);
    reach(route);
    QQuickItem* opener = shown(QString::fromLatin1(path.opener));
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(popup); })) << path.popup << " did not open";
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !popupOpen(popup); })) << path.popup << " stayed open";
    ASSERT_TRUE(settled());
    EXPECT_EQ(router().current().location, route);
    // The entry is still there: closing the question is no answer.
    EXPECT_EQ(state().linkList()->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Popups, KeyboardPopupTest,
    ::testing::Values(PopupPath{"HomeMenu", "/", "homeMoreButton", "homeMoreMenu"},
                      PopupPath{"TagSheet", "/", "filterChipTags", "tagCloudSheet"},
                      PopupPath{"DetailMenu", "/link/link-0", "detailMore", "detailMoreMenu"},
                      PopupPath{"ShareSheet", "/link/link-0", "detailShare", "linkShareOptionsSheet"},
                      PopupPath{"DeleteQuestion", "/link/link-0", "detailDelete", "adaptiveConfirmDialog"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- context menus and rows by keys ----

struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const MenuKey& key, std::ostream* os) { *os << key.name; }

class CardMenuKeyTest : public KeyboardHarness, public ::testing::WithParamInterface<MenuKey> {};

// The focused card's context menu by keys: the menu a right click opens, at the card; Escape
// closes it and the focus is back on the card, and nothing was chosen.
TEST_P(CardMenuKeyTest, OpensTheCardsMenuAtTheCardAndEscapeGivesTheFocusBack) {
    start();
    fill(3);
    reach(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return state().linkList()->count() == 3; }));
    QQuickItem* card = shown(QStringLiteral("linkCard_link-1"));
    ASSERT_NE(card, nullptr);
    card->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), card);

    press(GetParam().key, GetParam().modifiers);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(QStringLiteral("adaptiveContextMenu")); })) << "no menu";
    auto* menu = qobject_cast<QQuickItem*>(
        openPopup(QStringLiteral("adaptiveContextMenu"))->property("contentItem").value<QObject*>());
    ASSERT_NE(menu, nullptr);
    // The right click's entries: open, share, edit, favourite.
    ASSERT_NE(within(menu, QStringLiteral("contextMenuItem3")), nullptr);
    EXPECT_EQ(within(menu, QStringLiteral("contextMenuItem0"))->property("text").toString(), QStringLiteral("Open"));
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    const QPointF menuCorner = menu->mapToScene(QPointF(0, 0));
    EXPECT_TRUE(cardRect.adjusted(-16, -16, 16, 16).contains(menuCorner))
        << "the menu opened at " << menuCorner.x() << "," << menuCorner.y() << ", away from the card";
    screenshot(QStringLiteral("home-card-menu-") + QString::fromLatin1(GetParam().name));

    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !popupOpen(QStringLiteral("adaptiveContextMenu")); })) << "the menu stayed";
    EXPECT_TRUE(waitUntil([&] { return focused() == card; })) << "focus: " << describe(focused()).toStdString();
    EXPECT_EQ(router().current().location, u"/");
    EXPECT_TRUE(launcher().opened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Keys, CardMenuKeyTest,
                         ::testing::Values(MenuKey{"MenuKey", Qt::Key_Menu, Qt::NoModifier},
                                           MenuKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProfileRowKeyTest : public KeyboardHarness, public ::testing::WithParamInterface<MenuKey> {
protected:
    // Tabs on until the control of that name has the focus; false when Tab comes round without it.
    bool tabTo(const QString& name) {
        QQuickItem* first = nullptr;
        for (int i = 0; i < 60; ++i) {
            press(Qt::Key_Tab);
            QQuickItem* stop = focused();
            if (stop && stop->objectName() == name) {
                return true;
            }
            if (stop == first) {
                return false;
            }
            if (!first) {
                first = stop;
            }
        }
        return false;
    }
};

// The team row and the account deletion row of the profile are Tab stops with a visible focus, and
// Enter or Space does what a click does.
TEST_P(ProfileRowKeyTest, TheTeamAndDeletionRowsAreTabStopsThatTakeTheKey) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {kHarnessUser});
    start();
    test::awaitTask(services().workspaceRepository()->refreshFromRemote(true));
    test::awaitTask(state().activeWorkspace()->switchWorkspace(QStringLiteral("team-a")));
    reach(QStringLiteral("/profile"));
    ASSERT_NE(shown(QStringLiteral("profileManageTeam")), nullptr);

    ASSERT_TRUE(tabTo(QStringLiteral("profileDeleteAccount"))) << "Tab never reached the deletion row";
    QQuickItem* row = focused();
    screenshot(QStringLiteral("profile-deletion-row-focus"));
    const QImage withFocus = around(row);
    press(Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return around(row) != withFocus; }, 600)) << "no visible focus on the deletion row";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), row);
    press(GetParam().key, GetParam().modifiers);
    ASSERT_TRUE(waitUntil([&] { return popupOpen(QStringLiteral("deleteAccountDialog")); })) << "no question";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popupOpen(QStringLiteral("deleteAccountDialog")); }));

    ASSERT_TRUE(tabTo(QStringLiteral("profileManageTeam"))) << "Tab never reached the team row";
    press(GetParam().key, GetParam().modifiers);
    EXPECT_TRUE(waitUntil([&] { return router().current().location.startsWith(u"/teams/team-a"); }))
        << "the key went to " << router().current().location.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, ProfileRowKeyTest,
                         ::testing::Values(MenuKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                           MenuKey{"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                                           MenuKey{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- drop-downs ----

struct DropDownPath {
    const char* name;
    const char* route;
    // The drop-down, and its menu's objectName (empty: a ComboBox, whose popup is its own).
    const char* opener;
    const char* menu;
};

void PrintTo(const DropDownPath& path, std::ostream* os) { *os << path.name; }

class DropDownKeyTest : public KeyboardHarness, public ::testing::WithParamInterface<DropDownPath> {
protected:
    bool menuOpen(QQuickItem* opener) {
        if (QString::fromLatin1(GetParam().menu).isEmpty()) {
            QObject* popup = opener->property("popup").value<QObject*>();
            return popup && popup->property("opened").toBool();
        }
        return popupOpen(QString::fromLatin1(GetParam().menu));
    }
};

// Enter, Return, Space and Alt+Down open a focused drop-down; Escape closes it without leaving
// the screen, and the focus is back on the drop-down.
TEST_P(DropDownKeyTest, OpensOnEnterSpaceAndAltDownAndEscapeCloses) {
    const DropDownPath path = GetParam();
    const QString route = QString::fromLatin1(path.route);
    start();
    fill(1);
    reach(route);
    QQuickItem* opener = shown(QString::fromLatin1(path.opener));
    ASSERT_NE(opener, nullptr);
    const MenuKey keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                            {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                            {"Space", Qt::Key_Space, Qt::NoModifier},
                            {"AltDown", Qt::Key_Down, Qt::AltModifier}};
    for (const MenuKey& key : keys) {
        SCOPED_TRACE(key.name);
        opener->forceActiveFocus(Qt::TabFocusReason);
        press(key.key, key.modifiers);
        EXPECT_TRUE(waitUntil([&] { return menuOpen(opener); })) << "it did not open";
        screenshot(QStringLiteral("dropdown-%1-%2").arg(QString::fromLatin1(path.name), QString::fromLatin1(key.name)));
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !menuOpen(opener); })) << "it stayed open";
        EXPECT_TRUE(waitUntil([&] { return focused() == opener; })) << "focus: " << describe(focused()).toStdString();
        ASSERT_TRUE(settled());
        ASSERT_EQ(router().current().location, route);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DropDowns, DropDownKeyTest,
    ::testing::Values(DropDownPath{"SettingsSort", "/settings", "sortTileBox", ""},
                      DropDownPath{"ProxyMode", "/profile", "proxyMode", ""},
                      DropDownPath{"EditorCategory", "/link/new", "categoryDropDown", "categoryMenu"},
                      DropDownPath{"EditorWorkspace", "/link/new", "saveToSelector", "selectorMenu"}),
    [](const auto& info) { return std::string(info.param.name); });

// The arrows choose: a drop-down opened by key takes the next choice with Down and Enter.
TEST_F(KeyboardHarness, TheArrowsChooseInAnOpenedDropDown) {
    start();
    reach(QStringLiteral("/settings"));
    QQuickItem* box = shown(QStringLiteral("sortTileBox"));
    ASSERT_NE(box, nullptr);
    const int before = box->property("currentIndex").toInt();
    box->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return box->property("popup").value<QObject*>()->property("opened").toBool(); }));
    press(before + 1 < box->property("count").toInt() ? Qt::Key_Down : Qt::Key_Up);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !box->property("popup").value<QObject*>()->property("opened").toBool(); }));
    EXPECT_TRUE(waitUntil([&] { return box->property("currentIndex").toInt() != before; }))
        << "the choice stayed at " << before;
}

} // namespace
} // namespace qn
