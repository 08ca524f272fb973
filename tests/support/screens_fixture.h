#pragma once

// A window of the screens as the application builds it, over a guest router and an English
// catalogue (a German one on request), shown offscreen and ready to be driven by objectName.

#include "shell/router/app_router.h"
#include "shell/router/guest_router_session.h"
#include "screens/window/root_window.h"
#include "core/utils/content_locale.h"
#include "core/utils/task_scope.h"
#include "l10n/localization_scope.h"
#include "support/quick_ui.h"

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qn::test {

class ScreensFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tasks = std::make_shared<TaskScope>(QStringLiteral("ScreensTest"));
        router = std::make_unique<AppRouter>(std::make_shared<GuestRouterSession>(), tasks);
        localization = std::make_unique<LocalizationScope>(
            [] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
        root = std::make_unique<RootWindow>(router.get(), localization.get(), RootWindow::Options{});
        window()->resize(900, 640);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // Shortcuts (the Back key) need the window to be the active one.
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    }

    void TearDown() override {
        root.reset();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(u'\n').toStdString();
    }

    QQuickWindow* window() const { return root->window(); }
    QQuickItem* item(const QString& objectName) const { return findItem(window(), objectName); }
    // Waits until the item exists and shows.
    QQuickItem* shown(const QString& objectName) const { return waitShown(window(), objectName); }
    QString textOf(const QString& objectName) const { return itemText(window(), objectName); }
    bool settled() const { return !router->isNavigating() && !router->current().isError; }

    QmlWarnings warnings;
    std::shared_ptr<TaskScope> tasks;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<LocalizationScope> localization;
    std::unique_ptr<RootWindow> root;
};

} // namespace qn::test
