/*
 * Counts coroutines that nobody awaits and winds them down at shutdown. spawn() wraps a task in
 * guard(), which logs how it failed and takes it off the count; shutdown() runs the stop hooks and
 * then pumps events until the count reaches zero or time runs out. The count is a plain int
 * without a lock, so tasks must start and end on one thread.
 */
#include "core/utils/task_scope.h"

#include "core/utils/app_logger.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <exception>
#include <vector>

namespace qn {

struct TaskScope::State {
    QString name;
    int running = 0;
    bool stopRequested = false;
    std::vector<std::function<void()>> stopHooks;
};

TaskScope::TaskScope(QString name) : m_state(std::make_shared<State>()) {
    m_state->name = std::move(name);
}

TaskScope::~TaskScope() {
    if (m_state->running > 0) {
        AppLogger::log(QString::number(m_state->running) + QStringLiteral(" task(s) still running as the scope ends"),
                       m_state->name);
    }
}

// The parameters are taken by value because the coroutine may outlive both the caller and the
// scope.
QCoro::Task<> TaskScope::guard(std::shared_ptr<State> state, QCoro::Task<> task, QString tag, QString what) {
    try {
        co_await std::move(task);
    } catch (const OperationCancelled&) {
        AppLogger::log(what + QStringLiteral(" was cancelled"), tag);
    } catch (...) {
        AppLogger::error(what, tag, std::current_exception());
    }
    // Both handlers swallow the exception, so a failed or cancelled task is counted off like a
    // finished one.
    --state->running;
}

void TaskScope::spawn(QCoro::Task<> task, QString tag, QString what) {
    // Counted before the guard starts: a task that has already ended counts itself off at once.
    ++m_state->running;
    // The returned Task is dropped on purpose: QCoro lets a coroutine run on after its Task object
    // is gone.
    guard(m_state, std::move(task), std::move(tag), std::move(what));
}

int TaskScope::runningCount() const { return m_state->running; }

bool TaskScope::stopRequested() const { return m_state->stopRequested; }

void TaskScope::onStop(std::function<void()> hook) {
    // A hook that comes after the stop runs once here and is not stored.
    if (m_state->stopRequested) {
        hook();
        return;
    }
    m_state->stopHooks.push_back(std::move(hook));
}

void TaskScope::requestStop() {
    if (m_state->stopRequested) {
        return;
    }
    // Set before the hooks run, so a hook registered by a task they resume runs at once instead of
    // missing the copied list.
    m_state->stopRequested = true;
    runStopHooks();
}

void TaskScope::runStopHooks() {
    // A copy: a hook may resume tasks that register further hooks.
    const auto hooks = m_state->stopHooks;
    // Hooks stay registered and shutdown() runs them again after each round of events, so a hook
    // must tolerate repeated calls.
    for (const auto& hook : hooks) {
        hook();
    }
}

bool TaskScope::shutdown(std::chrono::milliseconds hangGuard) {
    requestStop();
    QDeadlineTimer deadline(hangGuard);
    // Without an application object no events can be delivered, so the wait is skipped and the
    // remaining tasks are reported.
    while (m_state->running > 0 && !deadline.hasExpired() && QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        // A task that unwound into a new request or wait is stopped again.
        runStopHooks();
    }
    if (m_state->running > 0) {
        AppLogger::error(QString::number(m_state->running) + QStringLiteral(" task(s) did not end at shutdown"),
                         m_state->name);
        return false;
    }
    return true;
}

} // namespace qn
