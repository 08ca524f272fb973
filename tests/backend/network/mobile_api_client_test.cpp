// The transport of the mobile client: headers, logs, retries, time-outs, cancellation, errors,
// paging and the personal workspace probe, against the fake server.

#include "mobile_api_test_fixture.h"

#include "core/errors/quorvelin_api_exception.h"

#include <QTcpServer>

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// ---- Server root ----

struct MobileApiClientTestRootCase {
    QString input;
    QString root;
};

class StripToRootTest : public ::testing::TestWithParam<MobileApiClientTestRootCase> {};

TEST_P(StripToRootTest, DropsOneSlashThenTheApiSuffixes) {
    EXPECT_EQ(MobileApiClient::stripToRoot(GetParam().input), GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, StripToRootTest,
    ::testing::Values(MobileApiClientTestRootCase{"  https://api.example.org/api/v1/mobile/  ", "https://api.example.org"},
                      MobileApiClientTestRootCase{"https://api.example.org/api/v1", "https://api.example.org"},
                      MobileApiClientTestRootCase{"https://api.example.org/api/v1/mobile//", "https://api.example.org/api/v1/mobile/"},
                      MobileApiClientTestRootCase{"https://api.example.org/base/", "https://api.example.org/base"}));

using MobileApiTransportTest = MobileApiTest;

// ---- Headers and the request stage ----

TEST_F(MobileApiTransportTest, WithoutTokenTheRequestGoesWithoutAuthorization) {
    // A session without a token must still be able to send: the request goes out with the device
    // id but without the authorization header.
    token.reset();
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::json(200, {{"data", Json::array()}}));
    drive(client->getDevices());
    // Fatal, because first() below needs at least one recorded request.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests().first().hasHeader("authorization"));
    EXPECT_EQ(server.requests().first().header("x-quorvelin-device-id"), "device-1");
    // Only the end of the line is compared here; RequestLineTellsWhetherTheRequestIsAuthorized
    // checks the whole line.
    EXPECT_TRUE(devLines.first().endsWith(QStringLiteral("(auth=false)"))) << devLines.first().toStdString();
}

TEST_F(MobileApiTransportTest, DeviceIdFailureRejectsUnsentWithoutLogOrRetry) {
    // The device id goes into a request header, so a failed lookup ends the call before anything
    // is sent.
    deviceIdFails = true;
    try {
        drive(client->getDevices());
        // FAIL records the failure and leaves the test, so a call that returns normally cannot
        // pass for the expected error.
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Network error"));
        // There was no HTTP answer, so the error must not carry a status.
        EXPECT_FALSE(e.statusCode().has_value());
    }
    // The failure comes before the request stage, so the server sees nothing, no request line is
    // logged and no retry wait starts.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(devLines.isEmpty());
    EXPECT_TRUE(retryWaits().empty());
}

TEST_F(MobileApiTransportTest, SuccessReportsTheBackendReachable) {
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::json(200, {{"data", Json::array()}}));
    drive(client->getDevices());
    // The whole vector is compared, so a second report for the same call would fail as well as a
    // missing one.
    EXPECT_EQ(reachability, std::vector<bool>{true});
}

// ---- Retry rules ----

struct StatusRetryCase {
    int status;
    // Counts the first send too: four attempts go with three waits, one attempt with none.
    int attempts;
    // Retry waits in milliseconds, in the order they are taken.
    std::vector<qint64> waits;
};

// gtest finds this by argument-dependent lookup and prints the status in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const StatusRetryCase& c, std::ostream* os) { *os << c.status; }

// MobileApiTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class MobileApiStatusRetryTest : public MobileApiTest, public ::testing::WithParamInterface<StatusRetryCase> {};

TEST_P(MobileApiStatusRetryTest, RetriesOnlyTheListedStatusesWithGrowingWaits) {
    const StatusRetryCase& c = GetParam();
    // A default answers every attempt alike, whereas enqueue supplies one answer for one request.
    server.setDefault("GET", mobilePath("/devices"), FakeResponse::json(c.status, Json::object()));
    try {
        drive(client->getDevices());
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        // After the last attempt the caller gets the status of the server's answer, not a general
        // retry error.
        EXPECT_EQ(e.statusCode(), c.status);
    }
    EXPECT_EQ(server.requestCount(), c.attempts);
    // For 503 the waits double from 1000 to 2000 to 4000 ms, and the fourth failing answer ends
    // the call. For 404 the list is empty.
    EXPECT_EQ(retryWaits(), c.waits);
}

