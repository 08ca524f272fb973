#include "backend/network/desktop_proxy_io.h"
#include "backend/network/proxy_bootstrap_io.h"

#include "core/errors/app_exception.h"
#include "backend/proxy/environment_proxy_reader.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <map>

namespace qn {
namespace {

class MemoryPreferences final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override {
        auto it = values.find(key);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    void setString(const QString& key, const QString& value) override { values[key] = value; }
    void remove(const QString& key) override { values.erase(key); }
    std::map<QString, QString> values;
};

class FixedSystemReader final : public SystemProxyReader {
public:
    QCoro::Task<SystemProxyDirectives> read() override {
        ++reads;
        if (fail) {
            throw std::runtime_error("registry unavailable");
        }
        co_return directives;
    }
    SystemProxyDirectives directives{.http = QStringLiteral("PROXY sys:80"), .https = QStringLiteral("PROXY syss:443")};
    bool fail = false;
    int reads = 0;
};

class DesktopProxyTest : public ::testing::Test {
protected:
    void TearDown() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    std::shared_ptr<DesktopProxy> make(QString baseUrl = QStringLiteral("https://api.example.com")) {
        return DesktopProxy::create(prefs, reader, std::move(baseUrl), network, clock);
    }

    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FixedSystemReader> reader = std::make_shared<FixedSystemReader>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
};

TEST_F(DesktopProxyTest, InstallWithEmptyPreferencesGivesDefaultsAndReadsSystem) {
    auto proxy = make();
    test::awaitTask(bootstrapQuorvelinProxy(proxy));
    EXPECT_EQ(proxy->mode(), DesktopProxyMode::system);
    EXPECT_EQ(proxy->host(), QString());
    EXPECT_EQ(proxy->port(), 8080);
    EXPECT_EQ(reader->reads, 1);
    EXPECT_TRUE(proxy->installed());
    EXPECT_EQ(network->proxyResolverOwner(), proxy.get());
    EXPECT_EQ(proxy->findProxy(QUrl("http://x.example/")), QStringLiteral("PROXY sys:80"));
    EXPECT_EQ(proxy->findProxy(QUrl("https://x.example/")), QStringLiteral("PROXY syss:443"));
}

TEST_F(DesktopProxyTest, OlderKeysAreReadOnlyWhenNewerAreAbsent) {
    prefs->values[QStringLiteral("qn_windows_proxy_mode")] = QStringLiteral("custom");
    prefs->values[QStringLiteral("qn_windows_proxy_host")] = QStringLiteral("old.example");
    prefs->values[QStringLiteral("qn_windows_proxy_port")] = QStringLiteral("3128");
    prefs->values[QStringLiteral("qn_desktop_proxy_host")] = QString(); // present though empty
    auto proxy = make();
    test::awaitTask(proxy->install());
    EXPECT_EQ(proxy->mode(), DesktopProxyMode::custom);
    EXPECT_EQ(proxy->host(), QString());
    EXPECT_EQ(proxy->port(), 3128);
}

TEST_F(DesktopProxyTest, UnknownModeNameGivesSystemWithoutConsultingOlderKey) {
    prefs->values[QStringLiteral("qn_desktop_proxy_mode")] = QStringLiteral("bogus");
    prefs->values[QStringLiteral("qn_windows_proxy_mode")] = QStringLiteral("none");
    auto proxy = make();
    test::awaitTask(proxy->install());
    EXPECT_EQ(proxy->mode(), DesktopProxyMode::system);
}

TEST_F(DesktopProxyTest, FailingSystemReadMeansDirect) {
    reader->fail = true;
    auto proxy = make();
    test::awaitTask(proxy->install());
    EXPECT_EQ(proxy->findProxy(QUrl("https://x.example/")), QStringLiteral("DIRECT"));
}

struct FindCase {
    const char* name;
    DesktopProxyMode mode;
    QString host;
    int port;
    QString url;
    QString expected;
};

class FindProxyTest : public DesktopProxyTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindProxyTest, ResolvesByMode) {
    const auto& c = GetParam();
    auto proxy = make();
    test::awaitTask(proxy->install());
    proxy->setMode(c.mode);
    proxy->setHost(c.host);
    proxy->setPort(c.port);
    EXPECT_EQ(proxy->findProxy(QUrl(c.url)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FindProxyTest,
    ::testing::Values(
        FindCase{"CustomTrimmed", DesktopProxyMode::custom, " p.example ", 3128, "https://a.example/", "PROXY p.example:3128"},
        FindCase{"CustomLocalhostDirect", DesktopProxyMode::custom, "p", 3128, "http://localhost:9/", "DIRECT"},
        FindCase{"CustomLoopbackDirect", DesktopProxyMode::custom, "p", 3128, "http://127.0.0.1:9/", "DIRECT"},
        FindCase{"CustomPortZero", DesktopProxyMode::custom, "p", 0, "http://a.example/", "DIRECT"},
        FindCase{"CustomPortTooHigh", DesktopProxyMode::custom, "p", 65536, "http://a.example/", "DIRECT"},
        FindCase{"CustomNoHost", DesktopProxyMode::custom, "  ", 8080, "http://a.example/", "DIRECT"},
        FindCase{"NoneIsDirect", DesktopProxyMode::none, "p", 3128, "http://a.example/", "DIRECT"},
        FindCase{"SystemOtherSchemeUsesHttp", DesktopProxyMode::system, "", 8080, "ws://a.example/", "PROXY sys:80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopProxyTest, SaveWritesNewKeysOnlyAndRereadsSystemInSystemMode) {
    auto proxy = make();
    test::awaitTask(proxy->install());
    proxy->setMode(DesktopProxyMode::custom);
    proxy->setHost(QStringLiteral("p.example"));
    proxy->setPort(3128);
    test::awaitTask(proxy->save());
    EXPECT_EQ(prefs->values.at(QStringLiteral("qn_desktop_proxy_mode")), QStringLiteral("custom"));
    EXPECT_EQ(prefs->values.at(QStringLiteral("qn_desktop_proxy_host")), QStringLiteral("p.example"));
    EXPECT_EQ(prefs->values.at(QStringLiteral("qn_desktop_proxy_port")), QStringLiteral("3128"));
    EXPECT_EQ(prefs->values.count(QStringLiteral("qn_windows_proxy_mode")), 0u);
    EXPECT_EQ(reader->reads, 1);
    proxy->setMode(DesktopProxyMode::system);
    test::awaitTask(proxy->save());
    EXPECT_EQ(reader->reads, 2);

    // A fresh process reads back what was saved.
    auto again = make();
    test::awaitTask(again->install());
    EXPECT_EQ(again->mode(), DesktopProxyMode::system);
    EXPECT_EQ(again->host(), QStringLiteral("p.example"));
}

TEST_F(DesktopProxyTest, PrepareForSignInTakesTheChoiceBackWhenAnotherResolverIsInstalled) {
    auto proxy = make();
    const int other = 0;
    network->setProxyResolver([](const QUrl&) { return QNetworkProxy(QNetworkProxy::NoProxy); }, &other);
    test::awaitTask(proxy->prepareForSignIn());
    EXPECT_TRUE(proxy->installed());
    EXPECT_EQ(reader->reads, 1);
}

TEST_F(DesktopProxyTest, PrepareForSignInKeepsOurFactoryAndRereadsOnlyInSystemMode) {
    auto proxy = make();
    test::awaitTask(proxy->install());
    proxy->setMode(DesktopProxyMode::custom);
    test::awaitTask(proxy->prepareForSignIn());
    EXPECT_EQ(network->proxyResolverOwner(), proxy.get());
    EXPECT_EQ(reader->reads, 1);
    proxy->setMode(DesktopProxyMode::system);
    test::awaitTask(proxy->prepareForSignIn());
    EXPECT_EQ(network->proxyResolverOwner(), proxy.get());
    EXPECT_EQ(reader->reads, 2);
}

TEST_F(DesktopProxyTest, UninstallHandsTheConnectionsBackAndDestructionUninstalls) {
    auto proxy = make();
    test::awaitTask(proxy->install());
    EXPECT_EQ(network->defaultConnectTimeout(), DesktopProxy::kConnectTimeout);
    proxy->uninstall();
    EXPECT_EQ(network->proxyResolverOwner(), nullptr);
    EXPECT_EQ(network->defaultConnectTimeout(), std::nullopt);
    test::awaitTask(proxy->install());
    proxy.reset();
    EXPECT_EQ(network->proxyResolverOwner(), nullptr);
}

class FailingPreferences final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString&) const override { throw std::runtime_error("store broken"); }
    void setString(const QString&, const QString&) override {}
    void remove(const QString&) override {}
};

TEST_F(DesktopProxyTest, InstallLetsPreferenceFailuresThrough) {
    auto proxy = DesktopProxy::create(std::make_shared<FailingPreferences>(), reader, QStringLiteral("https://a.example"),
                                      network, clock);
    EXPECT_THROW(test::awaitTask(proxy->install()), std::runtime_error);
}

TEST_F(DesktopProxyTest, SavedNoneModeMakesEveryConnectionDirect) {
    prefs->values[QStringLiteral("qn_desktop_proxy_mode")] = QStringLiteral("none");
    auto proxy = make();
    test::awaitTask(proxy->install());
    EXPECT_EQ(proxy->mode(), DesktopProxyMode::none);
    // The system setting is read at start-up whatever the mode.
    EXPECT_EQ(reader->reads, 1);
    EXPECT_EQ(proxy->findProxy(QUrl("https://x.example/")), QStringLiteral("DIRECT"));
    EXPECT_EQ(proxy->findProxy(QUrl("http://x.example/")), QStringLiteral("DIRECT"));
}

TEST_F(DesktopProxyTest, ClientsResolveThroughTheChoiceWithTwelveSecondConnectLimit) {
    auto proxy = make();
    test::awaitTask(proxy->install());
    proxy->setMode(DesktopProxyMode::custom);
    proxy->setHost(QStringLiteral("p.example"));
    proxy->setPort(3128);
    HttpClient client(network, clock);
    EXPECT_EQ(client.timeouts().connect, std::chrono::milliseconds(12000));
    const auto proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://a.example/")));
    ASSERT_FALSE(proxies.isEmpty());
    EXPECT_EQ(proxies.first().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxies.first().hostName(), QStringLiteral("p.example"));
    EXPECT_EQ(proxies.first().port(), 3128);
}

TEST_F(DesktopProxyTest, CustomProxyCarriesRequestsOfEveryClientOfTheProcess) {
    test::FakeHttpServer proxyServer; // plays the user's HTTP proxy
    ASSERT_TRUE(proxyServer.listen());
    proxyServer.setHandler([](const test::RecordedRequest&) { return test::FakeResponse::json(200, Json{{"via", "proxy"}}); });
    auto proxy = make();
    test::awaitTask(proxy->install());
    proxy->setMode(DesktopProxyMode::custom);
    proxy->setHost(QStringLiteral("127.0.0.1"));
    proxy->setPort(proxyServer.port());

    // A manager made anywhere in the process, not through our factory.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl("http://backend.invalid/api/v1/health")));
    ASSERT_TRUE(test::pumpUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete reply;
    // And a client over the run's network access.
    auto client = std::make_unique<HttpClient>(network, clock);
    TransportRequest request;
    request.url = QUrl("http://backend.invalid/other");
    EXPECT_EQ(test::awaitTask(client->send(request)).body, (Json{{"via", "proxy"}}));

    ASSERT_EQ(proxyServer.requestCount(), 2);
    EXPECT_EQ(proxyServer.requests().at(0).rawPath, QByteArray("http://backend.invalid/api/v1/health"));
    EXPECT_EQ(proxyServer.requests().at(1).rawPath, QByteArray("http://backend.invalid/other"));
}

// The system proxy of the environment: hosts named in no_proxy go direct (as curl reads it), and a
// proxy address's credentials answer the proxy's challenge without ever reaching the log.
class EnvironmentProxyTest : public DesktopProxyTest {
protected:
    std::shared_ptr<DesktopProxy> makeFromEnvironment() {
        auto envReader = std::make_shared<EnvironmentProxyReader>(
            [this](const QString& name) { return env.count(name) ? env.at(name) : QString(); });
        return DesktopProxy::create(prefs, envReader, QStringLiteral("https://api.example.com"), network, clock);
    }
    std::map<QString, QString> env{{QStringLiteral("http_proxy"), QStringLiteral("http://proxy.example:3128")},
                                   {QStringLiteral("https_proxy"), QStringLiteral("http://proxy.example:3129")}};
};

struct NoProxyCase {
    const char* name;
    const char* variable;
    const char* noProxy;
    const char* url;
    bool direct;
};

class NoProxyTest : public EnvironmentProxyTest, public ::testing::WithParamInterface<NoProxyCase> {};

TEST_P(NoProxyTest, ListedHostsGoDirect) {
    const NoProxyCase& c = GetParam();
    env[QString::fromUtf8(c.variable)] = QString::fromUtf8(c.noProxy);
    auto proxy = makeFromEnvironment();
    test::awaitTask(proxy->install());
    const QUrl url(QString::fromUtf8(c.url));
    const QString expected = c.direct ? QStringLiteral("DIRECT")
                                      : QStringLiteral("PROXY proxy.example:") +
                                            (url.scheme() == QLatin1String("https") ? "3129" : "3128");
    EXPECT_EQ(proxy->findProxy(url), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NoProxyTest,
    ::testing::Values(NoProxyCase{"ExactHost", "no_proxy", "internal.example", "http://internal.example/a", true},
                      NoProxyCase{"SubdomainOfListedDomain", "no_proxy", "internal.example", "https://api.internal.example/", true},
                      NoProxyCase{"OnlyWholeLabelsMatch", "no_proxy", "internal.example", "http://notinternal.example/", false},
                      NoProxyCase{"LeadingDotSubdomain", "no_proxy", ".internal.example", "http://api.internal.example/", true},
                      NoProxyCase{"LeadingDotDomainItself", "no_proxy", ".internal.example", "http://internal.example/", true},
                      NoProxyCase{"ListWithBlanks", "no_proxy", "a.example , b.example", "https://b.example/", true},
                      NoProxyCase{"ListMissesOthers", "no_proxy", "a.example,b.example", "https://c.example/", false},
                      NoProxyCase{"Star", "no_proxy", "*", "https://any.example/", true},
                      NoProxyCase{"LetterCase", "NO_PROXY", "INTERNAL.Example", "http://x.internal.example/", true},
                      NoProxyCase{"PortIgnored", "no_proxy", "b.example:8443", "https://b.example/", true},
                      NoProxyCase{"TrailingDotOfHost", "no_proxy", "b.example", "https://b.example./", true},
                      NoProxyCase{"IpAddress", "no_proxy", "10.1.2.3", "http://10.1.2.3:8080/", true},
                      NoProxyCase{"IpRange", "no_proxy", "10.0.0.0/8", "http://10.200.0.1/", true},
                      NoProxyCase{"OutsideIpRange", "no_proxy", "10.0.0.0/8", "http://11.0.0.1/", false},
                      NoProxyCase{"Empty", "no_proxy", "", "http://x.example/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnvironmentProxyTest, CredentialsOfTheProxyAddressAnswerItsChallengeAndStayOutOfTheLog) {
    test::FakeHttpServer proxyServer; // an authenticating HTTP proxy
    ASSERT_TRUE(proxyServer.listen());
    proxyServer.setHandler([](const test::RecordedRequest& request) {
        if (!request.hasHeader("proxy-authorization")) {
            return test::FakeResponse::empty(407).withHeader("Proxy-Authenticate", "Basic realm=\"corp\"");
        }
        return test::FakeResponse::json(200, Json{{"auth", request.header("proxy-authorization").toStdString()}});
    });
    env[QStringLiteral("http_proxy")] =
        QStringLiteral("http://svc%40corp:p%40ss%3Aw%20rd@127.0.0.1:%1/").arg(proxyServer.port());
    test::LogLines log;
    auto proxy = makeFromEnvironment();
    test::awaitTask(proxy->install());
    EXPECT_EQ(proxy->findProxy(QUrl("http://backend.invalid/")),
              QStringLiteral("PROXY 127.0.0.1:") + QString::number(proxyServer.port()));

    auto client = std::make_unique<HttpClient>(network, clock);
    TransportRequest request;
    request.url = QUrl("http://backend.invalid/other");
    const TransportResponse response = test::awaitTask(client->send(request));
    EXPECT_EQ(response.body, (Json{{"auth", "Basic " + QByteArray("svc@corp:p@ss:w rd").toBase64().toStdString()}}));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("p@ss")) || line.contains(QStringLiteral("p%40ss")))
            << line.toStdString();
    }
}

class TestHealthTest : public DesktopProxyTest {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    test::FakeHttpServer server;
};

TEST_F(TestHealthTest, SucceedsOnJsonObjectWhateverTheBaseEnding) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json{{"status", "ok"}}));
    for (const QString& base : {server.baseUrl().toString(), server.baseUrl().toString() + "/",
                                server.baseUrl().toString() + "/api/v1", server.baseUrl().toString() + "/api/v1/"}) {
        auto proxy = make(base);
        EXPECT_NO_THROW(test::awaitTask(proxy->testHealth())) << base.toStdString();
    }
    ASSERT_EQ(server.requestCount(), 4);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, QStringLiteral("/api/v1/health"));
        EXPECT_FALSE(request.hasHeader("authorization"));
    }
}

