#pragma once

// Runs a QCoro task to completion from a test, pumping the event loop meanwhile. Unlike a bare
// QCoro::waitFor it does not hang when the task throws: the exception is rethrown here.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace qn::test {

namespace detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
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

// Waits for the task (at most timeoutMs of real time) and returns its result or rethrows.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    if constexpr (std::is_void_v<T>) {
        std::exception_ptr error;
        bool done = false;
        auto runner = detail::captureVoid(std::move(task), &error, &done);
        detail::pumpUntil(&done, timeoutMs);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        auto runner = detail::capture<T>(std::move(task), &result, &error, &done);
        detail::pumpUntil(&done, timeoutMs);
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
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