// The status doubles as the test name, so each status may appear in only one row.
INSTANTIATE_TEST_SUITE_P(Statuses, MobileApiStatusRetryTest,
                         ::testing::Values(StatusRetryCase{503, 4, {1000, 2000, 4000}},
                                           StatusRetryCase{500, 4, {1000, 2000, 4000}},
                                           StatusRetryCase{502, 4, {1000, 2000, 4000}},
                                           StatusRetryCase{504, 4, {1000, 2000, 4000}},
                                           StatusRetryCase{429, 4, {1000, 2000, 4000}},
                                           StatusRetryCase{401, 1, {}}, StatusRetryCase{403, 1, {}},
                                           StatusRetryCase{404, 1, {}}, StatusRetryCase{413, 1, {}},
                                           StatusRetryCase{422, 1, {}}, StatusRetryCase{409, 1, {}},
                                           StatusRetryCase{400, 1, {}}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// The first attempt takes the queued 503, the retry takes the 200, and the caller sees only the
// success.
TEST_F(MobileApiTransportTest, AnswerOfARetryCompletesTheCall) {
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::json(503, Json::object()));
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::json(200, {{"data", Json::array()}}));
    drive(client->getDevices());
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(retryWaits(), (std::vector<qint64>{1000}));
    ASSERT_FALSE(diagLines.empty());
    // The entry is searched by its prefix, so its position among the other diagnostic entries does
    // not matter.
    const auto retry = std::find_if(diagLines.begin(), diagLines.end(),
                                    [](const auto& e) { return e.message.startsWith(QStringLiteral("Retry ")); });
    // Fatal, because the end iterator must not be dereferenced below.
    ASSERT_NE(retry, diagLines.end());
    // "1/3" is the first of the three retries that a retryable status allows; "badResponse" is the
    // kind of failure that led to it.
    EXPECT_EQ(retry->message, QStringLiteral("Retry 1/3 ") + server.url(mobilePath("/devices"))
                                  + QStringLiteral(" after 1000ms (badResponse)"));
    EXPECT_EQ(retry->category, QStringLiteral("communication"));
}

// A lost connection gets one retry after 1000 ms, unlike a 503, which gets three.
TEST_F(MobileApiTransportTest, DroppedConnectionIsRetriedOnceThenReportsUnreachable) {
    server.setDefault("GET", mobilePath("/devices"), FakeResponse::dropped());
    try {
        drive(client->getDevices());
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        EXPECT_FALSE(e.statusCode().has_value());
    }
    // Qt itself sends once more on a dropped keep-alive connection, so only the client's own waits
    // count the retries.
    EXPECT_GE(server.requestCount(), 2);
    EXPECT_EQ(retryWaits(), (std::vector<qint64>{1000}));
    // Reachability is reported once for the whole call: two failed attempts still give a single
    // false.
    EXPECT_EQ(reachability, std::vector<bool>{false});
    // No answer: "ERR" in place of the status and no body.
    EXPECT_TRUE(devLines.contains(QStringLiteral("\u2716 ERR ") + server.url(mobilePath("/devices"))
                                  + QStringLiteral(" \u2014 null")))
        << devLines.join(QLatin1Char('\n')).toStdString();
}

// A refused connection means the server never received the request, so repeating it cannot create
// a second team. That is why createTeam is retried here but not after a 503 or a receive time-out.
TEST_F(MobileApiTransportTest, RefusedConnectionIsRetriedOnceEvenForACreatingRequest) {
    // Listening on port 0 lets the system pick a free port. Closing the socket before the client
    // connects leaves an address where nobody listens, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto offline = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_THROW(drive(offline->createTeam(QStringLiteral("Team"))), QuorvelinApiException);
    // The waits and reachability of this second client land in the same fixture records as those
    // of the default one.
    EXPECT_EQ(retryWaits(), (std::vector<qint64>{1000}));
    EXPECT_EQ(reachability, std::vector<bool>{false});
}

struct CreatingCallCase {
    // Also used as the test name, so it may hold only letters, digits and underscores and must
    // differ from row to row.
    const char* name;
    QByteArray method;
    QString path;
    // Wraps calls with different result types in one signature; each lambda awaits its call and
    // drops the result. The lambdas capture nothing, so their coroutines do not depend on the
    // lifetime of the closure.
    std::function<QCoro::Task<>(MobileApiClient&)> call;
};

void PrintTo(const CreatingCallCase& c, std::ostream* os) { *os << c.name; }

class MobileApiCreatingCallTest : public MobileApiTest, public ::testing::WithParamInterface<CreatingCallCase> {};

// The same 503 that getDevices retries three times must end these calls at once: the server may
// have done the work before it answered, and a repeat could do it twice.
TEST_P(MobileApiCreatingCallTest, ServerErrorIsNotRetried) {
    const CreatingCallCase& c = GetParam();
    server.setDefault(c.method, c.path, FakeResponse::json(503, Json::object()));
    try {
        drive(c.call(*client));
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.statusCode(), 503);
    }
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(retryWaits().empty());
}

