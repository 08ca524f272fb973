#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace qn {

// The text a state holder shows for a failure: the message alone of an application error or of a
// backend error answer, the text form of anything else.
QString stateErrorMessage(const std::exception_ptr& error);

// What a call came to: its value, or the failure it raised. Holders of long jobs take the outcome
// first and decide what to do with it once they know they have not been released meanwhile.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Outcome<T>> settle(QCoro::Task<T> call) {
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(call));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace qn