struct HealthRereadCase {
    const char* name;
    DesktopProxyMode mode;
    int reads;
};

class TestHealthRereadTest : public TestHealthTest, public ::testing::WithParamInterface<HealthRereadCase> {};

TEST_P(TestHealthRereadTest, RereadsTheSystemProxyOnlyInSystemMode) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json::object()));
    auto proxy = make(server.baseUrl().toString());
    proxy->setMode(GetParam().mode);
    EXPECT_NO_THROW(test::awaitTask(proxy->testHealth()));
    EXPECT_EQ(reader->reads, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Modes, TestHealthRereadTest,
                         ::testing::Values(HealthRereadCase{"System", DesktopProxyMode::system, 1},
                                           HealthRereadCase{"Custom", DesktopProxyMode::custom, 0},
                                           HealthRereadCase{"None", DesktopProxyMode::none, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestHealthTest, EmptyBaseFailsWithoutRequest) {
    auto proxy = make(QStringLiteral("  / "));
    try {
        test::awaitTask(proxy->testHealth());
        FAIL() << "expected a failure";
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The backend address is not set"));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TestHealthTest, GoesThroughTheChosenProxyWithoutAuthHeaders) {
    test::FakeHttpServer proxyServer; // plays the user's HTTP proxy
    ASSERT_TRUE(proxyServer.listen());
    proxyServer.setHandler([](const test::RecordedRequest&) { return test::FakeResponse::json(200, Json{{"ok", true}}); });
    auto proxy = make(QStringLiteral("http://backend.invalid/api/v1/"));
    test::awaitTask(proxy->install());
    proxy->setMode(DesktopProxyMode::custom);
    proxy->setHost(QStringLiteral("127.0.0.1"));
    proxy->setPort(proxyServer.port());
    EXPECT_NO_THROW(test::awaitTask(proxy->testHealth()));
    ASSERT_EQ(proxyServer.requestCount(), 1);
    const auto& request = proxyServer.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.rawPath, QByteArray("http://backend.invalid/api/v1/health"));
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("x-quorvelin-device-id"));
}

TEST_F(TestHealthTest, StatusOtherThan200FailsWithHttpStatus) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::json(503, Json{{"status", "down"}}));
    auto proxy = make(server.baseUrl().toString());
    try {
        test::awaitTask(proxy->testHealth());
        FAIL() << "expected a failure";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("HTTP 503"));
    }
}

