#include "backend/network/http_client.h"
#include "backend/network/network_access.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QThread>

#include <gtest/gtest.h>

namespace qn {
namespace {

class NetworkAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    TransportResponse get(HttpClient& client, const QString& path) {
        TransportRequest request;
        request.path = path;
        return test::awaitTask(client.send(request));
    }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
};

// Clients made per call (the probes, the storage download, the sign-in requests) share the run's
// connections: sequential requests of several clients to one host travel over one connection.
TEST_F(NetworkAccessTest, ClientsShareOneManagerAndItsKeptAliveConnection) {
    server.setDefault("GET", "/ping", test::FakeResponse::json(200, Json{{"ok", true}}));
    for (int i = 0; i < 5; ++i) {
        HttpClient client(network, clock);
        client.setBaseUrl(server.baseUrl().toString());
        EXPECT_EQ(get(client, QStringLiteral("/ping")).statusCode, 200);
    }
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(NetworkAccessTest, OneManagerPerThread) {
    QNetworkAccessManager* here = network->manager();
    EXPECT_EQ(network->manager(), here);
    QNetworkAccessManager* there = nullptr;
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&context, [&]() { there = network->manager(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    EXPECT_NE(there, nullptr);
    EXPECT_NE(there, here);
}

TEST_F(NetworkAccessTest, ProxyResolverClearsOnlyForItsOwner) {
    const int a = 0;
    const int b = 0;
    network->setProxyResolver([](const QUrl&) { return QNetworkProxy(QNetworkProxy::NoProxy); }, &a);
    network->clearProxyResolver(&b);
    EXPECT_EQ(network->proxyResolverOwner(), &a);
    network->clearProxyResolver(&a);
    EXPECT_EQ(network->proxyResolverOwner(), nullptr);
}

TEST_F(NetworkAccessTest, AbortAllEndsWhatIsInFlightAsCancelled) {
    server.setDefault("GET", "/held", test::FakeResponse::held());
    HttpClient client(network, clock);
    client.setBaseUrl(server.baseUrl().toString());
    TransportRequest request;
    request.path = QStringLiteral("/held");
    std::optional<TransportErrorKind> kind;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client.send(request);
        } catch (const TransportError& error) {
            kind = error.kind();
        }
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    network->abortAll();
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_EQ(kind, TransportErrorKind::Cancel);
    server.releaseHeld();
}

// The "never reached the server" mark comes from Qt's error code, not from its English text.
TEST_F(NetworkAccessTest, RefusedConnectionIsMarkedNotSent) {
    const quint16 closedPort = server.port();
    server.close();
    HttpClient client(network, clock);
    TransportRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort));
    try {
        test::awaitTask(client.send(request));
        FAIL() << "expected a failure";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportErrorKind::ConnectionError);
        EXPECT_TRUE(error.notSent());
    }
}

} // namespace
} // namespace qn
