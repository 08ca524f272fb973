// The backend clients against answers an attacker or a flaky network could give: redirects to
// another origin, deeply nested bodies, bodies beyond the limit, and a server that drips its answer.

#include "core/errors/quorvelin_api_exception.h"
#include "backend/extension/ext_api_client.h"
#include "backend/network/http_client.h"
#include "backend/network/mobile_api_json.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/api/api_client.h"
#include "core/utils/task_scope.h"
#include "backend/remote/mobile_media_remote_source.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace qn {
namespace {

using test::FakeResponse;

class HostileAnswersTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(elsewhere.listen());
    }

    std::shared_ptr<MobileApiClient> mobileClient() {
        MobileApiClientDeps deps;
        deps.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("secret-token"); };
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        deps.developerLog = [](const QString&, int) {};
        return std::make_shared<MobileApiClient>(server.baseUrl().toString(), network, clock, std::move(deps));
    }

    test::FakeHttpServer server;
    test::FakeHttpServer elsewhere; // another origin: another port on the same host
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
};

// ---- Redirects ----

enum class Client { Mobile, Extension, Processing };

class CrossOriginRedirectTest : public HostileAnswersTest, public ::testing::WithParamInterface<Client> {};

// Each client's request carries a credential (bearer token, device id, processing key). A redirect
// to another origin is refused: the other origin sees nothing, the caller sees the failure.
TEST_P(CrossOriginRedirectTest, CredentialsNeverReachAnotherOrigin) {
    server.setHandler([this](const test::RecordedRequest&) {
        return std::optional<FakeResponse>(FakeResponse::redirect(302, elsewhere.url(QStringLiteral("/steal")).toUtf8()));
    });
    elsewhere.setDefault("*", QStringLiteral("/steal"), FakeResponse::json(200, Json{{"data", Json::array()}}));
    bool failed = false;
    try {
        switch (GetParam()) {
        case Client::Mobile: {
            auto client = mobileClient();
            test::awaitTask(client->getDevices());
            break;
        }
        case Client::Extension: {
            ExtApiClientDeps deps;
            deps.auth.currentSession = []() {
                return std::optional<ExtAuthSession>(ExtAuthSession{QStringLiteral("secret-token"), QString(), false});
            };
            ExtApiClient client(server.baseUrl().toString(), network, clock, std::make_shared<ExtAuthState>(tasks),
                                std::move(deps));
            test::awaitTask(client.getTags());
            break;
        }
        case Client::Processing: {
            ApiClient client(ApiConfig{server.baseUrl().toString() + QStringLiteral("/api/v1"), QStringLiteral("key")},
                             network, clock);
            test::awaitTask(client.post(Json::object()));
            break;
        }
        }
    } catch (...) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_GE(server.requestCount(), 1);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clients, CrossOriginRedirectTest,
                         ::testing::Values(Client::Mobile, Client::Extension, Client::Processing),
                         [](const auto& info) {
                             switch (info.param) {
                             case Client::Mobile:
                                 return std::string("Mobile");
                             case Client::Extension:
                                 return std::string("Extension");
                             case Client::Processing:
                                 return std::string("Processing");
                             }
                             return std::string();
                         });

TEST_F(HostileAnswersTest, RedirectWithinTheOriginIsFollowed) {
    server.enqueue("GET", QStringLiteral("/api/v1/mobile/devices"),
                   FakeResponse::redirect(307, server.url(QStringLiteral("/api/v1/mobile/devices-v2")).toUtf8()));
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/devices-v2"),
                      FakeResponse::json(200, Json{{"data", Json::array()}}));
    auto client = mobileClient();
    EXPECT_TRUE(test::awaitTask(client->getDevices()).data.empty());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(1).header("authorization"), QByteArray("Bearer secret-token"));
}

// The storage host's signed address carries no credential of ours: its redirect (to a CDN) is
// followed, and the download goes straight to the file.
TEST_F(HostileAnswersTest, MediaDownloadFollowsTheStorageRedirectAndStreamsToTheFile) {
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/media/user-1/a.png"),
                      FakeResponse::json(200, Json{{"data", {{"signed_url", server.url(QStringLiteral("/signed/a.png")).toStdString()}}}}));
    server.setDefault("GET", QStringLiteral("/signed/a.png"),
                      FakeResponse::redirect(302, elsewhere.url(QStringLiteral("/cdn/a.png")).toUtf8()));
    const QByteArray bytes(200000, 'p');
    elsewhere.setDefault("GET", QStringLiteral("/cdn/a.png"), FakeResponse::text(200, bytes, "image/png"));
    MobileMediaRemoteSource source(mobileClient(), network, clock);
    const QString target = tempFile(QStringLiteral("a.png"));
    EXPECT_EQ(test::awaitTask(source.downloadFileTo(QStringLiteral("user-1/a.png"), target)), bytes.size());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    ASSERT_EQ(elsewhere.requestCount(), 1);
    EXPECT_FALSE(elsewhere.requests().first().hasHeader("authorization"));
}

