#include "backend/api/backend_version_service.h"

#include "core/errors/transport_error.h"
#include "backend/network/http_client.h"
#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {
const QString kTag = QStringLiteral("BackendVersionService");
}

BackendVersionService::BackendVersionService(const QString& baseUrl, std::shared_ptr<NetworkAccess> network,
                                             std::shared_ptr<Clock> clock)
    : m_healthUrl(_buildHealthUrl(baseUrl)), m_network(std::move(network)),
      m_clock(requireClock(clock, "BackendVersionService")) {
    if (!m_network) {
        throw std::invalid_argument("BackendVersionService needs the network access layer");
    }
}

QString BackendVersionService::_buildHealthUrl(const QString& baseUrl) {
    QString base = baseUrl.trimmed();
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.endsWith(QStringLiteral("/api/v1"))) {
        base.chop(7);
    }
    return base + QStringLiteral("/api/v1/health");
}

QCoro::Task<std::optional<QString>> BackendVersionService::fetchVersion() const {
    // Copied before the first suspension: the service may be dropped while the request runs.
    const QString url = m_healthUrl;
    auto client = std::make_unique<HttpClient>(m_network, m_clock);
    client->setConnectTimeout(kTimeout);
    client->setReceiveTimeout(kTimeout);
    std::optional<QString> version;
    try {
        TransportRequest request;
        request.method = "GET";
        request.url = QUrl(url);
        request.path = url;
        const TransportResponse response = co_await client->send(std::move(request));
        // The answer is read as a JSON object whatever its success status, so a body of another
        // shape is a failure even when the status alone would mean "no version".
        if (!response.body.is_null() && !response.body.is_object()) {
            throw std::runtime_error("Health response was not a JSON object");
        }
        std::optional<QString> found;
        if (response.statusCode == 200 && !response.body.is_null()) {
            const auto it = response.body.find("version");
            if (it != response.body.end() && !it->is_null()) {
                if (!it->is_string()) {
                    // Only the kind of value is named: the log never carries what the server sent.
                    throw std::runtime_error(std::string("The version field is not a text but ") + it->type_name());
                }
                found = toQString(it->get<std::string>());
            }
        }
        if (found) {
            AppLogger::log(QStringLiteral("Backend version: ") + *found, kTag);
            version = found;
        } else {
            AppLogger::log(QStringLiteral("Backend health check returned no version"), kTag);
        }
    } catch (const TransportError& error) {
        AppLogger::error(QStringLiteral("Failed to fetch backend version: ") + transportErrorKindName(error.kind()),
                         kTag, error);
    } catch (...) {
        AppLogger::error(QStringLiteral("Unexpected error fetching backend version"), kTag, std::current_exception());
    }
    client->close(true);
    co_return version;
}

} // namespace qn
