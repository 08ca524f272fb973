// How a screen awaits an action: the task a state class hands to QML always calls back, with the
// value or the failure's text.

#include "screens/window/root_window.h"
#include "core/errors/app_exception.h"
#include "state/common/qml_action.h"

#include "support/quick_ui.h"

#include <QJSEngine>
#include <QJSValue>
#include <QQmlEngine>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qn {
namespace {

// QCoro::Task starts running when it is called, so these three tasks have already ended when
// qmlAction receives them; their cases cover a result that is there before the script's then is
// attached.
QCoro::Task<QString> answer() { co_return QStringLiteral("done"); }
QCoro::Task<std::optional<QString>> nothing() { co_return std::nullopt; }
QCoro::Task<> quiet() { co_return; }
// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is then stored in the returned task; without that line it would leave the call itself,
// and failingAsync would throw before qmlAction had a task to look at.
QCoro::Task<int> failing() {
    throw ValidationException(QStringLiteral("Must be authenticated to resolve conflicts"));
    co_return 0;
}

// Finishes when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    // Runs up to the co_await as soon as it is called, so it already listens when lateAsync
    // returns; an open emitted before the call is not seen. The flag is set after the signal and
    // shows a test that the coroutine ran on, even where nobody receives its value.
    QCoro::Task<QString> wait() {
        co_await qCoro(this, &Gate::open);
        finished = true;
        co_return QStringLiteral("late");
    }
    bool finished = false;
signals:
    void open();
};
// Has to point at a living Gate before a script calls lateAsync, which uses it unchecked. The gate
// lives on the test's stack, so each test that sets the pointer clears it at its end.
Gate* g_gate = nullptr;

// Plays the state class: each invokable wraps one kind of task in a QmlTask, on which the script
// calls then, with this object passed along as the action's owner.
class Actions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QCoro::QmlTask lateAsync() { return qmlAction(this, g_gate->wait()); }
    Q_INVOKABLE QCoro::QmlTask answerAsync() { return qmlAction(this, answer()); }
    Q_INVOKABLE QCoro::QmlTask nothingAsync() { return qmlAction(this, nothing()); }
    Q_INVOKABLE QCoro::QmlTask quietAsync() { return qmlAction(this, quiet()); }
    Q_INVOKABLE QCoro::QmlTask failingAsync() { return qmlAction(this, failing()); }
};

// Only one of the two texts is compared: a failing case's value is never read, and for a passing
// case the test wants errorText to be undefined, which is stricter than equal to the empty text
// here.
struct ActionCase {
    const char* call;
    bool ok;
    const char* value;      // the value's text form ("undefined" for none)
    const char* errorText;  // "" when ok
};

class QmlActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(QmlActionTest, ThenAlwaysRunsWithTheValueOrTheFailuresText) {
    QQmlEngine engine;
    prepareScreensEngine(engine);
    Actions actions;
    // The object has no parent and lives on the stack. Without this call newQObject would give it
    // to the script engine, whose garbage collector could then delete it.
    QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("actions"), engine.newQObject(&actions));
    // The case's method name goes into the script, as in actions.answerAsync().then(...). The
    // variable starts as null, which does not count as an object, so the wait below ends only once
    // the callback has stored its result.
    const QJSValue started = engine.evaluate(QStringLiteral("var seen = null; actions.%1().then(r => { seen = r })")
                                                 .arg(QString::fromLatin1(GetParam().call)));
    ASSERT_FALSE(started.isError()) << started.toString().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return engine.globalObject().property(QStringLiteral("seen")).isObject(); }));
    const QJSValue seen = engine.globalObject().property(QStringLiteral("seen"));
    EXPECT_EQ(seen.property(QStringLiteral("ok")).toBool(), GetParam().ok);
    if (GetParam().ok) {
        // Compared as text so that one check serves both real and missing values: nothingAsync
        // ends with nullopt, the script sees undefined, and toString turns that into "undefined".
        EXPECT_EQ(seen.property(QStringLiteral("value")).toString(), QString::fromLatin1(GetParam().value));
        EXPECT_TRUE(seen.property(QStringLiteral("errorText")).isUndefined());
    } else {
        EXPECT_EQ(seen.property(QStringLiteral("errorText")).toString(), QString::fromLatin1(GetParam().errorText));
    }
}

