/*
 * Signs a user in against the hosted service, keeps the session fresh and makes requests in its
 * name. Sign-ins and refreshes go through tokenRequest and hand their session to setSession, which
 * updates memory, realtime and storage and plans the next refresh; dropSession undoes this. Both
 * raise m_sessionGeneration, so a coroutine that noted it before a wait can tell afterwards
 * whether its session was replaced. Coroutines that touch the client after a wait hold a QPointer
 * to it, because it may be destroyed meanwhile. A browser sign-in needs the verifier made with its
 * address to be still held when the code comes back.
 */
#include "backend/hosted/hosted_backend_client.h"

#include "core/utils/app_logger.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace qn {

namespace {

const QString kHostedBackendClientTag = QStringLiteral("HostedAuth");
constexpr std::chrono::milliseconds kConnectTimeout{10000};
constexpr std::chrono::milliseconds kReceiveTimeout{30000};
constexpr std::chrono::milliseconds kTotalTimeout{60000};

// The buffer is filled as 32-bit words, so the byte count must be a multiple of 4 or its tail
// would stay uninitialised. 48 bytes are 12 words and give 64 characters; 32 bytes are 8 words and
// give 43 once the padding is dropped.
QString randomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Folds a non-object, a missing key and a value that is not a string into an empty text, so
// callers test one thing. A numeric "code": 400 therefore reads as absent.
QString textField(const Json& json, const char* key) {
    if (!json.is_object()) {
        return QString();
    }
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// The service's error answer: {"msg"|"message"|"error_description"|"error", "error_code"|"code"}.
HostedAuthException authErrorFrom(const TransportError& error) {
    // Without a response there is no status and no body to judge by, so the failure counts as
    // retryable and a refresh that meets it keeps the session.
    if (!error.response()) {
        return HostedAuthException(error.message().value_or(QStringLiteral("Network error")), std::nullopt,
                                   std::nullopt, true);
    }
    const auto& response = *error.response();
    const Json& body = response.body;
    QString message;
    for (const char* key : {"msg", "message", "error_description", "error"}) {
        message = textField(body, key);
        if (!message.isEmpty()) {
            break;
        }
    }
    if (message.isEmpty()) {
        message = response.statusMessage.isEmpty() ? QStringLiteral("Authentication failed") : response.statusMessage;
    }
    std::optional<QString> code;
    for (const char* key : {"error_code", "code", "error"}) {
        const QString value = textField(body, key);
        if (!value.isEmpty()) {
            code = value;
            break;
        }
    }
    // The last argument decides what a failed refresh does: 503 keeps the session for another try,
    // 400 ends it.
    return HostedAuthException(message, response.statusCode, code, response.statusCode >= 500);
}

} // namespace

HostedBackendClient::HostedBackendClient(HostedBackendConfig config, std::shared_ptr<SessionStorage> storage,
                                         std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                         std::shared_ptr<TaskScope> tasks, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_storage(storage ? std::move(storage) : std::make_shared<InMemorySessionStorage>()),
      m_network(std::move(network)),
      m_clock(requireClock(clock, "HostedBackendClient")),
      m_tasks(std::move(tasks)) {
    if (!m_network || !m_tasks) {
        throw std::invalid_argument("HostedBackendClient needs the network access layer and a task scope");
    }
    // Paths are appended with their own leading slash, so a base ending in "//" must lose both or
    // the addresses would contain empty segments.
    while (m_config.url.endsWith(QLatin1Char('/'))) {
        m_config.url.chop(1);
    }
}

HostedBackendClient::~HostedBackendClient() = default;

void HostedBackendClient::requireConfigured() const {
    if (!isConfigured()) {
        throw HostedAuthException(QString::fromLatin1(kUnavailableMessage));
    }
}

// Throws when the client is not configured, which stops the request methods before anything is
// sent. The path must begin with a slash.
QString HostedBackendClient::endpoint(const QString& path) const {
    requireConfigured();
    return m_config.url + path;
}

void HostedBackendClient::spawnAutoRefresh() {
    m_tasks->spawn(autoRefresh(), kHostedBackendClientTag, QStringLiteral("session refresh"));
}

// A new client for each request keeps the changes some callers make, such as tokenRequest's
// start-up limits and Authorization header, out of other requests.
std::unique_ptr<HttpClient> HostedBackendClient::makeClient() const {
    auto client = std::make_unique<HttpClient>(m_network, m_clock);
    client->setConnectTimeout(kConnectTimeout);
    client->setReceiveTimeout(kReceiveTimeout);
    client->setTotalTimeout(kTotalTimeout);
    client->setDefaultHeader("apikey", m_config.anonKey.toUtf8());
    client->setDefaultHeader("Content-Type", "application/json");
    client->setDefaultHeader("Accept", "application/json");
    return client;
}

std::optional<HostedUser> HostedBackendClient::currentUser() const {
    if (!m_session) {
        return std::nullopt;
    }
    return m_session->user;
}

QCoro::Task<> HostedBackendClient::initialize() {
    // The client may be destroyed during any wait below (the start-up gave up, the run ended):
    // every resumption checks before it touches a member again.
    QPointer<HostedBackendClient> self(this);
    const auto ensureAlive = [&self]() {
        if (!self) {
            throw OperationCancelled("The hosted-backend client was closed during its start");
        }
    };
    if (!isConfigured()) {
        // Nobody can be signed in; a stored session is left for a run that can refresh it.
        emit authStateChanged(HostedAuthEvent::InitialSession);
        co_return;
    }
    const std::shared_ptr<SessionStorage> storage = m_storage;
    std::optional<QString> stored = co_await storage->read();
    ensureAlive();
    if (stored) {
        std::optional<HostedSession> restored;
        try {
            const auto parsed = parseJson(stored->toUtf8());
            if (parsed) {
                restored = HostedSession::fromJson(*parsed, m_clock->now());
            }
        } catch (const std::exception&) {
            restored.reset();
        }
        if (!restored) {
            AppLogger::log(QStringLiteral("Stored session could not be read; it was removed"), kHostedBackendClientTag);
            co_await persist(std::nullopt);
            ensureAlive();
        } else {
            m_session = std::move(restored);
            // A token too close to its end is refreshed before InitialSession is announced. On
            // success setSession schedules the next refresh and emits TokenRefreshed, so listeners
            // may get that event first; after a refusal the same holds for SignedOut.
            if (m_session->expiresWithin(m_clock->now(), kRefreshMarginSeconds)) {
                bool refused = false;
                bool postponed = false;
                const quint64 generation = m_sessionGeneration;
                HttpClientTimeouts startup;
                startup.connect = kStartupConnectTimeout;
                startup.receive = kStartupReceiveTimeout;
                // A service that drips its answer does not hold the start beyond the two limits.
                startup.total = kStartupConnectTimeout + kStartupReceiveTimeout;
                try {
                    co_await refreshSessionWithin(startup);
                } catch (const HostedAuthException& e) {
                    postponed = e.retryable();
                    refused = !e.retryable();
                }
                ensureAlive();
                if (postponed) {
                    // Offline at start: keep the session and try again shortly.
                    AppLogger::log(QStringLiteral("Session refresh postponed: the service is unreachable"), kHostedBackendClientTag);
                    m_refreshTimer = ScopedTimer(m_clock, kRetryAfterNetworkFailure, [self]() {
                        if (self) {
                            self->spawnAutoRefresh();
                        }
                    });
                }
                // A session that changed meanwhile (a sign-in) is not the one the service refused.
                if (refused && m_sessionGeneration == generation) {
                    AppLogger::log(QStringLiteral("Stored session was refused by the service; signed out"), kHostedBackendClientTag);
                    co_await dropSession();
                    ensureAlive();
                }
            } else {
                scheduleRefresh();
            }
        }
    }
    emit authStateChanged(HostedAuthEvent::InitialSession);
}

// Common end of the refresh, the code exchange and the id-token sign-in: it asks for a session and
// returns it without adopting it, leaving setSession to the caller. Transport failures and
// unreadable answers both surface as HostedAuthException, the type the refresh code sorts by its
// retryable flag.
QCoro::Task<HostedSession> HostedBackendClient::tokenRequest(QString grantType, Json body,
                                                             std::optional<HttpClientTimeouts> timeouts) {
    auto client = makeClient();
    if (timeouts) {
        client->setTimeouts(*timeouts);
    }
    // The anon key serves as bearer because a caller may have no session yet, or one whose token
    // has expired.
    client->setDefaultHeader("Authorization", QByteArray("Bearer ") + m_config.anonKey.toUtf8());
    TransportRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/auth/v1/token?grant_type=") + grantType;
    request.url = QUrl(endpoint(request.path));
    // The client may be gone when the answer comes: nothing of it is touched afterwards.
    const std::shared_ptr<Clock> clock = m_clock;
    TransportResponse response;
    try {
        response = co_await client->send(std::move(request), dumpJson(body));
    } catch (const TransportError& error) {
        throw authErrorFrom(error);
    }
    try {
        co_return HostedSession::fromJson(response.body, clock->now());
    } catch (const std::exception& e) {
        throw HostedAuthException(QStringLiteral("Invalid session answer: ") + QString::fromUtf8(e.what()),
                                  response.statusCode);
    }
}

QString HostedBackendClient::realtimeToken() const {
    return m_session ? m_session->accessToken : m_config.anonKey;
}

// Memory changes before the first wait, so callers see the new session at once while the write is
// still queued. Raising the generation first makes refreshes and user answers that started under
// the old session leave the new one alone.
QCoro::Task<> HostedBackendClient::setSession(HostedSession session, HostedAuthEvent event) {
    QPointer<HostedBackendClient> self(this);
    ++m_sessionGeneration;
    m_session = std::move(session);
    if (m_realtime) {
        m_realtime->setAccessToken(realtimeToken());
    }
    const quint64 generation = m_sessionGeneration;
    co_await persist(QString::fromUtf8(dumpJson(m_session->toJson())));
    // Replaced or signed out while the write waited: that change has the last word (and its own
    // announcement); this one is not announced after it.
    if (!self || self->m_sessionGeneration != generation) {
        co_return;
    }
    scheduleRefresh();
    emit authStateChanged(event);
}

// Each call swaps its own future in as the tail and waits for the previous one: if a write is
// running and a remove and another write follow, the remove waits for the first write and the last
// write for the remove. The swap must come before the first wait, or two calls could queue behind
// the same predecessor.
QCoro::Task<> HostedBackendClient::persist(std::optional<QString> value) {
    // Writes and removes reach the storage in the order they were made: a slow write of a session
    // can never land after the remove of a sign-out.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const std::optional<QFuture<void>> previous = m_storageTail;
    m_storageTail = done->future();
    const std::shared_ptr<SessionStorage> storage = m_storage;
    if (previous) {
        QFuture<void> before = *previous;
        co_await before;
    }
    std::exception_ptr failure;
    try {
        if (value) {
            co_await storage->write(*value);
        } else {
            co_await storage->remove();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Finished even after a failure, and without the exception: the next in line must run, and the
    // error belongs to this caller alone.
    done->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Ends the session here without telling the service. The generation rises so that a refresh still
// under way cannot bring it back, and the verifier goes too, which abandons a browser sign-in not
// yet completed. The stored entry is removed even when no session is held, but SignedOut is
// announced just for one that existed.
QCoro::Task<> HostedBackendClient::dropSession() {
    m_refreshTimer.cancel();
    ++m_sessionGeneration;
    const bool had = m_session.has_value();
    m_session.reset();
    m_codeVerifier.reset();
    if (m_realtime) {
        m_realtime->setAccessToken(realtimeToken());
    }
    QPointer<HostedBackendClient> self(this);
    co_await persist(std::nullopt);
    if (self && had) {
        emit authStateChanged(HostedAuthEvent::SignedOut);
    }
}

// Replaces the pending timer, so at most one refresh is planned. A session without an expiry time
// gets none and stays as it is until replaced or dropped.
void HostedBackendClient::scheduleRefresh() {
    m_refreshTimer.cancel();
    if (!m_session || !m_session->expiresAt) {
        return;
    }
    // Due the margin before expiry: with 3600 s left and a margin of 60 s, say, that is 3540000
    // ms. A moment already past gives a negative number, which is raised to 0 so that the refresh
    // runs at once.
    const qint64 dueMs = m_clock->now().msecsTo(m_session->expiresAt->addSecs(-kRefreshMarginSeconds));
    QPointer<HostedBackendClient> self(this);
    m_refreshTimer = ScopedTimer(m_clock, std::chrono::milliseconds(std::max<qint64>(0, dueMs)), [self]() {
        if (self) {
            self->spawnAutoRefresh();
        }
    });
}

// Run by the timers. Success needs no step here because setSession plans the next round; failure
// either plans a retry or ends the session. Exceptions other than HostedAuthException pass on to
// the task scope.
QCoro::Task<> HostedBackendClient::autoRefresh() {
    QPointer<HostedBackendClient> self(this);
    const quint64 generation = m_sessionGeneration;
    bool refused = false;
    try {
        co_await refreshSession();
    } catch (const HostedAuthException& e) {
        // Signed out or signed in anew meanwhile: the current session has its own schedule.
        if (!self || self->m_sessionGeneration != generation) {
            co_return;
        }
        if (e.retryable()) {
            self->m_refreshTimer = ScopedTimer(self->m_clock, kRetryAfterNetworkFailure, [self]() {
                if (self) {
                    self->spawnAutoRefresh();
                }
            });
        } else {
            // Just noted here, since a coroutine cannot co_await inside a catch block.
            refused = true;
        }
    }
    if (refused && self) {
        AppLogger::log(QStringLiteral("Session refresh refused by the service; signed out"), kHostedBackendClientTag);
        co_await self->dropSession();
    }
}

QCoro::Task<HostedSession> HostedBackendClient::refreshSession() {
    co_return co_await refreshSessionWithin(std::nullopt);
}

QCoro::Task<HostedSession> HostedBackendClient::refreshSessionWithin(std::optional<HttpClientTimeouts> timeouts) {
    // One refresh at a time: a refresh token is good for one use, so a second request with it
    // would be refused as already used. Every caller meanwhile shares the refresh under way.
    if (m_refreshing) {
        // A caller that joins takes over the limits and the outcome of the refresh already
        // running; its own timeouts are not used. The copy stays valid after m_refreshing is
        // reset.
        QFuture<HostedSession> running = *m_refreshing;
        co_return co_await running;
    }
    if (!m_session) {
        throw HostedAuthException(QStringLiteral("No session to refresh"));
    }
    auto promise = std::make_shared<QPromise<HostedSession>>();
    promise->start();
    // Published before the first wait, so a second caller finds it; set later, both would send the
    // same refresh token.
    m_refreshing = promise->future();
    const quint64 refreshId = ++m_refreshCount;
    QPointer<HostedBackendClient> self(this);
    std::optional<HostedSession> refreshed;
    std::exception_ptr failure;
    try {
        refreshed = co_await runRefresh(timeouts);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the promise finishes: a waiter that resumes and asks for another refresh must
    // start a new one, not receive this finished result again.
    if (self && self->m_refreshCount == refreshId) {
        self->m_refreshing.reset();
    }
    if (failure) {
        promise->setException(failure);
        promise->finish();
        std::rethrow_exception(failure);
    }
    promise->addResult(*refreshed);
    promise->finish();
    const HostedSession session = *refreshed;
    co_return session;
}

// Relies on refreshSessionWithin having checked that a session exists. The new session is returned
// even when it came too late to be adopted, so the result is no proof that the client now holds
// it.
QCoro::Task<HostedSession> HostedBackendClient::runRefresh(std::optional<HttpClientTimeouts> timeouts) {
    QPointer<HostedBackendClient> self(this);
    const quint64 generation = m_sessionGeneration;
    Json body = {{"refresh_token", toStdString(m_session->refreshToken)}};
    HostedSession session = co_await tokenRequest(QStringLiteral("refresh_token"), std::move(body), timeouts);
    // Signed out (or signed in anew) while the refresh ran: bringing the old session back would
    // undo that, in memory and in the storage.
    if (!self || self->m_sessionGeneration != generation) {
        co_return session;
    }
    co_await self->setSession(session, HostedAuthEvent::TokenRefreshed);
    co_return session;
}

// Makes the pair for a browser sign-in: the verifier stays in memory for exchangeCodeForSession,
// while its SHA-256 digest, 32 bytes or 43 characters, goes out in the address. A new call
// overwrites the verifier, so a code obtained through an earlier address can no longer be
// exchanged.
QString HostedBackendClient::newPkceChallenge() {
    const QString verifier = randomUrlSafe(48);
    m_codeVerifier = verifier;
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl HostedBackendClient::getOAuthSignInUrl(const QString& provider, const QString& redirectTo,
                                            const QMap<QString, QString>& queryParams) {
    requireConfigured();
    const QString challenge = newPkceChallenge();
    QUrl url(endpoint(QStringLiteral("/auth/v1/authorize")));
    QUrlQuery query;
    // Values are encoded up front because QUrlQuery passes a plus sign through, which form
    // decoding reads as a space: "a+b" goes in as "a%2Bb". Keys are added as given.
    auto add = [&query](const QString& key, const QString& value) {
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("provider"), provider);
    if (!redirectTo.isEmpty()) {
        add(QStringLiteral("redirect_to"), redirectTo);
    }
    for (auto it = queryParams.begin(); it != queryParams.end(); ++it) {
        add(it.key(), it.value());
    }
    add(QStringLiteral("code_challenge"), challenge);
    add(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    url.setQuery(query);
    return url;
}

// Second half of the browser sign-in. It needs the verifier from the latest newPkceChallenge call
// on this same client, with no sign-out in between. A request that fails leaves the verifier in
// place; one that succeeds uses it up.
QCoro::Task<HostedSession> HostedBackendClient::exchangeCodeForSession(QString authCode) {
    if (!m_codeVerifier) {
        throw HostedAuthException(QStringLiteral("No sign-in in progress: the code verifier is missing"));
    }
    QPointer<HostedBackendClient> self(this);
    Json body = {{"auth_code", toStdString(authCode)}, {"code_verifier", toStdString(*m_codeVerifier)}};
    HostedSession session = co_await tokenRequest(QStringLiteral("pkce"), std::move(body));
    if (self) {
        // One verifier serves one exchange.
        self->m_codeVerifier.reset();
        co_await self->setSession(session, HostedAuthEvent::SignedIn);
    }
    co_return session;
}

QCoro::Task<HostedSession> HostedBackendClient::getSessionFromUrl(QUrl callbackUrl) {
    const QUrlQuery query(callbackUrl);
    const QString errorText = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    // An error is looked for before the code, and its description is preferred:
    // "error=access_denied" alone gives "access_denied" as the message.
    if (!errorText.isEmpty() || query.hasQueryItem(QStringLiteral("error"))) {
        throw HostedAuthException(errorText.isEmpty() ? query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)
                                                      : errorText,
                                  std::nullopt, query.queryItemValue(QStringLiteral("error_code")));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        throw HostedAuthException(QStringLiteral("The callback carries no authorisation code"));
    }
    co_return co_await exchangeCodeForSession(code);
}

QString HostedBackendClient::generateRawNonce() {
    return randomUrlSafe(32);
}

QCoro::Task<HostedSession> HostedBackendClient::signInWithIdToken(QString provider, QString idToken,
                                                                  std::optional<QString> nonce,
                                                                  std::optional<QString> accessToken) {
    Json body = {{"provider", toStdString(provider)}, {"id_token", toStdString(idToken)}};
    // Optional values are left out of the body rather than sent as null.
    if (nonce) {
        body["nonce"] = toStdString(*nonce);
    }
    if (accessToken) {
        body["access_token"] = toStdString(*accessToken);
    }
    QPointer<HostedBackendClient> self(this);
    HostedSession session = co_await tokenRequest(QStringLiteral("id_token"), std::move(body));
    if (self) {
        co_await self->setSession(session, HostedAuthEvent::SignedIn);
    }
    co_return session;
}

// Ends the session on the service and here. After a transport failure the local session is dropped
// all the same and the error is rethrown at the end, so a caller that gets it is nevertheless
// signed out on this side.
QCoro::Task<> HostedBackendClient::signOut() {
    if (!m_session) {
        co_await dropSession();
        co_return;
    }
    QPointer<HostedBackendClient> self(this);
    const QString accessToken = m_session->accessToken;
    auto client = makeClient();
    TransportRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/auth/v1/logout?scope=global");
    request.url = QUrl(endpoint(request.path));
    request.headers.emplace_back("Authorization", QByteArray("Bearer ") + accessToken.toUtf8());
    std::exception_ptr failure;
    try {
        co_await client->send(std::move(request));
    } catch (const TransportError& error) {
        // Status 0 marks no answer at all; it matches none of the codes below and is reported as a
        // failure.
        const int status = error.response() ? error.response()->statusCode : 0;
        // The session is already gone on the service: nothing more to end there.
        if (status != 401 && status != 403 && status != 404) {
            failure = std::make_exception_ptr(authErrorFrom(error));
        }
    }
    if (self) {
        co_await self->dropSession();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Callers get a TransportError as it is, not the HostedAuthException the sign-in calls translate
// it to. Signed out, the call goes out with the anon key as bearer. The name is encoded so that
// "a/b" stays one path segment, "a%2Fb".
QCoro::Task<TransportResponse> HostedBackendClient::invokeFunction(QString functionName, Json body) {
    auto client = makeClient();
    const QString bearer = m_session ? m_session->accessToken : m_config.anonKey;
    TransportRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/functions/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(functionName));
    request.url = QUrl(endpoint(request.path));
    request.headers.emplace_back("Authorization", QByteArray("Bearer ") + bearer.toUtf8());
    co_return co_await client->send(std::move(request), dumpJson(body));
}

// Reads the rows whose column equals the value. Table "t", column "owner" and value "a&b" give
// "/rest/v1/t?select=*&owner=eq.a%26b".
QCoro::Task<std::vector<Json>> HostedBackendClient::selectRowsWhereEqual(QString table, QString column,
                                                                        QString value) {
    auto client = makeClient();
    const QString bearer = m_session ? m_session->accessToken : m_config.anonKey;
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    TransportRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/rest/v1/") + encode(table) + QStringLiteral("?select=*&") + encode(column) +
                   QStringLiteral("=eq.") + encode(value);
    // Strict parsing keeps the encoded value exactly as built: a tolerant parse could turn an
    // escaped "&" or "=" back into a query delimiter.
    request.url = QUrl(endpoint(request.path), QUrl::StrictMode);
    request.headers.emplace_back("Authorization", QByteArray("Bearer ") + bearer.toUtf8());
    // The request is moved into send, so a copy is kept for the error raised when the answer is
    // not a list.
    TransportRequest sent = request;
    TransportResponse response = co_await client->send(std::move(request));
    if (!response.body.is_array()) {
        throw TransportError(TransportErrorKind::BadResponse, std::move(sent), std::move(response),
                             QStringLiteral("The table read did not answer a list of rows"));
    }
    std::vector<Json> rows;
    rows.reserve(response.body.size());
    for (const auto& row : response.body) {
        rows.push_back(row);
    }
    co_return rows;
}

// Created on first use, so setSession and dropSession pass tokens on just when it exists; one made
// later picks up the current token here. The client is its QObject parent and deletes it, so
// callers must not.
RealtimeClient* HostedBackendClient::realtime() {
    if (!m_realtime) {
        requireConfigured();
        m_realtime = new RealtimeClient(RealtimeClient::socketUrlFor(m_config.url, m_config.anonKey), m_clock, this);
        m_realtime->setAccessToken(realtimeToken());
    }
    return m_realtime;
}

RealtimeChannel* HostedBackendClient::realtimeChannel(const QString& schema, const QString& table,
                                                      const QString& filter) {
    return realtime()->channel(schema, table, filter);
}

// ---- the signed-in user ----------------------------------------------------------------------

namespace {

// The id is mandatory because applyUser compares it with the session's user; a missing email is
// left unset. The whole answer is kept in raw as well.
HostedUser userFromJson(const Json& json) {
    if (!json.is_object()) {
        throw HostedAuthException(QStringLiteral("Invalid user answer"));
    }
    HostedUser user;
    user.id = textField(json, "id");
    const QString email = textField(json, "email");
    if (!email.isEmpty()) {
        user.email = email;
    }
    user.raw = json;
    if (user.id.isEmpty()) {
        throw HostedAuthException(QStringLiteral("Invalid user answer"));
    }
    return user;
}

} // namespace

QCoro::Task<TransportResponse> HostedBackendClient::userRequest(QByteArray method, QString path,
                                                                std::optional<Json> body) {
    if (!m_session) {
        throw HostedAuthException(QStringLiteral("Not signed in"), 401);
    }
    auto client = makeClient();
    TransportRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.url = QUrl(endpoint(request.path), QUrl::StrictMode);
    request.headers.emplace_back("Authorization", QByteArray("Bearer ") + m_session->accessToken.toUtf8());
    // The answers are awaited inside the try, since a transport error surfaces at the co_await and
    // would otherwise leave untranslated.
    try {
        if (body) {
            co_return co_await client->send(std::move(request), dumpJson(*body));
        }
        co_return co_await client->send(std::move(request));
    } catch (const TransportError& error) {
        throw authErrorFrom(error);
    }
}

// Expects the generation noted before the request was sent, not the current one, or the comparison
// would prove nothing.
QCoro::Task<> HostedBackendClient::applyUser(HostedUser user, quint64 sessionGeneration) {
    // Signed out or in as someone else meanwhile: the answer is about a session that is gone. The
    // tokens stay as they are, so a refresh under way still lands.
    if (!m_session || m_sessionGeneration != sessionGeneration || m_session->user.id != user.id) {
        co_return;
    }
    QPointer<HostedBackendClient> self(this);
    m_session->user = std::move(user);
    co_await persist(QString::fromUtf8(dumpJson(m_session->toJson())));
    // A change of the session while the write waited has the last word.
    if (!self || self->m_sessionGeneration != sessionGeneration) {
        co_return;
    }
    emit authStateChanged(HostedAuthEvent::UserUpdated);
}

// Starts linking another identity to the signed-in user. The request is made here with the user's
// token, so skip_http_redirect asks for the browser address in the answer's body instead of a
// redirect. The code that comes back is redeemed with the verifier made here.
QCoro::Task<QUrl> HostedBackendClient::getLinkIdentityUrl(QString provider, QString redirectTo,
                                                          QMap<QString, QString> queryParams) {
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QString path = QStringLiteral("/auth/v1/user/identities/authorize?provider=") + encode(provider);
    if (!redirectTo.isEmpty()) {
        path += QStringLiteral("&redirect_to=") + encode(redirectTo);
    }
    for (auto it = queryParams.cbegin(); it != queryParams.cend(); ++it) {
        path += QLatin1Char('&') + encode(it.key()) + QLatin1Char('=') + encode(it.value());
    }
    path += QStringLiteral("&skip_http_redirect=true&code_challenge_method=s256&code_challenge=") +
            encode(newPkceChallenge());
    const TransportResponse response = co_await userRequest("GET", path, std::nullopt);
    const QUrl url(textField(response.body, "url"), QUrl::StrictMode);
    // An empty or missing "url" gives an invalid QUrl, and a relative one has no scheme; neither
    // could be opened in a browser.
    if (!url.isValid() || url.scheme().isEmpty()) {
        throw HostedAuthException(QStringLiteral("The identity link answer carries no address"), response.statusCode);
    }
    co_return url;
}

QCoro::Task<> HostedBackendClient::unlinkIdentity(QString identityId) {
    QPointer<HostedBackendClient> self(this);
    // A failure here is thrown to the caller and leaves the session untouched.
    co_await userRequest("DELETE",
                         QStringLiteral("/auth/v1/user/identities/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(identityId)),
                         std::nullopt);
    if (!self) {
        co_return;
    }
    // The identity is gone on the service; a failing read of the user must not report otherwise.
    try {
        co_await self->reloadUser();
    } catch (const HostedAuthException&) {
        AppLogger::log(QStringLiteral("User could not be read again after unlinking an identity"), kHostedBackendClientTag);
    }
}

// Sends the changes and takes the user from the answer into the session. The caller gets that user
// even when the client is gone or the session has changed, in which case applyUser stores nothing.
QCoro::Task<HostedUser> HostedBackendClient::updateUser(Json attributes) {
    QPointer<HostedBackendClient> self(this);
    const quint64 generation = m_sessionGeneration;
    const TransportResponse response = co_await userRequest("PUT", QStringLiteral("/auth/v1/user"), std::move(attributes));
    HostedUser user = userFromJson(response.body);
    if (self) {
        co_await self->applyUser(user, generation);
    }
    co_return user;
}

QCoro::Task<HostedUser> HostedBackendClient::reloadUser() {
    QPointer<HostedBackendClient> self(this);
    // Noted before the request so that applyUser can drop an answer that outlived its session.
    const quint64 generation = m_sessionGeneration;
    const TransportResponse response = co_await userRequest("GET", QStringLiteral("/auth/v1/user"), std::nullopt);
    HostedUser user = userFromJson(response.body);
    if (self) {
        co_await self->applyUser(user, generation);
    }
    co_return user;
}

} // namespace qn
