#include "backend/sentry/crash_reporter.h"

#include "core/config/app_flavor.h"
#include "backend/network/network_access.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    void TearDown() override {
        tasks->shutdown(5s);
        reporter.reset();
    }

    QString dsn(const QString& userInfo = QStringLiteral("pubkey")) const {
        return QStringLiteral("http://%1@127.0.0.1:%2/7").arg(userInfo).arg(server.port());
    }

    std::shared_ptr<CrashReporter>& start(CrashReportOptions options) {
        reporter = CrashReporter::create(std::move(options), network, clock, tasks);
        reporter->init();
        return reporter;
    }

    std::shared_ptr<CrashReporter>& start() {
        CrashReportOptions options;
        options.dsn = dsn();
        options.environment = QStringLiteral("develop");
        return start(options);
    }

    // The payload of the n-th envelope the service received.
    Json payload(int n) const {
        const QList<QByteArray> lines = server.requests().at(n).body.split('\n');
        EXPECT_GE(lines.size(), 3);
        return Json::parse(lines.value(2).toStdString());
    }

    bool idle() const { return reporter->pendingCount() == 0; }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<CrashReporter> reporter;
};

TEST_F(CrashReporterTest, WithoutAnAddressItIsOffAndSendsNothing) {
    start(CrashReportOptions{});
    EXPECT_FALSE(reporter->isEnabled());
    reporter->reportErrorToSentry("Failed", std::nullopt, "app");
    EXPECT_EQ(reporter->pendingCount(), 0);
    // Built without crash reporting, even an address does nothing.
    CrashReportOptions off;
    off.buildEnabled = false;
    off.dsn = dsn();
    start(off);
    EXPECT_FALSE(reporter->isEnabled());
}

TEST_F(CrashReporterTest, AnUnusableAddressFailsTheSetUpAndStaysOff) {
    CrashReportOptions options;
    options.dsn = QStringLiteral("https://errors.example/7"); // no key
    reporter = CrashReporter::create(options, network, clock, tasks);
    EXPECT_THROW(reporter->init(), std::invalid_argument);
    EXPECT_FALSE(reporter->isEnabled());
    reporter->reportErrorToSentry("Failed", std::nullopt, "app");
    EXPECT_EQ(reporter->pendingCount(), 0);
}

TEST_F(CrashReporterTest, AnErrorWithoutAnErrorObjectIsAMessageEventOfLevelError) {
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json{{"id", "x"}}));
    start();
    reporter->reportErrorToSentry("Sync pass failed", std::nullopt, "sync");
    ASSERT_TRUE(server.waitForRequests(1));
    const test::RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/api/7/envelope/"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/x-sentry-envelope"));
    EXPECT_EQ(request.header("x-sentry-auth"),
              QByteArray("Sentry sentry_version=7, sentry_client=quorvelin.crash-reporter/1.0, sentry_key=pubkey"));
    const Json event = payload(0);
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["message"]["formatted"], "[sync] Sync pass failed");
    EXPECT_EQ(event["environment"], "develop");
    EXPECT_FALSE(event.contains("exception"));
    EXPECT_FALSE(event.contains("tags"));
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(event["timestamp"], "2026-01-01T12:00:00.000Z");
}

TEST_F(CrashReporterTest, AnErrorObjectBecomesAnExceptionTaggedWithTheFeature) {
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    reporter->reportErrorToSentry("Save failed", QStringLiteral("DatabaseException: Failed to save link"), "links",
                                  QStringLiteral("#0 save\n#1 main"));
    ASSERT_TRUE(server.waitForRequests(1));
    const Json event = payload(0);
    EXPECT_EQ(event["message"]["formatted"], "[links] Save failed");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "DatabaseException");
    EXPECT_EQ(event["exception"]["values"][0]["value"], "Failed to save link");
    EXPECT_EQ(event["tags"]["qn.feature"], "links");
    EXPECT_EQ(event["extra"]["stack_trace"], "#0 save\n#1 main");
}

TEST_F(CrashReporterTest, ConnectivityNoiseNeverLeavesTheDevice) {
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    reporter->reportErrorToSentry("Processing failed", QStringLiteral("NetworkException: Unknown network error"),
                                  "processing");
    reporter->reportErrorToSentry("Pull failed", QStringLiteral("NetworkException: Server error"), "links_sync_failed");
    reporter->reportErrorToSentry("Upload failed", QStringLiteral("Failed HOST LOOKUP: 'media.example'"), "media");
    reporter->reportErrorToSentry("Request failed", QStringLiteral("TransportError [receiveTimeout]"), "api");
    EXPECT_EQ(reporter->pendingCount(), 0);
    reporter->reportErrorToSentry("Real failure", QStringLiteral("DatabaseException: disk full"), "links");
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(test::pumpUntil([&] { return idle(); }));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(payload(0)["message"]["formatted"], "[links] Real failure");
}

