#pragma once

#include "core/errors/transport_error.h"
#include "backend/network/http_client.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/task_scope.h"
#include "backend/hosted/hosted_session.h"
#include "backend/hosted/realtime_client.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

// Address and public key of the hosted project: settings, never compiled in.
struct HostedBackendConfig {
    QString url;
    QString anonKey;

    // Both given: the client can reach the service. Without them the application runs as a guest.
    bool isComplete() const { return !url.trimmed().isEmpty() && !anonKey.trimmed().isEmpty(); }
};

// UserUpdated: the signed-in user's data changed (metadata, linked identities); same session.
enum class HostedAuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

// Our client of the hosted authentication, realtime and functions service: it keeps the sign-in
// session (restored from the session storage, refreshed before it ends), signs in by PKCE code
// exchange or ID token, signs out, calls backend functions and opens realtime subscriptions.
// Sessions and tokens are never logged.
//
// Made without the service's address or key, the client stands for a run without the service:
// it starts with nobody signed in (a stored session stays stored for a run that has them), and
// everything that would reach the service fails with HostedAuthException(kUnavailableMessage).
class HostedBackendClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnavailableMessage =
        "Signing in is unavailable: the app was started without the sign-in service's address and key "
        "(SUPABASE_URL and SUPABASE_ANON_KEY).";
    // Refresh this long before the access token ends.
    static constexpr qint64 kRefreshMarginSeconds = 60;
    static constexpr std::chrono::milliseconds kRetryAfterNetworkFailure{10000};
    // The refresh of an ended session during initialize() gives up after these, so an unreachable
    // service keeps the stored session (and retries later) well within the 30 s that the
    // application's start-up allows the whole start of this client.
    static constexpr std::chrono::milliseconds kStartupConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kStartupReceiveTimeout{10000};

    // Requests go through the run's network access; background refreshes run in the task scope.
    HostedBackendClient(HostedBackendConfig config, std::shared_ptr<SessionStorage> storage,
                        std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                        std::shared_ptr<TaskScope> tasks, QObject* parent = nullptr);
    ~HostedBackendClient() override;

    const HostedBackendConfig& config() const { return m_config; }
    // The service's address and key were given.
    bool isConfigured() const { return m_config.isComplete(); }

    // Restores the stored session (refreshing it when it has ended) and announces InitialSession;
    // without the service, announces InitialSession without a session and reads nothing.
    QCoro::Task<> initialize();

    const std::optional<HostedSession>& currentSession() const { return m_session; }
    std::optional<HostedUser> currentUser() const;

    // Exchanges the refresh token for a new session. Callers that ask while a refresh runs share
    // it (one request, one answer). When the session was signed out or replaced while the request
    // ran, the answer is handed back but not made current.
    QCoro::Task<HostedSession> refreshSession();

    // The authorisation address for a provider, with a fresh PKCE challenge; its verifier is kept
    // for exchangeCodeForSession.
    QUrl getOAuthSignInUrl(const QString& provider, const QString& redirectTo,
                           const QMap<QString, QString>& queryParams = {});
    QCoro::Task<HostedSession> exchangeCodeForSession(QString authCode);
    // Completes the sign-in from the callback address that carries the code (or the error).
    QCoro::Task<HostedSession> getSessionFromUrl(QUrl callbackUrl);

    // A random nonce for an ID-token sign-in.
    static QString generateRawNonce();
    QCoro::Task<HostedSession> signInWithIdToken(QString provider, QString idToken,
                                                 std::optional<QString> nonce = std::nullopt,
                                                 std::optional<QString> accessToken = std::nullopt);

    // Ends the session on the service and here. The local session is dropped even when the
    // service cannot be reached; that failure is then passed on.
    QCoro::Task<> signOut();

    // ---- the signed-in user (each fails with HostedAuthException, also when nobody is signed in) ----
    // The address that links another provider's identity to the signed-in account, with a fresh
    // PKCE challenge (its verifier is kept for exchangeCodeForSession, as for a sign-in).
    QCoro::Task<QUrl> getLinkIdentityUrl(QString provider, QString redirectTo,
                                         QMap<QString, QString> queryParams = {});
    // Removes one linked identity (by its identity id), then reads the user again.
    QCoro::Task<> unlinkIdentity(QString identityId);
    // Changes the user (e.g. {"data": {...}} for the metadata) and makes the answer the session's user.
    QCoro::Task<HostedUser> updateUser(Json attributes);
    // Reads the user from the service and makes it the session's user.
    QCoro::Task<HostedUser> reloadUser();

    // POST of the body to the backend function, as the signed-in user (or with the public key).
    // An answer outside 200 to 299 fails as a TransportError that keeps the answer.
    QCoro::Task<TransportResponse> invokeFunction(QString functionName, Json body = Json::object());

    // The rows of a table whose column equals the value, read over the service's REST interface
    // as the signed-in user (or with the public key). Table and column are the caller's own
    // names; the value may come from anywhere and is encoded. An answer outside 200 to 299, or one
    // that is not a list, fails as a TransportError that keeps the answer. Nothing of this client
    // is touched once the request is out, so it may be destroyed while the read runs.
    QCoro::Task<std::vector<Json>> selectRowsWhereEqual(QString table, QString column, QString value);

    // A subscription to the changes of one table; call subscribe() on it after setting handlers.
    RealtimeChannel* realtimeChannel(const QString& schema, const QString& table, const QString& filter);
    RealtimeClient* realtime();

