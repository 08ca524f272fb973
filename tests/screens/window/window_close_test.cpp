// Quitting while an editor holds typed input: Ctrl+Q and the window system's close (Alt+F4, the
// close button) ask the editor's "Discard changes?" first. Keep editing keeps the window and the
// input; Discard closes it. Without input, or without an editor, the window closes at once. The
// program's own event loop (the host's exit path) ends only once the user has discarded.

#include "database/app_database.h"
#include "quorvelin_app.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/editor/link_editor_controller.h"

#include "support/screen_harness.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <ostream>

namespace qn {
namespace {

using test::isShown;
using test::waitUntil;

enum class QuitWay { ctrlQ, closeEvent };
// What the user answers to the question (none: there is no question).
enum class QuitAnswer { none, keepEditing, discard };

struct QuitCase {
    const char* name;
    // The page on top when quitting.
    const char* route;
    // What is typed into the editor's first field first ("" for nothing; ignored without an editor).
    const char* typed;
    QuitWay way;
    QuitAnswer answer;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

// The answer the window gives every close that reaches it, Ctrl+Q's own included (its shortcut
// closes the window, and the answer goes nowhere a test could read). The filter hands the close to
// the window itself, so it reads the answer the window settled on: accepted lets the window system
// close it.
class CloseAnswers : public QObject {
public:
    explicit CloseAnswers(QWindow* window) : m_window(window) { window->installEventFilter(this); }
    ~CloseAnswers() override {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
    }
    // The last close's answer; none while no close reached the window.
    std::optional<bool> last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::Close || m_delivering) {
            return false;
        }
        m_delivering = true;
        static_cast<QObject*>(m_window)->event(event);
        m_delivering = false;
        last = event->isAccepted();
        return true;
    }

private:
    QPointer<QWindow> m_window;
    bool m_delivering = false;
};

class WindowCloseTest : public test::ScreenHarness, public ::testing::WithParamInterface<QuitCase> {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    }

    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // The editor above home, settled, its first field focused, with `typed` in it.
    void reachEditor(const QString& route, const QString& typed) {
        reach(route);
        ASSERT_TRUE(editorSettled(true)) << "the editor did not settle";
        test::typeText(window(), typed);
        QQuickTest::qWaitForPolish(window());
    }
    // Quits the way the case says: whether the window let the close through; none when no close
    // reached it.
    std::optional<bool> quit(QuitWay way) {
        CloseAnswers answers(window());
        if (way == QuitWay::ctrlQ) {
            press(Qt::Key_Q, Qt::ControlModifier);
        } else {
            // What the window system delivers for Alt+F4 or the close button.
            QCloseEvent event;
            QGuiApplication::sendEvent(window(), &event);
        }
        QQuickTest::qWaitForPolish(window());
        return answers.last;
    }
    bool closed() {
        return waitUntil([&] { return !window()->isVisible(); });
    }
    int storedEntries() {
        return static_cast<int>(test::awaitTask(services().database()->customSelect(QStringLiteral(
                                                    "SELECT id FROM links WHERE deleted_at IS NULL")))
                                    .size());
    }
};

