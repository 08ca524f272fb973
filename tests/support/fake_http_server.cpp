/*
 * Serves scripted answers over real local sockets and records each request it parses. Bytes
 * arriving on a connection collect in its buffer until onReadyRead() can cut out a whole request,
 * which handle() records, announces and matches to an answer through pick(). The answer is then
 * sent by respond() at once, sent after a delay, held until releaseHeld(), or replaced by an
 * abort. Everything is driven by Qt signals and timers, so the event loop must run for requests to
 * arrive; waitForRequests() pumps it for the caller.
 */
#include "support/fake_http_server.h"

#include "support/thread_cpu_time.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace qn::test {

namespace {

QByteArray standardReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Codes without an entry still get a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

} // namespace

// Only the argument needs lower-casing, as onReadyRead() stores names that way. The first of
// several equal headers wins, and an absent header gives the same empty result as an empty one;
// hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower) {
            return true;
        }
    }
    return false;
}

Json RecordedRequest::json() const {
    return Json::parse(body.constBegin(), body.constEnd());
}

FakeResponse FakeResponse::json(int status, const Json& body) {
    FakeResponse r;
    r.status = status;
    r.body = dumpJson(body);
    r.headers.emplaceBack("Content-Type", "application/json");
    return r;
}

FakeResponse FakeResponse::text(int status, QByteArray body, QByteArray contentType) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplaceBack("Content-Type", std::move(contentType));
    return r;
}

FakeResponse FakeResponse::empty(int status) {
    FakeResponse r;
    r.status = status;
    return r;
}

FakeResponse FakeResponse::redirect(int status, const QByteArray& location) {
    FakeResponse r;
    r.status = status;
    r.headers.emplaceBack("Location", location);
    return r;
}

FakeResponse FakeResponse::dropped() {
    FakeResponse r;
    r.drop = true;
    return r;
}

FakeResponse FakeResponse::held() {
    FakeResponse r;
    r.hold = true;
    return r;
}

FakeResponse& FakeResponse::withHeader(QByteArray name, QByteArray value) {
    headers.emplaceBack(std::move(name), std::move(value));
    return *this;
}

FakeResponse& FakeResponse::withDelay(int ms) {
    delayMs = ms;
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Disconnect first: abort() can emit disconnected, whose slot removes the socket from
        // m_connections while this loop is walking it.
        it.key()->disconnect(this);
        it.key()->abort();
    }
}

bool FakeHttpServer::listen() {
    // Port 0 lets the system choose a free port, which port() reports afterwards.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool FakeHttpServer::listen(const QHostAddress& address) {
    return m_server.listen(address, 0);
}

quint16 FakeHttpServer::port() const { return m_server.serverPort(); }

QUrl FakeHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(port()));
}

QString FakeHttpServer::url(const QString& path) const {
    return baseUrl().toString() + path;
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, FakeResponse response) {
    // The method is upper-cased to match the form onReadyRead() gives requests; "*" stays as it
    // is.
    m_queues[{method.toUpper(), path}].push_back(std::move(response));
}

void FakeHttpServer::setDefault(const QByteArray& method, const QString& path, FakeResponse response) {
    m_defaults[{method.toUpper(), path}] = std::move(response);
}

void FakeHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

int FakeHttpServer::heldCount() const {
    int n = 0;
    // A held socket that has since been deleted leaves a null QPointer in the list, which is not
    // counted.
    for (const auto& s : m_held) {
        n += s ? 1 : 0;
    }
    return n;
}

void FakeHttpServer::releaseHeld(std::optional<FakeResponse> response) {
    // Empties m_held before answering, so a request held in the meantime joins the new list and
    // not the one being walked.
    const auto held = std::exchange(m_held, {});
    for (const auto& socket : held) {
        if (!socket) {
            continue;
        }
        // Passing false for keepAlive closes the connection after the answer, whatever the client
        // asked for.
        if (response) {
            respond(socket, *response, false);
        } else {
            socket->abort();
        }
    }
}

// Counts what is in m_requests, so clearRequests() starts the count again. With enough requests
// already recorded it returns true without pumping the loop.
bool FakeHttpServer::waitForRequests(int n, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < n) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void FakeHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // Removing the entry is also how onReadyRead() learns that the connection ended while
            // it was handling a request.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
    const std::chrono::nanoseconds started = threadCpuTime();
    // The guard adds the time spent on every way out of this function, early returns included.
    const auto counted = qScopeGuard([this, started] { m_servingTime += threadCpuTime() - started; });
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    QByteArray& buffer = it->buffer;
    buffer += socket->readAll();
#ifdef __linux__
    // Acknowledge at once: a client that writes a request's headers and body separately would
    // otherwise wait out the delayed acknowledgement (about 40 ms) before its body goes out, which
    // makes every request with a body look slow.
    int quickAck = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof(quickAck));
