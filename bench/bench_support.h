#pragma once

// What the benchmark programs share: running a coroutine to its end from main(), and timing.

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace qn::bench {

using BenchClock = std::chrono::steady_clock;

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, bool* done) {
    try {
        out->emplace(co_await std::move(task));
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

// Sleeps in the event loop until the next event, as a running application does; the timed form of
// processEvents() drops WaitForMoreEvents and would keep this thread spinning beside the worker.
inline void pump(const bool* done) {
    while (!*done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

template <typename T>
T runSync(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto runner = capture<T>(std::move(task), &out, &error, &done);
    pump(&done);
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*out);
}

inline void runSyncVoid(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    auto runner = captureVoid(std::move(task), &error, &done);
    pump(&done);
    if (error) {
        std::rethrow_exception(error);
    }
}

inline double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// The median of the rounds (the mean of the two middle values of an even count).
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

} // namespace qn::bench
