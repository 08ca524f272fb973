#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qn {

// The owner of fire-and-forget work: every task spawned here is tracked until it ends, and its
// failure is logged under its tag (with what it was doing), never dropped. At shutdown the owner
// asks the scope to stop: the stop hooks run (they abort requests in flight and cancel pending
// waits, so the tasks unwind), and shutdown() runs the event loop until every task has ended.
// A task keeps whatever it needs alive or guarded itself: the scope only holds the bookkeeping,
// which survives the scope, so a task that ends after it is still counted off safely.
class TaskScope {
public:
    explicit TaskScope(QString name = QStringLiteral("Tasks"));
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Tracks a task that nobody awaits. QCoro tasks start at once, so it may already have ended.
    void spawn(QCoro::Task<> task, QString tag, QString what);

    int runningCount() const;
    bool stopRequested() const;

    // Runs the hook when the scope is asked to stop (at once when it already was).
    void onStop(std::function<void()> hook);
    // Runs the stop hooks; later spawns are still tracked.
    void requestStop();
    // Asks to stop, then runs the event loop until no task runs any more or the real-time hang
    // guard has passed. Returns true when every task ended; false leaves them logged as abandoned.
    bool shutdown(std::chrono::milliseconds hangGuard = std::chrono::seconds(5));

private:
    struct State;
    void runStopHooks();
    static QCoro::Task<> guard(std::shared_ptr<State> state, QCoro::Task<> task, QString tag, QString what);

    std::shared_ptr<State> m_state;
};

} // namespace qn
