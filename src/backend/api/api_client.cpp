#include "backend/api/api_client.h"

#include "core/errors/app_exception.h"

#include <QFileInfo>

#include <stdexcept>

namespace qn {

QCoro::Task<TransportRequest> ApiInterceptor::onRequest(TransportRequest request) {
    co_return request;
}

QCoro::Task<TransportResponse> ApiInterceptor::onResponse(TransportRequest, TransportResponse response) {
    co_return response;
}

QCoro::Task<TransportResponse> ApiInterceptor::onError(ApiFailure failure) {
    throw failure.error;
    co_return TransportResponse{}; // never reached; makes this a coroutine
}

ApiClient::ApiClient(ApiConfig config, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock)
    : m_config(std::move(config)), m_network(std::move(network)), m_clock(requireClock(clock, "ApiClient")) {
    if (!m_network) {
        throw std::invalid_argument("ApiClient needs the network access layer");
    }
    _configureTransport();
}

ApiClient::~ApiClient() {
    dispose();
}

void ApiClient::_configureTransport() {
    m_client = std::make_shared<HttpClient>(m_network, m_clock);
    m_client->setBaseUrl(m_config.baseUrl);
    m_client->setTimeouts(HttpClientTimeouts{m_config.connectTimeout, m_config.sendTimeout, m_config.receiveTimeout, m_config.totalTimeout});
    m_client->setDefaultHeader("Content-Type", "application/json");
    m_client->setDefaultHeader("Accept", "application/json");
    if (m_config.apiKey && !m_config.apiKey->isEmpty()) {
        m_client->setDefaultHeader("Authorization", QByteArray("Bearer ") + m_config.apiKey->toUtf8());
    }
}

void ApiClient::addInterceptor(std::shared_ptr<ApiInterceptor> interceptor) {
    m_interceptors.push_back(std::move(interceptor));
}

QCoro::Task<TransportResponse> ApiClient::post(Json data, ApiRequestOptions options) {
    TransportRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/process");
    request.extras = options.extras;
    auto body = std::make_shared<const QByteArray>(dumpJson(data));
    co_return co_await execute(std::move(request), std::move(body), nullptr, std::move(options));
}

QCoro::Task<TransportResponse> ApiClient::postMultipart(std::vector<MultipartPart> formData, ApiRequestOptions options) {
    TransportRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/process");
    request.extras = options.extras;
    auto form = std::make_shared<const std::vector<MultipartPart>>(std::move(formData));
    co_return co_await execute(std::move(request), nullptr, std::move(form), std::move(options));
}

ApiRequestOptions ApiClient::processingOptions(const ProcessingRequest& request) {
    ApiRequestOptions options;
    options.receiveTimeout = kProcessingReceiveTimeout;
    options.extras.insert(QStringLiteral("noReceiveTimeoutRetry"), true);
    options.extras.insert(QStringLiteral("linkId"), request.linkId);
    options.extras.insert(QStringLiteral("transactionId"), request.transactionId);
    options.extras.insert(QStringLiteral("callType"), request.callType);
    return options;
}

QCoro::Task<TransportResponse> ApiClient::process(ProcessingRequest request) {
    ApiRequestOptions options = processingOptions(request);
    if (!request.hasFile()) {
        co_return co_await post(request.toJson(), std::move(options));
    }
    const QString path = request.localMediaPath.value_or(QString());
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        throw StorageException(QStringLiteral("Media file not readable: ") + info.fileName());
    }
    std::vector<MultipartPart> form;
    form.push_back(MultipartPart{"data", request.toJsonString(), std::nullopt, std::nullopt, std::nullopt});
    form.push_back(MultipartPart{"file", QByteArray(), info.fileName(), std::nullopt, path});
    co_return co_await postMultipart(std::move(form), std::move(options));
}

