/*
 * Runs scheduled calls against a time that stands still until something here moves it. schedule()
 * files each call under a growing id with its due time, and the calls are run either by advance()
 * or, with auto-advance on, by a zero timer on the event loop. Both paths set the time and remove
 * the entry before running the function, so a callback may itself schedule or cancel calls.
 */
#include "support/fake_clock.h"

#include "support/await.h"

#include <QTimer>

namespace qn::test {

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

Clock::TimerId FakeClock::schedule(std::chrono::milliseconds after, std::function<void()> fn) {
    const TimerId id = ++m_nextId;
    m_delays.push_back(after);
    m_pending.emplace(id, Pending{m_now.addMSecs(after.count()), after, std::move(fn)});
    if (m_autoAdvance) {
        QTimer::singleShot(0, [this, id]() {
            // Looked up again by id because the call may have been cancelled, or run by advance(),
            // before the event loop got here.
            auto it = m_pending.find(id);
            if (it == m_pending.end()) {
                return;
            }
            if (it->second.due > m_now) {
                m_now = it->second.due;
            }
            auto fn = std::move(it->second.fn);
            m_pending.erase(it);
            fn();
        });
    }
    return id;
}

void FakeClock::cancel(TimerId id) { m_pending.erase(id); }

bool FakeClock::hasPending(std::chrono::milliseconds after) const {
    for (const auto& [id, pending] : m_pending) {
        if (pending.after == after) {
            return true;
        }
    }
    return false;
}

bool FakeClock::armed(std::chrono::milliseconds after, int timeoutMs) const {
    return pumpUntil([this, after] { return hasPending(after); }, timeoutMs);
}

// The search starts afresh after each call, so calls scheduled by a callback count too:
// advance(100 ms) over a 40 ms timer that re-arms itself runs it at 40 and 80, then stops at 100.
void FakeClock::advance(std::chrono::milliseconds by) {
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        // The earliest due call; ties run in scheduling order (ids grow).
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->second.due <= target && (next == m_pending.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == m_pending.end()) {
            break;
        }
        if (next->second.due > m_now) {
            m_now = next->second.due;
        }
        auto fn = std::move(next->second.fn);
        m_pending.erase(next);
        fn();
    }
    m_now = target;
}

} // namespace qn::test
