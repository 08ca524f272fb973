#pragma once

#include "core/errors/transport_error.h"

#include <QMutex>

#include <functional>

namespace qn {

// The hook through which every API client tells whether the backend answered. Empty at start; the
// state layer points it at the connectivity service and clears it when that service goes away.
// While it is empty, reports are dropped. One slot per run, held by the network access layer.
using BackendReachabilityReporter = std::function<void(bool reachable)>;

class BackendReachability {
public:
    // Installs the hook. The owner identifies who installed it, so a later clear by a former owner
    // does not remove a hook somebody else installed meanwhile.
    void setReporter(BackendReachabilityReporter reporter, const void* owner = nullptr);
    // Clears the hook only while it still belongs to the owner.
    void clearReporter(const void* owner);
    bool hasReporter() const;
    // Calls the hook (when one is installed) with the flag.
    void report(bool reachable) const;

    // Answer stage shared by the API clients: an answer below 500 proves the backend reachable.
    void onResponse(const TransportResponse& response) const;

private:
    mutable QMutex m_mutex;
    BackendReachabilityReporter m_reporter;
    const void* m_owner = nullptr;
};

} // namespace qn
