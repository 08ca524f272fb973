#pragma once

// Runs a QCoro task to completion from a test, pumping the event loop meanwhile. Unlike a bare
// QCoro::waitFor it does not hang when the task throws: the exception is rethrown here.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace qn::test {

namespace detail {

// What the waiter and the running task share. The task holds it too: a task that outlives a waiter
// who gave up (time-out) finishes into it, never into the waiter's former stack frame.
template <typename T>
struct AwaitState {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};
struct AwaitVoidState {
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<AwaitVoidState> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

inline void pumpUntil(const bool* done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!*done) {
        if (deadline.hasExpired()) {
            throw std::runtime_error("awaitTask: task did not finish in time");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

} // namespace detail

// Waits for the task (at most timeoutMs of real time) and returns its result or rethrows. After a
// time-out the task runs on by itself; what it leaves goes to state it shares, not to this frame.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    if constexpr (std::is_void_v<T>) {
        auto state = std::make_shared<detail::AwaitVoidState>();
        auto runner = detail::captureVoid(std::move(task), state);
        detail::pumpUntil(&state->done, timeoutMs);
        if (state->error) {
            std::rethrow_exception(state->error);
        }
    } else {
        auto state = std::make_shared<detail::AwaitState<T>>();
        auto runner = detail::capture<T>(std::move(task), state);
        detail::pumpUntil(&state->done, timeoutMs);
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        return std::move(*state->result);
    }
}

// Pumps the event loop until the predicate holds (at most timeoutMs of real time).
inline bool pumpUntil(const std::function<bool()>& predicate, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace qn::test
