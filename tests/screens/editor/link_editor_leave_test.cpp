// Leaving the link editor: every way back (Escape, Alt+Left, the Back key, the mouse's back button,
// the back arrow of the edit screen) asks before it throws typed input away, keeps the editor and
// its input when the user goes on editing, and leaves when the user discards. An editor without
// input leaves at once.

#include "state/editor/link_editor_controller.h"

#include "support/screen_harness.h"

#include <ostream>

namespace qn {
namespace {

using test::isShown;
using test::waitUntil;

enum class Way { escape, altLeft, backKey, mouseBack, backArrow };

struct LeaveCase {
    const char* name;
    const char* route;
    Way way;
    // What is typed into the first field first ("" for nothing).
    const char* typed;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorLeaveTest : public test::ScreenHarness, public ::testing::WithParamInterface<LeaveCase> {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    }

    // The editor above home, once its first two frames have run and its first field has the focus.
    void reachEditor() {
        reach(QString::fromLatin1(GetParam().route));
        ASSERT_TRUE(editorSettled(true)) << "the editor did not settle";
        QQuickTest::qWaitForPolish(window());
    }
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    void goBack(Way way) {
        switch (way) {
        case Way::escape: press(Qt::Key_Escape); break;
        case Way::altLeft: press(Qt::Key_Left, Qt::AltModifier); break;
        case Way::backKey: press(Qt::Key_Back); break;
        case Way::mouseBack: {
            QQuickItem* page = nullptr;
            for (QQuickItem* candidate = item(QStringLiteral("linkEditorView")); candidate;
                 candidate = candidate->parentItem()) {
                if (candidate->objectName() == u"adaptivePage") {
                    page = candidate;
                }
            }
            ASSERT_NE(page, nullptr);
            test::clickItem(page, Qt::BackButton);
            break;
        }
        case Way::backArrow: {
            QQuickItem* arrow = shown(QStringLiteral("appBarBack"));
            ASSERT_NE(arrow, nullptr);
            test::clickItem(arrow);
            break;
        }
        }
        QQuickTest::qWaitForPolish(window());
    }
    bool leftToHome() {
        return waitUntil([&] { return router().current().location == u"/"; }) && settled() &&
               isShown(item(QStringLiteral("homeScreen")));
    }
};

TEST_P(LinkEditorLeaveTest, AsksBeforeThrowingInputAway) {
    const LeaveCase c = GetParam();
    start();
    fill(1);
    reachEditor();
    const QString route = QString::fromLatin1(c.route);
    const QString typed = QString::fromUtf8(c.typed);
    test::typeText(window(), typed);
    const QString before = editor()->urlText();

    goBack(c.way);
    if (typed.isEmpty()) {
        EXPECT_TRUE(leftToHome()) << "an editor without input leaves at once";
        EXPECT_EQ(item(QStringLiteral("confirmDialogTitle")), nullptr);
        return;
    }
    QQuickItem* question = shown(QStringLiteral("confirmDialogTitle"));
    ASSERT_NE(question, nullptr) << "left without asking";
    EXPECT_EQ(question->property("text").toString(), QStringLiteral("Discard changes?"));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogContent")),
              QStringLiteral("What you entered here has not been saved and will be lost."));
    screenshot(QStringLiteral("link-editor-leave-") + QString::fromLatin1(c.name));
    ASSERT_TRUE(settled());
    EXPECT_EQ(router().current().location, route);
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogConfirm")), QStringLiteral("Discard"));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogCancel")), QStringLiteral("Keep editing"));

    // Going on editing keeps the editor with what was typed, and the field takes more.
    test::clickItem(shown(QStringLiteral("confirmDialogCancel")));
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("confirmDialogTitle"))); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(router().current().location, route);
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isDirty());
    EXPECT_EQ(editor()->urlText(), before);
    if (c.way == Way::backArrow) {
        // The click on the arrow took the focus there: the user clicks back into the field.
        test::clickItem(shown(QStringLiteral("editorUrlField")));
    }
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* focused = window()->activeFocusItem();
        return focused && focused->objectName() == u"editorUrlField";
    })) << "the field lost the focus";
    test::typeText(window(), QStringLiteral("/more"));
    EXPECT_EQ(editor()->urlText(), before + QStringLiteral("/more"));

    // Asked again and discarded, the editor goes and nothing is stored.
    goBack(c.way);
    ASSERT_NE(shown(QStringLiteral("confirmDialogTitle")), nullptr);
    test::clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    EXPECT_TRUE(leftToHome());
    EXPECT_FALSE(state().addLinkSession()->editorOpen());
    const auto rows = test::awaitTask(services().database()->customSelect(
        QStringLiteral("SELECT url FROM links WHERE deleted_at IS NULL")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("url")).toString(), QStringLiteral("https://site.example/page/0"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LinkEditorLeaveTest,
    ::testing::Values(LeaveCase{"NewByEscape", "/link/new", Way::escape, "https://a.example"},
                      LeaveCase{"NewByAltLeft", "/link/new", Way::altLeft, "https://a.example"},
                      LeaveCase{"NewByBackKey", "/link/new", Way::backKey, "https://a.example"},
                      LeaveCase{"NewByMouseBack", "/link/new", Way::mouseBack, "https://a.example"},
                      LeaveCase{"NewUntouchedByAltLeft", "/link/new", Way::altLeft, ""},
                      LeaveCase{"StoredByEscape", "/link/link-0/edit", Way::escape, "x"},
                      LeaveCase{"StoredByAltLeft", "/link/link-0/edit", Way::altLeft, "x"},
                      LeaveCase{"StoredByBackArrow", "/link/link-0/edit", Way::backArrow, "x"},
                      LeaveCase{"StoredByMouseBack", "/link/link-0/edit", Way::mouseBack, "x"},
                      LeaveCase{"StoredUntouchedByBackArrow", "/link/link-0/edit", Way::backArrow, ""},
                      LeaveCase{"StoredUntouchedByMouseBack", "/link/link-0/edit", Way::mouseBack, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
