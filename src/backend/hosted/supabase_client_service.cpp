/*
 * Builds the hosted-backend client once its configuration proves complete, and offers a coroutine
 * that also awaits the client's own start before handing it over.
 */
#include "backend/hosted/supabase_client_service.h"

#include <stdexcept>

namespace qn {

std::shared_ptr<HostedBackendClient> SupabaseClientService::create(HostedBackendConfig config,
                                                                   std::shared_ptr<SessionStorage> storage,
                                                                   std::shared_ptr<NetworkAccess> network,
                                                                   std::shared_ptr<Clock> clock,
                                                                   std::shared_ptr<TaskScope> tasks) {
    if (!config.isComplete()) {
        throw std::runtime_error("SUPABASE_URL and SUPABASE_ANON_KEY are required.");
    }
    return std::make_shared<HostedBackendClient>(std::move(config), std::move(storage), std::move(network),
                                                 std::move(clock), std::move(tasks));
}

QCoro::Task<std::shared_ptr<HostedBackendClient>> SupabaseClientService::initialize(
    HostedBackendConfig config, std::shared_ptr<SessionStorage> storage, std::shared_ptr<NetworkAccess> network,
    std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks) {
    // An incomplete configuration throws here, inside the coroutine body, so the caller receives
    // the exception when it awaits the task.
    auto client = create(std::move(config), std::move(storage), std::move(network), std::move(clock), std::move(tasks));
    // The local shared pointer keeps the client alive across this wait. If the start throws,
    // co_return is not reached and the caller gets no client.
    co_await client->initialize();
    co_return client;
}

} // namespace qn
