#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <vector>

namespace qn {

namespace {

class SystemClock final : public Clock {
public:
    ~SystemClock() override {
        // A timer that outlived its clock would call into a destroyed object.
        for (auto& [id, timer] : m_timers) {
            delete timer.data();
        }
    }

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    TimerId schedule(std::chrono::milliseconds after, std::function<void()> fn) override {
        const TimerId id = ++m_nextId;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() {
            m_timers.erase(id);
            timer->deleteLater();
            fn();
        });
        m_timers.emplace(id, timer);
        timer->start(after);
        return id;
    }

    void cancel(TimerId id) override {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return;
        }
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        m_timers.erase(it);
    }

private:
    TimerId m_nextId = 0;
    std::unordered_map<TimerId, QPointer<QTimer>> m_timers;
};

} // namespace

struct Clock::DelayWait {
    std::coroutine_handle<> handle;
    TimerId timer = 0;
    bool cancelled = false;
};

struct Clock::DelayAwaiter {
    Clock* clock;
    std::chrono::milliseconds duration;
    std::shared_ptr<DelayWait> wait = std::make_shared<DelayWait>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        wait->handle = handle;
        const std::uint64_t key = ++clock->m_nextDelay;
        clock->m_delays.emplace(key, wait);
        Clock* owner = clock;
        wait->timer = clock->schedule(duration, [owner, key]() {
            auto it = owner->m_delays.find(key);
            if (it == owner->m_delays.end()) {
                return;
            }
            const std::shared_ptr<DelayWait> done = std::move(it->second);
            owner->m_delays.erase(it);
            done->handle.resume();
        });
    }
    void await_resume() const {
        if (wait->cancelled) {
            throw OperationCancelled("The wait was cancelled");
        }
    }
};

Clock::Clock() = default;

Clock::~Clock() = default;

QCoro::Task<> Clock::delay(std::chrono::milliseconds duration) {
    co_await DelayAwaiter{this, duration};
}

void Clock::cancelDelays() {
    // Taken out first: a resumed coroutine may start new delays, which stay pending.
    std::vector<std::shared_ptr<DelayWait>> waiting;
    waiting.reserve(m_delays.size());
    for (auto& [key, wait] : m_delays) {
        waiting.push_back(std::move(wait));
    }
    m_delays.clear();
    for (const auto& wait : waiting) {
        cancel(wait->timer);
        wait->cancelled = true;
    }
    for (const auto& wait : waiting) {
        wait->handle.resume();
    }
}

std::shared_ptr<Clock> makeSystemClock() {
    return std::make_shared<SystemClock>();
}

ScopedTimer::ScopedTimer(std::shared_ptr<Clock> clock, std::chrono::milliseconds after, std::function<void()> fn)
    : m_clock(std::move(clock)) {
    m_id = m_clock->schedule(after, std::move(fn));
}

ScopedTimer::ScopedTimer(ScopedTimer&& other) noexcept
    : m_clock(std::move(other.m_clock)), m_id(other.m_id) {
    other.m_clock = nullptr;
}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_clock = std::move(other.m_clock);
        m_id = other.m_id;
        other.m_clock = nullptr;
    }
    return *this;
}

ScopedTimer::~ScopedTimer() { cancel(); }

void ScopedTimer::cancel() {
    if (m_clock) {
        m_clock->cancel(m_id);
        m_clock = nullptr;
    }
}

} // namespace qn
