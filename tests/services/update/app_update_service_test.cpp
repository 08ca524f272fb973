/*
 * Checks how a version check turns the app's version, the configured address and the server's
 * reply into a result, or into none plus a log line. The version string and the endpoint root are
 * tested by direct calls; the other tests run a real AppUpdateService over NetworkAccess against a
 * local fake server. The fixture's check() blocks until the task has ended, so a reply has to be
 * registered before it is called. The timeout test drives the task itself, because it must move
 * the fake clock while the request is still open.
 */
#include "services/update/app_update_service.h"

#include "backend/network/network_access.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;

// The third number of the version name is replaced by the build number, so 2.3.1 with build 57 is
// 2.3.57. A name without a minor part does not count at all: "7" gives 0.0, not 7.0.
TEST(AppUpdateVersion, MajorMinorAndBuildNumber) {
    EXPECT_EQ(AppUpdateService::currentVersion(QStringLiteral("2.3.1"), QStringLiteral("57")), QStringLiteral("2.3.57"));
    EXPECT_EQ(AppUpdateService::currentVersion(QStringLiteral("7"), QStringLiteral("12")), QStringLiteral("0.0.12"));
    EXPECT_EQ(AppUpdateService::currentVersion(QStringLiteral("1.4"), QStringLiteral("3")), QStringLiteral("1.4.3"));
}

// Spaces and a closing slash are removed, and /api/v1 is added unless the address already ends in
// it. A blank address stays empty, which is what makes the service skip the check.
TEST(AppUpdateVersion, EndpointRoot) {
    EXPECT_EQ(AppUpdateService::endpointRoot(QStringLiteral(" https://api.example.com/api/v1/ ")),
              QStringLiteral("https://api.example.com/api/v1"));
    EXPECT_EQ(AppUpdateService::endpointRoot(QStringLiteral("https://api.example.com")),
              QStringLiteral("https://api.example.com/api/v1"));
    EXPECT_EQ(AppUpdateService::endpointRoot(QStringLiteral("https://api.example.com/")),
              QStringLiteral("https://api.example.com/api/v1"));
    EXPECT_EQ(AppUpdateService::endpointRoot(QStringLiteral("  ")), QString());
}

class AppUpdateServiceTest : public ::testing::Test {
protected:
    // The server has to listen before baseUrl() is asked for; a failed ASSERT here keeps the test
    // body from running.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Runs one whole check and waits for its end, so the local service outlives its own task.
    std::optional<AppUpdateCheckResult> check(bool production = false, QString base = {}) {
        AppUpdateConfig config;
        // Tests for null, not for empty: leaving the argument out selects the fake server, while a
        // blank text is passed on as the configured address.
        config.backendBaseUrl = base.isNull() ? server.baseUrl().toString() + QStringLiteral("/api/v1/") : base;
        config.versionName = QStringLiteral("2.3.1");
        config.buildNumber = QStringLiteral("57");
        config.isProduction = production;
        config.storeProductId = QStringLiteral("9NTESTPRODUCT");
        AppUpdateService service(config, network, clock);
        return test::awaitTask(service.checkForUpdate());
    }
    // Queues a single reply; a request that may be repeated needs setDefault instead.
    void answer(FakeResponse response) {
        server.enqueue("GET", QStringLiteral("/api/v1/releases/version-check"), std::move(response));
    }

    // Declared first, so it exists before the server and the network and is destroyed after them.
    test::LogLines log;
    test::FakeHttpServer server;
    // Shared with the service, so a test can move the time that the service's limits are measured
    // by.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
};

TEST_F(AppUpdateServiceTest, AsksForThisVersionAndPlatformWithoutCredentials) {
    answer(FakeResponse::json(200, Json{{"updateAvailable", true},
                                        {"currentVersion", "2.3.57"},
                                        {"latestVersion", "2.4.0"},
                                        {"downloadUrl", "https://example.com/download"}}));
    const auto result = check();
    ASSERT_TRUE(result);
    // The store link is empty although a product id is configured, because this is not a
    // production build.
    EXPECT_EQ(*result, (AppUpdateCheckResult{true, QStringLiteral("2.4.0"), QStringLiteral("https://example.com/download"),
                                             std::nullopt}));
    ASSERT_EQ(server.requestCount(), 1);
    const auto& request = server.requests().first();
    // Sent by the service from its configuration, 2.3.1 and build 57; the reply's own
    // currentVersion plays no part in this.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("current")), QStringLiteral("2.3.57"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("x-device-id"));
}

