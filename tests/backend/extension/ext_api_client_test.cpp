// The extension client against the fake server: identity headers, the bearer token and its shared
// refresh, retries, error mapping, queries and answers.

#include "ext_api_test_fixture.h"

#include "backend/extension/ext_api_exception.h"
#include "backend/network/mobile_api_json.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// Gives a link that decodes as it stands, so that a test can spoil a single field:
// MalformedAnswerFailsWithTheDecodeErrorUnwrapped erases is_favorite and expects the decode to
// fail. If another field the decoder needs went missing here, that test would pass for the wrong
// reason and GetLinksSendsEveryFilterEncodedAndReadsTheCursor would throw.
Json linkJson(const QString& id) {
    return Json{{"id", toStdString(id)},
                {"title", "T"},
                {"url", "https://example.org"},
                {"source_type", "web"},
                {"is_favorite", false},
                {"ai_processing_state", "done"},
                {"created_at", "2026-01-01T10:00:00.000Z"},
                {"updated_at", "2026-01-02T10:00:00.000Z"}};
}

// ---- Server root ----

struct RootCase {
    QString input;
    QString root;
};

class ExtStripToRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(ExtStripToRootTest, DropsOneSlashThenOneApiSuffix) {
    EXPECT_EQ(ExtApiClient::stripToRoot(GetParam().input), GetParam().root);
}

// The first input loses its outer blanks, then one slash, then "/api/v1/ext". "/api/v1/mobile" is
// not a suffix that gets cut, so that root stays whole. With two closing slashes just one goes,
// which leaves ".../api/v1/ext/"; that no longer ends in the suffix, so nothing more is cut.
INSTANTIATE_TEST_SUITE_P(
    Roots, ExtStripToRootTest,
    ::testing::Values(RootCase{"  https://api.example.org/api/v1/ext/  ", "https://api.example.org"},
                      RootCase{"https://api.example.org/api/v1", "https://api.example.org"},
                      RootCase{"https://api.example.org/api/v1/mobile", "https://api.example.org/api/v1/mobile"},
                      RootCase{"https://api.example.org/api/v1/ext//", "https://api.example.org/api/v1/ext/"}));

// ---- Request stage ----

TEST_F(ExtApiTest, SendsIdentityTokenAndHostDeviceHeaders) {
    // Both ids are set before the first call, because the client keeps the result of its first
    // machine id lookup and would not notice a later value.
    bridge->machineId = QStringLiteral("machine-7");
    bridge->deviceId = QStringLiteral("device-3");
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    // An ASSERT, not an EXPECT: the next line takes the first recorded request, which must not be
    // tried on an empty list.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest& r = server.requests().first();
    EXPECT_EQ(r.header("x-source-type"), "browser_extension");
    EXPECT_EQ(r.header("x-browser-name"), "chrome");
    EXPECT_EQ(r.header("x-machine-id"), "machine-7");
    EXPECT_EQ(r.header("x-quorvelin-device-id"), "device-3");
    EXPECT_EQ(r.header("authorization"), "Bearer old-token");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The host gets the session's token for its own use.
    EXPECT_EQ(bridge->token, QStringLiteral("old-token"));
    // One answered call makes one reachability report.
    // TransportFailureIsRetriedOnceThenReportedUnreachable shows the opposite value.
    EXPECT_EQ(reachability, std::vector<bool>{true});
}

TEST_F(ExtApiTest, DesktopStubSendsNoHostHeadersAndAsksEnglishCatalogue) {
    // The bridge is handed over when the client is built, so another host means building a new
    // client against the same server.
    client = makeClient(server.baseUrl().toString(), std::make_shared<ExtensionBridgeStub>());
    // With the session gone and a stub that offers no token, neither source can fill the
    // authorization header.
    session.reset();
    server.enqueue("GET", extPath("/global-categories"), FakeResponse::json(200, Json::object()));
    EXPECT_TRUE(drive(client->getCategories()).empty());
    const RecordedRequest& r = server.requests().first();
    EXPECT_FALSE(r.hasHeader("x-machine-id"));
    EXPECT_FALSE(r.hasHeader("x-quorvelin-device-id"));
    EXPECT_FALSE(r.hasHeader("authorization"));
    // A host that names no app language still leads to an explicit locale in the query, "en",
    // rather than to a missing parameter.
    EXPECT_EQ(r.query.queryItemValue("locale"), QStringLiteral("en"));
}

