/*
 * Sends the extension's API calls and turns the answers into models or typed exceptions. A call
 * such as getLinks builds a RequestSpec and awaits execute, which starts from the default headers,
 * hands over to dispatch and maps transport errors. dispatch adds identity and bearer headers,
 * sends, and calls itself again for a token replay or a delayed retry, with the progress carried
 * in the spec. ExtAuthState keeps the machine id lookup and the running token refresh as futures,
 * so concurrent requests share one run of each. dispatch checks that the client still exists after
 * its lookups, the send and the delay.
 */
#include "backend/extension/ext_api_client.h"

#include "core/errors/app_exception.h"
#include "core/errors/log_safety.h"

#include "backend/api/retry_interceptor.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "backend/network/mobile_api_json.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

const QString kExtApiClientTag = QStringLiteral("ExtApiClient");
const QString kRetryCountExtra = QStringLiteral("_retryCount");
const QString kAuthRefreshRetriedExtra = QStringLiteral("_authRefreshRetried");

using OptionalText = std::optional<QString>;

// A header already carried keeps its place and takes the new value; a new one goes last.
void setHeader(std::vector<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name,
               const QByteArray& value) {
    // Names are compared without case, as HTTP does, so "authorization" and "Authorization" are
    // one header. A retry runs over a list that already holds these headers and must replace them,
    // not add a second one.
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it != headers.end()) {
        it->second = value;
        return;
    }
    headers.emplace_back(name, value);
}

// Settles the promise with the task's result; the bookkeeping runs first, so a waiter that asks
// again once it resumes starts afresh.
QCoro::Task<> settle(std::shared_ptr<QPromise<OptionalText>> promise, QCoro::Task<OptionalText> work,
                     std::function<void()> onSettled) {
    OptionalText result;
    try {
        result = co_await std::move(work);
    } catch (...) {
        // The works handed in here report their failures as "nothing" themselves; anything that
        // still escapes is a fault worth a line.
        AppLogger::error(QStringLiteral("Extension auth lookup failed"), kExtApiClientTag, std::current_exception());
    }
    if (onSettled) {
        onSettled();
    }
    // Reached after a failure too, with the result still empty. Without finishing the promise,
    // every waiter on its future would stay suspended.
    promise->addResult(result);
    promise->finish();
}

// The text form of a JSON value as the error texts show it: texts as they are, other scalars in
// their usual form, lists and objects as compact JSON; null has none.
OptionalText textForm(const Json* value) {
    // nullptr stands for an absent field, as objectField returns it, so the two calls can be
    // nested without a check between them.
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_array() || value->is_object()) {
        return toQString(value->dump());
    }
    return coerceStringOrNull(value);
}

// The pointer reaches into the given object and is valid only while that value lives unchanged. A
// missing key gives nullptr, but a key holding null gives a pointer to a null value.
const Json* objectField(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// 401 is listed although dispatch can replay it with another token: that step runs before this
// check, so only a 401 that could not be replayed, or came back after the replay, ends here.
bool neverRetriedStatus(int status) {
    switch (status) {
    case 401:
    case 403:
    case 404:
    case 409:
    case 422:
    case 429:
        return true;
    default:
        return false;
    }
}

// A status in neither list, such as 400 or 501, is not retried either: dispatch needs a match here
// for every failure that carries an answer.
bool retriedStatus(int status) { return status == 500 || status == 502 || status == 503 || status == 504; }

[[noreturn]] void typeError(const QString& message) { throw JsonTypeError(message); }

// A missing field fails just like a value of another type. The reference returned points into the
// caller's body, which must outlive it.
const Json& requireList(const Json* value, const char* what) {
    if (value == nullptr || !value->is_array()) {
        typeError(QStringLiteral("Expected a list at \"%1\"").arg(QString::fromLatin1(what)));
    }
    return *value;
}

} // namespace

// ---- ExtAuthState ----

ExtAuthState::ExtAuthState(std::shared_ptr<TaskScope> tasks) : m_tasks(std::move(tasks)) {
    if (!m_tasks) {
        throw std::invalid_argument("ExtAuthState needs a task scope");
    }
}