// The call text serves twice, as the invokable the script runs and as the test's name, so it must
// be a valid identifier and differ between cases.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, QmlActionTest,
    ::testing::Values(ActionCase{"answerAsync", true, "done", ""}, ActionCase{"nothingAsync", true, "undefined", ""},
                      ActionCase{"quietAsync", true, "undefined", ""},
                      ActionCase{"failingAsync", false, "", "Must be authenticated to resolve conflicts"}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.call); });

// The screen that awaited an action is gone with its engine before the action ends: the result is
// handed to nobody (it used to call into the dead engine and crash).
TEST(QmlActionEngineTest, AnActionEndingAfterItsEngineIsGoneCallsNobody) {
    // The gate and the actions are declared outside the block below so that they outlive the
    // engine: only the engine may be gone when the signal comes.
    Gate gate;
    g_gate = &gate;
    Actions actions;
    {
        // The block's end destroys the engine, and the script's callback with it, while lateAsync
        // is still waiting at the gate.
        QQmlEngine engine;
        prepareScreensEngine(engine);
        QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("actions"), engine.newQObject(&actions));
        const QJSValue started = engine.evaluate(QStringLiteral("var seen = null; actions.lateAsync().then(r => { seen = r })"));
        ASSERT_FALSE(started.isError()) << started.toString().toStdString();
    }
    // Resumes the waiting coroutine, whose result now has no script to go to.
    emit gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return gate.finished; }));
    // Gives whatever the ending action may have queued a chance to run while the actions object
    // still lives, so that a late call into the dead engine would show up inside this test.
    QCoreApplication::processEvents();
    g_gate = nullptr;
}

// Another engine ends (a second window's, a test's) while an action of this one is pending: the
// action still answers its own script (every engine's end used to strand every pending action).
TEST(QmlActionEngineTest, AnotherEnginesEndLeavesThePendingActionsOfThisOne) {
    Gate gate;
    g_gate = &gate;
    Actions actions;
    QQmlEngine engine;
    prepareScreensEngine(engine);
    QQmlEngine::setObjectOwnership(&actions, QQmlEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("actions"), engine.newQObject(&actions));
    const QJSValue started = engine.evaluate(QStringLiteral("var seen = null; actions.lateAsync().then(r => { seen = r })"));
    ASSERT_FALSE(started.isError()) << started.toString().toStdString();
    {
        // This second engine starts an action of its own and ends with the block, without waiting
        // for the answer. The first engine's lateAsync is pending all the while.
        QQmlEngine other;
        prepareScreensEngine(other);
        Actions others;
        QQmlEngine::setObjectOwnership(&others, QQmlEngine::CppOwnership);
        other.globalObject().setProperty(QStringLiteral("actions"), other.newQObject(&others));
        ASSERT_FALSE(other.evaluate(QStringLiteral("actions.answerAsync().then(r => {})")).isError());
    }
    emit gate.open();
    // The first engine must still get its answer after the other one's end: the callback runs, ok
    // is true and the value is the gate's "late".
    ASSERT_TRUE(test::waitUntil([&] { return engine.globalObject().property(QStringLiteral("seen")).isObject(); }));
    const QJSValue seen = engine.globalObject().property(QStringLiteral("seen"));
    EXPECT_TRUE(seen.property(QStringLiteral("ok")).toBool());
    EXPECT_EQ(seen.property(QStringLiteral("value")).toString(), QStringLiteral("late"));
    g_gate = nullptr;
}

} // namespace
} // namespace qn

#include "qml_action_test.moc"
