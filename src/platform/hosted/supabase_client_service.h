#pragma once

#include "platform/hosted/hosted_backend_client.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// Starts the one hosted-backend client of the process.
class SupabaseClientService {
public:
    // Fails with std::runtime_error "SUPABASE_URL and SUPABASE_ANON_KEY are required." when the
    // address or the key is empty, and otherwise only as the client's start fails.
    static QCoro::Task<> initialize(HostedBackendConfig config, std::shared_ptr<SessionStorage> storage,
                                    std::shared_ptr<Clock> clock = nullptr);
    // The client once initialize has completed; throws std::logic_error before.
    static std::shared_ptr<HostedBackendClient> client();
    static bool isInitialized();
    // Drops the process's client (tests and shutdown).
    static void reset();
};

} // namespace qn
