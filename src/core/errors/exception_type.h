#pragma once

// What a caught failure is: whether a held exception is of a type (or derives from it), and a copy
// of it as that type. One place for the rethrow-and-catch test, so no caller writes a silent
// `catch (...)` for it.

#include <exception>
#include <optional>

namespace qn {

// Whether the exception held is one of the types (or derives from one). False for none.
template <typename... T>
bool isExceptionOf(const std::exception_ptr& error) noexcept {
    static_assert(sizeof...(T) > 0, "name at least one type");
    if (!error) {
        return false;
    }
    const auto isOne = [&error]<typename One>() noexcept {
        try {
            std::rethrow_exception(error);
        } catch (const One&) {
            return true;
        } catch (...) {
            return false; // another type: the answer, not a failure
        }
    };
    return (isOne.template operator()<T>() || ...);
}

// A copy of the exception held as T, when it is one (or derives from one); none otherwise.
template <typename T>
std::optional<T> exceptionAs(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const T& e) {
        return e;
    } catch (...) {
        return std::nullopt; // another type: the answer, not a failure
    }
}

} // namespace qn
