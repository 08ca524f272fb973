#include "core/network/backend_reachability.h"

namespace qn {

namespace {

struct Hook {
    BackendReachabilityReporter reporter;
    const void* owner = nullptr;
};

Hook& hook() {
    static Hook h;
    return h;
}

} // namespace

void setBackendReachabilityReporter(BackendReachabilityReporter reporter, const void* owner) {
    hook().reporter = std::move(reporter);
    hook().owner = owner;
}

void clearBackendReachabilityReporter(const void* owner) {
    if (hook().owner == owner) {
        hook().reporter = nullptr;
        hook().owner = nullptr;
    }
}

bool hasBackendReachabilityReporter() { return static_cast<bool>(hook().reporter); }

void reportBackendReachability(bool reachable) {
    // Copy first: the reporter may replace the hook while it runs.
    const BackendReachabilityReporter reporter = hook().reporter;
    if (reporter) {
        reporter(reachable);
    }
}

void BackendReachabilityInterceptor::onResponse(const TransportResponse& response) {
    if (response.statusCode < 500) {
        reportBackendReachability(true);
    }
}

} // namespace qn
