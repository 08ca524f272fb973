#include "backend/api/api_interceptors.h"

#include "core/errors/app_exception.h"
#include "backend/network/network_access.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace qn {
namespace {

using namespace std::chrono_literals;

const QUrl kUrl(QStringLiteral("http://127.0.0.1:9/api/v1/process"));

TransportRequest processingRequest(bool noReceiveTimeoutRetry = false) {
    TransportRequest request;
    request.method = "POST";
    request.url = kUrl;
    request.path = QStringLiteral("/process");
    if (noReceiveTimeoutRetry) {
        request.extras.insert(QStringLiteral("noReceiveTimeoutRetry"), true);
    }
    return request;
}

TransportResponse answer(int status) {
    TransportResponse response;
    response.statusCode = status;
    return response;
}

// One outcome of a send: an answer, or a failure of this kind (with the status for an error
// answer).
struct Outcome {
    TransportErrorKind kind = TransportErrorKind::Unknown;
    int status = 0;
    bool answered = false;

    static Outcome ok() { return Outcome{TransportErrorKind::Unknown, 200, true}; }
    static Outcome failed(TransportErrorKind kind, int status = 0) { return Outcome{kind, status, false}; }

    TransportError toError(TransportRequest request) const {
        std::optional<TransportResponse> response;
        if (status != 0) {
            response = answer(status);
        }
        return TransportError(kind, std::move(request), response);
    }
};

struct RetryCase {
    const char* name;
    bool noReceiveTimeoutRetry;
    Outcome first;
    // What each resend gives, in order.
    std::vector<Outcome> resends;
    std::vector<std::chrono::milliseconds> waits;
    bool succeeds;
    // The reports the interceptor made through the reachability hook.
    std::vector<bool> reports;
    bool exhausted;
};

class RetryInterceptorTest : public ::testing::TestWithParam<RetryCase> {
protected:
    void SetUp() override {
        clock->setAutoAdvance(true);
        network->reachability().setReporter([this](bool reachable) { reports.push_back(reachable); });
    }

    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::vector<bool> reports;
};

TEST_P(RetryInterceptorTest, RetriesOnlyWhatMayAnswerNextTime) {
    const RetryCase& c = GetParam();
    test::LogLines log;
    ProcessingRetryInterceptor interceptor(network, clock);
    std::deque<Outcome> script(c.resends.begin(), c.resends.end());
    QList<int> attemptsSeen;
    auto resend = [&](TransportRequest request) -> QCoro::Task<TransportResponse> {
        attemptsSeen << request.extras.value(QStringLiteral("_retryAttempt")).toInt();
        if (script.empty()) {
            throw std::logic_error("more resends than scripted");
        }
        const Outcome next = script.front();
        script.pop_front();
        if (!next.answered) {
            throw next.toError(std::move(request));
        }
        co_return answer(next.status);
    };
    const ApiFailure failure{c.first.toError(processingRequest(c.noReceiveTimeoutRetry)), resend};

    std::optional<TransportError> thrown;
    std::optional<TransportResponse> resolved;
    try {
        resolved = test::awaitTask(interceptor.onError(failure));
    } catch (const TransportError& error) {
        thrown = error;
    }

    EXPECT_EQ(resolved.has_value(), c.succeeds);
    EXPECT_EQ(thrown.has_value(), !c.succeeds);
    EXPECT_TRUE(script.empty()) << "every scripted resend is used";
    EXPECT_EQ(clock->delays(), c.waits);
    QList<int> expectedAttempts;
    for (int i = 1; i <= static_cast<int>(c.resends.size()); ++i) {
        expectedAttempts << i;
    }
    EXPECT_EQ(attemptsSeen, expectedAttempts);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(log.contains(QStringLiteral("[ApiRetry] Retry exhausted after 3 attempts: ") + kUrl.toString()),
              c.exhausted);
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
        EXPECT_EQ(log.count(QStringLiteral("[ApiRetry] Retry %1/3 in %2ms: %3 (")
                                .arg(i + 1)
                                .arg(c.waits[i].count())
                                .arg(kUrl.toString())),
                  1)
            << log.lines().join('\n').toStdString();
    }
    if (thrown && !c.resends.empty()) {
        // The failure passed on carries the count of retries made.
        EXPECT_EQ(thrown->request().extras.value(QStringLiteral("_retryAttempt")).toInt(),
                  static_cast<int>(c.resends.size()));
    }
}

using K = TransportErrorKind;

