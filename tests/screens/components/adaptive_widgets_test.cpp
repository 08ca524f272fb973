/*
 * Exercises the shared confirm dialog and context menu from QML, the way a screen calls them. A
 * small harness item is created in the real window; its functions open the popup, and its
 * properties keep the promise's answer or the chosen action for the C++ side to read. Answers
 * arrive asynchronously, so the tests open a popup, wait until its items show, send real mouse or
 * key events, and then wait for the property to change. The parameterised suite runs the same
 * question through six ways of closing it.
 */
#include "screens/theme/app_theme.h"
#include "support/screens_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>

namespace qn {
namespace {

// An item inside the real window that opens the shared dialog and menu the way screens do, and
// keeps what they answered.
constexpr const char* kHarness = R"(
import QtQuick
import Quorvelin

Item {
    id: harness
    property var answer: "pending"
    property var chosen: []

    function ask(destructive) {
        answer = "pending"
        Adaptive.showConfirmDialog(harness, "Delete link?", "The link goes from this device and your account.",
                                   "Cancel", "Delete", destructive)
            .then(a => harness.answer = (a === undefined ? "dismissed" : a))
    }
    function menuAt(x, y) {
        const at = harness.mapToGlobal(x, y)
        Adaptive.showContextMenu(harness, [
            { label: "Edit", icon: "pencil", action: () => harness.chosen = harness.chosen.concat(["edit"]) },
            { label: "Delete", icon: "trash-2", action: () => harness.chosen = harness.chosen.concat(["delete"]) }
        ], at)
    }
}
)";

// Puts a fresh harness into the window for each test, so that an answer left by one test cannot be
// read by the next.
class AdaptiveWidgetsTest : public test::ScreensFixture {
protected:
    void SetUp() override {
        // The base has to go first, because it provides the root view whose engine and window are
        // used below.
        ScreensFixture::SetUp();
        QQmlComponent component(&root->engine());
        // The source is inline, so it needs an address of its own, which also serves as the base
        // for relative paths and appears in QML error messages.
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/tests/Harness.qml")));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // create() returns a plain object that the caller owns. If its root were no QQuickItem,
        // the cast would give null and the assertion below would stop the test.
        harness.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(harness, nullptr);
        // This sets the visual parent only; ownership stays with the unique_ptr. The harness fills
        // the window, so its local coordinates are those of the window's content, on which the
        // menu tests rely.
        harness->setParentItem(window()->contentItem());
        harness->setSize(window()->size());
    }
    void TearDown() override {
        // The harness has to go before the base takes down the engine and the window it lives in.
        harness.reset();
        ScreensFixture::TearDown();
    }

    // Opens the question and returns while it is still open. The wait for polish lets the layout
    // settle, since a click is aimed at an item's place at that moment. A failed assertion leaves
    // this helper only, not the calling test.
    void ask(bool destructive) {
        QMetaObject::invokeMethod(harness.get(), "ask", Q_ARG(QVariant, destructive));
        ASSERT_NE(shown(QStringLiteral("confirmDialogConfirm")), nullptr);
        QQuickTest::qWaitForPolish(window());
    }
    QVariant answer() const { return harness->property("answer"); }
    // "pending" marks a question without an answer. The harness turns an undefined answer into
    // "dismissed", so closing without a choice can be told from both false and no answer yet.
    bool answered() const { return answer() != QVariant(QStringLiteral("pending")); }

    std::unique_ptr<QQuickItem> harness;
};

TEST_F(AdaptiveWidgetsTest, ConfirmDialogShowsTitleTextAndBothActions) {
    ask(false);
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogContent")),
              QStringLiteral("The link goes from this device and your account."));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogCancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogConfirm")), QStringLiteral("Delete"));
    EXPECT_EQ(QQmlProperty::read(item(QStringLiteral("confirmDialogConfirm")), QStringLiteral("background.color"))
                  .value<QColor>(),
              root->theme().colors().primary);
    test::saveScreenshot(window(), QStringLiteral("confirm-dialog"));
}

TEST_F(AdaptiveWidgetsTest, ADestructiveConfirmationIsInTheErrorColour) {
    ask(true);
    QQuickItem* confirm = item(QStringLiteral("confirmDialogConfirm"));
    EXPECT_EQ(QQmlProperty::read(confirm, QStringLiteral("background.color")).value<QColor>(),
              root->theme().colors().error);
    EXPECT_EQ(QQmlProperty::read(confirm, QStringLiteral("contentItem.color")).value<QColor>(),
              root->theme().colors().onError);
    test::saveScreenshot(window(), QStringLiteral("confirm-dialog-destructive"));
}

// Enter presses the confirm button, which has the focus when the question opens; Shift+Tab moves
// the focus to Cancel, which Enter then presses.
enum class Close { cancel, confirm, escape, pressOutside, enter, backTabEnter };

