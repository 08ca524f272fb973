#pragma once

#include "core/utils/clock.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace qn::test {

// A Clock whose time only moves when the test says so.
//  - advance(d) moves time forward and runs every call that fell due, in order of due time.
//  - With autoAdvance on, every scheduled call jumps time forward to its due time and runs on the
//    next turn of the event loop, so retry waits and back-offs finish at once while delays() records
//    what was asked for.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    TimerId schedule(std::chrono::milliseconds after, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void setNow(QDateTime now) { m_now = std::move(now); }
    void advance(std::chrono::milliseconds by);
    void setAutoAdvance(bool on) { m_autoAdvance = on; }

    // Every duration passed to schedule()/delay(), in order.
    const std::vector<std::chrono::milliseconds>& delays() const { return m_delays; }
    void clearDelays() { m_delays.clear(); }
    // Scheduled calls not yet run or cancelled.
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    // Whether a call scheduled with exactly this duration is still pending: a test that advances
    // time waits for the timer it means to fire to be armed first (see armed()).
    bool hasPending(std::chrono::milliseconds after) const;
    // Pumps the event loop (real time only as a hang guard) until such a call is pending.
    bool armed(std::chrono::milliseconds after, int timeoutMs = 10000) const;

private:
    struct Pending {
        QDateTime due;
        std::chrono::milliseconds after;
        std::function<void()> fn;
    };
    QDateTime m_now;
    TimerId m_nextId = 0;
    bool m_autoAdvance = false;
    std::map<TimerId, Pending> m_pending;
    std::vector<std::chrono::milliseconds> m_delays;
};

} // namespace qn::test