INSTANTIATE_TEST_SUITE_P(
    Failures, RetryInterceptorTest,
    ::testing::Values(
        RetryCase{"ServerErrorRetriedThreeTimesThenPassedOn", false, Outcome::failed(K::BadResponse, 503),
                  {Outcome::failed(K::BadResponse, 503), Outcome::failed(K::BadResponse, 503),
                   Outcome::failed(K::BadResponse, 503)},
                  {1000ms, 2000ms, 4000ms}, false, {}, true},
        RetryCase{"ServerErrorThenAnswer", false, Outcome::failed(K::BadResponse, 500), {Outcome::ok()}, {1000ms},
                  true, {}, false},
        RetryCase{"NotFoundNeverRetried", false, Outcome::failed(K::BadResponse, 404), {}, {}, false, {}, false},
        RetryCase{"CancelNeverRetried", false, Outcome::failed(K::Cancel), {}, {}, false, {}, false},
        RetryCase{"UnknownFailureWithAnswerNeverRetried", false, Outcome::failed(K::Unknown, 200), {}, {}, false, {},
                  false},
        RetryCase{"ConnectionErrorRetriedOnceThenReportedUnreachable", false, Outcome::failed(K::ConnectionError),
                  {Outcome::failed(K::ConnectionError)}, {1000ms}, false, {false}, false},
        RetryCase{"TimeoutThenServerErrorKeepsRetrying", false, Outcome::failed(K::ConnectionTimeout),
                  {Outcome::failed(K::BadResponse, 502), Outcome::ok()}, {1000ms, 2000ms}, true, {}, false},
        RetryCase{"ServerErrorThenTransportFailureStops", false, Outcome::failed(K::BadResponse, 503),
                  {Outcome::failed(K::BadResponse, 503), Outcome::failed(K::SendTimeout)}, {1000ms, 2000ms}, false,
                  {false}, false},
        RetryCase{"ReceiveTimeoutOfTheProcessingCallPassedOnAtOnce", true, Outcome::failed(K::ReceiveTimeout), {},
                  {}, false, {}, false},
        RetryCase{"ReceiveTimeoutOfAnotherCallRetried", false, Outcome::failed(K::ReceiveTimeout), {Outcome::ok()},
                  {1000ms}, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class ProcessingChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        network->reachability().setReporter([this](bool reachable) { reports.push_back(reachable); });
        client = std::make_unique<ApiClient>(ApiConfig{server.baseUrl().toString() + "/api/v1", std::nullopt},
                                             network, clock);
        addProcessingInterceptors(*client, network, clock);
    }

    test::FakeHttpServer server;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::unique_ptr<ApiClient> client;
    std::vector<bool> reports;
};

TEST_F(ProcessingChainTest, AnAnswerIsLoggedAndReportsTheBackendReachable) {
    test::LogLines log;
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"state", "completed"}}));
    const TransportResponse response = test::awaitTask(client->post(Json{{"link_id", "l1"}}));
    EXPECT_EQ(response.statusCode, 200);
    const QString url = server.url(QStringLiteral("/api/v1/process"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient] \u2192 POST ") + url));
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient] \u2190 200 ") + url));
    EXPECT_EQ(reports, std::vector<bool>{true});
    // The log names the call, never what it carries.
    EXPECT_FALSE(log.contains(QStringLiteral("link_id")));
}

TEST_F(ProcessingChainTest, AnErrorAnswerIsLoggedPassedOnAndReportsNothing) {
    test::LogLines log;
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(404, Json{{"detail", "gone"}}));
    EXPECT_THROW(test::awaitTask(client->post(Json::object())), HttpException);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient] ERROR: \u2717 badResponse ") +
                             server.url(QStringLiteral("/api/v1/process")) + QStringLiteral(" \u2014 ")));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ProcessingChainTest, AServerErrorIsSentAgainAfterTheWaitWithTheSameBodyAndHeaders) {
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(503, Json::object()));
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"ok", true}}));
    client = std::make_unique<ApiClient>(
        ApiConfig{server.baseUrl().toString() + "/api/v1", QStringLiteral("the-key")}, network, clock);
    addProcessingInterceptors(*client, network, clock);
    bool done = false;
    std::optional<TransportResponse> result;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await client->post(Json{{"link_id", "l1"}});
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(clock->armed(1000ms));
    EXPECT_EQ(server.requestCount(), 1);
    clock->advance(1000ms);
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(result->statusCode, 200);
    const test::RecordedRequest& again = server.requests().at(1);
    EXPECT_EQ(again.json(), (Json{{"link_id", "l1"}}));
    EXPECT_EQ(again.header("authorization"), QByteArray("Bearer the-key"));
    EXPECT_EQ(again.header("content-type"), QByteArray("application/json"));
}

} // namespace
} // namespace qn