#endif
    // Each pass takes one complete request, so several sent back to back are handled in one call.
    // An incomplete one returns with the buffer untouched and is parsed again from its start when
    // more bytes arrive.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        if (lines.isEmpty()) {
            return;
        }
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0].toUpper();
        request.rawPath = requestLine[1];
        qsizetype contentLength = 0;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at '\n' leaves a '\r' at the end of the line, which trimmed() removes.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.emplaceBack(name, value);
            if (name == "content-length") {
                contentLength = value.toLongLong();
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
        // The 4 covers the blank line's "\r\n\r\n". With headerEnd at 60 and a Content-Length of
        // 10, the body starts at 64 and the request ends at 74.
        qsizetype consumed = headerEnd + 4;
        if (chunked) {
            QByteArray body;
            qsizetype pos = consumed;
            bool complete = false;
            for (;;) {
                const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
                if (lineEnd < 0) {
                    break;
                }
                bool ok = false;
                // Sizes are hexadecimal and anything after ';' is an extension to ignore: "1a;x=y"
                // means 26 bytes.
                const qsizetype size = buffer.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    socket->abort();
                    return;
                }
                // A chunk is taken only with its closing line end: "5\r\nhello\r\n" needs 1 + 2 +
                // 5 + 2 = 10 bytes.
                if (buffer.size() < lineEnd + 2 + size + 2) {
                    break;
                }
                if (size == 0) {
                    // Steps over both line ends of the final "0\r\n\r\n", so that the next request
                    // starts at pos.
                    pos = lineEnd + 4;
                    complete = true;
                    break;
                }
                body += buffer.mid(lineEnd + 2, size);
                pos = lineEnd + 2 + size + 2;
            }
            if (!complete) {
                return;
            }
            request.body = body;
            consumed = pos;
        } else {
            if (buffer.size() < consumed + contentLength) {
                return;
            }
            request.body = buffer.mid(consumed, contentLength);
            consumed += contentLength;
        }
        buffer.remove(0, consumed);

        // The host only turns the request target into a full URL that QUrl can split: "/a%20b?x=1"
        // gives the path "/a b" and the query x=1.
        const QUrl target = QUrl::fromEncoded(QByteArray("http://127.0.0.1") + request.rawPath);
        request.path = target.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(target);
        handle(socket, std::move(request));
        // If handling the request ended the connection, its entry is gone and the buffer reference
        // with it, so the loop must not go round again.
        if (!m_connections.contains(socket)) {
            return;
        }
    }
}

// The exact method is tried before "*" within each stage, but a queued "*" answer still comes
// before a default for the exact method. Queued answers are used up one by one, while a default is
// copied and serves again and again.
FakeResponse FakeHttpServer::pick(const RecordedRequest& request) {
    for (const QByteArray& method : {request.method, QByteArray("*")}) {
        auto q = m_queues.find({method, request.path});
        if (q != m_queues.end() && !q->second.empty()) {
            FakeResponse r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
    }
    for (const QByteArray& method : {request.method, QByteArray("*")}) {
        auto d = m_defaults.find({method, request.path});
        if (d != m_defaults.end()) {
            return d->second;
        }
    }
    if (m_handler) {
        // A handler that returns nullopt passes the request on to the 404 below.
        if (auto r = m_handler(request)) {
            return *r;
        }
    }
    return FakeResponse::json(404, Json{{"detail", "Not Found"}});
}

void FakeHttpServer::handle(QTcpSocket* socket, RecordedRequest request) {
    // Recorded before an answer is chosen, so dropped and held requests count as well. A slot
    // called directly by the signal can still enqueue the answer to this very request.
    m_requests.append(request);
    emit requestReceived(request);
    FakeResponse response = pick(request);
    if (request.method == "HEAD") {
        // An answer to HEAD has the headers of the GET answer but never a body.
        const bool hasLength = std::any_of(response.headers.begin(), response.headers.end(),
                                           [](const auto& h) { return h.first.toLower() == "content-length"; });
        // The length must be noted before the body is cleared, or respond() would work out 0 from
        // the empty body.
        if (!hasLength) {
            response.headers.append({"Content-Length", QByteArray::number(response.body.size())});
        }
        response.body.clear();
    }
    // Without a Connection header the value is empty and the connection stays open, as is the
    // default in HTTP/1.1.
    const bool keepAlive = request.header("connection").toLower() != "close";
    // The order decides between combined flags: drop wins over hold, and hold wins over a delay.
    if (response.drop) {
        socket->abort();
        return;
    }
    if (response.hold) {
        m_held.append(QPointer<QTcpSocket>(socket));
        return;
    }
    if (response.delayMs > 0) {
        // The client may disconnect during the delay and the socket be deleted, in which case the
        // answer is skipped. Using this as the timer's context cancels the call if the server is
        // destroyed first.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response, keepAlive]() {
            if (guard) {
                respond(guard, response, keepAlive);
            }
        });
        return;
    }
    respond(socket, response, keepAlive);
}

void FakeHttpServer::respond(QTcpSocket* socket, const FakeResponse& response, bool keepAlive) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                     + (response.reason.isEmpty() ? standardReason(response.status) : response.reason) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        // A scripted Content-Length goes out as given, even if it differs from the body's size,
        // and suppresses the computed one below.
        hasLength = hasLength || name.toLower() == "content-length";
    }
    if (!hasLength) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    socket->flush();
    // Closes even when the header just sent said keep-alive. Unlike abort(), disconnectFromHost()
    // lets data still waiting to be written go out first.
    if (response.closeAfterWrite) {
        socket->disconnectFromHost();
        return;
    }
    if (!keepAlive) {
        socket->disconnectFromHost();
    }
}

} // namespace qn::test
