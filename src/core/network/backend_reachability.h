#pragma once

#include "core/errors/transport_error.h"

#include <functional>

namespace qn {

// The process-wide hook through which every API client tells whether the backend answered.
// Absent at start; the state layer points it at the connectivity service and clears it when that
// service goes away. While it is absent, reports are dropped.
using BackendReachabilityReporter = std::function<void(bool reachable)>;

// Installs the hook. The owner identifies who installed it, so a later clear by a former owner
// does not remove a hook somebody else installed meanwhile.
void setBackendReachabilityReporter(BackendReachabilityReporter reporter, const void* owner = nullptr);
// Clears the hook only while it still belongs to the owner.
void clearBackendReachabilityReporter(const void* owner);
bool hasBackendReachabilityReporter();
// Calls the hook (when one is installed) with the flag.
void reportBackendReachability(bool reachable);

// Answer stage shared by the API clients: an answer below 500 proves the backend reachable.
class BackendReachabilityInterceptor {
public:
    static void onResponse(const TransportResponse& response);
};

} // namespace qn
