#pragma once

#include "core/errors/transport_error.h"
#include "core/models/processing_request.h"
#include "backend/network/cancel_token.h"
#include "backend/network/http_client.h"
#include "backend/api/api_config.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// Per-request options of the processing client.
struct ApiRequestOptions {
    std::optional<std::chrono::milliseconds> receiveTimeout;
    QVariantMap extras;
    QPointer<CancelToken> cancelToken;
};

// What the error stage of an interceptor receives: the failure, and a way to send the same request
// (same body) again through a fresh plain client with the request's address, headers and the
// client's time limits; the replay does not pass the interceptors.
struct ApiFailure {
    TransportError error;
    std::function<QCoro::Task<TransportResponse>(TransportRequest)> resend;
};

// One link of the processing client's chain. Each stage passes on by returning (the request or the
// answer) or, in the error stage, by throwing the failure on; an error stage that returns an answer
// resolves the call with it.
class ApiInterceptor {
public:
    virtual ~ApiInterceptor() = default;
    virtual QCoro::Task<TransportRequest> onRequest(TransportRequest request);
    virtual QCoro::Task<TransportResponse> onResponse(TransportRequest request, TransportResponse response);
    virtual QCoro::Task<TransportResponse> onError(ApiFailure failure);
};

// The client of the backend's AI processing endpoint: POST "/process" under the configured base,
// JSON or multipart, authenticated by the configured key. Every transport failure reaches the
// caller as a NetworkException (HttpException for an error answer) whose cause is the failure.
class ApiClient {
public:
    static constexpr std::chrono::milliseconds kProcessingReceiveTimeout{120000};

    ApiClient(ApiConfig config, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const ApiConfig& config() const { return m_config; }

    // Interceptors see a request in the order in which they were added.
    void addInterceptor(std::shared_ptr<ApiInterceptor> interceptor);

    QCoro::Task<TransportResponse> post(Json data, ApiRequestOptions options = {});
    // The form's own content type (with its boundary) replaces the JSON default.
    QCoro::Task<TransportResponse> postMultipart(std::vector<MultipartPart> formData, ApiRequestOptions options = {});

    // The processing call of one request: JSON when it has no file, otherwise a form of "data"
    // (the same JSON text) and "file" (the local media file under its base name); with the
    // 120 s receive limit and the extras the retry and logging interceptors read.
    QCoro::Task<TransportResponse> process(ProcessingRequest request);
    static ApiRequestOptions processingOptions(const ProcessingRequest& request);

    // Closes the HTTP client and cancels what is in flight.
    void dispose();

    // The network exception of a transport failure, with the failure as its cause.
    static std::exception_ptr _mapTransportError(const TransportError& error);

private:
    QCoro::Task<TransportResponse> execute(TransportRequest request, std::shared_ptr<const QByteArray> body,
                                           std::shared_ptr<const std::vector<MultipartPart>> form,
                                           ApiRequestOptions options);
    void _configureTransport();

    ApiConfig m_config;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    // Shared with the calls in flight, so a call that resumes after the client was dropped still
    // finds its transport (closed, so it ends with a cancellation).
    std::shared_ptr<HttpClient> m_client;
    std::vector<std::shared_ptr<ApiInterceptor>> m_interceptors;
};

} // namespace qn
