#pragma once

#include <functional>

namespace qn {

// Cancel handle of a long request (moving or copying an entry). The screen creates it before the
// request starts and passes it down; the repository binds the running HTTP request's cancel action.
// The one mutable record of the domain; used on the UI thread only.
class RequestCancel {
public:
    RequestCancel() = default;
    RequestCancel(const RequestCancel&) = delete;
    RequestCancel& operator=(const RequestCancel&) = delete;

    // Keeps the action. A cancel that came before the request existed takes effect now.
    void bind(std::function<void()> cancelAction) {
        m_cancelAction = std::move(cancelAction);
        if (m_cancelled && m_cancelAction) {
            m_cancelAction();
        }
    }

    void cancel() {
        m_cancelled = true;
        if (m_cancelAction) {
            m_cancelAction();
        }
    }

    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
    std::function<void()> m_cancelAction;
};

} // namespace qn
