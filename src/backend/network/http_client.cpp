/*
 * Sends HTTP requests through the shared network access manager and turns each reply into a
 * TransportResponse or a thrown TransportError. send and sendMultipart complete the request, start
 * the reply and hand it to run, which waits for it to finish. Meanwhile the reply's signals and
 * the timers work on one shared CallState: they collect the body, move the time limits along, and
 * note why they abort a reply. run then reads those notes in a fixed order, because Qt reports
 * such aborts merely as a cancelled operation. Helpers translate a proxy directive into a Qt proxy
 * and decode bodies as JSON or text.
 */
#include "backend/network/http_client.h"

#include "backend/network/network_failure.h"
#include "core/utils/run_in_pool.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

bool sameHeaderName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A failed TLS handshake counts as a connection error; classes not listed here become Unknown.
TransportErrorKind kindForNetworkError(QNetworkReply::NetworkError error) {
    switch (classifyNetworkError(error)) {
    case NetworkFailure::cancelled:
        return TransportErrorKind::Cancel;
    case NetworkFailure::timeout:
        return TransportErrorKind::ConnectionTimeout;
    case NetworkFailure::connection:
    case NetworkFailure::tls:
        return TransportErrorKind::ConnectionError;
    default:
        return TransportErrorKind::Unknown;
    }
}

// What one exchange keeps while it runs; the timers and the reply's signals reach it weakly.
struct CallState {
    // Receive is final: late upload reports never lead back to Send.
    enum class Phase { Connect, Send, Receive };
    QPointer<QNetworkReply> reply;
    std::shared_ptr<Clock> clock;
    HttpClientTimeouts timeouts;
    Phase phase = Phase::Connect;
    // Set by the first limit that runs out; the other timer then leaves it alone, so the error
    // names the true cause.
    std::optional<TransportErrorKind> timedOut;
    // The overall limit shares the ReceiveTimeout kind, so this flag picks the wording of the
    // message.
    bool overallDeadline = false;
    // The body as it arrives (or the number of bytes written to the sink), and the limit.
    QByteArray body;
    qint64 received = 0;
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    QPointer<QIODevice> sink;
    bool tooLarge = false;
    bool sinkFailed = false;
    // Runs beside the phase timer and is not restarted when the phase changes.
    ScopedTimer deadline;
    std::chrono::milliseconds firedLimit{0};
    ScopedTimer timer;
};

// Replaces the running phase limit with a new one; without a limit the phase may last as long as
// it likes. The callback holds the state weakly, because the state owns the timer and a strong
// pointer would tie the two into a cycle.
void arm(const std::shared_ptr<CallState>& state, TransportErrorKind kind,
         std::optional<std::chrono::milliseconds> limit) {
    state->timer.cancel();
    if (!limit) {
        return;
    }
    std::weak_ptr<CallState> weak = state;
    const std::chrono::milliseconds duration = *limit;
    state->timer = ScopedTimer(state->clock, duration, [weak, kind, duration]() {
        auto s = weak.lock();
        if (!s || s->timedOut) {
            return;
        }
        // The reason must be noted before the abort, which can finish the reply at once and let
        // run look for it.
        s->timedOut = kind;
        s->firedLimit = duration;
        if (s->reply) {
            s->reply->abort();
        }
    });
}