TEST_F(ExtApiTest, MachineIdIsLookedUpOncePerRunAlsoWhenItGaveNothing) {
    // A default answer serves both calls, whereas an enqueued one is used up by a single request.
    server.setDefault("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    // Set between the two calls on purpose: if the client looked again, the second request would
    // carry "late" and the read count would be 2. An absent id is therefore remembered just like a
    // found one.
    bridge->machineId = QStringLiteral("late");
    drive(client->getTags());
    EXPECT_EQ(bridge->machineIdReads, 1);
    EXPECT_FALSE(server.requests().last().hasHeader("x-machine-id"));
}

TEST_F(ExtApiTest, HostFailuresLeaveTheRequestGoing) {
    // Host reads now fail, and the missing session makes the client turn to the host for a token
    // as well. Both failures must cost no more than their own header; the fixed x-source-type
    // header still goes out.
    bridge->failReads = true;
    session.reset();
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    const RecordedRequest& r = server.requests().first();
    EXPECT_EQ(r.header("x-source-type"), "browser_extension");
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("x-quorvelin-device-id"));
}

TEST_F(ExtApiTest, WithoutSessionTheHostsStoredTokenIsUsed) {
    session.reset();
    // The host's stored token is the last resort. PicksSessionThenRefreshThenHostToken covers the
    // order in which the sources are tried.
    bridge->token = QStringLiteral("host-token");
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    EXPECT_EQ(server.requests().first().header("authorization"), "Bearer host-token");
}

TEST_F(ExtApiTest, ExpiredSessionIsRefreshedBeforeTheRequest) {
    // A session that already knows it is expired is refreshed ahead of sending, so the very first
    // request has the new token and no 401 is needed to trigger the refresh.
    session->expired = true;
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    EXPECT_EQ(refreshCount, 1);
    EXPECT_EQ(server.requests().first().header("authorization"), "Bearer new-token");
}

// ---- 401 and the shared refresh ----

TEST_F(ExtApiTest, A401IsRefreshedOnceAndReplayedWithTheNewToken) {
    // The answer depends on the token and not on the order of requests, so a replay that still
    // carried the old token would get a second 401 and the call would fail.
    server.setHandler([](const RecordedRequest& r) -> std::optional<FakeResponse> {
        if (r.header("authorization") == "Bearer new-token") {
            return FakeResponse::json(200, Json{{"data", Json::array()}});
        }
        return FakeResponse::json(401, Json{{"detail", "expired"}});
    });
    drive(client->getTags());
    EXPECT_EQ(refreshCount, 1);
    // The original request and its replay.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer new-token");
    EXPECT_TRUE(logLines.contains(QStringLiteral("[ExtApiClient] Extension access token refreshed successfully")))
        << logLines.join('\n').toStdString();
    // The host's copy follows the refresh; otherwise a later call without a session would fall
    // back to the old token.
    EXPECT_EQ(bridge->token, QStringLiteral("new-token"));
    // The shared state must be free again after the refresh, or later callers would take it as
    // still running.
    EXPECT_FALSE(authState->refreshInProgress());
}

TEST_F(ExtApiTest, A401OnTheReplayIsNotRefreshedAgain) {
    // The replay is answered with 401 too. One call may refresh once; without that limit a server
    // that keeps refusing the token would cause an endless round of refreshes and replays.
    server.setDefault("GET", extPath("/tags"), FakeResponse::json(401, Json::object()));
    // Caught by hand rather than with EXPECT_THROW because the status and message are checked as
    // well. FAIL() also returns from the test, so the checks below the catch run just when the
    // expected exception came.
    try {
        drive(client->getTags());
        FAIL() << "expected ExtApiUnauthorizedException";
    } catch (const ExtApiUnauthorizedException& e) {
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Authentication required"));
    }
    EXPECT_EQ(refreshCount, 1);
    EXPECT_EQ(server.requestCount(), 2);
    // Tokens never reach the log.
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("old-token")) || line.contains(QStringLiteral("new-token")))
            << line.toStdString();
    }
}

TEST_F(ExtApiTest, AFailedRefreshReportsTheFirst401) {
    // With no new token there is nothing to replay with, hence the single request. The caller sees
    // the original 401 and not the error of the refresh, which goes to the log.
    refreshFails = true;
    server.setDefault("GET", extPath("/tags"), FakeResponse::json(401, Json::object()));
    EXPECT_THROW(drive(client->getTags()), ExtApiUnauthorizedException);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(logLines.filter(QStringLiteral("ERROR: Extension token refresh failed")).size() == 1)
        << logLines.join('\n').toStdString();
}

