// 200 sequential API calls to a local fake server (its own thread, HTTP/1.1 keep-alive), timed two
// ways in the same run, over several rounds:
//  - per-client manager: every call makes its HTTP client with a network manager of its own, the
//    way the probes, the storage download and the sign-in requests did before they shared one
//    (so every call opens a new connection);
//  - shared manager: every call makes its HTTP client over the run's one network access layer (so
//    the kept-alive connection is reused).
// A third line times the same calls through the mobile API client (its whole chain) for scale.
// Prints the times and the ratio per round, then the median ratio.
// Run by hand from a Release build: ./api_calls [calls] [rounds]

#include "bench_support.h"
#include "backend/network/http_client.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

using namespace qn;

namespace {

// Answers every request with the same small JSON body and keeps the connection open.
class KeepAliveServer : public QObject {
public:
    bool listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer]() {
                    *buffer += socket->readAll();
                    qsizetype end;
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        buffer->remove(0, end + 4);
                        static const QByteArray body = R"({"data":[{"id":"d1","device_name":"Bench"}]})";
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
                                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    // A child, so it moves to the server's thread with its owner.
    QTcpServer m_server{this};
    std::atomic<int> m_connections{0};
};

QCoro::Task<int> oneCall(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock, QString url) {
    HttpClient client(std::move(network), std::move(clock));
    TransportRequest request;
    request.url = QUrl(url);
    const TransportResponse response = co_await client.send(std::move(request));
    co_return response.statusCode;
}

double timeCalls(int calls, const std::function<void()>& call) {
    const auto start = bench::BenchClock::now();
    for (int i = 0; i < calls; ++i) {
        call();
    }
    return bench::msSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QThread serverThread;
    serverThread.start();
    KeepAliveServer server;
    server.moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(&server, [&]() { listening = server.listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString url = base + QStringLiteral("/api/v1/mobile/devices");
    auto clock = makeSystemClock();

    std::printf("%d sequential calls per round, %d rounds\n", calls, rounds);
    std::printf("%-6s %16s %16s %8s %16s\n", "round", "per-client ms", "shared ms", "ratio", "api client ms");
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const int before = server.connections();
        const double perClient = timeCalls(calls, [&]() {
            bench::runSync(oneCall(std::make_shared<NetworkAccess>(), clock, url));
        });
        const int perClientConnections = server.connections() - before;

        auto shared = std::make_shared<NetworkAccess>();
        const int beforeShared = server.connections();
        const double sharedMs = timeCalls(calls, [&]() { bench::runSync(oneCall(shared, clock, url)); });
        const int sharedConnections = server.connections() - beforeShared;

        MobileApiClientDeps deps;
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-device"); };
        deps.developerLog = [](const QString&, int) {};
        MobileApiClient api(base, shared, clock, std::move(deps));
        const double apiMs = timeCalls(calls, [&]() { bench::runSync(api.getDevices()); });

        const double ratio = perClient / sharedMs;
        ratios.push_back(ratio);
        std::printf("%-6d %16.1f %16.1f %7.2fx %16.1f   (connections: %d vs %d)\n", round, perClient, sharedMs, ratio,
                    apiMs, perClientConnections, sharedConnections);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio per-client / shared: %.2fx\n", ratios[ratios.size() / 2]);

    QMetaObject::invokeMethod(&server, [&]() { server.moveToThread(app.thread()); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
