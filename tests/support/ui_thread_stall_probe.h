#pragma once

#include "support/thread_cpu_time.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace qn::test {

// The UI thread's longest stretch of work between two turns of its event loop, in the thread's own
// processor time (what it worked, whatever else ran on the machine).
class UiThreadStallProbe {
public:
    UiThreadStallProbe() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    // Work of the thread that is not the program's (a test's fake server answering on the same
    // thread): the time it reports as spent so far is left out of the stretches.
    void exclude(std::function<std::chrono::nanoseconds()> spent) { m_excluded = std::move(spent); }
    void restart() {
        m_longest = std::chrono::nanoseconds::zero();
        m_last = ownTime();
        m_timer.start();
    }
    std::chrono::milliseconds longest() {
        turn();
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }

private:
    std::chrono::nanoseconds ownTime() const {
        return threadCpuTime() - (m_excluded ? m_excluded() : std::chrono::nanoseconds::zero());
    }
    void turn() {
        const std::chrono::nanoseconds now = ownTime();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    std::function<std::chrono::nanoseconds()> m_excluded;
    std::chrono::nanoseconds m_last{};
    std::chrono::nanoseconds m_longest{};
};

// Whether this build runs under AddressSanitizer, which makes every allocation several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace qn::test
