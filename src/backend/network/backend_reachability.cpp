/*
 * Keeps one replaceable callback behind a mutex and passes it reachability results.
 */
#include "backend/network/backend_reachability.h"

namespace qn {

void BackendReachability::setReporter(BackendReachabilityReporter reporter, const void* owner) {
    QMutexLocker lock(&m_mutex);
    m_reporter = std::move(reporter);
    m_owner = owner;
}

void BackendReachability::clearReporter(const void* owner) {
    QMutexLocker lock(&m_mutex);
    if (m_owner == owner) {
        m_reporter = nullptr;
        m_owner = nullptr;
    }
}

bool BackendReachability::hasReporter() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<bool>(m_reporter);
}

void BackendReachability::report(bool reachable) const {
    // Copied out first: the reporter may replace the hook while it runs.
    BackendReachabilityReporter reporter;
    {
        // QMutex is not recursive by default, so a reporter called under this lock would deadlock
        // on coming back into setReporter or clearReporter.
        QMutexLocker lock(&m_mutex);
        reporter = m_reporter;
    }
    if (reporter) {
        reporter(reachable);
    }
}

void BackendReachability::onResponse(const TransportResponse& response) const {
    // A 404 reports true, while a 503 reports nothing at all rather than false.
    if (response.statusCode < 500) {
        report(true);
    }
}

} // namespace qn
