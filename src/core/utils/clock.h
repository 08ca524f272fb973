#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace qn {

// Ends a coroutine whose work was called off from outside: a Clock::delay() still waiting when the
// clock cancels its delays (at shutdown), or a request whose client went away meanwhile. It
// unwinds the coroutine instead of leaving it suspended for ever or letting it touch a gone owner.
class OperationCancelled : public std::runtime_error {
public:
    explicit OperationCancelled(const char* what = "The operation was cancelled") : std::runtime_error(what) {}
};

// Every "now" and every timer of the library goes through a Clock, so tests can run debounces,
// time-outs and retry waits without waiting. The composition root makes the one system clock of
// the run and hands it to everything that needs time; nothing falls back to a clock of its own.
class Clock {
public:
    using TimerId = std::uint64_t;

    Clock();
    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The current time in UTC.
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // Runs fn once after the given time on the calling (event loop) thread. Returns an id for cancel().
    virtual TimerId schedule(std::chrono::milliseconds after, std::function<void()> fn) = 0;
    // Cancels a scheduled call; unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Completes after the given time; throws OperationCancelled when cancelDelays() runs first.
    QCoro::Task<> delay(std::chrono::milliseconds duration);
    // Ends every delay() still waiting with OperationCancelled (their coroutines resume at once).
    void cancelDelays();
    // The number of delay() calls still waiting.
    int pendingDelayCount() const { return static_cast<int>(m_delays.size()); }

private:
    struct DelayWait;
    struct DelayAwaiter;
    std::unordered_map<std::uint64_t, std::shared_ptr<DelayWait>> m_delays;
    std::uint64_t m_nextDelay = 0;
};

// The process's real clock, driven by Qt timers on the thread that schedules.
std::shared_ptr<Clock> makeSystemClock();

// A collaborator that needs time and was given none is a wiring fault: say so at construction.
inline const std::shared_ptr<Clock>& requireClock(const std::shared_ptr<Clock>& clock, const char* who) {
    if (!clock) {
        throw std::invalid_argument(std::string(who) + " needs a clock");
    }
    return clock;
}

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