TEST_F(ExtApiTest, Concurrent401sShareOneRefresh) {
    // The refresh waits on this gate, which keeps it running for as long as the test needs to look
    // at the state in between.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    refreshGate = gate->future();
    // Requests with the old token are held open instead of answered, so both calls can be in
    // flight before either learns of the 401.
    server.setHandler([](const RecordedRequest& r) -> std::optional<FakeResponse> {
        if (r.header("authorization") == "Bearer new-token") {
            return FakeResponse::json(200, Json{{"data", Json::array()}});
        }
        return FakeResponse::held();
    });
    // start() rather than drive(): driving the first call to its end would never let the second
    // one overlap with it.
    auto first = start(client->getTags());
    auto second = start(client->getTags(QStringLiteral("team-1")));
    // Both requests must have left with the old token before the 401s are released. Otherwise the
    // second call could start after the refresh and would prove nothing about sharing.
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 2; }));
    server.releaseHeld(FakeResponse::json(401, Json::object()));
    ASSERT_TRUE(pumpUntil([&] { return refreshCount == 1; }));
    EXPECT_TRUE(authState->refreshInProgress());
    // Whether the second 401 joins the refresh or arrives after it ended, it makes no second one.
    gate->finish();
    finish<std::vector<ExtTagModel>>({first, second});
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(refreshCount, 1);
    // Two originals plus two replays: each call repeats its own request, although they share the
    // refresh.
    EXPECT_EQ(server.requestCount(), 4);
}

// A 401 that answers a token older than the session's current one (another caller's refresh
// ended meanwhile) is replayed with the current token; no refresh is made for it.
TEST_F(ExtApiTest, Stale401IsReplayedWithTheCurrentTokenWithoutARefresh) {
    // Written out although other tests rely on the same starting value, since this test turns on
    // the difference between the token sent and the token now in the session.
    session->accessToken = QStringLiteral("old-token");
    server.setHandler([](const RecordedRequest& r) -> std::optional<FakeResponse> {
        if (r.header("authorization") == "Bearer current-token") {
            return FakeResponse::json(200, Json{{"data", Json::array()}});
        }
        return FakeResponse::held();
    });
    auto call = start(client->getTags());
    // The request must be on the wire before the session changes; if the token were swapped
    // earlier, the request would go out with the current one and no 401 would follow.
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
    // Plays the part of another caller's finished refresh. The 401 then answers "old-token" while
    // the session holds "current-token", and this mismatch tells the client to replay without
    // refreshing.
    session->accessToken = QStringLiteral("current-token");
    server.releaseHeld(FakeResponse::json(401, Json::object()));
    finish<std::vector<ExtTagModel>>({call});
    EXPECT_FALSE(call->error);
    EXPECT_EQ(refreshCount, 0);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).header("authorization"), QByteArray("Bearer old-token"));
    EXPECT_EQ(server.requests().at(1).header("authorization"), QByteArray("Bearer current-token"));
}

TEST_F(ExtApiTest, RefreshWithoutRefreshTokenGivesNothingAndEndsAtOnce) {
    session->refreshToken.clear();
    // No refresh callback is passed. With an empty refresh token the attempt has to end before one
    // would be called, and it gives nullopt instead of throwing.
    EXPECT_EQ(awaitTask(authState->forceRefreshAccessToken({[this] { return session; }, nullptr}, bridge)),
              std::nullopt);
    // An attempt that ends early must clear the running mark too, or the next one would join a
    // refresh that never finishes.
    EXPECT_FALSE(authState->refreshInProgress());
    // The next attempt starts anew and now finds the token.
    session->refreshToken = QStringLiteral("refresh-2");
    // The callback returns no token. It changes the session, and the refreshed token is then read
    // from there, which is why the session getter has to see the same object the callback alters.
    ExtHostedAuth auth{[this] { return session; }, [this]() -> QCoro::Task<> {
                           ++refreshCount;
                           session->accessToken = QStringLiteral("fresh");
                           co_return;
                       }};
    EXPECT_EQ(awaitTask(authState->forceRefreshAccessToken(auth, bridge)), QStringLiteral("fresh"));
    EXPECT_EQ(refreshCount, 1);
    // One line in all: the first attempt was skipped, the second had a refresh token and logs no
    // skip.
    EXPECT_EQ(logLines.filter(QStringLiteral("Extension token refresh skipped: no refresh token in current session"))
                  .size(),
              1);
}

// ---- Retries and the status mapping ----

struct StatusCase {
    // Becomes part of the test's name through the generator at the instantiation, so it must be
    // unique in its list and made of letters, digits or underscores.
    const char* name;
    int status;
    Json body;
    // Requests in all, the first one included, so it is one more than the number of waits in a
    // case that is retried.
    int attempts;
    // Waits between attempts in milliseconds, in order; empty when the status is final at once.
    std::vector<qint64> waits;
    QString message;
    std::optional<QString> code;
};

