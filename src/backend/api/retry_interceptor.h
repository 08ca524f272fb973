#pragma once

#include "core/errors/transport_error.h"
#include "backend/network/backend_reachability.h"

namespace qn {

// Shared retry rules of the API clients' retry interceptors.

// True when the exchange failed in transport: a time-out or a connection error, or any failure
// without an answer other than a bad answer. A cancellation is never a transport failure.
bool transportFailure(const TransportError& error);

// True when a transport failure happened on a request that was already retried at least once; the
// backend is then reported unreachable (through the given hook) and the retries stop.
bool stopOfflineTransportRetry(const TransportError& error, int retryCount, const BackendReachability& reachability);

// False only for a receive time-out of a request marked "noReceiveTimeoutRetry".
bool retryAllowedFor(const TransportError& error);

} // namespace qn
