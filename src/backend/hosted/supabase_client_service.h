#pragma once

#include "backend/hosted/hosted_backend_client.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// Starts the hosted-backend client of the run; the composition root keeps the client it returns
// and hands it to everything that talks to the hosted backend.
class SupabaseClientService {
public:
    // The client, not yet started. Fails with std::runtime_error "SUPABASE_URL and
    // SUPABASE_ANON_KEY are required." when the address or the key is empty.
    static std::shared_ptr<HostedBackendClient> create(HostedBackendConfig config,
                                                       std::shared_ptr<SessionStorage> storage,
                                                       std::shared_ptr<NetworkAccess> network,
                                                       std::shared_ptr<Clock> clock,
                                                       std::shared_ptr<TaskScope> tasks);
    // create, then the client's start.
    // Fails with std::runtime_error "SUPABASE_URL and SUPABASE_ANON_KEY are required." when the
    // address or the key is empty (no client is made then), and otherwise only as the client's
    // start fails.
    static QCoro::Task<std::shared_ptr<HostedBackendClient>> initialize(HostedBackendConfig config,
                                                                       std::shared_ptr<SessionStorage> storage,
                                                                       std::shared_ptr<NetworkAccess> network,
                                                                       std::shared_ptr<Clock> clock,
                                                                       std::shared_ptr<TaskScope> tasks);
};

} // namespace qn
