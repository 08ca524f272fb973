#pragma once

// The poll of a long server job (an account merge, a team dissolve): ask, take the answer, pause
// for the back-off of this depth, ask again, until the answer says the job is over. The holder
// letting go stops the loop before and after every request, and a cancelled pause ends it at once,
// so no request goes out after either.

#include "state/common/poll_back_off.h"
#include "state/common/state_errors.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace qn {

// `released` says whether the holder let go; `ask` makes the repeated request; `onAnswer` takes
// its outcome (value or failure) and says whether the job is over. The timer belongs to the holder.
template <typename T>
QCoro::Task<> pollLongJob(PollTimer& timer, std::function<bool()> released, std::function<QCoro::Task<T>()> ask,
                          std::function<QCoro::Task<bool>(Outcome<T>)> onAnswer) {
    for (int depth = 0;; ++depth) {
        if (released()) {
            co_return;
        }
        Outcome<T> outcome = co_await settle(ask());
        if (released()) {
            co_return;
        }
        if (co_await onAnswer(std::move(outcome))) {
            co_return;
        }
        const bool elapsed = co_await timer.wait(pollBackOffDelay(depth));
        if (!elapsed || released()) {
            co_return;
        }
    }
}

} // namespace qn
