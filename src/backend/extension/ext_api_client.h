#pragma once

#include "core/errors/transport_error.h"
#include "backend/extension/ext_api_exception.h"
#include "backend/extension/ext_api_models.h"
#include "backend/extension/extension_bridge.h"
#include "backend/network/api_path.h"
#include "backend/network/http_client.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/utils/json.h"
#include "backend/network/mobile_account_models.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// What the extension client sees of the hosted backend's current sign-in session. Never logged.
struct ExtAuthSession {
    QString accessToken;
    QString refreshToken;
    bool expired = false; // by the session's own expiry test
};

// The hosted backend's session, as the state layer hands it in. Both members may be empty: then
// there is no session and nothing to refresh.
struct ExtHostedAuth {
    std::function<std::optional<ExtAuthSession>()> currentSession;
    // Exchanges the session's refresh token for a new session (throws when that fails).
    std::function<QCoro::Task<>()> refreshSession;
};

// The two values the extension client's bearer-token step keeps for the whole run: the machine-id
// lookup (made once, kept also when it gave nothing) and the token refresh in progress (present
// only while one runs, so every caller who hits a 401 meanwhile joins it). The composition root
// keeps the one state of the run; the lookups run in its task scope.
class ExtAuthState : public std::enable_shared_from_this<ExtAuthState> {
public:
    explicit ExtAuthState(std::shared_ptr<TaskScope> tasks);

    QCoro::Task<std::optional<QString>> machineId(std::shared_ptr<ExtensionBridge> bridge);
    // Joins the refresh in progress or starts one. Never fails: every failure gives nothing.
    QCoro::Task<std::optional<QString>> forceRefreshAccessToken(ExtHostedAuth auth,
                                                                std::shared_ptr<ExtensionBridge> bridge);
    bool refreshInProgress() const { return m_refresh.has_value(); }

private:
    static QCoro::Task<std::optional<QString>> lookUpMachineId(std::shared_ptr<ExtensionBridge> bridge);
    static QCoro::Task<std::optional<QString>> refresh(ExtHostedAuth auth, std::shared_ptr<ExtensionBridge> bridge);
    QCoro::Task<> runRefresh(ExtHostedAuth auth, std::shared_ptr<ExtensionBridge> bridge);

    std::shared_ptr<TaskScope> m_tasks;
    std::optional<QFuture<std::optional<QString>>> m_machineId;
    std::optional<QFuture<std::optional<QString>>> m_refresh;
};

struct ExtApiClientDeps {
    // The extension host; the stub (no host) when empty.
    std::shared_ptr<ExtensionBridge> bridge;
    ExtHostedAuth auth;
};

// The typed client of the extension section of the own REST API ("/api/v1/ext"). It identifies
// itself as a browser extension, sends the hosted session's access token (refreshed once on a 401),
// retries server and transport failures with back-off and turns every failure into ExtApiException.
// A body that a model cannot read fails with the model's decode error, unwrapped. The clock drives
// retry waits and time-outs; the auth state holds the run's machine id and shared token refresh.
class ExtApiClient {
public:
    ExtApiClient(QString baseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                 std::shared_ptr<ExtAuthState> authState, ExtApiClientDeps deps = {});
    ~ExtApiClient();
    ExtApiClient(const ExtApiClient&) = delete;
    ExtApiClient& operator=(const ExtApiClient&) = delete;

    // Trimmed, one trailing "/" dropped, then a trailing "/api/v1/ext", or else "/api/v1".
    static QString stripToRoot(const QString& url);
    const QString& serverRoot() const { return m_serverRoot; }

    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{30000};
    static constexpr std::chrono::milliseconds kTotalTimeout{120000};
    static constexpr int kMaxRetries = 3;

    QCoro::Task<ExtLinksPage> getLinks(int limit, QString cursor = {}, bool isPrivate = false,
                                       QString sourceType = {}, QString workspaceId = {});
    QCoro::Task<std::vector<ExtCategoryModel>> getCategories();
    QCoro::Task<std::vector<ExtTagModel>> getTags(QString workspaceId = {});
    // The mobile API's team list, sent through this client and its headers.
    QCoro::Task<std::vector<MobileTeamRecord>> listTeams();

    // The server's error texts, read from a structured error body.
    static QString readApiErrorMessage(const Json& body);
    static std::optional<QString> readApiErrorCode(const Json& body);
    static constexpr const char* kDefaultErrorMessage = "Request could not be processed";

private:
    struct RequestSpec {
        QByteArray method = "GET";
        QString path;               // relative to the extension base, or an absolute address
        ApiQuery query;
        int retryCount = 0;         // extra "_retryCount"
        bool authRefreshRetried = false; // extra "_authRefreshRetried"
        // The headers the request carries into this attempt: the client's default headers on the
        // first one, everything the last attempt sent on a retry or replay. The stages update a
        // header in place, so the order stays the same on every attempt.
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };

    // The chain: answers of 200 to 299, else a TransportError.
    QCoro::Task<TransportResponse> dispatch(RequestSpec spec);
    // The error mapping: a TransportError becomes ExtApiException.
    QCoro::Task<TransportResponse> execute(RequestSpec spec);
    static const Json& requiredData(const TransportResponse& response, const RequestSpec& spec);
    // The ExtApiException class that a transport error stands for.
    static std::exception_ptr mapError(const TransportError& error);

    QCoro::Task<std::optional<QString>> resolveAccessToken();
    QCoro::Task<QString> resolveCatalogueLocale();
    QUrl requestUrl(const RequestSpec& spec);
    HttpClient& httpClient();

    // See MobileApiClient: checked after every await of a request before a member is touched.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    QString m_serverRoot;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<ExtensionBridge> m_bridge;
    ExtHostedAuth m_auth;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ExtAuthState> m_authState;
    std::unique_ptr<HttpClient> m_httpClient;
};

} // namespace qn
