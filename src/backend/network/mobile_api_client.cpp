#include "backend/network/mobile_api_client.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/backend_reachability.h"
#include "backend/api/retry_interceptor.h"
#include "backend/network/mobile_api_json.h"

#include <QLoggingCategory>

#include <algorithm>

namespace qn {

namespace {

Q_LOGGING_CATEGORY(lcMobileSync, "MobileSync")

const QString kMobileApiClientTag = QStringLiteral("MobileSync");
const QString kMobileApiClientRetryCountExtra = QStringLiteral("_retryCount");
const QString kStartMsExtra = QStringLiteral("_mobileSyncStartMs");

// The plain text form of a JSON value in a log line: texts as they are, null as "null".
QString plainText(const Json& value) {
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Bodies can hold personal data and secrets (invite tokens, ticket ids), so logs show their size only.
QString bodyForLog(const std::optional<TransportResponse>& response) {
    if (!response || response->rawBody.isEmpty()) {
        return QStringLiteral("null");
    }
    return QStringLiteral("<") + QString::number(response->rawBody.size()) + QStringLiteral(" bytes>");
}

QString answerSummary(const Json& body) {
    if (!body.is_object()) {
        return {};
    }
    if (auto meta = body.find("meta"); meta != body.end() && meta->is_object()) {
        if (auto count = meta->find("count"); count != meta->end()) {
            return QStringLiteral(" count=") + plainText(*count);
        }
    }
    if (auto upserted = body.find("upserted"); upserted != body.end()) {
        return QStringLiteral(" upserted=") + plainText(*upserted);
    }
    return {};
}

bool mobileApiClientNeverRetriedStatus(int status) {
    return status == 401 || status == 403 || status == 404 || status == 413 || status == 422;
}

bool mobileApiClientRetriedStatus(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// True when the request cannot have reached the server: the HTTP layer knows from Qt's error code
// (refused, host not found) or from its own connect limit that nothing went out. A connection
// that broke later (reset, closed) may have carried the request, so it does not count.
bool neverReachedServer(const TransportError& error) {
    return !error.response() && error.notSent();
}

// The HTTP layer's own error texts may quote the address, which can hold ids and tokens; callers
// and logs get the loggable address instead.
TransportError sanitized(const TransportError& error, const QUrl& url, const QString& loggableUri) {
    if (!error.message()) {
        return error;
    }
    QString message = *error.message();
    message.replace(url.toString(), loggableUri);
    message.replace(QString::fromLatin1(url.toEncoded()), loggableUri);
    TransportError copy(error.kind(), error.request(), error.response(), message);
    copy.setNotSent(error.notSent());
    return copy;
}

} // namespace

MobileApiClient::MobileApiClient(QString baseUrl, std::shared_ptr<NetworkAccess> network,
                                 std::shared_ptr<Clock> clock, MobileApiClientDeps deps)
    : m_serverRoot(stripToRoot(baseUrl)), m_deps(std::move(deps)), m_network(std::move(network)),
      m_clock(requireClock(clock, "MobileApiClient")) {
    if (!m_network) {
        throw std::invalid_argument("MobileApiClient needs the network access layer");
    }
}

MobileApiClient::~MobileApiClient() {
    m_alive.reset();
    m_httpClient.reset();
}

QString MobileApiClient::stripToRoot(const QString& url) {
    QString root = url.trimmed();
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    if (root.endsWith(QLatin1String("/api/v1/mobile"))) {
        root.chop(static_cast<qsizetype>(qstrlen("/api/v1/mobile")));
    }
    if (root.endsWith(QLatin1String("/api/v1"))) {
        root.chop(static_cast<qsizetype>(qstrlen("/api/v1")));
    }
    return root;
}

QString MobileApiClient::baseUrl() const { return m_serverRoot + QStringLiteral("/api/v1/mobile"); }

HttpClient& MobileApiClient::httpClient() {
    if (!m_httpClient) {
        // Over the shared network access, so the user's proxy choice and kept-alive connections
        // apply to this client too.
        m_httpClient = std::make_unique<HttpClient>(m_network, m_clock);
        m_httpClient->setBaseUrl(baseUrl());
        m_httpClient->setTimeouts(HttpClientTimeouts{kConnectTimeout, std::nullopt, kReceiveTimeout, kTotalTimeout});
    }
    return *m_httpClient;
}

ApiQuery MobileApiClient::workspaceOnlyQuery(const QString& workspaceId) {
    ApiQuery query;
    return withWorkspaceId(query, workspaceId);
}

ApiQuery& MobileApiClient::withWorkspaceId(ApiQuery& query, const QString& workspaceId) {
    if (!workspaceId.isEmpty()) {
        query.emplace_back(QStringLiteral("workspace_id"), workspaceId);
    }
    return query;
}

std::optional<QDateTime> MobileApiClient::maxDateTime(const std::optional<QDateTime>& a,
                                                      const std::optional<QDateTime>& b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return *b > *a ? b : a;
}

MobileLinkRecord MobileApiClient::parseSingleLinkRecord(const Json& body) {
    if (body.is_object()) {
        if (auto data = body.find("data"); data != body.end()) {
            // A list whose first element is not a record is a malformed answer, not a missing one.
            if (data->is_array() && !data->empty()) {
                return MobileLinkRecord::fromJson(mobile_json::requireObject(data->front(), "data"));
            }
            if (data->is_object()) {
                return MobileLinkRecord::fromJson(*data);
            }
        }
    }
    throw MobileApiNotFoundException::instance();
}

MobileApiClient::RequestSpec MobileApiClient::get(ApiPath path, ApiQuery query) {
    RequestSpec spec;
    spec.method = "GET";
    spec.path = std::move(path);
    spec.query = std::move(query);
    return spec;
}

MobileApiClient::RequestSpec MobileApiClient::withJson(QByteArray method, ApiPath path, const Json& body,
                                                       ApiQuery query) {
    RequestSpec spec;
    spec.method = std::move(method);
    spec.path = std::move(path);
    spec.query = std::move(query);
    spec.body = dumpJson(body);
    return spec;
}

MobileApiClient::RequestSpec MobileApiClient::withoutBody(QByteArray method, ApiPath path) {
    RequestSpec spec;
    spec.method = std::move(method);
    spec.path = std::move(path);
    return spec;
}

QString MobileApiClient::base(const RequestSpec& spec) const {
    return spec.outsideMobileBase ? m_serverRoot : baseUrl();
}

QUrl MobileApiClient::requestUrl(const RequestSpec& spec) const {
    // The path and query are already percent-encoded; only the configured root is encoded here.
    const QByteArray root = QUrl(base(spec)).toEncoded();
    return QUrl::fromEncoded(root + spec.path.encoded().toLatin1() + encodeQuery(spec.query).toLatin1(),
                             QUrl::StrictMode);
}

QString MobileApiClient::givenPath(const RequestSpec& spec) const {
    // A call outside the mobile base names its full address, so that is the path it gave.
    return spec.outsideMobileBase ? m_serverRoot + spec.path.loggable() : spec.path.loggable();
}

QString MobileApiClient::loggableUri(const RequestSpec& spec) const {
    return base(spec) + spec.path.loggable() + encodeQuery(spec.query);
}

void MobileApiClient::developerLog(const QString& line, int level) const {
    if (m_deps.developerLog) {
        m_deps.developerLog(line, level);
    } else if (level >= 1000) {
        qCWarning(lcMobileSync).noquote() << line;
    } else {
        qCDebug(lcMobileSync).noquote() << line;
    }
}

void MobileApiClient::diagnosticLog(const QString& message, std::optional<QString> detail, bool isError) const {
    if (m_deps.diagnosticLog) {
        m_deps.diagnosticLog(ApiDiagnosticEntry{QStringLiteral("communication"), kMobileApiClientTag, message, std::move(detail), isError});
    }
}

QCoro::Task<QString> MobileApiClient::readContentLocale() {
    if (!m_deps.contentLocale) {
        co_return QStringLiteral("en");
    }
    co_return co_await m_deps.contentLocale();
}

// Error log: status or ERR, never the body itself.
void MobileApiClient::logFailure(const RequestSpec& spec, const QString& uri, const TransportError& error,
                                 qint64 startMs) {
    const QString s = error.response() ? QString::number(error.response()->statusCode) : QStringLiteral("ERR");
    const QString body = bodyForLog(error.response());
    const QString elapsed = QString::number(m_clock->nowMs() - startMs);
    developerLog(QStringLiteral("\u2716 ") + s + QLatin1Char(' ') + uri + QStringLiteral(" \u2014 ") + body, 1000);
    diagnosticLog(QStringLiteral("\u2716 ") + s + QLatin1Char(' ') + QString::fromLatin1(spec.method) + QLatin1Char(' ')
                      + uri + QStringLiteral(" (") + elapsed + QStringLiteral("ms)"),
                  transportErrorKindName(error.kind()) + QStringLiteral(": ")
                      + error.message().value_or(QStringLiteral("null"))
                      + QStringLiteral("\nbody=") + body,
                  true);
}

// Whether a failed request goes out again: never one its caller sends once, a form upload, a cancel,
// a request the offline rule stops, one out of attempts, a status that is not retried, nor a
// creating request that may have reached the server.
bool MobileApiClient::mayRetry(const RequestSpec& spec, const TransportError& error, int count) const {
    if (spec.once || std::holds_alternative<std::vector<MultipartPart>>(spec.body)) {
        return false;
    }
    if (error.kind() == TransportErrorKind::Cancel) {
        return false;
    }
    if (stopOfflineTransportRetry(error, count, m_network->reachability())) {
        return false;
    }
    if (count >= kMaxRetries) {
        return false;
    }
    if (error.response()) {
        const int status = error.response()->statusCode;
        if (mobileApiClientNeverRetriedStatus(status) || !mobileApiClientRetriedStatus(status)) {
            return false;
        }
    }
    return !(spec.createsOnServer && !neverReachedServer(error));
}

QCoro::Task<TransportResponse> MobileApiClient::dispatch(RequestSpec spec, int retryCount) {
    // Every await below may resume after this client is gone; the flag is checked before any
    // member is touched again.
    const std::weak_ptr<const bool> alive = m_alive;
    const auto ensureAlive = [&alive]() {
        if (alive.expired()) {
            throw OperationCancelled("The API client was closed");
        }
    };
    TransportRequest request;
    request.method = spec.method;
    request.url = requestUrl(spec);
    request.path = givenPath(spec);
    const int count = std::max(retryCount, spec.presetRetryCount);
    if (count > 0) {
        request.extras.insert(kMobileApiClientRetryCountExtra, count);
    }
    if (!std::holds_alternative<std::vector<MultipartPart>>(spec.body)) {
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const QString uri = loggableUri(spec);

    // Bearer token: a failure of the session lookup leaves the request without it (the server's
    // 401 then tells the caller); the failure itself is noted in the developer log.
    bool hasAuth = false;
    std::optional<QString> sentToken;
    if (m_deps.accessToken) {
        std::optional<QString> tokenFailure;
        try {
            const std::optional<QString> token = co_await m_deps.accessToken();
            if (token && !token->isEmpty()) {
                request.headers.emplace_back("Authorization", "Bearer " + token->toUtf8());
                hasAuth = true;
                sentToken = token;
            }
        } catch (...) {
            tokenFailure = describeError(std::current_exception());
        }
        ensureAlive();
        if (tokenFailure) {
            developerLog(QStringLiteral("Access token unavailable, sending without it: ") + *tokenFailure);
        }
    }

    // Installation device header: without a device id the request is rejected unsent, with no log
    // line and no retry.
    bool deviceFailed = false;
    try {
        if (!m_deps.deviceId) {
            throw std::runtime_error("no installation device id");
        }
        const QString deviceId = co_await m_deps.deviceId();
        request.headers.emplace_back("X-Quorvelin-Device-Id", deviceId.toUtf8());
    } catch (...) {
        deviceFailed = true;
    }
    ensureAlive();
    if (deviceFailed) {
        throw TransportError(TransportErrorKind::Unknown, std::move(request));
    }

    // Request log.
    const qint64 startMs = m_clock->nowMs();
    request.extras.insert(kStartMsExtra, startMs);
    developerLog(QStringLiteral("\u2192 ") + QString::fromLatin1(spec.method) + QLatin1Char(' ') + uri
                 + QStringLiteral(" (auth=") + (hasAuth ? QStringLiteral("true") : QStringLiteral("false"))
                 + QLatin1Char(')'));

    std::optional<TransportError> failure;
    std::optional<TransportResponse> answer;
    try {
        HttpCallOptions options;
        options.receiveTimeout = spec.receiveTimeout;
        options.totalTimeout = spec.totalTimeout;
        options.cancelToken = spec.cancel.get();
        options.keepRawBody = static_cast<bool>(spec.decodeBody);
        if (auto* form = std::get_if<std::vector<MultipartPart>>(&spec.body)) {
            answer = co_await httpClient().sendMultipart(request, *form, options);
        } else {
            const QByteArray* json = std::get_if<QByteArray>(&spec.body);
            answer = co_await httpClient().send(request, json ? *json : QByteArray(), options);
        }
    } catch (const TransportError& error) {
        failure = sanitized(error, request.url, uri);
    }
    ensureAlive();
    if (answer) {
        if (spec.decodeBody && !answer->rawBody.isEmpty()) {
            answer->body = spec.decodeBody(answer->rawBody);
        }
        const TransportResponse& response = *answer;
        const QString elapsed = QString::number(m_clock->nowMs() - startMs);
        const QString summary = answerSummary(response.body);
        const QString status = QString::number(response.statusCode);
        developerLog(QStringLiteral("\u2190 ") + status + QLatin1Char(' ') + uri + summary + QLatin1Char(' ') + elapsed
                     + QStringLiteral("ms"));
        diagnosticLog(QStringLiteral("\u2190 ") + status + QLatin1Char(' ') + QString::fromLatin1(spec.method)
                          + QLatin1Char(' ') + uri + summary + QStringLiteral(" (") + elapsed + QStringLiteral("ms)"),
                      std::nullopt, false);
        m_network->reachability().onResponse(response);
        co_return std::move(*answer);
    }
    const TransportError& error = *failure;

    logFailure(spec, uri, error, startMs);

    // A 401 for a token older than the session's current one (a refresh ended while this request
    // was out) is answered by sending the current token once, not by a refresh and not by the
    // caller seeing a sign-in problem that no longer exists.
    if (error.response() && error.response()->statusCode == 401 && sentToken && !spec.replayedAfter401 &&
        m_deps.accessToken) {
        std::optional<QString> current;
        bool lookupFailed = false;
        try {
            current = co_await m_deps.accessToken();
        } catch (...) {
            lookupFailed = true;
        }
        ensureAlive();
        if (lookupFailed) {
            // No token to compare with: the 401 stands as it came.
            developerLog(QStringLiteral("Access token unavailable after a 401"));
        }
        if (current && !current->isEmpty() && *current != *sentToken) {
            spec.replayedAfter401 = true;
            co_return co_await dispatch(std::move(spec), count);
        }
    }

    if (!mayRetry(spec, error, count)) {
        throw error;
    }
    const std::chrono::milliseconds delay{1000LL << count};
    diagnosticLog(QStringLiteral("Retry ") + QString::number(count + 1) + QLatin1Char('/') + QString::number(kMaxRetries)
                      + QLatin1Char(' ') + uri + QStringLiteral(" after ") + QString::number(delay.count())
                      + QStringLiteral("ms (") + transportErrorKindName(error.kind()) + QLatin1Char(')'),
                  std::nullopt, false);
    co_await m_clock->delay(delay);
    ensureAlive();
    co_return co_await dispatch(std::move(spec), count + 1);
}

QCoro::Task<TransportResponse> MobileApiClient::execute(RequestSpec spec) {
    std::optional<QuorvelinApiException> wrapped;
    try {
        co_return co_await dispatch(std::move(spec), 0);
    } catch (const TransportError& error) {
        wrapped = QuorvelinApiException::fromTransportError(error);
    }
    throw *wrapped;
}

const Json& MobileApiClient::requiredData(const TransportResponse& response, const RequestSpec& spec) const {
    if (response.body.is_null()) {
        throw QuorvelinApiException(QStringLiteral("Empty response body from ") + givenPath(spec),
                                    response.statusCode);
    }
    return response.body;
}

const Json& MobileApiClient::dataObject(const Json& body) {
    static const Json missing;
    const Json& object = mobile_json::requireObject(body, "body");
    const Json* data = mobile_json::field(object, "data");
    return mobile_json::requireObject(data != nullptr ? *data : missing, "data");
}

} // namespace qn