// GoogleTest finds this overload by argument type and prints the case name; without it a failing
// case would be shown as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because ExtApiTest already brings the GoogleTest
// base; TestWithParam would add that base a second time.
class ExtApiStatusTest : public ExtApiTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExtApiStatusTest, RetriesThenRaisesTheMappedException) {
    const StatusCase& c = GetParam();
    session.reset(); // a 401 is then not refreshed
    // A default and not a queued answer, so that each retry meets the same status and the client
    // alone decides when to stop.
    server.setDefault("GET", extPath("/tags"), FakeResponse::json(c.status, c.body));
    try {
        drive(client->getTags());
        FAIL() << "expected ExtApiException";
    } catch (const ExtApiException& e) {
        EXPECT_EQ(e.statusCode(), c.status);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
    EXPECT_EQ(server.requestCount(), c.attempts);
    EXPECT_EQ(retryWaits(), c.waits);
}

// In these brace lists, a list whose elements are all pairs starting with a string becomes an
// object, so the text sits at detail.error.message. Where a list must stay a list, the tests say
// Json::array.
const Json kIncidentBody = {{"detail", {{"error", {{"message", "Bad input"}, {"incident_id", "inc-9"}}}}}};
// The blanks around the code are deliberate: s403Revoked expects it without them, so it is trimmed
// before it is compared or reported.
const Json kRevokedBody = {{"detail", {{"error", {{"message", "Removed from team"}, {"code", " workspace_access_revoked "}}}}}};

// 502, 503, 504 and a plain 500 get four attempts with doubling waits, 1000, 2000 and 4000 ms. A
// 500 whose text tells of a missing personal workspace is final after one. In s422 the first entry
// has no "msg", so the second supplies the text. An incident id is added as "(ref: inc-9)", but an
// empty one adds nothing. Where no message is found, or an empty one as in s418Default, the text
// is either the fixed wording for that status or "HTTP" and the number.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ExtApiStatusTest,
    ::testing::Values(
        StatusCase{"s503", 503, {{"detail", "down"}}, 4, {1000, 2000, 4000}, "down", std::nullopt},
        StatusCase{"s504", 504, Json::object(), 4, {1000, 2000, 4000}, "HTTP 504", std::nullopt},
        StatusCase{"s502", 502, {{"detail", "gateway"}}, 4, {1000, 2000, 4000}, "gateway", std::nullopt},
        StatusCase{"s504WithMessage", 504, {{"detail", "slow upstream"}}, 4, {1000, 2000, 4000}, "slow upstream",
                   std::nullopt},
        StatusCase{"s400Detail", 400, {{"detail", "limit must be positive"}}, 1, {}, "limit must be positive",
                   std::nullopt},
        StatusCase{"s418Default", 418, {{"detail", ""}}, 1, {}, "HTTP 418", std::nullopt},
        StatusCase{"s429", 429, Json::object(), 1, {}, "Rate limit exceeded", std::nullopt},
        StatusCase{"s500PersonalWorkspace", 500, {{"detail", "Personal Workspace MISSING for user"}}, 1, {},
                   "Personal Workspace MISSING for user", std::nullopt},
        StatusCase{"s500", 500, Json::object(), 4, {1000, 2000, 4000}, "Request could not be processed", std::nullopt},
        StatusCase{"s401", 401, Json::object(), 1, {}, "Authentication required", std::nullopt},
        StatusCase{"s404", 404, Json::object(), 1, {}, "Resource not found", std::nullopt},
        StatusCase{"s409", 409, Json::object(), 1, {}, "Duplicate link URL", std::nullopt},
        StatusCase{"s422", 422, {{"detail", Json::array({{{"loc", "x"}}, {{"msg", "limit too large"}}})}}, 1, {},
                   "limit too large", std::nullopt},
        StatusCase{"s400Incident", 400, kIncidentBody, 1, {}, "Bad input (ref: inc-9)", std::nullopt},
        StatusCase{"s400EmptyIncident", 400,
                   {{"detail", {{"error", {{"message", "Bad input"}, {"incident_id", ""}}}}}}, 1, {}, "Bad input",
                   std::nullopt},
        StatusCase{"s400NoMessage", 400, Json::array(), 1, {}, "HTTP 400", std::nullopt},
        StatusCase{"s403NoCode", 403, {{"detail", {{"message", "Forbidden here"}}}}, 1, {}, "Forbidden here",
                   std::nullopt},
        StatusCase{"s403Revoked", 403, kRevokedBody, 1, {}, "Removed from team",
                   QStringLiteral("workspace_access_revoked")}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ExtApiTest, RevokedAccessHasItsOwnClassAndAPlain403HasNoCodeInItsText) {
    // One queued answer is enough because a 403 is not retried.
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(403, kRevokedBody));
    EXPECT_THROW(drive(client->getTags()), ExtApiWorkspaceAccessRevokedException);
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(403, Json{{"detail", "Nope"}}));
    try {
        drive(client->getTags());
        // This handler has to stand before the one for ExtApiException: handlers are tried in
        // order, and the base class would otherwise swallow the revocation and hide the mistake.
        FAIL() << "expected ExtApiException";
    } catch (const ExtApiWorkspaceAccessRevokedException&) {
        FAIL() << "a 403 without code is not a revocation";
    } catch (const ExtApiException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("ExtApiException(403): Nope"));
    }
    // The revocation class is given just a message; status 403 and the code come with the type and
    // both show up in the text.
    EXPECT_EQ(ExtApiWorkspaceAccessRevokedException(QStringLiteral("Gone")).toString(),
              QStringLiteral("ExtApiException(403): Gone [workspace_access_revoked]"));
}