signals:
    void authStateChanged(qn::HostedAuthEvent event);

private:
    QCoro::Task<HostedSession> tokenRequest(QString grantType, Json body,
                                            std::optional<HttpClientTimeouts> timeouts = std::nullopt);
    QCoro::Task<HostedSession> refreshSessionWithin(std::optional<HttpClientTimeouts> timeouts);
    QCoro::Task<HostedSession> runRefresh(std::optional<HttpClientTimeouts> timeouts);
    // Writes (a value) or removes (none) the stored session after every earlier write or remove.
    QCoro::Task<> persist(std::optional<QString> value);
    // The PKCE challenge of a new verifier, which is kept for the code exchange.
    QString newPkceChallenge();
    // A request about the signed-in user, with the user's token.
    QCoro::Task<TransportResponse> userRequest(QByteArray method, QString path, std::optional<Json> body);
    // Makes the user the session's user, unless the session changed meanwhile.
    QCoro::Task<> applyUser(HostedUser user, quint64 sessionGeneration);
    QCoro::Task<> setSession(HostedSession session, HostedAuthEvent event);
    QCoro::Task<> dropSession();
    void scheduleRefresh();
    QCoro::Task<> autoRefresh();
    std::unique_ptr<HttpClient> makeClient() const;
    // The service's address of the path; fails (kUnavailableMessage) without the service.
    QString endpoint(const QString& path) const;
    void requireConfigured() const;
    // What the realtime socket presents: the user's token, or the public key once nobody is
    // signed in, so a joined channel loses the former user's rights at sign-out.
    QString realtimeToken() const;

    void spawnAutoRefresh();

    HostedBackendConfig m_config;
    std::shared_ptr<SessionStorage> m_storage;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::optional<HostedSession> m_session;
    std::optional<QString> m_codeVerifier;
    // Counts every change of the session, so a refresh that answers after a sign-out or a new
    // sign-in can tell that its session is no longer the current one.
    quint64 m_sessionGeneration = 0;
    // The refresh under way, shared by every caller until it ends.
    std::optional<QFuture<HostedSession>> m_refreshing;
    quint64 m_refreshCount = 0;
    // The last write or remove of the stored session; the next one waits for it.
    std::optional<QFuture<void>> m_storageTail;
    ScopedTimer m_refreshTimer;
    RealtimeClient* m_realtime = nullptr;
};

} // namespace qn

Q_DECLARE_METATYPE(qn::HostedAuthEvent)