// Paths are written out in full; devicesResolve is the one row without the "/mobile" segment.
INSTANTIATE_TEST_SUITE_P(
    Creating, MobileApiCreatingCallTest,
    ::testing::Values(
        CreatingCallCase{"createTeam", "POST", "/api/v1/mobile/teams",
                         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.createTeam(QStringLiteral("T")); }},
        CreatingCallCase{"createTeamInvite", "POST", "/api/v1/mobile/teams/t1/invites",
                         [](MobileApiClient& c) -> QCoro::Task<> {
                             co_await c.createTeamInvite(QStringLiteral("t1"), QStringLiteral("member"));
                         }},
        CreatingCallCase{"createMergeTicket", "POST", "/api/v1/mobile/account-link/tickets",
                         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.createMergeTicket(QStringLiteral("g")); }},
        CreatingCallCase{"executeMergeTicket", "POST", "/api/v1/mobile/account-link/tickets/k/execute",
                         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.executeMergeTicket(QStringLiteral("k")); }},
        CreatingCallCase{"dissolveTeam", "POST", "/api/v1/mobile/teams/t1/dissolve",
                         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.dissolveTeam(QStringLiteral("t1")); }},
        // A copy, an import or a device registration the server made once must not be repeated.
        CreatingCallCase{"copyLink", "POST", "/api/v1/mobile/links/l1/copy",
                         [](MobileApiClient& c) -> QCoro::Task<> {
                             co_await c.copyLink(QStringLiteral("l1"), nullptr, false, QStringLiteral("w2"));
                         }},
        CreatingCallCase{"linksImport", "POST", "/api/v1/mobile/links/import",
                         [](MobileApiClient& c) -> QCoro::Task<> {
                             co_await c.postLinksImport(Json::object(), false, std::nullopt, std::nullopt);
                         }},
        CreatingCallCase{"devicesResolve", "POST", "/api/v1/devices/resolve",
                         [](MobileApiClient& c) -> QCoro::Task<> {
                             co_await c.postDevicesResolve(std::nullopt, std::nullopt, QStringLiteral("windows"));
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time-outs and cancellation ----

// Starts a call and lets the test move the clock while it runs.
template <typename T>
struct Running {
    // Filled only on success, so T needs no default constructor and a failed call leaves it empty.
    std::optional<T> result;
    // Set only when the call threw; once done is true, exactly one of result and error is set.
    std::exception_ptr error;
    // Written last, so a test that sees true may read result or error.
    bool done = false;
};

// Awaits the task and stores its outcome instead of throwing, so the test body can go on and move
// the clock while the call is suspended. The task is taken by value and lives in the coroutine
// frame; the object behind out must outlive the call.
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, Running<T>* out) {
    try {
        out->result.emplace(co_await std::move(task));
    } catch (...) {
        // Catches every type, since the tests tell QuorvelinApiException, TransportError and
        // OperationCancelled apart by rethrowing.
        out->error = std::current_exception();
    }
    out->done = true;
}

// The timeline on the test clock: 29 s leaves the call running, 30 s ends the first attempt, 31 s
// sends the retry, and 61 s ends that one too and with it the call.
TEST_F(MobileApiTransportTest, ReceiveTimeOutEndsAHeldAnswerAndIsRetriedOnce) {
    server.setDefault("GET", mobilePath("/devices"), FakeResponse::held());
    Running<MobileDevicesPage> run;
    auto task = runInto(client->getDevices(), &run);
    ASSERT_TRUE(server.waitForRequests(1));
    // The clock may move only once the limit is registered with it; a jump before that would not
    // count towards the limit.
    ASSERT_TRUE(clock->armed(MobileApiClient::kReceiveTimeout));
    clock->advance(29s);
    // The predicate is never true, so this just runs the event loop for a short while and gives a
    // wrong early end the chance to show.
    pumpUntil([] { return false; }, 20);
    EXPECT_FALSE(run.done);
    clock->advance(1s); // receive limit reached: retry after 1 s
    ASSERT_TRUE(clock->armed(1s));
    clock->advance(1s);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(clock->armed(MobileApiClient::kReceiveTimeout));
    clock->advance(30s);
    ASSERT_TRUE(pumpUntil([&] { return run.done; }));
    // Fatal, because rethrowing an empty exception_ptr is undefined behaviour.
    ASSERT_TRUE(run.error);
    try {
        std::rethrow_exception(run.error);
    } catch (const QuorvelinApiException& e) {
        EXPECT_FALSE(e.statusCode().has_value());
    }
    EXPECT_EQ(server.requestCount(), 2);
    // One false for the call as a whole, though two attempts timed out.
    EXPECT_EQ(reachability, std::vector<bool>{false});
    server.releaseHeld();
}

// After a receive time-out it is unknown whether the server created the team, so the request must
// not go out again, while the reading getDevices is repeated once.
TEST_F(MobileApiTransportTest, CreatingRequestIsNotRetriedAfterAReceiveTimeOut) {
    server.setDefault("POST", mobilePath("/teams"), FakeResponse::held());
    Running<MobileTeamRecord> run;
    auto task = runInto(client->createTeam(QStringLiteral("T")), &run);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock->armed(MobileApiClient::kReceiveTimeout));
    clock->advance(30s);
    ASSERT_TRUE(pumpUntil([&] { return run.done; }));
    EXPECT_TRUE(run.error);
    // Ten seconds are well past the 1 s wait before a first retry, so a retry that was wrongly
    // planned would be sent now and show in the request count.
    clock->advance(10s);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(server.requestCount(), 1);
    server.releaseHeld();
}

// 100 s lie beyond the 30 s limit of ordinary calls but within the 180 s of speech, so the call
// must still be waiting and must accept the late answer.
TEST_F(MobileApiTransportTest, SpeechOutlastsTheNormalReceiveLimit) {
    server.setDefault("POST", mobilePath("/links/l1/speech"), FakeResponse::held());
    Running<Json> run;
    // The nullptr stands where a cancel token would go; this call cannot be cancelled from
    // outside.
    auto task = runInto(client->postLinkSpeech(QStringLiteral("l1"), nullptr, QStringLiteral("en"), QStringLiteral("s")),
                        &run);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock->armed(MobileApiClient::kSpeechReceiveTimeout));
    clock->advance(100s);
    pumpUntil([] { return false; }, 20);
    EXPECT_FALSE(run.done);
    server.releaseHeld(FakeResponse::json(200, {{"signed_url", "https://cdn/a.mp3"}}));
    ASSERT_TRUE(pumpUntil([&] { return run.done; }));
    // Fatal, because result is empty after an error and is dereferenced next.
    ASSERT_FALSE(run.error);
    EXPECT_EQ((*run.result)["signed_url"], "https://cdn/a.mp3");
}