// The link is given even when there is no update, and a null latestVersion is accepted as "not
// known", not treated as a broken reply.
TEST_F(AppUpdateServiceTest, ProductionBuildCarriesTheStoreLink) {
    answer(FakeResponse::json(200, Json{{"updateAvailable", false}, {"latestVersion", nullptr}}));
    const auto result = check(true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->updateAvailable);
    EXPECT_EQ(result->latestVersion, std::nullopt);
    EXPECT_EQ(result->storeLink, QStringLiteral("ms-windows-store://pdp/?productid=9NTESTPRODUCT"));
}

// A reply that yields no result, with the log line that has to explain it.
struct NoAnswerCase {
    const char* name;
    FakeResponse response;
    const char* logLine;
};

// Combines the fixture's server and log with a parameter, which TestWithParam could not do without
// a second ::testing::Test base.
class AppUpdateNoAnswerTest : public AppUpdateServiceTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(AppUpdateNoAnswerTest, GivesNoneWithOneLogLine) {
    // As the default: Qt sends a request again by itself once when the connection drops under it.
    server.setDefault("GET", QStringLiteral("/api/v1/releases/version-check"), GetParam().response);
    EXPECT_EQ(check(), std::nullopt);
    // Exactly one line by the service, so a failure is neither silent nor reported twice.
    EXPECT_EQ(log.count(QStringLiteral("[AppUpdateService]")), 1);
    EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().logLine))) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Three ways to fail are told apart. A 200 reply with a body but no boolean updateAvailable is
// reported as such, and the text "true" is no boolean. A reply without a body is reported by its
// status, even when that is 200. An error status or a lost connection is logged as an ERROR with
// its kind.
INSTANTIATE_TEST_SUITE_P(
    Answers, AppUpdateNoAnswerTest,
    ::testing::Values(
        NoAnswerCase{"textTrue", FakeResponse::json(200, Json{{"updateAvailable", "true"}}),
                     "[AppUpdateService] Version-check response missing updateAvailable"},
        NoAnswerCase{"missingFlag", FakeResponse::json(200, Json{{"latestVersion", "9"}}),
                     "[AppUpdateService] Version-check response missing updateAvailable"},
        NoAnswerCase{"notAnObject", FakeResponse::text(200, "<html>proxy</html>"),
                     "[AppUpdateService] Version-check response missing updateAvailable"},
        NoAnswerCase{"noContent", FakeResponse::empty(204), "[AppUpdateService] Version-check returned status 204"},
        NoAnswerCase{"emptyOk", FakeResponse::empty(200), "[AppUpdateService] Version-check returned status 200"},
        NoAnswerCase{"notFound", FakeResponse::json(404, Json::object()),
                     "[AppUpdateService] ERROR: Failed to check for app update: badResponse"},
        NoAnswerCase{"dropped", FakeResponse::dropped(),
                     "[AppUpdateService] ERROR: Failed to check for app update: connectionError"}),
    [](const auto& info) { return std::string(info.param.name); });

// A blank is not null, so check() passes it on and the endpoint root comes out empty; no request
// may leave.
TEST_F(AppUpdateServiceTest, NoBaseAddressSkipsTheCheck) {
    EXPECT_EQ(check(false, QStringLiteral(" ")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppUpdateService] No API base URL configured — skipping")));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AppUpdateServiceTest, SilentServerTimesOutAfterFiveSeconds) {
    // The request is taken in but gets no reply until releaseHeld().
    answer(FakeResponse::held());
    AppUpdateConfig config;
    config.backendBaseUrl = server.baseUrl().toString();
    AppUpdateService service(config, network, clock);
    // The outer optional tells whether the task has ended, the inner one is its answer; a plain
    // optional could not tell "still running" from "none".
    std::optional<std::optional<AppUpdateCheckResult>> result;
    // The coroutine reaches its captures through the lambda object, so the lambda has to stay a
    // named local that outlives the task.
    auto runner = [&]() -> QCoro::Task<> { result = co_await service.checkForUpdate(); };
    auto running = runner();
    // The clock may move only once the request is out and its limit is armed; advancing earlier
    // would leave the limit still to run.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock->armed(AppUpdateService::kTimeout));
    clock->advance(AppUpdateService::kTimeout);
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    // Connect and receive limits are both 5 s: either may be the one that ran out.
    EXPECT_TRUE(log.contains(QStringLiteral("[AppUpdateService] ERROR: Failed to check for app update: ")));
    // Comes after the checks, so the late reply cannot be what ended the task.
    server.releaseHeld();
}

} // namespace
} // namespace qn
