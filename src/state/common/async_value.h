#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace qn {

// A value that is loaded in the background, as the screens see it: loading, a value or an error.
// A reload or a failure keeps the last value, so a list on screen does not blank while it
// refreshes or when one refresh fails; `hasValue` tells whether there is one to show.
//
// State classes hold one of these per loaded value and publish it as the properties `loading`,
// `hasValue`, `hasError`, `errorText` and the value's own (named after what it is: `count`, `link`,
// or the fields of a record), with one change signal.
template <typename T>
class AsyncValue {
public:
    enum class Status { loading, data, error };

    // Nothing loaded yet.
    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_status = Status::data;
        v.m_value = std::move(value);
        return v;
    }

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::loading; }
    bool hasError() const { return m_status == Status::error; }
    bool hasValue() const { return m_value.has_value(); }
    // The current value, or the last one while reloading or after a failure.
    const std::optional<T>& value() const { return m_value; }
    // The value when there is one, else the fallback.
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const QString& errorText() const { return m_errorText; }
    std::exception_ptr error() const { return m_error; }

    // Loading again; the last value stays.
    AsyncValue reloading() const {
        AsyncValue v = *this;
        v.m_status = Status::loading;
        v.m_error = nullptr;
        v.m_errorText.clear();
        return v;
    }
    AsyncValue withValue(T value) const { return data(std::move(value)); }
    // Failed; the last value stays.
    AsyncValue withError(std::exception_ptr error, QString text) const {
        AsyncValue v = *this;
        v.m_status = Status::error;
        v.m_error = std::move(error);
        v.m_errorText = std::move(text);
        return v;
    }

private:
    Status m_status = Status::loading;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    QString m_errorText;
};

} // namespace qn