TEST_F(MobileApiTransportTest, SpeechEndsAtItsOwnReceiveLimitWithoutRetry) {
    server.setDefault("POST", mobilePath("/links/l1/speech"), FakeResponse::held());
    Running<Json> run;
    auto task = runInto(client->postLinkSpeech(QStringLiteral("l1"), nullptr, QStringLiteral("en"), QStringLiteral("s")),
                        &run);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock->armed(MobileApiClient::kSpeechReceiveTimeout));
    // One second short of the speech limit: 179 s keeps the call open, and the further second
    // reaches 180 s and ends it.
    clock->advance(179s);
    pumpUntil([] { return false; }, 20);
    EXPECT_FALSE(run.done);
    clock->advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return run.done; }));
    ASSERT_TRUE(run.error);
    try {
        std::rethrow_exception(run.error);
    } catch (const QuorvelinApiException& e) {
        EXPECT_FALSE(e.statusCode().has_value());
    }
    // Moves past any first retry wait, so the count of one below really shows that speech is not
    // repeated.
    clock->advance(10s);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(retryWaits().empty());
    server.releaseHeld();
}

// Speech is treated like the creating calls here: a 503 is final after one request.
TEST_F(MobileApiTransportTest, SpeechServerErrorIsReportedAtOnce) {
    server.setDefault("POST", mobilePath("/links/l1/speech"), FakeResponse::json(503, Json::object()));
    EXPECT_THROW(drive(client->postLinkSpeech(QStringLiteral("l1"), nullptr, QStringLiteral("en"), QStringLiteral("s"))),
                 QuorvelinApiException);
    EXPECT_EQ(server.requestCount(), 1);
}

// The two calls report the same cancel differently: copyLink turns it into a
// QuorvelinApiException, postLinkSpeech lets the TransportError through. A caller of speech
// therefore has to handle both types.
TEST_F(MobileApiTransportTest, CancelledCopyIsAnApiErrorWithoutStatusAndSpeechRethrowsTheCancel) {
    server.setDefault("POST", mobilePath("/links/l1/copy"), FakeResponse::held());
    server.setDefault("POST", mobilePath("/links/l1/speech"), FakeResponse::held());
    // One token is shared by both calls, so a single cancel ends them both.
    auto cancel = std::make_shared<CancelToken>();
    Running<MobileLinkRecord> copy;
    Running<Json> speech;
    auto t1 = runInto(client->copyLink(QStringLiteral("l1"), cancel, false, QStringLiteral("w")), &copy);
    auto t2 = runInto(client->postLinkSpeech(QStringLiteral("l1"), cancel, QStringLiteral("en"), QStringLiteral("s")),
                      &speech);
    // Cancelling waits until both requests have reached the server; otherwise the test could cover
    // a cancel before sending instead of one in flight.
    ASSERT_TRUE(server.waitForRequests(2));
    cancel->cancel();
    ASSERT_TRUE(pumpUntil([&] { return copy.done && speech.done; }));
    try {
        // An exception of another type matches no handler, leaves the test body and is reported by
        // gtest as a failure.
        std::rethrow_exception(copy.error);
    } catch (const QuorvelinApiException& e) {
        EXPECT_FALSE(e.statusCode().has_value());
    }
    try {
        std::rethrow_exception(speech.error);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::Cancel);
    }
    // A cancel is final: neither call may send again.
    EXPECT_EQ(server.requestCount(), 2);
    server.releaseHeld();
}

// ---- Error bodies ----

struct ErrorBodyCase {
    const char* name;
    int status;
    Json body;
    QString message;
    // Empty when the body carries text only; the client must not make up a code.
    std::optional<QString> code;
};

void PrintTo(const ErrorBodyCase& c, std::ostream* os) { *os << c.name; }

class MobileApiErrorBodyTest : public MobileApiTest, public ::testing::WithParamInterface<ErrorBodyCase> {};

TEST_P(MobileApiErrorBodyTest, CarriesStatusMessageAndCode) {
    const ErrorBodyCase& c = GetParam();
    // One queued answer is enough, because creating calls are not retried on an error status.
    server.enqueue("POST", mobilePath("/teams"), FakeResponse::json(c.status, c.body));
    try {
        drive(client->createTeam(QStringLiteral("T")));
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.statusCode(), c.status);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
}

// The code comes from "error.code", or from "detail.error" when detail is an object. The message
// comes from "message" in those two forms, from detail itself when it is text, and from "msg" when
// detail is a list. The last two forms have no code.
INSTANTIATE_TEST_SUITE_P(
    Forms, MobileApiErrorBodyTest,
    ::testing::Values(
        ErrorBodyCase{"errorObject", 409, {{"error", {{"code", "team_limit"}, {"message", "Too many teams"}}}},
                      "Too many teams", QStringLiteral("team_limit")},
        ErrorBodyCase{"detailWithErrorCode", 403,
                      {{"detail", {{"error", "merge_disabled"}, {"message", "Merging is off"}}}}, "Merging is off",
                      QStringLiteral("merge_disabled")},
        ErrorBodyCase{"detailText", 400, {{"detail", "Name is required"}}, "Name is required", std::nullopt},
        ErrorBodyCase{"detailList", 422, {{"detail", {{{"msg", "field required"}}}}}, "field required",
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Logs ----

TEST_F(MobileApiTransportTest, AnswerLogShowsCountOrUpserted) {
    // The two answers carry different counters, a top-level "upserted" and a "count" inside
    // "meta"; the log line shows the one that is there.
    server.enqueue("POST", mobilePath("/links/batch"), FakeResponse::json(200, {{"upserted", 3}}));
    server.enqueue("GET", mobilePath("/devices"),
                   FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"count", 0}}}}));
    drive(client->batchUpsertLinks({Json{{"id", "a"}}}, QString()));
    drive(client->getDevices());
    // Each call logs a request line and an answer line, so indexes 1 and 3 are the answers.
    ASSERT_EQ(devLines.size(), 4);
    // The duration is exactly 0ms because nothing moves the test clock during the call.
    EXPECT_EQ(devLines[1], QStringLiteral("\u2190 200 ") + server.url(mobilePath("/links/batch"))
                               + QStringLiteral(" upserted=3 0ms"));
    EXPECT_EQ(devLines[3], QStringLiteral("\u2190 200 ") + server.url(mobilePath("/devices"))
                               + QStringLiteral(" count=0 0ms"));
    // The diagnostic line differs from the developer line: it names the method and puts the
    // duration in brackets.
    EXPECT_EQ(diagLines.back().message, QStringLiteral("\u2190 200 GET ") + server.url(mobilePath("/devices"))
                                            + QStringLiteral(" count=0 (0ms)"));
}