TEST_P(WindowCloseTest, AsksBeforeThrowingAnEditorsInputAway) {
    const QuitCase c = GetParam();
    start();
    fill(1);
    const QString route = QString::fromLatin1(c.route);
    const bool onEditor = route.startsWith(QStringLiteral("/link/")) && route != u"/link/link-0";
    if (route == u"/link/link-0") {
        // An editor with input under the entry's detail (its duplicate guard's "view existing"
        // opens the detail above it): its input is lost with the window as well.
        reachEditor(QStringLiteral("/link/new"), QString::fromUtf8(c.typed));
        router().push(route);
        ASSERT_TRUE(waitUntil([&] { return router().current().location == route; }));
        ASSERT_TRUE(settled());
    } else if (onEditor) {
        reachEditor(route, QString::fromUtf8(c.typed));
    } else {
        reach(route);
    }
    const QString typedUrl = editor() ? editor()->urlText() : QString();

    const std::optional<bool> letThrough = quit(c.way);
    if (c.answer == QuitAnswer::none) {
        EXPECT_TRUE(closed()) << "the window stayed open";
        EXPECT_EQ(letThrough, std::optional<bool>(true)) << "the window was not closed by a close it let through";
        EXPECT_EQ(item(QStringLiteral("confirmDialogTitle")), nullptr);
        return;
    }
    QQuickItem* question = shown(QStringLiteral("confirmDialogTitle"));
    ASSERT_NE(question, nullptr) << "closed without asking";
    EXPECT_EQ(question->property("text").toString(), QStringLiteral("Discard changes?"));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogConfirm")), QStringLiteral("Discard"));
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogCancel")), QStringLiteral("Keep editing"));
    EXPECT_EQ(letThrough, std::optional<bool>(false)) << "the window system was told the window closes, or no close "
                                                         "reached the window";
    EXPECT_TRUE(window()->isVisible());
    screenshot(QStringLiteral("window-close-") + QString::fromLatin1(c.name));

    if (c.answer == QuitAnswer::keepEditing) {
        test::clickItem(shown(QStringLiteral("confirmDialogCancel")));
        ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("confirmDialogTitle"))); }));
        ASSERT_TRUE(settled());
        EXPECT_TRUE(window()->isVisible()) << "Keep editing closed the window";
        EXPECT_EQ(router().current().location, route);
        ASSERT_TRUE(onEditor);
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->urlText(), typedUrl);
        EXPECT_TRUE(editor()->isDirty());
        // Going on and quitting again asks again.
        EXPECT_EQ(quit(c.way), std::optional<bool>(false));
        EXPECT_NE(shown(QStringLiteral("confirmDialogTitle")), nullptr) << "the second quit did not ask";
        EXPECT_TRUE(window()->isVisible());
        return;
    }
    test::clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    EXPECT_TRUE(closed()) << "Discard kept the window";
    EXPECT_EQ(storedEntries(), 1) << "the discarded input was stored";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowCloseTest,
    ::testing::Values(
        QuitCase{"NewKeepEditingByCtrlQ", "/link/new", "https://a.example", QuitWay::ctrlQ,
                 QuitAnswer::keepEditing},
        QuitCase{"NewDiscardByCtrlQ", "/link/new", "https://a.example", QuitWay::ctrlQ, QuitAnswer::discard},
        QuitCase{"NewUntouchedByCtrlQ", "/link/new", "", QuitWay::ctrlQ, QuitAnswer::none},
        QuitCase{"NewKeepEditingByClose", "/link/new", "https://a.example", QuitWay::closeEvent,
                 QuitAnswer::keepEditing},
        QuitCase{"NewDiscardByClose", "/link/new", "https://a.example", QuitWay::closeEvent,
                 QuitAnswer::discard},
        QuitCase{"NewUntouchedByClose", "/link/new", "", QuitWay::closeEvent, QuitAnswer::none},
        QuitCase{"StoredKeepEditingByCtrlQ", "/link/link-0/edit", "x", QuitWay::ctrlQ,
                 QuitAnswer::keepEditing},
        QuitCase{"StoredDiscardByClose", "/link/link-0/edit", "x", QuitWay::closeEvent, QuitAnswer::discard},
        QuitCase{"StoredUntouchedByClose", "/link/link-0/edit", "", QuitWay::closeEvent, QuitAnswer::none},
        QuitCase{"EditorUnderTheDetailDiscardByCtrlQ", "/link/link-0", "https://a.example", QuitWay::ctrlQ,
                 QuitAnswer::discard},
        QuitCase{"NoEditorByClose", "/settings", "", QuitWay::closeEvent, QuitAnswer::none}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's run as the host program makes it: the library over a guest's folder, its window
// closed while the editor holds input. The event loop, which ends with the last window, goes on
// through the question and Keep editing, and ends with 0 once the user discards.
TEST(ProgramWindowCloseTest, TheRunEndsOnlyOnceTheUserDiscards) {
    // The run keeps its preferences and caches in the standard folders: the test ones, for this test
    // only, whichever way it ends.
    const bool wasTestMode = QStandardPaths::isTestModeEnabled();
    QStandardPaths::setTestModeEnabled(true);
    const auto restoreTestMode = qScopeGuard([wasTestMode] { QStandardPaths::setTestModeEnabled(wasTestMode); });
    QTemporaryDir folder;
    test::QmlWarnings warnings;
    {
        QuorvelinApp main(folder.path());
        QQuickWindow* window = main.window();
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(
            test::waitUntil([&] { return isShown(test::findItem(window, QStringLiteral("homeScreen"))); }));
        QQuickTest::qWaitForPolish(window);
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* focused = window->activeFocusItem();
            return focused && focused->objectName() == u"editorUrlField";
        })) << "Ctrl+N opened no editor";
        test::typeText(window, QStringLiteral("https://typed.example"));

        // Inside the loop, a step at a time: close (asked), Keep editing, close again once the
        // question has gone (asked again), Discard.
        int step = 0;
        int questions = 0;
        const auto question = [window] {
            return isShown(test::findItem(window, QStringLiteral("confirmDialogTitle")));
        };
        QTimer driver;
        driver.setInterval(5);
        bool inStep = false;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (inStep) {
                return; // a click below runs the loop while it waits for the window to draw
            }
            inStep = true;
            switch (step) {
            case 0:
                step = 1;
                window->close();
                break;
            case 1:
            case 3:
                if (question()) {
                    ++questions;
                    const bool discard = step == 3;
                    ++step;
                    test::clickItem(test::findItem(window, discard ? QStringLiteral("confirmDialogConfirm")
                                                                   : QStringLiteral("confirmDialogCancel")));
                }
                break;
            case 2:
                // Kept: once the question has gone, the user closes again.
                if (!question()) {
                    step = 3;
                    window->close();
                }
                break;
            default:
                break;
            }
            inStep = false;
        });
        driver.start();
        QTimer hangGuard;
        hangGuard.setSingleShot(true);
        QObject::connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hangGuard.start(20000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        driver.stop();
        EXPECT_EQ(questions, 2) << "the run ended before the user discarded";
        EXPECT_EQ(step, 4);
    }
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace qn
