// The editor's tag field at the keyboard: Escape closes open suggestions before it asks anything,
// and the field stays in sight when a chip added above it pushes it down.

#include "state/link_editor_controller.h"

#include "support/screen_harness.h"
#include "support/workspace_tags.h"

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class TagFieldKeysTest : public test::ScreenHarness {
protected:
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // The add editor above home, with "research" and "reading" in the workspace it saves to.
    void reachEditorWithTags() {
        reach(QStringLiteral("/link/new"));
        ASSERT_TRUE(editorSettled()) << "the editor did not settle";
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !editor()->selectedWorkspaceId().isEmpty(); }));
        test::saveWorkspaceTags(services(), kHarnessUser, editor()->selectedWorkspaceId(), clock().now().toUTC(),
                                {"research", "reading"});
        ASSERT_TRUE(waitUntil([&] { return editor()->tagSuggestions(QStringLiteral("re")).size() == 2; }));
    }
    QQuickItem* focusTagInput() {
        QQuickItem* input = shown(QStringLiteral("tagInput"));
        if (input) {
            test::scrollIntoView(input);
            input->forceActiveFocus();
            QQuickTest::qWaitForPolish(window());
        }
        return input;
    }
    // The editor's "Discard changes?" question shows.
    bool leaveQuestionShown() {
        return isShown(item(QStringLiteral("confirmDialogConfirm"))) &&
               textOf(QStringLiteral("confirmDialogTitle")) == QStringLiteral("Discard changes?");
    }
    // The item lies wholly inside the editor's scrolling form, as far as it shows on screen.
    ::testing::AssertionResult wholeInView(QQuickItem* target) {
        QQuickItem* form = item(QStringLiteral("linkEditorForm"));
        if (!form) {
            return ::testing::AssertionFailure() << "no form";
        }
        const QRectF at = target->mapRectToItem(form, QRectF(0, 0, target->width(), target->height()));
        const QRectF view(0, 0, form->width(), form->height());
        const QRectF inWindow = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        if (at.top() < 0 || at.bottom() > view.bottom() || inWindow.bottom() > window()->height()) {
            return ::testing::AssertionFailure() << "the field spans " << at.top() << " to " << at.bottom()
                                                 << " in a form of height " << view.height() << " (window bottom "
                                                 << inWindow.bottom() << " of " << window()->height() << ")";
        }
        return ::testing::AssertionSuccess();
    }
};

// The first Escape closes the suggestions and goes no further; the second asks, as the editor
// holds input. (Escape used to ask "Discard changes?" over the open suggestions.)
TEST_F(TagFieldKeysTest, EscapeClosesTheSuggestionsBeforeItAsks) {
    start();
    reachEditorWithTags();
    ASSERT_TRUE(waitUntil([&] { return window()->activeFocusItem() == item(QStringLiteral("editorUrlField")); }));
    test::typeText(window(), QStringLiteral("https://a.example"));
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    test::typeText(window(), QStringLiteral("re"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "no suggestions for \"re\"";

    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("tagSuggestions"))); })) << "the suggestions stayed";
    QCoreApplication::processEvents();
    EXPECT_FALSE(leaveQuestionShown()) << "Escape asked over the open suggestions";
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("re")) << "the typed text stays";
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return leaveQuestionShown(); })) << "the second Escape did not ask";
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
}

// Typing again opens the closed suggestions, and the arrows work in them again.
TEST_F(TagFieldKeysTest, TypingOpensClosedSuggestionsAgain) {
    start();
    reachEditorWithTags();
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    test::typeText(window(), QStringLiteral("re"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("tagSuggestions"))); }));
    test::typeText(window(), QStringLiteral("a"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "typing did not open them";
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 1; }));
    EXPECT_EQ(editor()->selectedTags()[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("reading"));
}

// In a window 720 px high the tag field is the form's last field: the first chip added above it
// pushes it down, and the form scrolls so that it stays whole in view. (It sat half below the
// window's edge.)
TEST_F(TagFieldKeysTest, TheFieldStaysInViewWhenAChipIsAdded) {
    setWindowSize(QSize(900, 720));
    start();
    reachEditorWithTags();
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
    screenshot(QStringLiteral("tag-field-before-chip"));
    test::typeText(window(), QStringLiteral("kitchen"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 1; }));
    ASSERT_NE(shown(QStringLiteral("tagChip_kitchen")), nullptr);
    // The second reveal runs after the next frame, once the layouts have placed the chip.
    EXPECT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
    EXPECT_TRUE(input->hasActiveFocus());
    screenshot(QStringLiteral("tag-field-after-chip"));
    // A second chip on the same line moves nothing; the field stays in view.
    test::typeText(window(), QStringLiteral("garden"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
}

} // namespace
} // namespace qn