TEST_F(MobileApiTransportTest, RequestLineTellsWhetherTheRequestIsAuthorized) {
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::json(200, {{"data", Json::array()}}));
    drive(client->getDevices());
    ASSERT_FALSE(devLines.isEmpty());
    EXPECT_EQ(devLines.first(), QStringLiteral("\u2192 GET ") + server.url(mobilePath("/devices")) + QStringLiteral(" (auth=true)"));
    // Request lines have level 0; the error line in the next test has level 1000.
    EXPECT_EQ(devLevels.front(), 0);
}

TEST_F(MobileApiTransportTest, ErrorAnswerIsLoggedWithStatusMethodKindAndBodySize) {
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::text(404, "not here"));
    EXPECT_THROW(drive(client->getDevices()), QuorvelinApiException);
    const QString uri = server.url(mobilePath("/devices"));
    ASSERT_EQ(devLines.size(), 2);
    // "not here" is 8 bytes long, and only that size is logged, not the text.
    EXPECT_EQ(devLines[1], QStringLiteral("\u2716 404 ") + uri + QStringLiteral(" \u2014 <8 bytes>"));
    EXPECT_EQ(devLevels[1], 1000);
    // Only the failed answer produces a diagnostic entry; the request itself adds none.
    ASSERT_EQ(diagLines.size(), 1u);
    EXPECT_EQ(diagLines[0].message, QStringLiteral("\u2716 404 GET ") + uri + QStringLiteral(" (0ms)"));
    EXPECT_EQ(diagLines[0].detail, std::optional<QString>(QStringLiteral("badResponse: HTTP 404\nbody=<8 bytes>")));
    EXPECT_TRUE(diagLines[0].isError);
    EXPECT_EQ(diagLines[0].tag, QStringLiteral("MobileSync"));
}

TEST_F(MobileApiTransportTest, LogsAndErrorsNeverCarrySecretsOrBodies) {
    // The invite code is in the path and the marker text in the body, so both could reach a log
    // line or an error message by different routes.
    server.enqueue("GET", mobilePath("/invites/invite-secret"),
                   FakeResponse::json(404, {{"detail", "gone"}, {"echo", "private-body-text"}}));
    // A 200 without a body is an error for acceptInvite, and its message names the path, so the
    // code has to be masked there as well.
    server.enqueue("POST", mobilePath("/invites/invite-secret/accept"), FakeResponse::empty(200));
    EXPECT_THROW(drive(client->previewInvite(QStringLiteral("invite-secret"))), QuorvelinApiException);
    try {
        drive(client->acceptInvite(QStringLiteral("invite-secret")));
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Empty response body from /invites/***/accept"));
    }
    // Developer lines, diagnostic messages and their details are gathered in one list, so each
    // marker is searched for in all of them.
    QStringList all = devLines;
    for (const auto& entry : diagLines) {
        all << entry.message << entry.detail.value_or(QString());
    }
    // Without this check an empty log would pass the loop below without testing anything.
    ASSERT_FALSE(all.isEmpty());
    for (const QString& line : all) {
        EXPECT_FALSE(line.contains(QStringLiteral("invite-secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("secret-access-token"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("private-body-text"))) << line.toStdString();
    }
    // Shows that the path is logged with its code masked, not simply left out.
    EXPECT_TRUE(devLines.first().contains(QStringLiteral("/invites/***")));
}

// ---- Paging ----

Json linkObject(int n) {
    return Json{{"id", "l" + std::to_string(n)}, {"user_id", "u1"}, {"url", "https://e/" + std::to_string(n)}};
}

TEST_F(MobileApiTransportTest, AllPagesAreMergedWithTheLatestServerTime) {
    // This page has a cursor but no "has_more"; the cursor alone is enough to fetch the next page.
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(1)}},
                                            {"meta", {{"next_cursor", "c2"}}},
                                            {"server_time", "2024-03-01T00:00:00Z"},
                                            {"cleared_link_locale_text", {"x1"}}}));
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(2)}},
                                            {"meta", {{"next_cursor", "c3"}, {"has_more", true}}},
                                            {"server_time", "2024-05-01T00:00:00Z"}}));
    // The reverse case: "has_more" is true but the cursor is empty, so there is nothing to follow
    // and the listing ends.
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(3)}}, {"meta", {{"next_cursor", ""}, {"has_more", true}}}}));
    const MobileLinksPage page = drive(client->getLinks(QStringLiteral("w1")));
    ASSERT_EQ(page.data.size(), 3u);
    EXPECT_EQ(page.data[2].id, QStringLiteral("l3"));
    // The latest time is on the second page. The third page has none and must not wipe it, nor may
    // the March time of the first page win.
    EXPECT_EQ(page.serverTime, QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(page.clearedLinkLocaleText, QStringList{QStringLiteral("x1")});
    // The merged page has nothing left to fetch, so it says false although the last answer claimed
    // more.
    EXPECT_EQ(page.hasMore, std::optional<bool>(false));
    ASSERT_EQ(server.requestCount(), 3);
    // Each request carries the cursor of the answer before it: the second sends "c2", the third
    // "c3".
    EXPECT_EQ(server.requests()[1].query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("c2"));
    EXPECT_EQ(server.requests()[2].query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("c3"));
}

