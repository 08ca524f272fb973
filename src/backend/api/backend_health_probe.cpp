/*
 * Builds the address of the backend's health endpoint and asks it once, through an HttpClient of
 * its own that is closed again before the result is returned.
 */
#include "backend/api/backend_health_probe.h"

#include "backend/network/http_client.h"

namespace qn {

QString quorvelinHealthUrl(const QString& baseUrl) {
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        return QString();
    }
    if (base.endsWith(QStringLiteral("/api/v1"))) {
        return base + QStringLiteral("/health");
    }
    return base + QStringLiteral("/api/v1/health");
}

QCoro::Task<bool> probeQuorvelinHealth(QString baseUrl, std::shared_ptr<NetworkAccess> network,
                                       std::shared_ptr<Clock> clock) {
    const QString url = quorvelinHealthUrl(baseUrl);
    if (url.isEmpty()) {
        co_return false;
    }
    // Declared outside the try so that it can be closed after success and failure alike; it is
    // still null if building it threw.
    std::unique_ptr<HttpClient> client;
    bool healthy = false;
    try {
        client = std::make_unique<HttpClient>(std::move(network), std::move(clock));
        client->setConnectTimeout(kHealthProbeTimeout);
        client->setReceiveTimeout(kHealthProbeTimeout);
        TransportRequest request;
        request.method = "GET";
        request.url = QUrl(url);
        request.path = url;
        HttpCallOptions options;
        options.acceptAnyStatus = true;
        const TransportResponse response = co_await client->send(std::move(request), QByteArray(), std::move(options));
        healthy = response.statusCode == 200;
    } catch (...) {
        healthy = false;
    }
    if (client) {
        client->close(true);
    }
    co_return healthy;
}

} // namespace qn