TEST_F(CrashReporterTest, ReportsLeaveOneAtATimeInOrderAndAFailedOneDoesNotStopTheRest) {
    server.enqueue("POST", "/api/7/envelope/", test::FakeResponse::empty(500));
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    for (int i = 0; i < 3; ++i) {
        reporter->reportErrorToSentry(QStringLiteral("failure %1").arg(i), std::nullopt, "app");
    }
    EXPECT_EQ(reporter->pendingCount(), 3);
    ASSERT_TRUE(server.waitForRequests(3));
    ASSERT_TRUE(test::pumpUntil([&] { return idle(); }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(payload(i)["message"]["formatted"], QStringLiteral("[app] failure %1").arg(i).toStdString());
    }
}

TEST_F(CrashReporterTest, ARateLimitAnswerPausesReportsForTheTimeItNames) {
    server.enqueue("POST", "/api/7/envelope/",
                   test::FakeResponse::empty(429).withHeader("Retry-After", "120"));
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    reporter->reportErrorToSentry("first", std::nullopt, "app");
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(test::pumpUntil([&] { return idle(); }));
    reporter->reportErrorToSentry("during the pause", std::nullopt, "app");
    EXPECT_EQ(reporter->pendingCount(), 0);
    clock->advance(121s);
    reporter->reportErrorToSentry("after the pause", std::nullopt, "app");
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(payload(1)["message"]["formatted"], "[app] after the pause");
}

TEST_F(CrashReporterTest, NoCredentialLeavesWithAReport) {
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    CrashReportOptions options;
    options.dsn = dsn(QStringLiteral("pubkey:legacysecret"));
    start(options);
    reporter->reportErrorToSentry(
        "Refresh failed with Authorization: Bearer abcdef123456",
        QStringLiteral("HostedAuthException: token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NSJ9.c2lnbmF0dXJlMTIz rejected"),
        "auth");
    ASSERT_TRUE(server.waitForRequests(1));
    const test::RecordedRequest& request = server.requests().first();
    EXPECT_FALSE(request.body.contains("abcdef123456"));
    EXPECT_FALSE(request.body.contains("eyJhbGciOiJIUzI1NiJ9"));
    EXPECT_FALSE(request.body.contains("legacysecret"));
    for (const auto& header : request.headers) {
        EXPECT_FALSE(header.second.contains("legacysecret"));
    }
    EXPECT_EQ(payload(0)["message"]["formatted"], "[auth] Refresh failed with Authorization: Bearer ***");
}

TEST_F(CrashReporterTest, KeepsTheNewestWarningBreadcrumbsAndSendsThemWithEvents) {
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    reporter->addBreadcrumb(SentryBreadcrumb{QDateTime(), SentryLevel::info, "navigation", "dropped"});
    for (int i = 0; i < 25; ++i) {
        reporter->addBreadcrumb(SentryBreadcrumb{QDateTime(), SentryLevel::warning, "app", QString::number(i)});
    }
    const auto kept = reporter->breadcrumbs();
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front().message, QStringLiteral("5"));
    reporter->reportErrorToSentry("with crumbs", std::nullopt, "app");
    ASSERT_TRUE(server.waitForRequests(1));
    const Json crumbs = payload(0)["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 20u);
    EXPECT_EQ(crumbs[19]["message"], "24");
}

TEST_F(CrashReporterTest, AReportWithoutAnAnswerIsQuietAndTheNextOneIsTried) {
    server.enqueue("POST", "/api/7/envelope/", test::FakeResponse::dropped());
    server.setDefault("POST", "/api/7/envelope/", test::FakeResponse::json(200, Json::object()));
    start();
    reporter->reportErrorToSentry("lost", std::nullopt, "app");
    reporter->reportErrorToSentry("delivered", std::nullopt, "app");
    ASSERT_TRUE(test::pumpUntil([&] { return idle(); }, 10000));
    const int last = server.requestCount() - 1;
    ASSERT_GE(last, 1);
    EXPECT_EQ(payload(last)["message"]["formatted"], "[app] delivered");
}

TEST(CrashReportOptionsTest, FollowTheFlavour) {
    BuildSettings build;
    build.apiBaseUrl = QStringLiteral("https://integration.example/api/v1");
    build.productionApiUrl = QStringLiteral("https://prod.example");
    const CrashReportOptions develop =
        CrashReportOptions::fromFlavor(AppFlavor(EnvironmentStore::fromText("SENTRY_DSN=https://k@e.example/1"), build));
    EXPECT_EQ(develop.dsn, QStringLiteral("https://k@e.example/1"));
    EXPECT_EQ(develop.environment, QStringLiteral("develop"));
    EXPECT_DOUBLE_EQ(develop.tracesSampleRate, 1.0);
    EXPECT_EQ(develop.maxBreadcrumbs, 20);
    EXPECT_EQ(develop.tracePropagationTargets, (QStringList{"prod.example", "integration.example"}));
    const CrashReportOptions production =
        CrashReportOptions::fromFlavor(AppFlavor(EnvironmentStore::fromText("APP_ENV=production"), build));
    EXPECT_EQ(production.environment, QStringLiteral("production"));
    EXPECT_DOUBLE_EQ(production.tracesSampleRate, 0.2);
    EXPECT_TRUE(production.dsn.isEmpty());
}

} // namespace
} // namespace qn
