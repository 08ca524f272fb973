/*
 * Asks the backend over HTTP whether a newer release exists and turns its JSON answer into an
 * AppUpdateCheckResult. checkForUpdate hands the configuration, network and clock to a free
 * coroutine, which builds the version string and the endpoint with the two static helpers, sends
 * one GET through a client of its own and closes it again. A blank base address ends the run
 * before a client is made. A caller sees the same nullopt for a blank address, a failed request
 * and a malformed body; only the log tells them apart.
 */
#include "services/update/app_update_service.h"

#include "core/errors/transport_error.h"
#include "backend/network/http_client.h"
#include "core/utils/app_logger.h"

#include <QUrlQuery>

#include <memory>
#include <stdexcept>

namespace qn {

namespace {

const QString kAppUpdateServiceTag = QStringLiteral("AppUpdateService");

// A missing key, a JSON null and a value of another type all give nullopt, so an odd optional
// field never spoils the rest of the answer.
std::optional<QString> appUpdateServiceOptionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return toQString(it->get_ref<const std::string&>());
}

// The parameters are taken by value, so they live in the coroutine frame and stay valid across the
// await even if the service is destroyed meanwhile.
QCoro::Task<std::optional<AppUpdateCheckResult>> check(AppUpdateConfig config, std::shared_ptr<NetworkAccess> network,
                                                       std::shared_ptr<Clock> clock) {
    const QString current = AppUpdateService::currentVersion(config.versionName, config.buildNumber);
    const QString root = AppUpdateService::endpointRoot(config.backendBaseUrl);
    if (root.isEmpty()) {
        AppLogger::log(QStringLiteral("No API base URL configured — skipping"), kAppUpdateServiceTag);
        co_return std::nullopt;
    }
    std::unique_ptr<HttpClient> client;
    // Stays empty until a complete answer is assigned, so each failure path below ends as nullopt
    // without further work.
    std::optional<AppUpdateCheckResult> result;
    try {
        client = std::make_unique<HttpClient>(std::move(network), std::move(clock));
        client->setConnectTimeout(AppUpdateService::kTimeout);
        client->setReceiveTimeout(AppUpdateService::kTimeout);
        QUrl url(root + QStringLiteral("/releases/version-check"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("current"), current);
        query.addQueryItem(QStringLiteral("platform"), QString::fromLatin1(AppUpdateService::kPlatform));
        url.setQuery(query);
        TransportRequest request;
        request.method = "GET";
        request.url = url;
        request.path = QStringLiteral("/releases/version-check");
        const TransportResponse response = co_await client->send(request);
        // A 200 with an empty body also takes the else branch, so the log line there can show
        // status 200.
        if (response.statusCode == 200 && !response.rawBody.isEmpty()) {
            const Json& body = response.body;
            const auto available = body.is_object() ? body.find("updateAvailable") : body.end();
            // The object test must come first: only then is the iterator known to come from a
            // lookup. updateAvailable is the one required field, and a string such as "true" is
            // rejected.
            if (!body.is_object() || available == body.end() || !available->is_boolean()) {
                AppLogger::log(QStringLiteral("Version-check response missing updateAvailable"), kAppUpdateServiceTag);
            } else {
                AppUpdateCheckResult answer;
                answer.updateAvailable = available->get<bool>();
                answer.latestVersion = appUpdateServiceOptionalText(body, "latestVersion");
                answer.downloadUrl = appUpdateServiceOptionalText(body, "downloadUrl");
                if (config.isProduction && !config.storeProductId.isEmpty()) {
                    answer.storeLink = QStringLiteral("ms-windows-store://pdp/?productid=") + config.storeProductId;
                }
                result = answer;
            }
        } else {
            AppLogger::log(QStringLiteral("Version-check returned status ") + QString::number(response.statusCode),
                           kAppUpdateServiceTag);
        }
    } catch (const TransportError& error) {
        AppLogger::error(QStringLiteral("Failed to check for app update: ") + transportErrorKindName(error.kind()),
                         kAppUpdateServiceTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("Unexpected error checking for app update"), kAppUpdateServiceTag, std::current_exception());
    }
    // The client is still null if its construction threw. Closing after the try block covers
    // success and failure alike.
    if (client) {
        client->close(true);
    }
    co_return result;
}

} // namespace

// The clock is checked in the initialiser list, before the network check in the body.
AppUpdateService::AppUpdateService(AppUpdateConfig config, std::shared_ptr<NetworkAccess> network,
                                   std::shared_ptr<Clock> clock)
    : m_config(std::move(config)), m_network(std::move(network)), m_clock(requireClock(clock, "AppUpdateService")) {
    if (!m_network) {
        throw std::invalid_argument("AppUpdateService needs the network access layer");
    }
}

QCoro::Task<std::optional<AppUpdateCheckResult>> AppUpdateService::checkForUpdate() const {
    return check(m_config, m_network, m_clock);
}

// Only the first two parts of the name are used: "2.5.1" with build "340" gives "2.5.340", and "2"
// gives "0.0.340".
QString AppUpdateService::currentVersion(const QString& versionName, const QString& buildNumber) {
    const QStringList parts = versionName.split(QLatin1Char('.'));
    QString major = QStringLiteral("0");
    QString minor = QStringLiteral("0");
    if (parts.size() >= 2) {
        major = parts.at(0);
        minor = parts.at(1);
    }
    return major + QLatin1Char('.') + minor + QLatin1Char('.') + buildNumber;
}

QString AppUpdateService::endpointRoot(const QString& backendBaseUrl) {
    QString root = backendBaseUrl.trimmed();
    if (root.isEmpty()) {
        return root;
    }
    // The slash goes before the suffix test, so "host/api/v1/" becomes "host/api/v1" and does not
    // get the suffix twice.
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    if (!root.endsWith(QStringLiteral("/api/v1"))) {
        root += QStringLiteral("/api/v1");
    }
    return root;
}

} // namespace qn
