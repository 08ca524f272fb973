/*
 * Turns a poll depth into a clamped delay and suspends a coroutine until the clock fires or the
 * pause is cancelled. wait() shares one Wait between the suspended coroutine, the timer callback
 * and m_wait. Whichever of expiry and cancel() comes first finishes it and resumes the waiter
 * synchronously, with true or false.
 */
#include "state/common/poll_back_off.h"

#include <algorithm>
#include <array>
#include <coroutine>
#include <utility>

namespace qn {

namespace {

constexpr std::array<std::chrono::milliseconds, 5> kDelays{
    std::chrono::milliseconds(600), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
    std::chrono::milliseconds(3000), std::chrono::milliseconds(5000)};

} // namespace

std::chrono::milliseconds pollBackOffDelay(int depth) {
    return kDelays[static_cast<std::size_t>(std::clamp(depth, 0, static_cast<int>(kDelays.size()) - 1))];
}

struct PollTimer::Wait {
    std::coroutine_handle<> handle;
    Clock::TimerId timer = 0;
    bool finished = false;
    bool elapsed = false;

    void finish(bool passed) {
        if (finished) {
            return;
        }
        // Both results are stored before resuming, because the waiter runs inside resume() and
        // reads elapsed there; it may even call cancel() again, which then finds this wait
        // finished.
        finished = true;
        elapsed = passed;
        if (auto waiter = std::exchange(handle, {})) {
            waiter.resume();
        }
    }
};

namespace {

struct WaitAwaiter {
    std::shared_ptr<PollTimer::Wait> wait;

    bool await_ready() const noexcept { return wait->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->handle = handle; }
    bool await_resume() const noexcept { return wait->elapsed; }
};

} // namespace

PollTimer::PollTimer(std::shared_ptr<Clock> clock) : m_clock(requireClock(clock, "PollTimer")) {}

PollTimer::~PollTimer() { cancel(); }

QCoro::Task<bool> PollTimer::wait(std::chrono::milliseconds duration) {
    cancel();
    auto pending = std::make_shared<Wait>();
    m_wait = pending;
    // The callback holds only a weak reference, so a scheduled timer does not keep the state alive
    // and does nothing once it is gone.
    std::weak_ptr<Wait> weak = pending;
    pending->timer = m_clock->schedule(duration, [weak]() {
        if (auto strong = weak.lock()) {
            strong->finish(true);
        }
    });
    const bool elapsed = co_await WaitAwaiter{pending};
    co_return elapsed;
}

void PollTimer::cancel() {
    if (auto pending = std::exchange(m_wait, {})) {
        m_clock->cancel(pending->timer);
        pending->finish(false);
    }
}

bool PollTimer::isWaiting() const { return m_wait && !m_wait->finished; }

} // namespace qn
