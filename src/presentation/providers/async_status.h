#pragma once

#include "presentation/providers/async_value.h"

#include <QString>

#include <exception>
#include <variant>

namespace qn {

// The state of a list whose rows a model holds itself: loading, loaded or failed, keeping "has a
// list" through reloads and failures. Each change answers whether what the screens see changed.
class AsyncStatus {
public:
    bool isLoading() const { return m_state.isLoading(); }
    bool hasValue() const { return m_state.hasValue(); }
    const QString& errorText() const { return m_state.errorText(); }
    std::exception_ptr error() const { return m_state.error(); }

    bool markLoading() { return set(m_state.reloading()); }
    bool markLoaded() { return set(m_state.withValue(std::monostate{})); }
    bool markError(std::exception_ptr error);

private:
    bool set(AsyncValue<std::monostate> state) {
        const bool changed = state.status() != m_state.status() || state.hasValue() != m_state.hasValue() ||
                             state.errorText() != m_state.errorText();
        m_state = std::move(state);
        return changed;
    }

    AsyncValue<std::monostate> m_state;
};

} // namespace qn