QCoro::Task<std::optional<QString>> ExtAuthState::machineId(std::shared_ptr<ExtensionBridge> bridge) {
    // The future is not cleared when the lookup ends, so the first result is kept, even when it is
    // "nothing". Later callers get that result and the bridge they pass in goes unused.
    if (!m_machineId) {
        auto promise = std::make_shared<QPromise<OptionalText>>();
        promise->start();
        // Recorded before the lookup starts, so a lookup that ends at once is still kept.
        m_machineId = promise->future();
        m_tasks->spawn(settle(promise, lookUpMachineId(std::move(bridge)), nullptr), kExtApiClientTag,
                       QStringLiteral("Machine id lookup"));
    }
    // A local copy shares the same result, so the wait does not depend on the member while this
    // coroutine is suspended.
    QFuture<OptionalText> future = *m_machineId;
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> ExtAuthState::lookUpMachineId(std::shared_ptr<ExtensionBridge> bridge) {
    try {
        const OptionalText id = co_await bridge->getMachineId();
        if (id && !id->isEmpty()) {
            co_return id;
        }
    } catch (...) {
        // A host that cannot tell its machine id simply sends none.
        AppLogger::log(QStringLiteral("Machine id unavailable: ") + describeError(std::current_exception()), kExtApiClientTag);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ExtAuthState::forceRefreshAccessToken(ExtHostedAuth auth,
                                                                          std::shared_ptr<ExtensionBridge> bridge) {
    // Callers that arrive during a refresh wait for the running one, and their own auth and bridge
    // go unused. Three requests refused with 401 together thus cause one refresh, and all three
    // receive its token.
    if (m_refresh) {
        QFuture<OptionalText> running = *m_refresh;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<OptionalText>>();
    promise->start();
    // Held here as well: a refresh that ends without suspending has cleared m_refresh again by the
    // time it is awaited.
    QFuture<OptionalText> future = promise->future();
    // Must be set before the spawn. A refresh that ends at once clears the member from within it;
    // setting it afterwards would leave a finished future behind, and later calls would get its
    // old result instead of a new refresh.
    m_refresh = future;
    {
        // A weak pointer lets the callback do nothing if the state is gone by then. It requires
        // this object to be owned by a shared_ptr: otherwise lock() gives null and m_refresh would
        // never be cleared.
        std::weak_ptr<ExtAuthState> weak = weak_from_this();
        std::function<void()> done = [weak]() {
            if (auto self = weak.lock()) {
                self->m_refresh.reset();
            }
        };
        m_tasks->spawn(settle(promise, refresh(std::move(auth), std::move(bridge)), std::move(done)), kExtApiClientTag,
                       QStringLiteral("Extension token refresh"));
    }
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> ExtAuthState::refresh(ExtHostedAuth auth, std::shared_ptr<ExtensionBridge> bridge) {
    std::exception_ptr failure;
    try {
        const std::optional<ExtAuthSession> session =
            auth.currentSession ? auth.currentSession() : std::optional<ExtAuthSession>();
        // Having no refresh token is an ordinary state, such as a signed-out user, and is only
        // logged. A missing refreshSession hook below is thrown instead, so that it ends up in the
        // error log.
        if (!session || session->refreshToken.isEmpty()) {
            AppLogger::log(QStringLiteral("Extension token refresh skipped: no refresh token in current session"), kExtApiClientTag);
            co_return std::nullopt;
        }
        AppLogger::log(QStringLiteral("Refreshing extension access token after auth challenge"), kExtApiClientTag);
        if (!auth.refreshSession) {
            throw std::runtime_error("The hosted backend client is not available");
        }
        co_await auth.refreshSession();
        // The refresh hook's own result is not used; the new token is read from the session, which
        // therefore has to be up to date by the time refreshSession completes.
        const std::optional<ExtAuthSession> after =
            auth.currentSession ? auth.currentSession() : std::optional<ExtAuthSession>();
        const QString token = after ? after->accessToken : QString();
        if (token.isEmpty()) {
            co_return std::nullopt;
        }
        try {
            co_await bridge->setToken(token);
        } catch (...) {
            // The host's copy of the token is a convenience; the request does not depend on it.
            AppLogger::log(QStringLiteral("Handing the refreshed token to the extension host failed"), kExtApiClientTag);
        }
        AppLogger::log(QStringLiteral("Extension access token refreshed successfully"), kExtApiClientTag);
        co_return token;
    } catch (...) {
        failure = std::current_exception();
    }
    AppLogger::error(QStringLiteral("Extension token refresh failed"), kExtApiClientTag, failure);
    co_return std::nullopt;
}

// ---- ExtApiClient ----

ExtApiClient::ExtApiClient(QString baseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                           std::shared_ptr<ExtAuthState> authState, ExtApiClientDeps deps)
    : m_serverRoot(stripToRoot(baseUrl)),
      m_network(std::move(network)),
      m_bridge(deps.bridge ? std::move(deps.bridge) : std::make_shared<ExtensionBridgeStub>()),
      m_auth(std::move(deps.auth)),
      m_clock(requireClock(clock, "ExtApiClient")),
      m_authState(std::move(authState)) {
    if (!m_network || !m_authState) {
        throw std::invalid_argument("ExtApiClient needs the network access layer and the auth state");
    }
}

ExtApiClient::~ExtApiClient() {
    // The alive mark goes first, so a dispatch that resumes while the HTTP client is being torn
    // down already finds this client closed.
    m_alive.reset();
    m_httpClient.reset();
}

QString ExtApiClient::stripToRoot(const QString& url) {
    QString root = url.trimmed();
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    static const QString ext = QStringLiteral("/api/v1/ext");
    static const QString v1 = QStringLiteral("/api/v1");
    if (root.endsWith(ext)) {
        root.chop(ext.size());
    } else if (root.endsWith(v1)) {
        root.chop(v1.size());
    }
    return root;
}

// Built on first use and then kept, so later requests share one client with its time-outs and
// default headers. Paths such as "/links" are resolved against the base address set here.
HttpClient& ExtApiClient::httpClient() {
    if (!m_httpClient) {
        m_httpClient = std::make_unique<HttpClient>(m_network, m_clock);
        m_httpClient->setBaseUrl(m_serverRoot + QStringLiteral("/api/v1/ext"));
        m_httpClient->setConnectTimeout(kConnectTimeout);
        m_httpClient->setReceiveTimeout(kReceiveTimeout);
        m_httpClient->setTotalTimeout(kTotalTimeout);
        m_httpClient->setDefaultHeader("Content-Type", "application/json");
    }
    return *m_httpClient;
}

QUrl ExtApiClient::requestUrl(const RequestSpec& spec) {
    const QUrl base = httpClient().resolve(spec.path);
    // The base is written out fully encoded and the whole is parsed strictly, so the
    // percent-encoding made by encodeQuery is not reinterpreted. Nothing is put between the two
    // parts: encodeQuery has to bring its own "?".
    return QUrl(base.toString(QUrl::FullyEncoded) + encodeQuery(spec.query), QUrl::StrictMode);
}

// Tries three sources in order: the session's unexpired token, a refreshed one, then the token
// kept by the extension host. A failing getToken is not caught here; it reaches dispatch, which
// logs it and sends the request without a new bearer token.
QCoro::Task<std::optional<QString>> ExtApiClient::resolveAccessToken() {
    const std::optional<ExtAuthSession> session =
        m_auth.currentSession ? m_auth.currentSession() : std::optional<ExtAuthSession>();
    if (session && !session->expired && !session->accessToken.isEmpty()) {
        try {
            co_await m_bridge->setToken(session->accessToken);
        } catch (...) {
            AppLogger::log(QStringLiteral("Handing the token to the extension host failed"), kExtApiClientTag);
        }
        co_return session->accessToken;
    }
    // A failed refresh comes back as "nothing", not as an exception, so control falls through to
    // the host's stored token.
    if (session && !session->refreshToken.isEmpty()) {
        const OptionalText refreshed = co_await m_authState->forceRefreshAccessToken(m_auth, m_bridge);
        if (refreshed && !refreshed->isEmpty()) {
            co_return refreshed;
        }
    }
    const OptionalText stored = co_await m_bridge->getToken();
    if (stored && !stored->isEmpty()) {
        co_return stored;
    }
    co_return std::nullopt;
}

// Makes one attempt and then decides whether to return, throw, replay with another token or wait
// and retry. Each further attempt is awaited inside the previous one; retryCount and
// authRefreshRetried in the spec keep the depth to kMaxRetries retries and one replay.
QCoro::Task<TransportResponse> ExtApiClient::dispatch(RequestSpec spec) {
    // The weak pointer lives in the coroutine's own frame, so the check still works after the
    // client has been destroyed, when reading a member would not.
    const std::weak_ptr<const bool> alive = m_alive;
    const auto ensureAlive = [&alive]() {
        if (alive.expired()) {
            throw OperationCancelled("The extension API client was closed");
        }
    };
    TransportRequest request;
    request.method = spec.method;
    request.path = spec.path;
    request.url = requestUrl(spec);
    // The extras only make the progress visible to whoever receives the request; the decisions
    // below read the spec.
    if (spec.retryCount > 0) {
        request.extras.insert(kRetryCountExtra, spec.retryCount);
    }
    if (spec.authRefreshRetried) {
        request.extras.insert(kAuthRefreshRetriedExtra, true);
    }
    // On the first attempt these are the default headers from execute, on later ones what the
    // previous attempt sent. The stages below overwrite what they can find again.
    request.headers = spec.headers;

    // Identity and bearer token: a failure anywhere leaves the headers set so far and the request
    // goes on; the server's 401 then tells the caller.
    std::optional<QString> stageFailure;
    try {
        setHeader(request.headers, "X-Source-Type", "browser_extension");
        const OptionalText machineId = co_await m_authState->machineId(m_bridge);
        ensureAlive();
        if (machineId && !machineId->isEmpty()) {
            setHeader(request.headers, "X-Machine-ID", machineId->toUtf8());
        }
        setHeader(request.headers, "X-Browser-Name", "chrome");
        const OptionalText token = co_await resolveAccessToken();
        ensureAlive();
        if (token && !token->isEmpty()) {
            setHeader(request.headers, "Authorization", "Bearer " + token->toUtf8());
        }
    } catch (const OperationCancelled&) {
        // A closed client is no identity failure: it ends the request here instead of being
        // recorded as an incomplete stage.
        throw;
    } catch (...) {
        stageFailure = describeError(std::current_exception());
    }
    // Repeated outside the try because a lookup that threw has skipped the checks inside it, and
    // the next stage reads m_bridge.
    ensureAlive();
    if (stageFailure) {
        AppLogger::log(QStringLiteral("Request identity incomplete: ") + *stageFailure, kExtApiClientTag);
    }

    // The host's device id, when it keeps one.
    stageFailure.reset();
    // A stage of its own, so that a failed token lookup does not cost the device id, nor the other
    // way round.
    try {
        const OptionalText deviceId = co_await m_bridge->getDeviceId();
        if (deviceId && !deviceId->isEmpty()) {
            setHeader(request.headers, "X-Quorvelin-Device-Id", deviceId->toUtf8());
        }
    } catch (...) {
        stageFailure = describeError(std::current_exception());
    }
    ensureAlive();
    if (stageFailure) {
        AppLogger::log(QStringLiteral("Device id unavailable: ") + *stageFailure, kExtApiClientTag);
    }

    // C++ does not allow co_await inside a catch handler, and the replay and retry below both
    // suspend. The error is therefore carried out of the handler. Exceptions of other types leave
    // the coroutine, so past the try either the answer or the failure is set.
    std::optional<TransportError> failure;
    std::optional<TransportResponse> answer;
    try {
        const TransportRequest sent = request;
        answer = co_await httpClient().send(sent);
    } catch (const TransportError& error) {
        failure = error;
    }
    ensureAlive();
    if (answer) {
        m_network->reachability().onResponse(*answer);
        co_return std::move(*answer);
    }
    const TransportError& error = *failure;
    const int count = spec.retryCount;
    // A retry or replay sends what this attempt sent, and the stages run over it again.
    RequestSpec again = spec;
    again.headers = request.headers;

    if (error.kind() == TransportErrorKind::Cancel) {
        throw error;
    }
    // At count 0 a connection error passes on to the delayed retry. At count 1 or more it is
    // reported as unreachable and thrown, also when the earlier attempt failed with an answer: a
    // 500 followed by a time-out ends here.
    if (stopOfflineTransportRetry(error, count, m_network->reachability())) {
        throw error;
    }
    // Stays empty when no answer arrived. Comparing an empty optional with 401 or 500 gives false,
    // so such failures skip the status rules and are bounded by the retry count alone.
    const std::optional<int> status =
        error.response() ? std::optional<int>(error.response()->statusCode) : std::nullopt;
    // The flag allows one replay per call. A second 401 skips this block and is thrown by the
    // status check further down.
    if (status == 401 && !spec.authRefreshRetried) {
        // A 401 for a token older than the session's current one (a refresh ended meanwhile) is
        // answered by sending the current token, not by refreshing once more.
        const std::optional<ExtAuthSession> current =
            m_auth.currentSession ? m_auth.currentSession() : std::optional<ExtAuthSession>();
        if (current && !current->expired && !current->accessToken.isEmpty()) {
            const QByteArray currentHeader = "Bearer " + current->accessToken.toUtf8();
            const auto sent = std::find_if(request.headers.begin(), request.headers.end(), [](const auto& h) {
                return h.first.compare("Authorization", Qt::CaseInsensitive) == 0;
            });
            // If the request went out with "Bearer A" and the session now holds B, it is replayed
            // with B. A request that carried no Authorization header at all counts as different
            // too.
            if (sent == request.headers.end() || sent->second != currentHeader) {
                RequestSpec replay = again;
                // The replay resolves the token again and normally overwrites this header; the
                // value set here is what goes out if that lookup finds nothing. The copied
                // retryCount stays as it is, so a replay does not win back used retries.
                setHeader(replay.headers, "Authorization", currentHeader);
                replay.authRefreshRetried = true;
                co_return co_await dispatch(std::move(replay));
            }
        }
        const OptionalText token = co_await m_authState->forceRefreshAccessToken(m_auth, m_bridge);
        ensureAlive();
        // Without a new token the 401 falls through to the status check below and is thrown.
        if (token && !token->isEmpty()) {
            RequestSpec replay = again;
            setHeader(replay.headers, "Authorization", "Bearer " + token->toUtf8());
            replay.authRefreshRetried = true;
            co_return co_await dispatch(std::move(replay));
        }
    }
    // The message is lowercased first, so the server's capitalisation does not matter. This has to
    // come before the retry rules, which would otherwise repeat a 500.
    if (status == 500 && readApiErrorMessage(error.response()->body)
                             .toLower()
                             .contains(QStringLiteral("personal workspace missing"))) {
        // The account is not set up yet; asking again cannot help.
        throw error;
    }
    if (count >= kMaxRetries || (status && neverRetriedStatus(*status))) {
        throw error;
    }
    // Only failures with an answer are filtered here; one without a status goes on to the delay.
    if (status && !retriedStatus(*status)) {
        throw error;
    }
    // Doubles with each retry made: count 0 waits 1000 ms, 1 waits 2000 ms and 2 waits 4000 ms.
    const std::chrono::milliseconds delay{1000LL << count};
    co_await m_clock->delay(delay);
    ensureAlive();
    RequestSpec retry = std::move(again);
    retry.retryCount = count + 1;
    co_return co_await dispatch(std::move(retry));
}

QCoro::Task<TransportResponse> ExtApiClient::execute(RequestSpec spec) {
    // The default headers go first, where the interceptors find them.
    spec.headers = httpClient().defaultHeaders();
    std::exception_ptr mapped;
    try {
        // Only a TransportError is logged and mapped. An OperationCancelled from a closed client
        // passes through unchanged, so callers can tell it from a failed request.
        co_return co_await dispatch(std::move(spec));
    } catch (const TransportError& error) {
        const auto& response = error.response();
        const QString outcome = response ? QStringLiteral("HTTP ") + QString::number(response->statusCode)
                                         : QStringLiteral("HTTP network");
        // Status, code and a short server message with anything token-like masked: error bodies
        // can echo what was sent (a refresh token among it), so they never reach the log whole.
        QString detail;
        if (response) {
            detail = QStringLiteral("HTTP ") + QString::number(response->statusCode);
            if (const OptionalText code = readApiErrorCode(response->body)) {
                detail += QStringLiteral(" [") + maskedServerText(*code, 60) + QLatin1Char(']');
            }
            detail += QStringLiteral(": ") + maskedServerText(readApiErrorMessage(response->body));
        } else {
            detail = maskedServerText(error.message().value_or(QStringLiteral("Network error")));
        }
        AppLogger::ErrorArgs args;
        args.error = detail;
        AppLogger::error(QStringLiteral("API ") + QString::fromLatin1(error.request().method) + QLatin1Char(' ')
                             + error.request().url.toString(QUrl::FullyEncoded) + QStringLiteral(" \u2192 ") + outcome,
                         kExtApiClientTag, args);
        mapped = mapError(error);
    }
    // Reached only after the handler above has run, as success returns from within the try, so the
    // pointer is set.
    std::rethrow_exception(mapped);
}

// Without an answer the result is a network exception with the transport's own message. 401, 404,
// 409 and 429 become fixed types that drop the server's text; the other statuses keep a message.
std::exception_ptr ExtApiClient::mapError(const TransportError& error) {
    const auto& response = error.response();
    if (!response) {
        return std::make_exception_ptr(ExtApiNetworkException(error.message()));
    }
    const int status = response->statusCode;
    const Json& body = response->body;
    switch (status) {
    case 401:
        return std::make_exception_ptr(ExtApiUnauthorizedException());
    case 403: {
        const OptionalText code = readApiErrorCode(body);
        // A missing code compares unequal, so a 403 without one becomes the general exception
        // below, which passes on whatever code there was.
        if (code == QString::fromLatin1(ExtApiWorkspaceAccessRevokedException::kCode)) {
            return std::make_exception_ptr(ExtApiWorkspaceAccessRevokedException(readApiErrorMessage(body)));
        }
        return std::make_exception_ptr(ExtApiException(readApiErrorMessage(body), 403, code));
    }
    case 404:
        return std::make_exception_ptr(ExtApiNotFoundException());
    case 409:
        return std::make_exception_ptr(ExtApiDuplicateUrlException());
    case 429:
        return std::make_exception_ptr(ExtApiRateLimitException());
    case 422:
    case 500:
    case 502:
    case 503:
        return std::make_exception_ptr(ExtApiException(readApiErrorMessage(body), status));
    // If the body gave only the default message, the transport's text is more telling and replaces
    // it; "Request failed" is the last resort.
    default: {
        QString message = readApiErrorMessage(body);
        if (message == QString::fromLatin1(kDefaultErrorMessage)) {
            const OptionalText transport = error.message();
            message = transport && !transport->isEmpty() ? *transport : QStringLiteral("Request failed");
        }
        return std::make_exception_ptr(ExtApiException(message, status));
    }
    }
}

// Looks in "detail" for, in order, a plain text, the first non-empty "msg" of a list,
// "error.message" and "message". A body or detail of another shape gives the default message and
// never an exception, which lets execute call this while it handles an error.
QString ExtApiClient::readApiErrorMessage(const Json& body) {
    const QString fallback = QString::fromLatin1(kDefaultErrorMessage);
    if (!body.is_object()) {
        return fallback;
    }
    const Json* detail = objectField(body, "detail");
    if (detail != nullptr && detail->is_string()) {
        const QString text = toQString(detail->get<std::string>());
        if (!text.isEmpty()) {
            return text;
        }
    }
    if (detail != nullptr && detail->is_array()) {
        for (const Json& element : *detail) {
            if (!element.is_object()) {
                continue;
            }
            const OptionalText msg = textForm(objectField(element, "msg"));
            if (msg && !msg->isEmpty()) {
                return *msg;
            }
        }
    }
    if (detail == nullptr || !detail->is_object()) {
        return fallback;
    }
    const Json* error = objectField(*detail, "error");
    if (error != nullptr && error->is_object()) {
        // With the message "Gone" and the incident id "7" the result is "Gone (ref: 7)".
        if (const OptionalText message = textForm(objectField(*error, "message"))) {
            const OptionalText incident = textForm(objectField(*error, "incident_id"));
            if (incident && !incident->isEmpty()) {
                return *message + QStringLiteral(" (ref: ") + *incident + QLatin1Char(')');
            }
            return *message;
        }
    }
    const OptionalText message = textForm(objectField(*detail, "message"));
    if (message && !message->isEmpty()) {
        return *message;
    }
    return fallback;
}

// Reads "detail.error.code". A numeric code is turned into text by textForm; a blank one counts as
// absent, so callers never see an empty code.
std::optional<QString> ExtApiClient::readApiErrorCode(const Json& body) {
    const Json* detail = objectField(body, "detail");
    if (detail == nullptr || !detail->is_object()) {
        return std::nullopt;
    }
    const Json* error = objectField(*detail, "error");
    if (error == nullptr || !error->is_object()) {
        return std::nullopt;
    }
    const OptionalText code = textForm(objectField(*error, "code"));
    if (!code || code->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return code->trimmed();
}

// A null body on a successful status becomes an ExtApiException with that status. The reference
// returned points into the response, which callers keep in a local while they parse.
const Json& ExtApiClient::requiredData(const TransportResponse& response, const RequestSpec& spec) {
    if (response.body.is_null()) {
        throw ExtApiException(QStringLiteral("Empty response body from ") + spec.path, response.statusCode);
    }
    return response.body;
}

// Never fails: a stored language that cannot be normalised and a bridge that throws both lead to
// "en", so the categories can still be asked for.
QCoro::Task<QString> ExtApiClient::resolveCatalogueLocale() {
    try {
        const OptionalText stored = co_await m_bridge->getAppLanguage();
        if (const OptionalText locale = normalizeExtCatalogueLocale(stored)) {
            co_return *locale;
        }
    } catch (...) {
        AppLogger::log(QStringLiteral("Stored language unavailable, asking for en: ")
                           + describeError(std::current_exception()), kExtApiClientTag);
    }
    co_return QStringLiteral("en");
}

// Empty filters are left out of the query instead of being sent empty. isPrivate is sent only when
// true, so false means that no such filter is applied.
QCoro::Task<ExtLinksPage> ExtApiClient::getLinks(int limit, QString cursor, bool isPrivate, QString sourceType,
                                                 QString workspaceId) {
    RequestSpec spec;
    spec.path = QStringLiteral("/links");
    spec.query.emplace_back(QStringLiteral("limit"), QString::number(limit));
    if (!cursor.isEmpty()) {
        spec.query.emplace_back(QStringLiteral("cursor"), cursor);
    }
    if (isPrivate) {
        spec.query.emplace_back(QStringLiteral("is_private"), QStringLiteral("true"));
    }
    if (!sourceType.isEmpty()) {
        spec.query.emplace_back(QStringLiteral("source_type"), sourceType);
    }
    if (!workspaceId.isEmpty()) {
        spec.query.emplace_back(QStringLiteral("workspace_id"), workspaceId);
    }
    // execute takes its own copy, so the spec is still intact for the path in requiredData's error
    // message.
    const TransportResponse response = co_await execute(spec);
    const Json& body = mobile_json::requireObject(requiredData(response, spec), "ExtLinksPage");
    ExtLinksPage page;
    // A missing "data" raises a type error here and does not pass for an empty page.
    for (const Json& element : requireList(objectField(body, "data"), "data")) {
        page.data.push_back(ExtLinkModel::fromJson(element));
    }
    // Static, because metaObject is a reference that may bind to it. An answer without "meta" is
    // then read like one with an empty object.
    static const Json noMeta = Json::object();
    const Json* meta = mobile_json::field(body, "meta");
    const Json& metaObject = mobile_json::requireObject(meta != nullptr ? *meta : noMeta, "meta");
    page.nextCursor = mobile_json::strictText(metaObject, "next_cursor");
    co_return page;
}

QCoro::Task<std::vector<ExtCategoryModel>> ExtApiClient::getCategories() {
    const QString locale = co_await resolveCatalogueLocale();
    RequestSpec spec;
    spec.path = QStringLiteral("/global-categories");
    spec.query.emplace_back(QStringLiteral("locale"), locale);
    const TransportResponse response = co_await execute(spec);
    const Json& body = mobile_json::requireObject(requiredData(response, spec), "ExtCategories");
    std::vector<ExtCategoryModel> categories;
    // Unlike in getLinks and getTags, a missing list is accepted here and gives an empty result; a
    // value that is not a list still raises the type error.
    if (const Json* data = mobile_json::field(body, "data")) {
        for (const Json& element : requireList(data, "data")) {
            categories.push_back(ExtCategoryModel::fromJson(element));
        }
    }
    co_return categories;
}

QCoro::Task<std::vector<ExtTagModel>> ExtApiClient::getTags(QString workspaceId) {
    RequestSpec spec;
    spec.path = QStringLiteral("/tags");
    if (!workspaceId.isEmpty()) {
        spec.query.emplace_back(QStringLiteral("workspace_id"), workspaceId);
    }
    const TransportResponse response = co_await execute(spec);
    const Json& body = mobile_json::requireObject(requiredData(response, spec), "ExtTags");
    std::vector<ExtTagModel> tags;
    for (const Json& element : requireList(objectField(body, "data"), "data")) {
        tags.push_back(ExtTagModel::fromJson(element));
    }
    co_return tags;
}

QCoro::Task<std::vector<MobileTeamRecord>> ExtApiClient::listTeams() {
    RequestSpec spec;
    // A full address built from the server root, because this endpoint lies outside the
    // "/api/v1/ext" base that relative paths are resolved against. The request still goes through
    // the same identity, token and retry steps.
    spec.path = m_serverRoot + QStringLiteral("/api/v1/mobile/teams");
    const TransportResponse response = co_await execute(spec);
    co_return MobileTeamListResponse::fromJson(requiredData(response, spec)).data;
}

} // namespace qn