TEST_F(TestHealthTest, JsonListFailsAsNotAnObject) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json::array({1, 2})));
    auto proxy = make(server.baseUrl().toString());
    try {
        test::awaitTask(proxy->testHealth());
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Health response was not a JSON object");
    }
}

TEST_F(TestHealthTest, NonJsonBodyFailsWithTheDecoderError) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::text(200, "ok"));
    auto proxy = make(server.baseUrl().toString());
    EXPECT_THROW(test::awaitTask(proxy->testHealth()), Json::parse_error);
}

TEST_F(TestHealthTest, SilentServerTimesOutAfterTwelveSeconds) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::held());
    auto proxy = make(server.baseUrl().toString());
    bool done = false;
    std::exception_ptr error;
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await proxy->testHealth();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    // Connect and receive limits are both 12 s: the second one armed is the receive limit.
    ASSERT_TRUE(test::pumpUntil([&] { return clock->delays().size() >= 2 && clock->pendingCount() == 1; }));
    clock->advance(std::chrono::milliseconds(11999));
    test::pumpUntil([] { return false; }, 30);
    EXPECT_FALSE(done);
    clock->advance(std::chrono::milliseconds(12001));
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.kind() == TransportErrorKind::ReceiveTimeout || e.kind() == TransportErrorKind::ConnectionTimeout);
    }
    server.releaseHeld();
}

} // namespace
} // namespace qn
