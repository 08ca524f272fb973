#pragma once

#include "core/network/http_client.h"
#include "core/utils/clock.h"

#include <memory>

namespace qn {

// The process-wide maker of HTTP clients. While one is installed, every client the library
// creates comes from it (so the user's proxy choice reaches every connection).
class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    virtual std::unique_ptr<HttpClient> createClient(std::shared_ptr<Clock> clock) = 0;

    // The installed factory, or null.
    static std::shared_ptr<HttpClientFactory> current();
    // Replaces the installed factory (null removes it).
    static void setCurrent(std::shared_ptr<HttpClientFactory> factory);
};

// A new client made by the installed factory, or a plain one when none is installed.
std::unique_ptr<HttpClient> createHttpClient(std::shared_ptr<Clock> clock = nullptr);

} // namespace qn
