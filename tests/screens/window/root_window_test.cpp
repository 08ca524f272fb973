/*
 * Drives the root window through its router and its input, and checks what the user would then
 * see. Each test starts from the fixture's running window on the home screen, changes the route,
 * the language, the theme or the palette, or sends a key or a click, and polls until the window
 * has followed. Polling is needed because the route, the page item and its slide-in become ready
 * at different moments. Pages other than home are recognised by the adaptivePage wrapper, and most
 * tests look for it before they act. The last test leaves the routes aside and follows a QML
 * warning into the log.
 */
#include "screens/window/root_window.h"

#include "screens/theme/app_theme.h"
#include "support/screens_fixture.h"

#include "support/log_lines.h"

#include <QFontDatabase>
#include <QQmlComponent>
#include <QFontInfo>
#include <QPalette>

namespace qn {
namespace {

using test::ScreensFixture;

TEST_F(ScreensFixture, OpensOnTheHomeScreenUnderTheTheme) {
    QQuickItem* home = shown(QStringLiteral("homeScreen"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(item(QStringLiteral("adaptivePage")), nullptr); // home is not wrapped
    EXPECT_FALSE(test::isShown(item(QStringLiteral("appBarBack"))));
    EXPECT_EQ(window()->color(), root->theme().colors().surface);
    // QFontInfo tells which font is really in use, not the one asked for, so this fails if Inter
    // was requested but could not be loaded and another family took its place.
    EXPECT_EQ(QFontInfo(window()->property("font").value<QFont>()).family(), QStringLiteral("Inter"));
    test::saveScreenshot(window(), QStringLiteral("home-without-a-run"));
}

TEST_F(ScreensFixture, APushedRouteOpensInThePageWrapperAndBackReturns) {
    router->push(QStringLiteral("/search"));
    // Waits for the location and the wrapper together, since the location alone does not show that
    // the page has been built.
    ASSERT_TRUE(test::waitUntil([&] { return router->location() == QLatin1String("/search") && item(QStringLiteral("adaptivePage")); }));
    QQuickItem* page = shown(QStringLiteral("adaptivePage"));
    ASSERT_NE(page, nullptr);
    // The back action waits until the page has finished sliding in.
    ASSERT_TRUE(test::waitUntil([&] { return page->property("isActive").toBool(); }));
    QQuickItem* back = shown(QStringLiteral("appBarBack"));
    ASSERT_NE(back, nullptr);
    test::saveScreenshot(window(), QStringLiteral("search-page"));

    test::clickItem(back);
    ASSERT_TRUE(test::waitUntil([&] { return router->location() == QLatin1String("/"); }));
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("adaptivePage")) == nullptr; }));
    EXPECT_TRUE(test::isShown(item(QStringLiteral("homeScreen"))));
}

TEST_F(ScreensFixture, TheBackKeyAndTheMouseBackButtonPopThePage) {
    router->push(QStringLiteral("/search"));
    QQuickItem* search = shown(QStringLiteral("adaptivePage"));
    ASSERT_NE(search, nullptr);
    // The back action waits until the page has finished sliding in.
    ASSERT_TRUE(test::waitUntil([&] { return search->property("isActive").toBool(); }));
    // Backspace must not count as a back key. The short wait gives a wrong pop time to happen
    // before the location is checked; Alt+Left then does go back.
    QTest::keyClick(window(), Qt::Key_Backspace);
    QTest::qWait(20);
    EXPECT_EQ(router->location(), QStringLiteral("/search"));
    QTest::keyClick(window(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([&] { return router->location() == QLatin1String("/"); }));

    router->push(QStringLiteral("/filter"));
    QQuickItem* page = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up afresh on each poll, so that the click below goes to the item that passed all
        // the conditions and not to the wrapper of the search page just left, which has the same
        // name.
        page = item(QStringLiteral("adaptivePage"));
        return page && router->location() == QLatin1String("/filter") && test::isShown(page) && page->property("isActive").toBool();
    }));
    test::clickItem(page, Qt::BackButton);
    ASSERT_TRUE(test::waitUntil([&] { return router->location() == QLatin1String("/"); }));
}

TEST_F(ScreensFixture, AnUnknownLocationShowsHomeAgain) {
    // Leaves home first, so that finding "/" after the unknown location proves a real change and
    // not the starting state.
    router->go(QStringLiteral("/search"));
    ASSERT_TRUE(test::waitUntil([&] { return router->location() == QLatin1String("/search") && item(QStringLiteral("adaptivePage")); }));
    router->go(QStringLiteral("/no/such/screen"));
    ASSERT_TRUE(test::waitUntil([&] { return settled() && router->location() == QLatin1String("/"); }));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(item(QStringLiteral("homeScreen"))); }));
}

TEST_F(ScreensFixture, ScreensFollowTheLanguage) {
    router->push(QStringLiteral("/search"));
    QQuickItem* back = shown(QStringLiteral("appBarBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->property("text").toString(), QStringLiteral("Back"));
    // The button was fetched before the switch and is not fetched again: its text has to change in
    // place, on the page that is already open.
    localization->setRequestedLocale(QStringLiteral("de"));
    EXPECT_TRUE(test::waitUntil([&] { return back->property("text").toString() == QStringLiteral("Zurück"); }));
}

TEST_F(ScreensFixture, TheWindowFollowsTheThemeAndTheSystemPalette) {
    root->theme().setThemeMode(ThemeMode::dark);
    ASSERT_TRUE(test::waitUntil([&] { return window()->color() == QColor(0x111827); }));
    router->push(QStringLiteral("/account"));
    ASSERT_NE(shown(QStringLiteral("adaptivePage")), nullptr);
    QTest::qWait(50);
    test::saveScreenshot(window(), QStringLiteral("account-placeholder-dark"));

    // In system mode the palette decides: a window colour of 0x202020 has to count as dark.
    // Nothing waits between setPalette and the checks, so systemDark must be right as soon as
    // setPalette returns.
    root->theme().setThemeMode(ThemeMode::system);
    QPalette dark = QGuiApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x202020));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(root->theme().systemDark());
    // A default-constructed palette removes the override, which also keeps the dark colours from
    // reaching later tests, since the palette belongs to the whole application.
    QGuiApplication::setPalette(QPalette());
    EXPECT_FALSE(root->theme().systemDark());
}

TEST_F(ScreensFixture, EngineWarningsAreLoggedAsViewErrors) {
    // Created before the component, so that it is already there when the warning is raised.
    test::LogLines log;
    QQmlComponent component(&root->engine());
    // The text is valid QML, so the component compiles; only evaluating the width binding fails,
    // because the name is unknown, and that gives a warning instead of a load error. The address
    // only labels the source in messages, and no such file is read.
    component.setData("import QtQuick\nItem { width: noSuchValue }\n", QUrl(QStringLiteral("file:///broken.qml")));
    // The caller owns what create returns, hence the unique_ptr.
    std::unique_ptr<QObject> broken(component.create());
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[QmlErrorHook] ERROR: Qt Quick error: ")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("noSuchValue")));
}

} // namespace
} // namespace qn