TEST_F(ExtApiTest, ErrorIsLoggedWithMethodUriAndStatus) {
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(404, Json{{"detail", "no such tag"}}));
    EXPECT_THROW(drive(client->getTags(QStringLiteral("ws 1"))), ExtApiNotFoundException);
    // The URI is logged as sent, with the blank in "ws 1" as %20, so the expected text holds the
    // encoded form. The arrow is written as an escape to keep the source independent of its
    // encoding.
    const QString expected = QStringLiteral("[ExtApiClient] ERROR: API GET ") + server.baseUrl().toString()
                             + QStringLiteral("/api/v1/ext/tags?workspace_id=ws%201 \u2192 HTTP 404");
    ASSERT_EQ(logLines.filter(expected).size(), 1) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines.filter(expected).first().contains(QStringLiteral("no such tag")));
}

TEST_F(ExtApiTest, TransportFailureIsRetriedOnceThenReportedUnreachable) {
    // A port with nothing listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before close(), since a QTcpServer that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    client = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(port), bridge);
    try {
        drive(client->getTags());
        FAIL() << "expected ExtApiNetworkException";
    } catch (const ExtApiNetworkException& e) {
        // No answer arrived, so there is no status to report; callers must not assume that the
        // optional is filled.
        EXPECT_FALSE(e.statusCode().has_value());
        EXPECT_FALSE(e.message().isEmpty());
    }
    // A transport failure gets one retry after 1000 ms, fewer than the three a 503 gets.
    EXPECT_EQ(retryWaits(), std::vector<qint64>{1000});
    // Two attempts failed but unreachability is reported once, after the retry is used up.
    EXPECT_EQ(reachability, std::vector<bool>{false});
    // The word "network" takes the place of the missing status in the log line.
    EXPECT_EQ(logLines.filter(QStringLiteral("\u2192 HTTP network")).size(), 1);
}

// The headers this client itself sets, in the order they went out.
QList<QByteArray> ownHeaders(const RecordedRequest& r) {
    // Compared exactly, so the names must be in the lower case in which the server records them.
    static const QList<QByteArray> own{"content-type", "x-source-type",  "x-machine-id",
                                       "x-browser-name", "authorization", "x-quorvelin-device-id"};
    QList<QByteArray> names;
    for (const auto& [name, value] : r.headers) {
        // Drops what the network library adds by itself, such as the host header, whose place in
        // the order is not the client's doing.
        if (own.contains(name)) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(ExtApiTest, HeadersGoOutInStageOrderAlsoOnTheReplay) {
    bridge->machineId = QStringLiteral("machine-7");
    bridge->deviceId = QStringLiteral("device-3");
    // First answer 401, then 200: the replay passes through the same stages, so it must show the
    // same order and not have the new token tacked on at the end.
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(401, Json::object()));
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    ASSERT_EQ(server.requestCount(), 2);
    const QList<QByteArray> expected{"content-type", "x-source-type",  "x-machine-id",
                                     "x-browser-name", "authorization", "x-quorvelin-device-id"};
    EXPECT_EQ(ownHeaders(server.requests().at(0)), expected);
    EXPECT_EQ(ownHeaders(server.requests().at(1)), expected);
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer new-token");
}

TEST_F(ExtApiTest, ReplayKeepsTheRefreshedTokenWhenTheStagesFindNone) {
    // The session is gone again by the time the replay runs through the stages: the replay still
    // carries the token the refresh gave.
    auto reads = std::make_shared<int>(0);
    ExtApiClientDeps deps;
    deps.bridge = bridge;
    deps.auth.currentSession = [reads]() -> std::optional<ExtAuthSession> {
        // Read by the token stage, the stale-401 check, the refresh (before and after).
        switch (++*reads) {
        case 1:
        case 2:
        case 3:
            return ExtAuthSession{QStringLiteral("old-token"), QStringLiteral("r"), false};
        case 4:
            return ExtAuthSession{QStringLiteral("handed-out"), QStringLiteral("r"), false};
        default:
            return std::nullopt;
        }
    };
    // Does nothing by itself; the new token appears because the session getter moves on to its
    // fourth answer.
    deps.auth.refreshSession = []() -> QCoro::Task<> { co_return; };
    client = std::make_unique<ExtApiClient>(server.baseUrl().toString(), network, clock, authState, std::move(deps));
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(401, Json::object()));
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer old-token");
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer handed-out");
    // Pins the number of reads the switch is built on. A change to the client that reads the
    // session once more or once less shifts the cases, which then have to be renumbered.
    EXPECT_EQ(*reads, 5);
}

