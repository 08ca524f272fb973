#include "backend/api/api_interceptors.h"

#include "backend/network/network_access.h"
#include "backend/api/retry_interceptor.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kRetryTag = QStringLiteral("ApiRetry");
const QString kLogTag = QStringLiteral("ApiClient");
const QString kAttemptExtra = QStringLiteral("_retryAttempt");

// Time-outs, connection errors and server failures are worth another try; everything else (an
// answer below 500, a certificate problem, an unknown failure) would only fail the same way again.
bool retryable(const TransportError& error) {
    if (error.kind() == TransportErrorKind::BadResponse) {
        return error.response() && error.response()->statusCode >= 500;
    }
    return error.kind() != TransportErrorKind::Unknown && transportFailure(error);
}

QString urlOf(const TransportRequest& request) {
    return request.url.toString();
}

} // namespace

BackendReachabilityInterceptor::BackendReachabilityInterceptor(std::shared_ptr<NetworkAccess> network)
    : m_network(std::move(network)) {
    if (!m_network) {
        throw std::invalid_argument("BackendReachabilityInterceptor needs the network access layer");
    }
}

QCoro::Task<TransportResponse> BackendReachabilityInterceptor::onResponse(TransportRequest, TransportResponse response) {
    m_network->reachability().onResponse(response);
    co_return response;
}

ProcessingRetryInterceptor::ProcessingRetryInterceptor(std::shared_ptr<NetworkAccess> network,
                                                       std::shared_ptr<Clock> clock)
    : m_network(std::move(network)), m_clock(requireClock(clock, "ProcessingRetryInterceptor")) {
    if (!m_network) {
        throw std::invalid_argument("ProcessingRetryInterceptor needs the network access layer");
    }
}

std::chrono::milliseconds ProcessingRetryInterceptor::delayFor(int attempt) {
    return std::chrono::milliseconds(1000LL << attempt);
}

QCoro::Task<TransportResponse> ProcessingRetryInterceptor::onError(ApiFailure failure) {
    // Held by value for the whole retry: the client may be released while a wait runs.
    const std::shared_ptr<NetworkAccess> network = m_network;
    const std::shared_ptr<Clock> clock = m_clock;
    TransportError error = failure.error;
    for (;;) {
        const int attempt = error.request().extras.value(kAttemptExtra, 0).toInt();
        if (error.kind() == TransportErrorKind::Cancel || !retryAllowedFor(error)) {
            throw error;
        }
        if (stopOfflineTransportRetry(error, attempt, network->reachability())) {
            throw error;
        }
        const QString url = urlOf(error.request());
        if (attempt >= kMaxRetries) {
            AppLogger::log(QStringLiteral("Retry exhausted after %1 attempts: %2").arg(kMaxRetries).arg(url), kRetryTag);
            throw error;
        }
        if (!retryable(error)) {
            throw error;
        }
        const std::chrono::milliseconds wait = delayFor(attempt);
        AppLogger::log(QStringLiteral("Retry %1/%2 in %3ms: %4 (%5)")
                           .arg(attempt + 1)
                           .arg(kMaxRetries)
                           .arg(wait.count())
                           .arg(url, transportErrorKindName(error.kind())),
                       kRetryTag);
        co_await clock->delay(wait);
        TransportRequest again = error.request();
        again.extras.insert(kAttemptExtra, attempt + 1);
        std::optional<TransportError> failedAgain;
        try {
            co_return co_await failure.resend(again);
        } catch (const TransportError& next) {
            failedAgain = next;
        }
        error = *failedAgain;
        error.request().extras.insert(kAttemptExtra, attempt + 1);
    }
}

QCoro::Task<TransportRequest> ApiRequestLogInterceptor::onRequest(TransportRequest request) {
    AppLogger::log(QStringLiteral("\u2192 ") + QString::fromLatin1(request.method) + QLatin1Char(' ') + urlOf(request),
                   kLogTag);
    co_return request;
}

QCoro::Task<TransportResponse> ApiRequestLogInterceptor::onResponse(TransportRequest request,
                                                                   TransportResponse response) {
    AppLogger::log(QStringLiteral("\u2190 ") + QString::number(response.statusCode) + QLatin1Char(' ') + urlOf(request),
                   kLogTag);
    co_return response;
}

QCoro::Task<TransportResponse> ApiRequestLogInterceptor::onError(ApiFailure failure) {
    const TransportError& error = failure.error;
    AppLogger::error(QStringLiteral("\u2717 ") + transportErrorKindName(error.kind()) + QLatin1Char(' ') +
                         urlOf(error.request()) + QStringLiteral(" \u2014 ") +
                         error.message().value_or(QStringLiteral("null")),
                     kLogTag, std::make_exception_ptr(error));
    throw error;
    co_return TransportResponse{}; // never reached; makes this a coroutine
}

void addProcessingInterceptors(ApiClient& client, std::shared_ptr<NetworkAccess> network,
                               std::shared_ptr<Clock> clock) {
    client.addInterceptor(std::make_shared<BackendReachabilityInterceptor>(network));
    client.addInterceptor(std::make_shared<ProcessingRetryInterceptor>(network, std::move(clock)));
    client.addInterceptor(std::make_shared<ApiRequestLogInterceptor>());
}

} // namespace qn
