/*
 * Fetches one address with a client made for this call alone, and folds every way of getting no
 * usable body into nullopt. The limits are set on the client before the request is sent.
 */
#include "backend/network/public_fetch.h"

#include "backend/network/http_client.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"

#include <exception>

namespace qn {

QCoro::Task<std::optional<QByteArray>> fetchPublicBytes(std::shared_ptr<NetworkAccess> network,
                                                        std::shared_ptr<Clock> clock, QUrl address,
                                                        std::chrono::milliseconds timeout, qint64 maxBytes) {
    HttpClient client(std::move(network), std::move(clock));
    client.setRedirectPolicy(RedirectPolicy::NoLessSafe);
    client.setTotalTimeout(timeout);
    client.setMaxBodyBytes(maxBytes);
    TransportRequest request{.method = "GET", .url = address, .path = address.toString(), .headers = {}, .extras = {}};
    HttpCallOptions options;
    // Lets an answer such as a 404 come back as a response, so the status check below decides on
    // it.
    options.acceptAnyStatus = true;
    options.keepRawBody = true;
    TransportResponse response;
    try {
        response = co_await client.send(std::move(request), QByteArray(), std::move(options));
    } catch (const std::exception&) {
        // No connection, no answer in time, an oversized body.
        co_return std::nullopt;
    }
    // Only 200 counts; a 204 or a 206 gives nullopt too.
    if (response.statusCode != 200 || response.rawBody.isEmpty()) {
        co_return std::nullopt;
    }
    std::optional<QByteArray> body = std::move(response.rawBody);
    co_return body;
}

} // namespace qn