TEST_F(MobileApiTransportTest, WireRecordsMergeAllPagesAndLogTheirCounts) {
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(1)}},
                                            {"meta", {{"next_cursor", "c2"}, {"count", 1}}},
                                            {"server_time", "2024-03-01T00:00:00Z"},
                                            {"cleared_link_locale_text", {"x1"}}}));
    // A page the quick read leaves to the general decode mixes in the same way.
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::text(200, R"({"data":[{"id":"l2","user_id":"u1"}],"data":[{"id":"l3","user_id":"u1"}],)"
                                           R"("meta":{"next_cursor":"c3"},"server_time":"2024-05-01T00:00:00Z"})",
                                      "application/json"));
    // Ends the listing with "has_more" false and no cursor at all.
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(4)}}, {"meta", {{"has_more", false}}}}));
    const MobileLinkWirePage page = drive(client->getLinkWireRecords(QStringLiteral("w1")));
    ASSERT_EQ(page.records.size(), 3u);
    // A wire record must equal the map built from the decoded record, so both ways of reading the
    // same link agree.
    EXPECT_EQ(page.records[0], mobileLinkWireMap(MobileLinkRecord::fromJson(linkObject(1))));
    // The second page has the key "data" twice. The later one wins, so "l3" is kept and "l2" is
    // dropped, which gives three records in all.
    EXPECT_EQ(page.records[1]["id"], "l3");
    EXPECT_EQ(page.records[2]["id"], "l4");
    EXPECT_EQ(page.serverTime, QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(page.clearedLinkLocaleText, QStringList{QStringLiteral("x1")});
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[2].query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("c3"));
    // Three pages with a request line and an answer line each.
    ASSERT_EQ(devLines.size(), 6);
    EXPECT_TRUE(devLines[1].startsWith(QStringLiteral("\u2190 200 ")) && devLines[1].endsWith(QStringLiteral(" count=1 0ms")))
        << devLines[1].toStdString();
}

TEST_F(MobileApiTransportTest, WireRecordsKeepTheErrorCodeOfARefusedPage) {
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(403, {{"error", {{"code", "workspace_access_revoked"}, {"message", "gone"}}}}));
    try {
        drive(client->getLinkWireRecords(QStringLiteral("w1")));
        FAIL() << "expected a refusal";
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.statusCode(), std::optional<int>(403));
        // The code must survive on this path too, so that a caller can tell a revoked workspace
        // from other refusals with status 403.
        EXPECT_EQ(e.code(), std::optional<QString>(QStringLiteral("workspace_access_revoked")));
    }
}

TEST_F(MobileApiTransportTest, FailingPageFailsTheWholeRead) {
    server.enqueue("GET", mobilePath("/tags"),
                   FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"next_cursor", "c2"}}}}));
    // 403 is not retried, so this one answer fails the second page. The caller gets the error and
    // not the first page as a partial list.
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(403, Json::object()));
    EXPECT_THROW(drive(client->getTags(QString())), QuorvelinApiException);
}

TEST_F(MobileApiTransportTest, CappedCountStopsOnceMoreThanAThousandWereSeen) {
    Json records = Json::array();
    for (int i = 0; i < 500; ++i) {
        records.push_back(linkObject(i));
    }
    for (const char* next : {"c2", "c3", "c4"}) {
        server.enqueue("GET", mobilePath("/links"),
                       FakeResponse::json(200, {{"data", records}, {"meta", {{"next_cursor", next}, {"has_more", true}}}}));
    }
    // The pages bring the sum to 500, 1000 and 1500. 1000 is not yet more than a thousand, so a
    // third page is read; then the result is capped at 1001 and the offered cursor "c4" is not
    // followed.
    EXPECT_EQ(drive(client->countLinksUpdatedAfterCapped(QStringLiteral("T"), QString())), 1001);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(MobileApiTransportTest, CappedCountReturnsTheSumWhenThePagesEndFirst) {
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(1), linkObject(2)}}, {"meta", {{"next_cursor", "c2"}}}}));
    server.enqueue("GET", mobilePath("/links"),
                   FakeResponse::json(200, {{"data", {linkObject(3)}}, {"meta", {{"has_more", false}}}}));
    // 2 + 1 = 3 stays below the cap, so the exact sum is returned.
    EXPECT_EQ(drive(client->countLinksUpdatedAfterCapped(QStringLiteral("T"), QStringLiteral("w1"))), 3);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("c2"));
}

// A server whose cursor never ends: each listing is given up with an error, never followed until
// memory runs out.
struct EndlessListingCase {
    const char* name;
    // The records of page n (counted from 0) and its next cursor.
    int recordsPerPage;
    // Takes the page number, counted from 0, and returns the cursor the server sends with that
    // page.
    std::function<std::string(int page)> nextCursor;
    // An empty initializer keeps the client's default limits.
    MobileApiClient::ListingLimits limits;
    // Text that must appear in the error message, so each row proves which check stopped the
    // listing.
    const char* reason;
    // Includes the request whose answer triggers the stop.
    int requests;
};

