#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace qn {

// Every "now" and every timer of the library goes through a Clock, so tests can run debounces,
// time-outs and retry waits without waiting.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // The current time in UTC.
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // Runs fn once after the given time on the calling (event loop) thread. Returns an id for cancel().
    virtual TimerId schedule(std::chrono::milliseconds after, std::function<void()> fn) = 0;
    // Cancels a scheduled call; unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Completes after the given time.
    QCoro::Task<> delay(std::chrono::milliseconds duration);

    // The process's real clock.
    static std::shared_ptr<Clock> system();
};

// Cancels its scheduled call when it goes out of scope.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(std::shared_ptr<Clock> clock, std::chrono::milliseconds after, std::function<void()> fn);
    ScopedTimer(ScopedTimer&& other) noexcept;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer();

    void cancel();
    bool active() const { return m_clock != nullptr; }

private:
    std::shared_ptr<Clock> m_clock;
    Clock::TimerId m_id = 0;
};

} // namespace qn
