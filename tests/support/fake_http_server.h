#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qn::test {

// A request as the fake server saw it.
struct RecordedRequest {
    QByteArray method;
    QString path;           // decoded path, without the query
    QByteArray rawPath;     // the request target exactly as sent (path and query, still encoded)
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased, in arrival order
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body parsed as JSON (throws when it is not JSON).
    Json json() const;
};

// One scripted answer.
struct FakeResponse {
    int status = 200;
    QByteArray reason;                                 // defaults to a standard phrase
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;                                   // answer after this much real time
    bool hold = false;                                 // never answer until releaseHeld()
    bool drop = false;                                 // close the connection without answering
    bool closeAfterWrite = false;                      // close the connection right after writing

    static FakeResponse json(int status, const Json& body);
    static FakeResponse text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static FakeResponse empty(int status);
    static FakeResponse redirect(int status, const QByteArray& location);
    static FakeResponse dropped();
    static FakeResponse held();
    FakeResponse& withHeader(QByteArray name, QByteArray value);
    FakeResponse& withDelay(int ms);
};

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests. Responses are queued per route (method and
// path); a route's queue is used first, then its default, then the handler, then 404.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 at a free port; returns false on failure.
    bool listen();
    // Listens on another loopback address (127.0.0.2 …) at a free port.
    bool listen(const QHostAddress& address);
    // Stops listening (later connections to the port are refused).
    void close() { m_server.close(); }
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    QString url(const QString& path) const;

    // Method "*" matches any method.
    void enqueue(const QByteArray& method, const QString& path, FakeResponse response);
    void setDefault(const QByteArray& method, const QString& path, FakeResponse response);
    using Handler = std::function<std::optional<FakeResponse>(const RecordedRequest&)>;
    void setHandler(Handler handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    // The connections accepted so far (kept-alive connections carry several requests).
    int connectionCount() const { return m_accepted; }
    void clearRequests() { m_requests.clear(); }

    // Answers every held request with the given response (or drops them when none is given).
    void releaseHeld(std::optional<FakeResponse> response = std::nullopt);
    int heldCount() const;
    // The processor time this server has spent reading and answering requests on its thread.
    std::chrono::nanoseconds servingTime() const { return m_servingTime; }
    // Waits (pumping the event loop, real time) until at least n requests have arrived.
    bool waitForRequests(int n, int timeoutMs = 5000);

signals:
    void requestReceived(const qn::test::RecordedRequest& request);

private:
    struct Connection {
        QByteArray buffer;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, RecordedRequest request);
    void respond(QTcpSocket* socket, const FakeResponse& response, bool keepAlive);
    FakeResponse pick(const RecordedRequest& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    std::map<std::pair<QByteArray, QString>, std::deque<FakeResponse>> m_queues;
    std::map<std::pair<QByteArray, QString>, FakeResponse> m_defaults;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_held;
    int m_accepted = 0;
    std::chrono::nanoseconds m_servingTime{};
};

} // namespace qn::test