namespace {

QCoro::Task<TransportResponse> replaySend(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                          ApiConfig config, std::shared_ptr<const QByteArray> body,
                                          std::shared_ptr<const std::vector<MultipartPart>> form,
                                          HttpCallOptions options, TransportRequest request) {
    HttpClient replay(std::move(network), std::move(clock));
    replay.setBaseUrl(config.baseUrl);
    replay.setTimeouts(HttpClientTimeouts{config.connectTimeout, config.sendTimeout, config.receiveTimeout, config.totalTimeout});
    if (form) {
        co_return co_await replay.sendMultipart(std::move(request), *form, std::move(options));
    }
    co_return co_await replay.send(std::move(request), *body, std::move(options));
}

} // namespace

QCoro::Task<TransportResponse> ApiClient::execute(TransportRequest request, std::shared_ptr<const QByteArray> body,
                                                  std::shared_ptr<const std::vector<MultipartPart>> form,
                                                  ApiRequestOptions options) {
    // Copied for the whole call: nothing of this object is touched after the first suspension, so
    // the client may be disposed or dropped while the call runs.
    const std::shared_ptr<HttpClient> client = m_client;
    const auto interceptors = m_interceptors;
    const ApiConfig config = m_config;
    const std::shared_ptr<Clock> clock = m_clock;
    const std::shared_ptr<NetworkAccess> network = m_network;

    HttpCallOptions callOptions;
    callOptions.receiveTimeout = options.receiveTimeout;
    callOptions.cancelToken = options.cancelToken;

    std::optional<TransportError> failure;
    std::optional<TransportResponse> response;
    try {
        request = client->prepare(std::move(request));
        for (const auto& interceptor : interceptors) {
            request = co_await interceptor->onRequest(std::move(request));
        }
        if (form) {
            response = co_await client->sendMultipart(request, *form, callOptions);
        } else {
            response = co_await client->send(request, *body, callOptions);
        }
    } catch (const TransportError& error) {
        failure = error;
    }

    if (response) {
        for (const auto& interceptor : interceptors) {
            response = co_await interceptor->onResponse(request, std::move(*response));
        }
        co_return std::move(*response);
    }

    // Sends the same request again outside the chain, through a fresh plain client. The replay is
    // a coroutine of its own with everything by value: it may outlive this closure.
    auto resend = [body, form, config, clock, network, callOptions](TransportRequest again) {
        return replaySend(network, clock, config, body, form, callOptions, std::move(again));
    };

    for (const auto& interceptor : interceptors) {
        bool passedOn = false;
        std::optional<TransportResponse> resolved;
        try {
            resolved = co_await interceptor->onError(ApiFailure{*failure, resend});
        } catch (const TransportError& error) {
            failure = error;
            passedOn = true;
        }
        if (!passedOn && resolved) {
            co_return std::move(*resolved);
        }
    }
    std::rethrow_exception(_mapTransportError(*failure));
}

void ApiClient::dispose() {
    if (m_client) {
        m_client->close(true);
    }
}

std::exception_ptr ApiClient::_mapTransportError(const TransportError& error) {
    const std::exception_ptr cause = std::make_exception_ptr(error);
    switch (error.kind()) {
    case TransportErrorKind::ConnectionTimeout:
    case TransportErrorKind::SendTimeout:
    case TransportErrorKind::ReceiveTimeout:
        return std::make_exception_ptr(NetworkException(QStringLiteral("Request timed out"), cause));
    case TransportErrorKind::BadResponse: {
        QString message;
        if (error.response()) {
            // A status line with nothing but blanks after the code carries no phrase either.
            message = error.response()->statusMessage.trimmed();
        }
        if (message.isEmpty()) {
            message = QStringLiteral("Server error");
        }
        return std::make_exception_ptr(HttpException(message, cause));
    }
    case TransportErrorKind::Cancel:
        return std::make_exception_ptr(NetworkException(QStringLiteral("Request cancelled"), cause));
    case TransportErrorKind::ConnectionError:
        return std::make_exception_ptr(NetworkException(QStringLiteral("Connection failed"), cause));
    case TransportErrorKind::Unknown:
        break;
    }
    return std::make_exception_ptr(NetworkException(QStringLiteral("Unknown network error"), cause));
}

} // namespace qn
