#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

namespace qn {

// A field of a partial row or an update: either absent (not given, keep what is stored) or present
// with a value. For a nullable column T is std::optional<U>, so "present and null" is
// Value<std::optional<U>>(std::nullopt).
template <typename T>
class Value {
public:
    Value() = default;
    Value(T value) : m_value(std::move(value)) {} // NOLINT: implicit by design, like an assignment

    static Value absent() { return Value(); }

    bool present() const noexcept { return m_value.has_value(); }
    explicit operator bool() const noexcept { return present(); }

    const T& value() const {
        if (!m_value) {
            throw std::logic_error("Value is absent");
        }
        return *m_value;
    }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    // The stored value when present, else the fallback.
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    bool operator==(const Value& other) const = default;

private:
    std::optional<T> m_value;
};

// Sets the field to the change's value when the change is present.
template <typename T>
void applyValue(T& field, const Value<T>& change) {
    if (change.present()) {
        field = change.value();
    }
}

} // namespace qn
