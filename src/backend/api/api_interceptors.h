#pragma once

#include "backend/api/api_client.h"

#include <chrono>
#include <memory>

namespace qn {

class Clock;
class NetworkAccess;

// Answer stage: every answer below 500 that reaches the client tells the run's connectivity that
// the backend answered (through the network access layer's reachability hook).
class BackendReachabilityInterceptor final : public ApiInterceptor {
public:
    explicit BackendReachabilityInterceptor(std::shared_ptr<NetworkAccess> network);

    QCoro::Task<TransportResponse> onResponse(TransportRequest request, TransportResponse response) override;

private:
    std::shared_ptr<NetworkAccess> m_network;
};

// Error stage of the processing client: retries time-outs, connection errors and answers of 500 and
// above at most three times, waiting 1 s, 2 s and 4 s, each retry sent once more outside the chain.
// Never retries a cancellation, a 4xx answer or a receive time-out of a request marked
// "noReceiveTimeoutRetry"; a second transport failure in a row reports the backend unreachable and
// ends the retries. The count of retries made travels in the request's "_retryAttempt" extra.
// Logs under "ApiRetry".
class ProcessingRetryInterceptor final : public ApiInterceptor {
public:
    static constexpr int kMaxRetries = 3;

    ProcessingRetryInterceptor(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock);

    QCoro::Task<TransportResponse> onError(ApiFailure failure) override;

    // 2^attempt seconds.
    static std::chrono::milliseconds delayFor(int attempt);

private:
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
};

// The processing client's request log under "ApiClient": "→ <method> <url>" before a request,
// "← <status> <url>" after an answer, and the error "✗ <kind> <url> — <message>" with the failure
// attached. Headers and bodies are never written.
class ApiRequestLogInterceptor final : public ApiInterceptor {
public:
    QCoro::Task<TransportRequest> onRequest(TransportRequest request) override;
    QCoro::Task<TransportResponse> onResponse(TransportRequest request, TransportResponse response) override;
    QCoro::Task<TransportResponse> onError(ApiFailure failure) override;
};

// Adds the processing client's chain in its order: reachability, retry, request log.
void addProcessingInterceptors(ApiClient& client, std::shared_ptr<NetworkAccess> network,
                               std::shared_ptr<Clock> clock);

} // namespace qn
