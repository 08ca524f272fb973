#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <unordered_map>

namespace qn {

namespace {

class SystemClock final : public Clock {
public:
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

struct DelayAwaiter {
    Clock* clock;
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        clock->schedule(duration, [handle]() { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> Clock::delay(std::chrono::milliseconds duration) {
    co_await DelayAwaiter{this, duration};
}

std::shared_ptr<Clock> Clock::system() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

ScopedTimer::ScopedTimer(std::shared_ptr<Clock> clock, std::chrono::milliseconds after, std::function<void()> fn)
    : m_clock(std::move(clock)) {
    // The scheduled call clears the handle's clock first, so a fired timer is never cancelled.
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
