#include "quorvelin_app.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(RootViewTest, ShowsTheProductNameInTheHostWindow) {
    QMainWindow window;
    QWidget* root = createRootView(&window);
    window.setCentralWidget(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* title = root->findChild<QLabel*>(QStringLiteral("productName"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Quorvelin"));
    EXPECT_TRUE(title->isVisible());
}

} // namespace
} // namespace qn