struct CloseCase {
    Close how;
    QVariant expected;
};

// The parameter comes in through WithParamInterface because the fixture is already a gtest test
// class; TestWithParam would bring in a second Test base.
class ConfirmDialogAnswerTest : public AdaptiveWidgetsTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ConfirmDialogAnswerTest, AnswersByTheWayItWasClosed) {
    ask(false);
    switch (GetParam().how) {
    case Close::cancel: test::clickItem(item(QStringLiteral("confirmDialogCancel"))); break;
    case Close::confirm: test::clickItem(item(QStringLiteral("confirmDialogConfirm"))); break;
    case Close::escape: QTest::keyClick(window(), Qt::Key_Escape); break;
    // A point close to the window's top left corner, which lies outside the dialog.
    case Close::pressOutside: QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); break;
    case Close::enter:
        // Focus arrives some time after the button is visible. A key sent earlier would go to
        // whatever held the focus before.
        ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("confirmDialogConfirm"))->hasActiveFocus(); }));
        QTest::keyClick(window(), Qt::Key_Return);
        break;
    case Close::backTabEnter:
        ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("confirmDialogConfirm"))->hasActiveFocus(); }));
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(item(QStringLiteral("confirmDialogCancel"))->hasActiveFocus());
        // This case uses the keypad's Enter and the one above uses Return. They are different key
        // codes in Qt, and both must press the focused button.
        QTest::keyClick(window(), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    }
    ASSERT_TRUE(test::waitUntil([&] { return answered(); }));
    EXPECT_EQ(answer(), GetParam().expected);
    // The answer may arrive before the closing has finished, so the test waits until the dialog
    // and its button have left the item tree.
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("adaptiveConfirmDialog")) == nullptr &&
                                             item(QStringLiteral("confirmDialogConfirm")) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmDialogAnswerTest,
                         ::testing::Values(CloseCase{Close::cancel, QVariant(false)},
                                           CloseCase{Close::confirm, QVariant(true)},
                                           CloseCase{Close::escape, QVariant(QStringLiteral("dismissed"))},
                                           CloseCase{Close::pressOutside, QVariant(QStringLiteral("dismissed"))},
                                           CloseCase{Close::enter, QVariant(true)},
                                           CloseCase{Close::backTabEnter, QVariant(false)}));

TEST_F(AdaptiveWidgetsTest, ContextMenuOpensAtThePointerAndRunsTheChosenAction) {
    // A QML function without type annotations takes QVariant parameters, so the numbers have to be
    // wrapped for the call to match.
    QMetaObject::invokeMethod(harness.get(), "menuAt", Q_ARG(QVariant, 200), Q_ARG(QVariant, 150));
    QQuickItem* edit = shown(QStringLiteral("contextMenuItem0"));
    QQuickItem* remove = shown(QStringLiteral("contextMenuItem1"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(remove, nullptr);
    QQuickTest::qWaitForPolish(window());

    EXPECT_EQ(edit->property("text").toString(), QStringLiteral("Edit"));
    EXPECT_DOUBLE_EQ(edit->height(), 48);
    EXPECT_DOUBLE_EQ(edit->property("spacing").toDouble(), 12);
    const QPointF corner = edit->mapToScene(QPointF(0, 0));
    // The harness starts at the window's origin, so its point (200, 150) should be the menu's
    // corner. One pixel of tolerance allows for rounding between global and scene coordinates.
    EXPECT_NEAR(corner.x(), 200, 1);
    EXPECT_NEAR(corner.y(), 150 + 8, 1); // under the menu's top padding
    test::saveScreenshot(window(), QStringLiteral("context-menu"));

    test::clickItem(remove);
    // The list must equal exactly one "delete". That also rules out an action that runs twice or
    // the neighbouring entry running with it.
    ASSERT_TRUE(test::waitUntil([&] { return harness->property("chosen").toStringList() == QStringList{"delete"}; }));
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("contextMenuItem0")) == nullptr; }));
}

TEST_F(AdaptiveWidgetsTest, ContextMenuEntriesShowTheirIconsAtTwentyPixels) {
    QMetaObject::invokeMethod(harness.get(), "menuAt", Q_ARG(QVariant, 40), Q_ARG(QVariant, 40));
    QQuickItem* edit = shown(QStringLiteral("contextMenuItem0"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(QQmlProperty::read(edit, QStringLiteral("icon.width")).toInt(), 20);
    EXPECT_EQ(QQmlProperty::read(edit, QStringLiteral("icon.source")).toUrl(),
              root->theme().iconSource(QStringLiteral("pencil")));
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("contextMenuItem0")) == nullptr; }));
    // Checked after the menu has gone, so an action started by closing it would already have been
    // recorded.
    EXPECT_TRUE(harness->property("chosen").toStringList().isEmpty());
}

} // namespace
} // namespace qn
