#include "backend/api/backend_health_probe.h"
#include "backend/api/backend_version_service.h"

#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct UrlCase {
    const char* name;
    QString base;
    QString probeUrl;
    QString versionUrl;
};

class HealthUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HealthUrlTest, BuildsBothAddressRules) {
    const auto& c = GetParam();
    EXPECT_EQ(quorvelinHealthUrl(c.base), c.probeUrl);
    EXPECT_EQ(BackendVersionService::_buildHealthUrl(c.base), c.versionUrl);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, HealthUrlTest,
    ::testing::Values(
        UrlCase{"ApiBaseWithBlanksAndTwoSlashes", "  https://h.example/api/v1//  ", "https://h.example/api/v1/health",
                "https://h.example/api/v1//api/v1/health"},
        UrlCase{"BareServer", "https://h.example", "https://h.example/api/v1/health", "https://h.example/api/v1/health"},
        UrlCase{"ApiBaseOneSlash", "https://h.example/api/v1/", "https://h.example/api/v1/health",
                "https://h.example/api/v1/health"},
        UrlCase{"TwoSlashesOnlyOneDroppedByVersionRule", "https://h.example//", "https://h.example/api/v1/health",
                "https://h.example//api/v1/health"},
        UrlCase{"BlanksOnly", "   ", "", "/api/v1/health"}),
    [](const auto& info) { return std::string(info.param.name); });

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        AppLogger::setOutputSink([this](const QString& line) { lines << line; });
    }
    void TearDown() override { AppLogger::setOutputSink({}); }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    QStringList lines;
};

struct ProbeCase {
    const char* name;
    test::FakeResponse response;
    bool expected;
};

class ProbeAnswerTest : public ProbeTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeAnswerTest, TrueOnlyForStatus200) {
    server.setDefault("GET", "/api/v1/health", GetParam().response);
    EXPECT_EQ(test::awaitTask(probeQuorvelinHealth(server.baseUrl().toString() + "/api/v1/", network, clock)),
              GetParam().expected);
    // Qt itself may try a dropped GET once more.
    EXPECT_GE(server.requestCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeAnswerTest,
    ::testing::Values(ProbeCase{"OkAnyBody", test::FakeResponse::text(200, "whatever"), true},
                      ProbeCase{"NoContent", test::FakeResponse::empty(204), false},
                      ProbeCase{"ServerError", test::FakeResponse::empty(500), false},
                      ProbeCase{"Dropped", test::FakeResponse::dropped(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, BlankBaseAnswersFalseWithoutRequest) {
    EXPECT_FALSE(test::awaitTask(probeQuorvelinHealth(QStringLiteral("   "), network, clock)));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ProbeTest, SilentServerGivesFalseAfterThreeSeconds) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::held());
    bool done = false;
    bool result = true;
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        result = co_await probeQuorvelinHealth(server.baseUrl().toString(), network, clock);
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    clock->advance(std::chrono::milliseconds(6001));
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_FALSE(result);
    server.releaseHeld();
}

TEST_F(ProbeTest, ProbeWaitsThreeSecondsBeforeGivingUp) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::held());
    bool done = false;
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        co_await probeQuorvelinHealth(server.baseUrl().toString(), network, clock);
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    // Connect and receive limits are both 3 s: the second one armed is the receive limit.
    ASSERT_TRUE(test::pumpUntil([&] { return clock->delays().size() >= 2 && clock->pendingCount() == 1; }));
    clock->advance(std::chrono::milliseconds(2999));
    test::pumpUntil([] { return false; }, 30);
    EXPECT_FALSE(done);
    clock->advance(std::chrono::milliseconds(3002));
    EXPECT_TRUE(test::pumpUntil([&] { return done; }));
    server.releaseHeld();
}

TEST_F(ProbeTest, VersionWaitsFiveSecondsThenLogsTheTransportFailure) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::held());
    BackendVersionService service(server.baseUrl().toString(), network, clock);
    bool done = false;
    std::optional<QString> version = QStringLiteral("unset");
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        version = co_await service.fetchVersion();
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(test::pumpUntil([&] { return clock->delays().size() >= 2 && clock->pendingCount() == 1; }));
    clock->advance(std::chrono::milliseconds(4999));
    test::pumpUntil([] { return false; }, 30);
    EXPECT_FALSE(done);
    clock->advance(std::chrono::milliseconds(5002));
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_EQ(version, std::nullopt);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(
        QStringLiteral("[BackendVersionService] ERROR: Failed to fetch backend version: ")))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Timeout"))) << lines.last().toStdString();
    server.releaseHeld();
}

TEST_F(ProbeTest, VersionIsReadAndLogged) {
    server.setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json{{"version", "1.4.2"}}));
    BackendVersionService service(server.baseUrl().toString() + "/api/v1", network, clock);
    EXPECT_EQ(test::awaitTask(service.fetchVersion()), std::optional<QString>(QStringLiteral("1.4.2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[BackendVersionService] Backend version: 1.4.2")));
}

struct VersionCase {
    const char* name;
    test::FakeResponse response;
    QString expectedLinePrefix;
};

class VersionFailureTest : public ProbeTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionFailureTest, GivesNoValueAndLogs) {
    server.setDefault("GET", "/api/v1/health", GetParam().response);
    BackendVersionService service(server.baseUrl().toString(), network, clock);
    EXPECT_EQ(test::awaitTask(service.fetchVersion()), std::nullopt);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(GetParam().expectedLinePrefix)) << lines.last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionFailureTest,
    ::testing::Values(
        VersionCase{"NumberVersion", test::FakeResponse::json(200, Json{{"version", 3}}),
                    "[BackendVersionService] ERROR: Unexpected error fetching backend version"},
        // Only the kind of the unexpected value is named in the line, never the value.
        VersionCase{"SecretInAnObjectVersion",
                    test::FakeResponse::json(200, Json{{"version", {{"refresh_token", "rt-secret"}}}}),
                    "[BackendVersionService] ERROR: Unexpected error fetching backend version \u2014 The version field "
                    "is not a text but object"},
        VersionCase{"ListBody", test::FakeResponse::json(200, Json::array({1})),
                    "[BackendVersionService] ERROR: Unexpected error fetching backend version"},
        VersionCase{"NoVersionField", test::FakeResponse::json(200, Json{{"status", "ok"}}),
                    "[BackendVersionService] Backend health check returned no version"},
        VersionCase{"OtherSuccess", test::FakeResponse::json(203, Json{{"version", "1"}}),
                    "[BackendVersionService] Backend health check returned no version"},
        VersionCase{"ErrorStatus", test::FakeResponse::json(503, Json::object()),
                    "[BackendVersionService] ERROR: Failed to fetch backend version: badResponse"},
        VersionCase{"OtherSuccessWithListBody", test::FakeResponse::json(203, Json::array({1})),
                    "[BackendVersionService] ERROR: Unexpected error fetching backend version"},
        VersionCase{"TextBody", test::FakeResponse::text(200, "ok"),
                    "[BackendVersionService] ERROR: Unexpected error fetching backend version"},
        VersionCase{"EmptyBody", test::FakeResponse::empty(200),
                    "[BackendVersionService] Backend health check returned no version"},
        VersionCase{"NullVersion", test::FakeResponse::json(200, Json{{"version", nullptr}}),
                    "[BackendVersionService] Backend health check returned no version"},
        VersionCase{"Dropped", test::FakeResponse::dropped(),
                    "[BackendVersionService] ERROR: Failed to fetch backend version: connectionError"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
