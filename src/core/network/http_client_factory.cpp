#include "core/network/http_client_factory.h"

namespace qn {

namespace {
std::shared_ptr<HttpClientFactory>& installedFactory() {
    static std::shared_ptr<HttpClientFactory> factory;
    return factory;
}
} // namespace

std::shared_ptr<HttpClientFactory> HttpClientFactory::current() {
    return installedFactory();
}

void HttpClientFactory::setCurrent(std::shared_ptr<HttpClientFactory> factory) {
    installedFactory() = std::move(factory);
}

std::unique_ptr<HttpClient> createHttpClient(std::shared_ptr<Clock> clock) {
    if (auto factory = HttpClientFactory::current()) {
        return factory->createClient(std::move(clock));
    }
    return std::make_unique<HttpClient>(std::move(clock));
}

} // namespace qn