// Moves what has arrived into the body (or the sink), and ends the exchange once the body passes
// its limit: a body is never held whole beyond it.
void takeBody(CallState& s) {
    if (!s.reply || s.tooLarge || s.sinkFailed) {
        return;
    }
    const QByteArray chunk = s.reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    s.received += chunk.size();
    // A body of exactly maxBodyBytes still passes. Bytes already handed to the sink count too,
    // since the total is kept apart from the buffer.
    if (s.received > s.maxBodyBytes) {
        s.tooLarge = true;
        s.body.clear();
        // Queued, because this can run inside the reply's own readyRead signal; the abort waits
        // for the event loop.
        QMetaObject::invokeMethod(s.reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    if (s.sink) {
        // A short write counts as a failure, as the rest of the chunk would be lost.
        if (s.sink->write(chunk) != chunk.size()) {
            s.sinkFailed = true;
            QMetaObject::invokeMethod(s.reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
        return;
    }
    s.body += chunk;
}

// Used before a reply is created, so the request can be marked as not sent.
TransportError closedError(TransportRequest request) {
    TransportError error(TransportErrorKind::Cancel, std::move(request), std::nullopt,
                         QStringLiteral("The client was closed"));
    error.setNotSent();
    return error;
}

// The phase the call is in follows the reply (sending, then receiving), each with its own limit;
// what arrives is taken as it comes.
void httpClientFollowPhases(const std::shared_ptr<CallState>& state, QNetworkReply* rawReply) {
    std::weak_ptr<CallState> weak = state;
    auto toReceive = [weak]() {
        // Several signals can announce this phase; only the first starts the limit, and the later
        // ones do not prolong it.
        if (auto s = weak.lock(); s && s->phase != CallState::Phase::Receive) {
            s->phase = CallState::Phase::Receive;
            arm(s, TransportErrorKind::ReceiveTimeout, s->timeouts.receive);
        }
    };
    QObject::connect(rawReply, &QNetworkReply::uploadProgress, rawReply, [weak, toReceive](qint64 sent, qint64 total) {
        auto s = weak.lock();
        // A report of zero bytes does not show that the connection stands, so the connect limit
        // keeps running.
        if (!s || sent <= 0 || s->phase == CallState::Phase::Receive) {
            return;
        }
        // Qt gives a total of -1 when the size is unknown; the call then stays in Send until
        // another signal announces the answer.
        if (total > 0 && sent >= total) {
            // The whole body is out: from here on the answer is awaited.
            toReceive();
            return;
        }
        s->phase = CallState::Phase::Send;
        // Restarted by each progress report, so the limit bounds a standstill, not the whole
        // upload.
        arm(s, TransportErrorKind::SendTimeout, s->timeouts.send);
    });
    QObject::connect(rawReply, &QNetworkReply::requestSent, rawReply, toReceive);
    QObject::connect(rawReply, &QNetworkReply::metaDataChanged, rawReply, toReceive);
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, [weak]() {
        if (auto s = weak.lock()) {
            s->phase = CallState::Phase::Receive;
            // Restarted with each arrival: under a limit of 10 s, a download of a minute passes as
            // long as no gap reaches 10 s.
            arm(s, TransportErrorKind::ReceiveTimeout, s->timeouts.receive);
            takeBody(*s);
        }
    });
}

// What ran out, and after how long.
QString httpClientTimeoutText(const CallState& state) {
    QString what;
    // Reads timedOut unchecked, so call this only after a limit has run out.
    switch (*state.timedOut) {
    case TransportErrorKind::ConnectionTimeout:
        what = QStringLiteral("Connecting timed out after ");
        break;
    case TransportErrorKind::SendTimeout:
        what = QStringLiteral("Sending timed out after ");
        break;
    default:
        what = state.overallDeadline ? QStringLiteral("No complete answer within ")
                                     : QStringLiteral("Receiving timed out after ");
        break;
    }
    return what + QString::number(state.firedLimit.count()) + QStringLiteral(" ms");
}

} // namespace

// Reads the directives that DesktopProxyParse writes: "PROXY a:8080" becomes an HTTP proxy with
// host a and port 8080. A missing host, a port outside 1 to 65535 or any other text gives a direct
// connection.
QNetworkProxy proxyForDirective(const QString& directive) {
    const QString text = directive.trimmed();
    if (text.startsWith(QStringLiteral("PROXY "))) {
        const QString endpoint = text.mid(6).trimmed();
        const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            bool ok = false;
            const int port = endpoint.mid(colon + 1).toInt(&ok);
            if (ok && port >= 1 && port <= 65535) {
                return QNetworkProxy(QNetworkProxy::HttpProxy, endpoint.left(colon), static_cast<quint16>(port));
            }
        }
    }
    // NoProxy is named outright, because a default-constructed QNetworkProxy would defer to the
    // application's proxy.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// Does not fail on malformed JSON: an empty body becomes null, and a text that does not parse,
// such as an HTML error page, becomes a JSON string.
Json decodeResponseBody(const QByteArray& raw) {
    if (raw.isEmpty()) {
        return Json(nullptr);
    }
    if (auto parsed = parseJson(raw)) {
        return std::move(*parsed);
    }
    return Json(toStdString(QString::fromUtf8(raw)));
}

// The bytes are taken by value, since the coroutine may still need them after its caller has moved
// on.
QCoro::Task<Json> decodeResponseBodyOffThreadWhenLarge(QByteArray raw) {
    if (raw.size() < kDecodeOffThreadBytes) {
        co_return decodeResponseBody(raw);
    }
    // Shared, so that the decoded answer is not copied on its way back.
    auto decode = [raw]() { return std::make_shared<Json>(decodeResponseBody(raw)); };
    const std::shared_ptr<Json> decoded = co_await runInPool(std::move(decode));
    co_return std::move(*decoded);
}

HttpClient::HttpClient(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_network(std::move(network)), m_clock(requireClock(clock, "HttpClient")) {
    if (!m_network) {
        throw std::invalid_argument("HttpClient needs the network access layer");
    }
    // run copies these limits into the state of each call, so a later change reaches new calls but
    // not running ones.
    m_timeouts.connect = m_network->defaultConnectTimeout();
}

HttpClient::~HttpClient() {
    // Waiting callers hear of the end now, while what they resume into still exists.
    close(true);
}

// Removing first keeps one entry per name whatever its case: setting "accept" replaces an earlier
// "Accept".
void HttpClient::setDefaultHeader(const QByteArray& name, const QByteArray& value) {
    removeDefaultHeader(name);
    m_defaultHeaders.emplace_back(name, value);
}

void HttpClient::removeDefaultHeader(const QByteArray& name) {
    std::erase_if(m_defaultHeaders, [&](const auto& h) { return sameHeaderName(h.first, name); });
}

QNetworkAccessManager* HttpClient::manager() {
    return m_network->manager();
}

// An absolute address bypasses the base. Otherwise the two texts are simply joined, so a slash
// between them must come from one or the other.
QUrl HttpClient::resolve(const QString& path) const {
    if (path.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        path.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        return QUrl(path);
    }
    return QUrl(m_baseUrl + path);
}

TransportRequest HttpClient::prepare(TransportRequest request) const {
    // A URL already set takes precedence over the path.
    if (request.url.isEmpty()) {
        request.url = resolve(request.path);
    }
    if (request.method.isEmpty()) {
        request.method = "GET";
    }
    // The request's own header wins over the default of the same name, compared without regard to
    // case.
    for (const auto& header : m_defaultHeaders) {
        const bool given = std::any_of(request.headers.begin(), request.headers.end(),
                                       [&](const auto& h) { return sameHeaderName(h.first, header.first); });
        if (!given) {
            request.headers.push_back(header);
        }
    }
    return request;
}

QCoro::Task<TransportResponse> HttpClient::send(TransportRequest request, QByteArray body, HttpCallOptions options) {
    request = prepare(std::move(request));
    // Checked after prepare, so the error carries the completed request.
    if (m_closed) {
        throw closedError(std::move(request));
    }
    const QNetworkRequest qreq = networkRequest(request);
    // Without a body the request goes out as such: Qt 6.4 then announces it (requestSent), which it
    // does not for a request sent with a byte array, even an empty one.
    QNetworkReply* reply = body.isEmpty() ? manager()->sendCustomRequest(qreq, request.method)
                                          : manager()->sendCustomRequest(qreq, request.method, body);
    co_return co_await run(std::move(request), reply, std::move(options));
}

QCoro::Task<TransportResponse> HttpClient::sendMultipart(TransportRequest request, std::vector<MultipartPart> parts,
                                                         HttpCallOptions options) {
    request = prepare(std::move(request));
    // The form names its own content type, boundary included.
    std::erase_if(request.headers, [](const auto& h) { return sameHeaderName(h.first, "Content-Type"); });
    if (m_closed) {
        throw closedError(std::move(request));
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& part : parts) {
        QHttpPart httpPart;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(QString::fromUtf8(part.name));
        if (part.fileName) {
            // The name goes inside a quoted header value: quotes and line breaks would break it.
            QString safeName = *part.fileName;
            safeName.replace(QLatin1Char('"'), QLatin1Char('_'));
            safeName.remove(QLatin1Char('\r'));
            safeName.remove(QLatin1Char('\n'));
            disposition += QStringLiteral("; filename=\"%1\"").arg(safeName);
        }
        httpPart.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        if (part.contentType) {
            httpPart.setHeader(QNetworkRequest::ContentTypeHeader, *part.contentType);
        }
        if (part.filePath) {
            // The form owns the file, so deleting the form on any failure closes the file as well.
            auto* file = new QFile(*part.filePath, multi);
            if (!file->open(QIODevice::ReadOnly)) {
                // The text is built before the form is deleted, because the file goes with it.
                const QString message = QStringLiteral("Cannot read the file to upload: ") + file->errorString();
                delete multi;
                throw TransportError(TransportErrorKind::Unknown, std::move(request), std::nullopt, message);
            }
            // Qt reads the file while the upload runs, so it has to stay open until the reply is
            // done.
            httpPart.setBodyDevice(file);
        } else {
            httpPart.setBody(part.data);
        }
        multi->append(httpPart);
    }
    const QNetworkRequest qreq = networkRequest(request);
    QNetworkReply* reply = manager()->sendCustomRequest(qreq, request.method, multi);
    // The form must outlive the upload that reads from it; as a child of the reply it is destroyed
    // along with it.
    multi->setParent(reply);
    co_return co_await run(std::move(request), reply, std::move(options));
}

QNetworkRequest HttpClient::networkRequest(const TransportRequest& request) const {
    QNetworkRequest qreq(request.url);
    for (const auto& [name, value] : request.headers) {
        qreq.setRawHeader(name, value);
    }
    // SameOriginOnly refuses redirects to another scheme, host or port; the other policy follows
    // them except from https down to http.
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      m_redirectPolicy == RedirectPolicy::SameOriginOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                                                         : QNetworkRequest::NoLessSafeRedirectPolicy);
    return qreq;
}

// Takes a reply already started and sees it to its end: limits and cancellation are set up first,
// then comes the wait, then the causes of failure are sorted out, and only then is the answer
// built.
QCoro::Task<TransportResponse> HttpClient::run(TransportRequest request, QNetworkReply* rawReply,
                                               HttpCallOptions options) {
    auto state = std::make_shared<CallState>();
    state->reply = rawReply;
    state->clock = m_clock;
    state->timeouts = m_timeouts;
    // Limits given with the call override the client's for this exchange alone.
    if (options.receiveTimeout) {
        state->timeouts.receive = options.receiveTimeout;
    }
    if (options.totalTimeout) {
        state->timeouts.total = options.totalTimeout;
    }
    state->maxBodyBytes = options.maxBodyBytes.value_or(m_maxBodyBytes);
    state->sink = options.bodySink;
    // Replies deleted since the last call have left null pointers; sweeping them here keeps the
    // list from growing without end.
    std::erase_if(m_inFlight, [](const QPointer<QNetworkReply>& r) { return r.isNull(); });
    // Listed so that close(true) can abort it.
    m_inFlight.emplace_back(rawReply);

    bool cancelledByToken = false;
    if (options.cancelToken) {
        // A token cancelled earlier will not signal again for this call, so the reply is aborted
        // directly.
        if (options.cancelToken->isCancelled()) {
            cancelledByToken = true;
            rawReply->abort();
        } else {
            // With the reply as context, the connection ends when the reply is destroyed, and a
            // late cancel cannot reach a dead pointer.
            QObject::connect(options.cancelToken.data(), &CancelToken::cancelled, rawReply,
                             [rawReply]() { rawReply->abort(); });
        }
    }

    httpClientFollowPhases(state, rawReply);
    std::weak_ptr<CallState> weak = state;
    // An abort above may already have finished the reply; waiting for a signal that has passed
    // would never end.
    if (!rawReply->isFinished()) {
        arm(state, TransportErrorKind::ConnectionTimeout, state->timeouts.connect);
        if (state->timeouts.total) {
            const std::chrono::milliseconds total = *state->timeouts.total;
            // Counts from here over all phases, while the phase limits start afresh.
            state->deadline = ScopedTimer(state->clock, total, [weak, total]() {
                auto s = weak.lock();
                if (!s || s->timedOut) {
                    return;
                }
                s->timedOut = TransportErrorKind::ReceiveTimeout;
                s->overallDeadline = true;
                s->firedLimit = total;
                if (s->reply) {
                    s->reply->abort();
                }
            });
        }
        co_await qCoro(rawReply, &QNetworkReply::finished);
    }
    // From here on only the reply and the call's own state are touched: the client may be gone.
    state->timer.cancel();
    // Stopped together with the phase timer, so decoding a large body below does not count against
    // the limit.
    state->deadline.cancel();
    QNetworkReply* reply = state->reply.data();
    // A reply destroyed during the wait leaves no result to read and is reported as cancelled.
    if (!reply) {
        throw TransportError(TransportErrorKind::Cancel, std::move(request), std::nullopt,
                             QStringLiteral("Request cancelled"));
    }
    // Deletion can happen as soon as control returns to the event loop, so everything needed from
    // the reply must be read before the decoding wait below.
    reply->deleteLater();
    // A cancelled token discards even an answer that arrived complete.
    if (options.cancelToken && options.cancelToken->isCancelled()) {
        cancelledByToken = true;
    }

    // The call's own reasons come before the reply's error: an abort by a limit shows there as
    // OperationCanceledError, and testing that first would report a timeout or an oversized body
    // as a cancellation.
    if (state->timedOut) {
        // Never marked as not sent: the notice that the request went out comes from Qt's network
        // thread, so a limit may run out after the request was written but before we heard of it.
        throw TransportError(*state->timedOut, std::move(request), std::nullopt, httpClientTimeoutText(*state));
    }
    if (state->tooLarge) {
        throw TransportError(TransportErrorKind::Unknown, std::move(request), std::nullopt,
                             QStringLiteral("The answer is larger than ") + QString::number(state->maxBodyBytes) +
                                 QStringLiteral(" bytes"));
    }
    if (state->sinkFailed) {
        throw TransportError(TransportErrorKind::Unknown, std::move(request), std::nullopt,
                             QStringLiteral("The answer could not be written"));
    }
    // Calls ended by close(true) come out here as well.
    if (cancelledByToken || reply->error() == QNetworkReply::OperationCanceledError) {
        throw TransportError(TransportErrorKind::Cancel, std::move(request), std::nullopt,
                             QStringLiteral("Request cancelled"));
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there was no HTTP answer at all, so the network error alone describes the
    // failure, including whether the request can have left.
    if (!statusAttr.isValid() || statusAttr.toInt() <= 0) {
        TransportError error(kindForNetworkError(reply->error()), std::move(request), std::nullopt,
                             reply->errorString());
        error.setNotSent(failedBeforeSending(reply->error()));
        throw error;
    }
    // Qt reports an error status (400, 404, 503 …) through error() as well, so only the errors that
    // mean the connection broke (or the framing went wrong) after the status line had arrived count
    // here: then the body is incomplete and must not be handed on as an answer.
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProtocolFailure:
        throw TransportError(kindForNetworkError(reply->error()), std::move(request), std::nullopt,
                             reply->errorString());
    default:
        break;
    }
    TransportResponse response;
    response.statusCode = statusAttr.toInt();
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.emplace_back(name, value);
    }
    // Collects bytes still buffered in the reply. They too can pass the limit or fail to be
    // written, hence the second check of both flags.
    takeBody(*state);
    if (state->tooLarge || state->sinkFailed) {
        throw TransportError(TransportErrorKind::Unknown, std::move(request), std::nullopt,
                             state->tooLarge ? QStringLiteral("The answer is larger than ") +
                                                   QString::number(state->maxBodyBytes) + QStringLiteral(" bytes")
                                             : QStringLiteral("The answer could not be written"));
    }
    const bool success = response.statusCode >= 200 && response.statusCode <= 299;
    // With a sink, the bytes have already gone there whatever the status, and the response carries
    // no body.
    if (!state->sink) {
        response.rawBody = std::move(state->body);
        // keepRawBody spares the decoding of successful answers only; an error answer is still
        // decoded for whoever handles it.
        if (!(success && options.keepRawBody)) {
            response.body = co_await decodeResponseBodyOffThreadWhenLarge(response.rawBody);
        }
    }
    // By default a status outside 200 to 299 is thrown: a 404 becomes BadResponse with the message
    // "HTTP 404" and the whole response attached.
    if (options.acceptAnyStatus || success) {
        co_return response;
    }
    // Built before the response is moved into the error.
    const QString message = QStringLiteral("HTTP ") + QString::number(response.statusCode);
    throw TransportError(TransportErrorKind::BadResponse, std::move(request), std::move(response), message);
}

// From here on new requests are refused. Without force, running ones go on to their normal end;
// with it they are aborted and their callers receive a Cancel error.
void HttpClient::close(bool force) {
    m_closed = true;
    if (!force) {
        return;
    }
    // The list is moved out first, because an abort can resume a waiting caller at once, and what
    // that caller does could change m_inFlight during the loop.
    auto inFlight = std::move(m_inFlight);
    m_inFlight.clear();
    for (const auto& reply : inFlight) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
}

} // namespace qn
