/*
 * Drives the root view through a failed start: the failure screen appears in place of the router,
 * and its button runs the callback that came with the failure. A later call to
 * showStartupFailure() replaces both the error and the callback, and showRootView() removes the
 * screen. The tests press real items in the window and count the callbacks in local variables,
 * which the callbacks hold by reference and which therefore have to outlive the presses.
 */
#include "l10n/app_localizations.h"
#include "support/screens_fixture.h"

namespace qn {
namespace {

class StartupFailureScreenTest : public test::ScreensFixture {};

TEST_F(StartupFailureScreenTest, ShowsWhatFailedAndRetriesOnEveryPress) {
    int retries = 0;
    root->showStartupFailure(QStringLiteral("Supabase.initialize exceeded 30s (network or plugin hang)"),
                             [&retries] { ++retries; });
    QQuickItem* retry = shown(QStringLiteral("startupFailedRetry"));
    ASSERT_NE(retry, nullptr);
    // The router view must be hidden while the failure is shown, or both would compete for the
    // same window.
    EXPECT_FALSE(test::isShown(item(QStringLiteral("routerView"))));
    EXPECT_EQ(textOf(QStringLiteral("startupFailedTitle")), QStringLiteral("Quorvelin could not start"));
    EXPECT_EQ(textOf(QStringLiteral("startupFailedBody")),
              QStringLiteral("Something went wrong while starting the app. Your saved links are still on this device."));
    EXPECT_EQ(textOf(QStringLiteral("startupFailedError")),
              QStringLiteral("Supabase.initialize exceeded 30s (network or plugin hang)"));
    EXPECT_EQ(textOf(QStringLiteral("startupFailedRetry")), QStringLiteral("Try again"));
    EXPECT_TRUE(test::isShown(item(QStringLiteral("startupFailedIcon"))));
    test::saveScreenshot(window(), QStringLiteral("startup-failure"));

    test::clickItem(retry);
    test::clickItem(retry); // still enabled while the first retry runs
    EXPECT_EQ(retries, 2);
    EXPECT_TRUE(retry->isEnabled());
}

TEST_F(StartupFailureScreenTest, ANewFailureReplacesTheErrorAndItsRetry) {
    int first = 0;
    int second = 0;
    root->showStartupFailure(QStringLiteral("first"), [&] {
        // The callback reports a new failure while it is still running, which is what a retry that
        // fails at once does. The view has to cope with its stored callback being replaced during
        // the call.
        ++first;
        root->showStartupFailure(QStringLiteral("second"), [&] { ++second; });
    });
    QQuickItem* retry = shown(QStringLiteral("startupFailedRetry"));
    ASSERT_NE(retry, nullptr);
    test::clickItem(retry);
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("startupFailedError")) == QLatin1String("second"); }));
    // The button is looked up again because the second failure may have rebuilt it. The first
    // counter staying at 1 proves that this press no longer reaches the old callback.
    test::clickItem(shown(QStringLiteral("startupFailedRetry")));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(StartupFailureScreenTest, TheRootViewTakesOverOnceStartUpSucceeds) {
    root->showStartupFailure(QStringLiteral("boom"), [] {});
    ASSERT_NE(shown(QStringLiteral("startupFailureScreen")), nullptr);
    root->showRootView();
    // The screen must be gone from the item tree, not just hidden, and that may take a few turns
    // of the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("startupFailureScreen")) == nullptr; }));
    EXPECT_TRUE(test::isShown(item(QStringLiteral("routerView"))));
}

TEST_F(StartupFailureScreenTest, TextsFollowTheCatalogue) {
    localization->setRequestedLocale(QStringLiteral("de"));
    root->showStartupFailure(QStringLiteral("x"), [] {});
    ASSERT_NE(shown(QStringLiteral("startupFailedTitle")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("startupFailedTitle")), localization->localizations()->startupFailedTitle());
    // The comparison with the catalogue alone would also pass if the German lookup fell back to
    // English, so the text must differ from the English title too.
    EXPECT_NE(textOf(QStringLiteral("startupFailedTitle")), QStringLiteral("Quorvelin could not start"));
}

} // namespace
} // namespace qn