// ---- Nesting and size ----

QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

TEST_F(HostileAnswersTest, DeeplyNestedBodiesAreRefusedWithTheDecodingError) {
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/settings"),
                      FakeResponse::text(200, "{\"data\":" + nested(5000) + "}", "application/json"));
    auto client = mobileClient();
    EXPECT_THROW(test::awaitTask(client->getSettings()), JsonTypeError);
    // An error answer nested as deep is read as an error without a message of its own.
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/devices"),
                      FakeResponse::text(400, "{\"error\":" + nested(5000) + "}", "application/json"));
    try {
        test::awaitTask(client->getDevices());
        FAIL() << "expected a failure";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.statusCode(), 400);
    }
    // Within the limit, nesting is fine.
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)).has_value());
    EXPECT_FALSE(jsonNestedTooDeep(QByteArray("[\"") + QByteArray(1000, '[') + "\"]"));
}

TEST_F(HostileAnswersTest, BodyBeyondTheLimitFailsTheExchange) {
    server.setDefault("GET", QStringLiteral("/big"), FakeResponse::text(200, QByteArray(64 * 1024, 'x')));
    HttpClient client(network, clock);
    client.setMaxBodyBytes(16 * 1024);
    TransportRequest request;
    request.url = QUrl(server.url(QStringLiteral("/big")));
    try {
        test::awaitTask(client.send(request));
        FAIL() << "expected a failure";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportErrorKind::Unknown);
        EXPECT_TRUE(error.message()->startsWith(QStringLiteral("The answer is larger than 16384 bytes")));
    }
    EXPECT_EQ(HttpClient(network, clock).maxBodyBytes(), kDefaultMaxBodyBytes);
}

// ---- A server that drips its answer ----

// Answers with a long body announced, then one byte each time the test says so.
class DrippingServer {
public:
    bool listen() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, [this]() {
                m_socket->readAll();
                m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
                m_answering = true;
            });
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool answering() const { return m_answering; }
    void drip() { m_socket->write(" "); }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    bool m_answering = false;
};

// Every byte restarts the receive limit, so only the overall deadline ends the exchange.
TEST_F(HostileAnswersTest, DrippingServerIsCutByTheOverallDeadline) {
    DrippingServer dripping;
    ASSERT_TRUE(dripping.listen());
    HttpClient client(network, clock);
    client.setTimeouts(HttpClientTimeouts{std::chrono::seconds(10), std::nullopt, std::chrono::seconds(30),
                                          MobileApiClient::kTotalTimeout});
    TransportRequest request;
    request.url = QUrl(dripping.url() + QStringLiteral("/slow"));
    std::optional<TransportError> error;
    bool done = false;
    auto call = [](HttpClient* c, TransportRequest r, std::optional<TransportError>* failure,
                   bool* finished) -> QCoro::Task<> {
        try {
            co_await c->send(std::move(r));
        } catch (const TransportError& e) {
            failure->emplace(e);
        }
        *finished = true;
    };
    auto running = call(&client, request, &error, &done);
    ASSERT_TRUE(test::pumpUntil([&] { return dripping.answering(); }));
    const auto steps = MobileApiClient::kTotalTimeout / std::chrono::seconds(20);
    for (int step = 0; step < steps && !done; ++step) {
        const size_t armed = clock->delays().size();
        dripping.drip();
        // The byte has arrived when the receive limit is armed anew.
        ASSERT_TRUE(test::pumpUntil([&] { return clock->delays().size() > armed; }));
        clock->advance(std::chrono::seconds(20));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TransportErrorKind::ReceiveTimeout);
    EXPECT_EQ(error->message(), QStringLiteral("No complete answer within 120000 ms"));
    EXPECT_EQ(MobileApiClient::kTotalTimeout, std::chrono::seconds(120));
}

} // namespace
} // namespace qn
