#pragma once

#include "core/utils/clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace qn {

// The pause before the next poll of a long server job (an account merge, a team dissolve): 600 ms,
// 1 s, 2 s, 3 s, then 5 s for the fifth poll and every later one. Depths outside 0 … 4 are clamped.
std::chrono::milliseconds pollBackOffDelay(int depth);

// The one pause between two polls that the holder of a long job waits in, on the injected clock.
// Cancelling it ends the waiting poll loop at once (the wait answers false), so the loop sends no
// further request; a new wait replaces one still running the same way.
class PollTimer {
public:
    explicit PollTimer(std::shared_ptr<Clock> clock);
    ~PollTimer();
    PollTimer(const PollTimer&) = delete;
    PollTimer& operator=(const PollTimer&) = delete;

    // True once the time has passed; false when cancelled (or replaced) first.
    QCoro::Task<bool> wait(std::chrono::milliseconds duration);
    // Ends a running wait with false; nothing when none runs.
    void cancel();
    bool isWaiting() const;

    struct Wait;

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Wait> m_wait;
};

} // namespace qn