struct RecoveryCase {
    const char* name;
    std::vector<FakeResponse> failures; // answered before the 200
    std::vector<qint64> waits;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class ExtApiRecoveryTest : public ExtApiTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(ExtApiRecoveryTest, ARetryThatSucceedsResolvesTheCall) {
    // Queued answers are used in the order they were added, so the failures come first and the 200
    // after them ends the call.
    for (const FakeResponse& failure : GetParam().failures) {
        server.enqueue("GET", extPath("/tags"), failure);
    }
    server.enqueue("GET", extPath("/tags"),
                   FakeResponse::json(200, Json{{"data", Json::array({{{"id", "t"}, {"name", "n"}, {"link_count", 1}}})}}));
    const auto tags = drive(client->getTags());
    ASSERT_EQ(tags.size(), 1u);
    // One request for each failure and one for the success; a 401 counts here as well, as its
    // replay is a request of its own.
    EXPECT_EQ(server.requestCount(), static_cast<int>(GetParam().failures.size()) + 1);
    EXPECT_EQ(retryWaits(), GetParam().waits);
    // Failures that a later attempt makes good leave no error line; errors are logged when the
    // call as a whole fails.
    EXPECT_TRUE(logLines.filter(QStringLiteral("ERROR")).isEmpty()) << logLines.join('\n').toStdString();
}

// s502Thrice succeeds on the fourth and last attempt, and its change from 502 to 504 does not
// restart the waits. s401ThenS503 sends three requests but waits once: the replay after the 401 is
// immediate and does not use up a retry, so the 503 still gets the first wait of 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Recoveries, ExtApiRecoveryTest,
    ::testing::Values(RecoveryCase{"s503Once", {FakeResponse::json(503, Json::object())}, {1000}},
                      RecoveryCase{"s502Thrice",
                                   {FakeResponse::json(502, Json::object()), FakeResponse::json(502, Json::object()),
                                    FakeResponse::json(504, Json::object())},
                                   {1000, 2000, 4000}},
                      RecoveryCase{"s401ThenS503",
                                   {FakeResponse::json(401, Json::object()), FakeResponse::json(503, Json::object())},
                                   {1000}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

struct TokenCase {
    const char* name;
    bool expired;
    QString refreshToken;
    bool refreshFails;
    // The token the refresh puts into the session, used when the refresh is reached and does not
    // fail.
    QString refreshed;
    // nullopt stands for a host that has no token, an empty string for one that hands out an empty
    // token. Both must end without a header.
    std::optional<QString> hostToken;
    QByteArray authorization; // empty: no header
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class ExtApiTokenTest : public ExtApiTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ExtApiTokenTest, PicksSessionThenRefreshThenHostToken) {
    const TokenCase& c = GetParam();
    session->expired = c.expired;
    session->refreshToken = c.refreshToken;
    refreshFails = c.refreshFails;
    refreshedToken = c.refreshed;
    bridge->token = c.hostToken;
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, emptyList()));
    drive(client->getTags());
    const RecordedRequest& r = server.requests().first();
    // An empty expectation asks for the header to be absent altogether, so a bare "Bearer " would
    // fail here.
    if (c.authorization.isEmpty()) {
        EXPECT_FALSE(r.hasHeader("authorization"));
    } else {
        EXPECT_EQ(r.header("authorization"), c.authorization);
    }
}

// A live session wins although a host token exists. Once it is expired, the refreshed token comes
// next, and an empty result, a failed refresh or a missing refresh token each lead on to "host".
// The last two cases have no usable token left, and the request still goes out, without the
// header.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ExtApiTokenTest,
    ::testing::Values(TokenCase{"liveSession", false, "r", false, "new-token", "host", "Bearer old-token"},
                      TokenCase{"expiredRefreshed", true, "r", false, "new-token", "host", "Bearer new-token"},
                      TokenCase{"refreshGaveEmpty", true, "r", false, "", "host", "Bearer host"},
                      TokenCase{"refreshFailed", true, "r", true, "new-token", "host", "Bearer host"},
                      TokenCase{"noRefreshToken", true, "", false, "new-token", "host", "Bearer host"},
                      TokenCase{"nothingAnywhere", true, "", false, "new-token", std::nullopt, ""},
                      TokenCase{"emptyHostToken", true, "", false, "new-token", "", ""}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// A server that echoes what it was sent (a refresh token among it) does not get it into the log:
// the line carries status, code and a short masked message, never the body.
TEST_F(ExtApiTest, ErrorLogCarriesAShortMaskedMessageNeverTheBody) {
    // Holds two things to be masked, a token in the middle of a sentence and a run of 300 equal
    // letters, with ordinary words around them that show the rest stays readable.
    const std::string echoed = "refresh token rt_9f8e7d6c5b4a39281706f5e4d3c2b1a0 was already used; " +
                               std::string(300, 'x') + " and more words follow here";
    server.enqueue("GET", extPath("/tags"),
                   FakeResponse::json(400, Json{{"detail", {{"error", {{"message", echoed}, {"code", "bad_token"}}}}},
                                                {"echo", {{"refresh_token", "rt_9f8e7d6c5b4a39281706f5e4d3c2b1a0"}}}}));
    EXPECT_THROW(drive(client->getTags()), ExtApiException);
    const QStringList lines = logLines.filter(QStringLiteral("\u2192 HTTP 400"));
    ASSERT_EQ(lines.size(), 1) << logLines.join('\n').toStdString();
    // Takes everything after the first dash separator, so a further dash inside the message would
    // not cut the text short.
    const QString detail = lines.first().section(QStringLiteral(" \u2014 "), 1);
    EXPECT_TRUE(detail.startsWith(QStringLiteral("HTTP 400 [bad_token]: refresh token *** was already used; ***")))
        << detail.toStdString();
    EXPECT_FALSE(lines.first().contains(QStringLiteral("rt_9f8e7d6c5b4a39281706f5e4d3c2b1a0")));
    EXPECT_FALSE(lines.first().contains(QStringLiteral("echo")));
    // 160 characters for the message and 40 for the part before it; "HTTP 400 [bad_token]: " needs
    // 22 of those. The 300 letters alone would break the limit if they were not masked.
    EXPECT_LE(detail.size(), 40 + 160);
}

// ---- Exception text forms ----

struct TextFormCase {
    const char* name;
    // Returns the base class by value, so a subclass object is cut down to its base part. The text
    // must therefore come from the stored status, message and code, not from anything a subclass
    // overrides.
    std::function<ExtApiException()> make;
    QString text;
};

void PrintTo(const TextFormCase& c, std::ostream* os) { *os << c.name; }

class ExtApiExceptionTextTest : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(ExtApiExceptionTextTest, ShowsStatusMessageAndCode) {
    const ExtApiException e = GetParam().make();
    EXPECT_EQ(e.toString(), GetParam().text);
    // what() has to carry the same text in UTF-8, for handlers that know nothing beyond
    // std::exception.
    EXPECT_STREQ(e.what(), GetParam().text.toUtf8().constData());
}

// A missing status is printed as "null". For the network exception an absent and an empty message
// both become "Network error". The code follows in brackets whenever there is one, even without a
// status.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExtApiExceptionTextTest,
    ::testing::Values(
        TextFormCase{"unauthorized", [] { return ExtApiUnauthorizedException(); },
                     "ExtApiException(401): Authentication required"},
        TextFormCase{"notFound", [] { return ExtApiNotFoundException(); }, "ExtApiException(404): Resource not found"},
        TextFormCase{"duplicate", [] { return ExtApiDuplicateUrlException(); },
                     "ExtApiException(409): Duplicate link URL"},
        TextFormCase{"rateLimit", [] { return ExtApiRateLimitException(); },
                     "ExtApiException(429): Rate limit exceeded"},
        TextFormCase{"networkWithoutMessage", [] { return ExtApiNetworkException(std::nullopt); },
                     "ExtApiException(null): Network error"},
        TextFormCase{"networkEmptyMessage", [] { return ExtApiNetworkException(QString()); },
                     "ExtApiException(null): Network error"},
        TextFormCase{"networkWithMessage", [] { return ExtApiNetworkException(QStringLiteral("Connection refused")); },
                     "ExtApiException(null): Connection refused"},
        TextFormCase{"plainWithCode", [] { return ExtApiException(QStringLiteral("M"), 403, QStringLiteral("c")); },
                     "ExtApiException(403): M [c]"},
        TextFormCase{"noStatusWithCode", [] { return ExtApiException(QStringLiteral("M"), std::nullopt, QStringLiteral("c")); },
                     "ExtApiException(null): M [c]"}),
    [](const ::testing::TestParamInfo<TextFormCase>& info) { return std::string(info.param.name); });

// ---- Queries and answers ----

TEST_F(ExtApiTest, GetLinksLeavesOutEmptyAndFalseFilters) {
    server.enqueue("GET", extPath("/links"), FakeResponse::json(200, emptyList()));
    const ExtLinksPage page = drive(client->getLinks(20, QString(), false));
    EXPECT_TRUE(page.data.empty());
    EXPECT_FALSE(page.nextCursor.has_value());
    // Compares the whole raw path, so a leftover "cursor=" or "is_private=false" would be noticed.
    EXPECT_EQ(server.requests().first().rawPath, QByteArray("/api/v1/ext/links?limit=20"));
}

TEST_F(ExtApiTest, GetLinksSendsEveryFilterEncodedAndReadsTheCursor) {
    // The cursor for the next page lies under "meta", beside the list and not in it.
    Json body{{"data", Json::array({linkJson("l1")})}, {"meta", {{"next_cursor", "c2"}}}};
    server.enqueue("GET", extPath("/links"), FakeResponse::json(200, body));
    const ExtLinksPage page =
        drive(client->getLinks(5, QStringLiteral("c&1"), true, QStringLiteral("web"), QStringLiteral("team 1")));
    ASSERT_EQ(page.data.size(), 1u);
    EXPECT_EQ(page.data[0].id, QStringLiteral("l1"));
    EXPECT_EQ(page.nextCursor, QStringLiteral("c2"));
    const RecordedRequest& r = server.requests().first();
    // FullyDecoded is needed because the default decoding of queryItemValue leaves an encoded "&"
    // as %26.
    EXPECT_EQ(r.query.queryItemValue("cursor", QUrl::FullyDecoded), QStringLiteral("c&1"));
    EXPECT_EQ(r.query.queryItemValue("is_private"), QStringLiteral("true"));
    EXPECT_EQ(r.query.queryItemValue("source_type"), QStringLiteral("web"));
    EXPECT_EQ(r.query.queryItemValue("workspace_id", QUrl::FullyDecoded), QStringLiteral("team 1"));
}

TEST_F(ExtApiTest, AnswerWithoutBodyRaisesEmptyResponse) {
    // 204 is a success status, yet a link page cannot be built from nothing, so the call throws
    // and keeps 204 as the status. The path in the message is the short one, without the server
    // root and the common prefix.
    server.enqueue("GET", extPath("/links"), FakeResponse::empty(204));
    try {
        drive(client->getLinks(20));
        FAIL() << "expected ExtApiException";
    } catch (const ExtApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Empty response body from /links"));
        EXPECT_EQ(e.statusCode(), 204);
    }
}

TEST_F(ExtApiTest, MalformedAnswerFailsWithTheDecodeErrorUnwrapped) {
    // "data" is an object here where a list is expected. The decode error reaches the caller as
    // JsonTypeError, so code that handles ExtApiException alone has to reckon with it.
    server.enqueue("GET", extPath("/tags"), FakeResponse::json(200, Json{{"data", {{"id", "t"}}}}));
    EXPECT_THROW(drive(client->getTags()), JsonTypeError);
    Json badLink = linkJson("l1");
    badLink.erase("is_favorite");
    server.enqueue("GET", extPath("/links"), FakeResponse::json(200, Json{{"data", Json::array({badLink})}}));
    EXPECT_THROW(drive(client->getLinks(20)), JsonTypeError);
}

TEST_F(ExtApiTest, CategoriesUseTheHostLanguageAndReadTolerantly) {
    // The blanks are trimmed and the region is dropped, so " pt-BR " is asked for as "pt".
    bridge->appLanguage = QStringLiteral(" pt-BR ");
    // Each value is slightly off: the number 7 is read as the id "7", the blank name gives way to
    // canonical_key "news", and the text "3" becomes the count 3.
    Json body{{"data", Json::array({{{"id", 7}, {"name", "  "}, {"canonical_key", "news"}, {"link_count", "3"}}})}};
    server.enqueue("GET", extPath("/global-categories"), FakeResponse::json(200, body));
    const auto categories = drive(client->getCategories());
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0], (ExtCategoryModel{QStringLiteral("7"), QStringLiteral("news"), 3}));
    EXPECT_EQ(server.requests().first().query.queryItemValue("locale"), QStringLiteral("pt"));
}

TEST_F(ExtApiTest, ListTeamsAsksTheMobileTeamListThroughThisClient) {
    Json body{{"data", Json::array({{{"id", "t1"},
                                     {"name", "Alpha"},
                                     {"role", "owner"},
                                     {"member_count", 2},
                                     {"created_at", "2026-01-01T00:00:00.000Z"},
                                     {"max_team_size", 5}}})}};
    // The path is written out because the team list lies under the mobile prefix and extPath()
    // would not lead there. The x-source-type check below shows that the request still went
    // through this client's own stages.
    server.enqueue("GET", QStringLiteral("/api/v1/mobile/teams"), FakeResponse::json(200, body));
    const auto teams = drive(client->listTeams());
    ASSERT_EQ(teams.size(), 1u);
    EXPECT_EQ(teams[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(server.requests().first().header("x-source-type"), "browser_extension");
}

} // namespace
} // namespace qn::test