class EndlessListingTest : public MobileApiTransportTest, public ::testing::WithParamInterface<EndlessListingCase> {};

TEST_P(EndlessListingTest, IsGivenUpWithAnError) {
    const EndlessListingCase& c = GetParam();
    client->setListingLimits(c.limits);
    // Shared between the handler and the test body, so the body can set it back to 0 before the
    // second pass.
    auto pages = std::make_shared<int>(0);
    server.setHandler([c, pages](const RecordedRequest&) -> std::optional<FakeResponse> {
        Json data = Json::array();
        for (int i = 0; i < c.recordsPerPage; ++i) {
            // Ids run on across pages: with 10 records a page, page 2 starts at "l20".
            data.push_back(linkObject(*pages * c.recordsPerPage + i));
        }
        const std::string next = c.nextCursor(*pages);
        ++*pages;
        return FakeResponse::json(200, {{"data", data}, {"meta", {{"next_cursor", next}, {"has_more", true}}}});
    });
    // Plain and wire listings are both read, since each must give up under the same rules.
    for (bool wire : {false, true}) {
        // Both the recorded requests and the page number start afresh, so the expected request
        // count holds for each pass.
        server.clearRequests();
        *pages = 0;
        try {
            if (wire) {
                drive(client->getLinkWireRecords(QStringLiteral("w1")));
            } else {
                drive(client->getLinksUpdatedAfter(QStringLiteral("T"), QStringLiteral("w1")));
            }
            // ADD_FAILURE does not leave the test, so the wire pass still runs when the plain one
            // fails.
            ADD_FAILURE() << "the listing ended" << (wire ? " (wire)" : "");
        } catch (const QuorvelinApiException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Listing of /links given up: "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.reason))) << e.message().toStdString();
        }
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

// Sets both limits together; a row makes one of them tight and the other far too large to be
// reached, so only one check can fire.
MobileApiClient::ListingLimits limitsOf(qint64 records, qint64 bytes) {
    MobileApiClient::ListingLimits limits;
    limits.maxRecords = records;
    limits.maxBytes = bytes;
    return limits;
}

// The request counts follow from the limits: "stuck" repeats on the second answer; the third empty
// page in a row is one too many; 10, 20 and 30 records stay within 35 and the fourth page makes
// 40; a single page of ten links already exceeds 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cursors, EndlessListingTest,
    ::testing::Values(
        EndlessListingCase{"SameCursorAgain", 2, [](int) { return std::string("stuck"); }, {},
                           "the same page cursor twice", 2},
        EndlessListingCase{"FreshCursorOnEveryEmptyPage", 0, [](int page) { return "c" + std::to_string(page); }, {},
                           "3 empty pages in a row still claim more", 3},
        EndlessListingCase{"TooManyRecords", 10, [](int page) { return "c" + std::to_string(page); },
                           limitsOf(35, qint64(1) << 30), "more than 35 records", 4},
        EndlessListingCase{"TooManyBytes", 10, [](int page) { return "c" + std::to_string(page); },
                           limitsOf(1000000, 100), "more than 100 bytes", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The sequence is two empty pages, a full one, two empty ones and a full one. That is four empty
// pages but never three in a row, so the count of empty pages has to start again after a page with
// records.
TEST_F(MobileApiTransportTest, EmptyPagesBetweenFullOnesDoNotEndTheListing) {
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"next_cursor", "c2"}}}}));
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"next_cursor", "c3"}}}}));
    server.enqueue("GET", mobilePath("/tags"),
                   FakeResponse::json(200, {{"data", {{{"id", "t1"}, {"user_id", "u1"}, {"name", "a"}}}},
                                            {"meta", {{"next_cursor", "c4"}}}}));
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"next_cursor", "c5"}}}}));
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", Json::array()}, {"meta", {{"next_cursor", "c6"}}}}));
    server.enqueue("GET", mobilePath("/tags"),
                   FakeResponse::json(200, {{"data", {{{"id", "t2"}, {"user_id", "u1"}, {"name", "b"}}}},
                                            {"meta", {{"has_more", false}}}}));
    EXPECT_EQ(drive(client->getTags(QString())).data.size(), 2u);
    EXPECT_EQ(server.requestCount(), 6);
}

// ---- Personal workspace probe ----

TEST_F(MobileApiTransportTest, ProbeIsAbsentWhenNoPathNamesAPersonalWorkspace) {
    // The team list is needed first: a workspace id counts as personal only if it is none of these
    // teams.
    server.enqueue("GET", mobilePath("/teams"),
                   FakeResponse::json(200, {{"data", {{{"id", "team-1"}, {"name", "T"}, {"role", "owner"}}}}}));
    server.enqueue("GET", mobilePath("/links"), FakeResponse::json(200, {{"data", Json::array()}}));
    // An empty workspace id names no workspace and must not be returned as the personal one.
    server.enqueue("GET", mobilePath("/categories"), FakeResponse::json(200, {{"data", {{{"workspace_id", ""}}}}}));
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", {{{"workspace_id", "team-1"}}}}}));
    EXPECT_EQ(drive(client->probePersonalWorkspaceId()), std::nullopt);
    // The team list plus the three probed paths; with no match the probe tries them all.
    EXPECT_EQ(server.requestCount(), 4);
}

