#include "platform/hosted/supabase_client_service.h"

#include <stdexcept>

namespace qn {

namespace {
std::shared_ptr<HostedBackendClient>& instance() {
    static std::shared_ptr<HostedBackendClient> client;
    return client;
}
} // namespace

QCoro::Task<> SupabaseClientService::initialize(HostedBackendConfig config, std::shared_ptr<SessionStorage> storage,
                                                std::shared_ptr<Clock> clock) {
    if (config.url.trimmed().isEmpty() || config.anonKey.trimmed().isEmpty()) {
        throw std::runtime_error("SUPABASE_URL and SUPABASE_ANON_KEY are required.");
    }
    auto client = std::make_shared<HostedBackendClient>(std::move(config), std::move(storage), std::move(clock));
    co_await client->initialize();
    instance() = std::move(client);
}

std::shared_ptr<HostedBackendClient> SupabaseClientService::client() {
    if (!instance()) {
        throw std::logic_error("The hosted-backend client is used before SupabaseClientService.initialize completed");
    }
    return instance();
}

bool SupabaseClientService::isInitialized() {
    return static_cast<bool>(instance());
}

void SupabaseClientService::reset() {
    instance().reset();
}

} // namespace qn