// Links name only a team and categories fail with 404, yet the probe goes on to tags and finds
// "personal-9" there.
TEST_F(MobileApiTransportTest, ProbeSkipsTeamWorkspacesAndFailingPaths) {
    server.enqueue("GET", mobilePath("/teams"),
                   FakeResponse::json(200, {{"data", {{{"id", "team-1"}, {"name", "T"}, {"role", "owner"}}}}}));
    server.enqueue("GET", mobilePath("/links"), FakeResponse::json(200, {{"data", {{{"workspace_id", "team-1"}}}}}));
    server.enqueue("GET", mobilePath("/categories"), FakeResponse::json(404, Json::object()));
    server.enqueue("GET", mobilePath("/tags"), FakeResponse::json(200, {{"data", {{{"workspace_id", "personal-9"}}}}}));
    EXPECT_EQ(drive(client->probePersonalWorkspaceId()), std::optional<QString>(QStringLiteral("personal-9")));
    // Request 1 is the first probe after the team list. One record is enough to read a workspace
    // id, so it asks for no more.
    EXPECT_EQ(server.requests()[1].query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));
}

// Without the list "team-1" could not be told from a personal workspace, so the probe stops after
// the failed request instead of returning a team's id.
TEST_F(MobileApiTransportTest, ProbeReachesNoConclusionWithoutTheTeamList) {
    server.enqueue("GET", mobilePath("/teams"), FakeResponse::json(403, Json::object()));
    // Offers an id that a probe going on without the team list would wrongly pick up.
    server.setDefault("GET", mobilePath("/links"),
                      FakeResponse::json(200, {{"data", {{{"workspace_id", "team-1"}}}}}));
    EXPECT_EQ(drive(client->probePersonalWorkspaceId()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace qn::test

namespace qn::test {
namespace {

// ---- The client going away while its calls run ----

enum class GoneDuring { RetryWait, RequestInFlight };

class MobileApiClientGone : public test::MobileApiTest, public ::testing::WithParamInterface<GoneDuring> {};

// The owner destroyed mid-call: the call ends as cancelled and nothing of the client is touched
// afterwards (AddressSanitizer would report a use after free).
TEST_P(MobileApiClientGone, CallEndsAsCancelledWithoutTouchingTheClient) {
    // The answer decides where the call is suspended: a 503 sends it into the retry wait, a held
    // answer keeps the request open.
    if (GetParam() == GoneDuring::RetryWait) {
        server.setDefault("GET", mobilePath("/devices"), test::FakeResponse::json(503, Json::object()));
    } else {
        server.setDefault("GET", mobilePath("/devices"), test::FakeResponse::held());
    }
    Running<MobileDevicesPage> run;
    auto task = runInto(client->getDevices(), &run);
    if (GetParam() == GoneDuring::RetryWait) {
        // The client may go away only when the call sits in its wait; a single pending delay on
        // the clock is taken as the sign of that.
        ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingDelayCount() == 1; }));
    } else {
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Destroys the client while its coroutine is suspended. run and task are locals of the test,
    // so they stay valid for the outcome.
    client.reset();
    // Long enough to pass the 1 s retry wait, so a surviving retry would be sent, yet short of the
    // 30 s receive limit, so the held call cannot have ended by a time-out.
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(test::pumpUntil([&] { return run.done; }));
    // The error is OperationCancelled itself, not the QuorvelinApiException that copyLink makes of
    // a cancel token.
    EXPECT_THROW(std::rethrow_exception(run.error), OperationCancelled);
    EXPECT_EQ(server.requestCount(), 1);
    server.releaseHeld();
}

INSTANTIATE_TEST_SUITE_P(Waits, MobileApiClientGone,
                         ::testing::Values(GoneDuring::RetryWait, GoneDuring::RequestInFlight),
                         [](const auto& info) {
                             return info.param == GoneDuring::RetryWait ? std::string("RetryWait")
                                                                        : std::string("RequestInFlight");
                         });

} // namespace
} // namespace qn::test

namespace qn::test {
namespace {

// A 401 for a token the session has since replaced is sent once more with the current token; a 401
// for the current token reaches the caller at once.
TEST_F(MobileApiTest, Stale401IsSentOnceMoreWithTheCurrentToken) {
    // The first request carries the old token. The handler replaces the session's token before it
    // answers 401, so by the time the client sees the answer the rejected token is no longer the
    // current one.
    server.setHandler([this](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.header("authorization") == "Bearer fresh-token") {
            return FakeResponse::json(200, Json{{"data", Json::array()}});
        }
        // The session moved on while this request was out.
        token = QStringLiteral("fresh-token");
        return FakeResponse::json(401, Json::object());
    });
    EXPECT_TRUE(drive(client->getDevices()).data.empty());
    ASSERT_EQ(server.requestCount(), 2);
    // The two headers prove that the repeat reads the token anew instead of sending the first
    // request again unchanged.
    EXPECT_EQ(server.requests().at(0).header("authorization"), QByteArray("Bearer secret-access-token"));
    EXPECT_EQ(server.requests().at(1).header("authorization"), QByteArray("Bearer fresh-token"));

    // Removes the handler, so the default answer set next applies.
    server.setHandler({});
    // "fresh-token" is still the session's token, so this 401 is for the current one: a repeat
    // would send the same token, and the error goes to the caller after one request.
    server.setDefault("GET", mobilePath("/devices"), FakeResponse::json(401, Json::object()));
    server.clearRequests();
    EXPECT_THROW(drive(client->getDevices()), QuorvelinApiException);
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace qn::test
