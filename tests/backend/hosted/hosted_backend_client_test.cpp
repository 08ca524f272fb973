/*
 * Drives the hosted backend client against a local fake server, with a fake clock and a session
 * store in memory. A test plants a stored session or signs in, queues answers in the order the
 * requests will come, runs a client call to its end, and checks the requests, the stored text and
 * the announced events. Timed refreshes are brought about by advancing the clock and pumping the
 * event loop. Several tests hold an answer or a storage write open, so that a sign-out, a new
 * sign-in or the client's destruction falls in between.
 */
#include "backend/hosted/hosted_backend_client.h"
#include "backend/hosted/supabase_client_service.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QPromise>
#include <QUrlQuery>

#include <functional>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Builds the body of a successful token request. The access and refresh tokens differ from answer
// to answer, which lets a test tell which answer the client ended up with.
Json tokenAnswer(const std::string& access, const std::string& refresh, int expiresIn = 3600,
                 const std::string& userId = "user-1") {
    return Json{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", expiresIn},
                {"refresh_token", refresh}, {"user", {{"id", userId}, {"email", "u@example.com"}}}};
}

class HostedClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Queued signals and QSignalSpy carry the event as a QVariant, so its type is registered
        // before a spy records one.
        qRegisterMetaType<qn::HostedAuthEvent>();
        ASSERT_TRUE(server.listen());
    }
    std::unique_ptr<HostedBackendClient> makeClient() {
        // The address gets a trailing slash here while other tests pass it without one. Both have
        // to lead to the same paths, such as /auth/v1/token, so the client must not double the
        // slash.
        return std::make_unique<HostedBackendClient>(HostedBackendConfig{server.baseUrl().toString() + "/", "anon-key"},
                                                     storage, network, clock, tasks);
    }

    void storeSession(const QDateTime& expiresAt) {
        Json stored = tokenAnswer("old-access", "old-refresh");
        // A stored session needs an absolute end: expires_in counts from the moment of the answer
        // and would say nothing after a restart. It is replaced by expires_at in seconds since the
        // epoch, taken from the fake clock by the callers.
        stored.erase("expires_in");
        stored["expires_at"] = expiresAt.toSecsSinceEpoch();
        test::awaitTask(storage->write(QString::fromUtf8(dumpJson(stored))));
    }

    test::FakeHttpServer server;
    std::shared_ptr<InMemorySessionStorage> storage = std::make_shared<InMemorySessionStorage>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
};

TEST_F(HostedClientTest, ServiceRefusesToStartWithoutAddressOrKey) {
    // One of the two values is missing in each round, and both rounds must give the same message.
    // The request count at the end shows that the check comes before any network use.
    for (const auto& config : {HostedBackendConfig{"", "key"}, HostedBackendConfig{"https://x.example", ""}}) {
        try {
            test::awaitTask(SupabaseClientService::initialize(config, storage, network, clock, tasks));
            FAIL() << "expected a failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SUPABASE_URL and SUPABASE_ANON_KEY are required.");
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A run without the address or the key is a guest's: the client starts with nobody signed in,
// leaves a stored session for a run that has them, and whatever would reach the service says
// that signing in is unavailable, without a request.
TEST_F(HostedClientTest, WithoutAddressOrKeyTheClientStartsSignedOutAndReachesNothing) {
    storeSession(clock->now().addSecs(3600));
    // The second configuration has a key made of one blank, which counts as missing just like an
    // empty one. Both rounds share the storage, so the second also relies on the first having left
    // the session there.
    for (const auto& config : {HostedBackendConfig{"", "anon-key"}, HostedBackendConfig{server.baseUrl().toString(), " "}}) {
        HostedBackendClient client(config, storage, network, clock, tasks);
        EXPECT_FALSE(client.isConfigured());
        // The spy has to exist before initialize runs, because the initial event is sent during
        // that call.
        QSignalSpy spy(&client, &HostedBackendClient::authStateChanged);
        test::awaitTask(client.initialize());
        EXPECT_FALSE(client.currentSession());
        ASSERT_EQ(spy.count(), 1);
        // The initial event comes even with nobody signed in, so listeners waiting for it can go
        // on.
        EXPECT_EQ(spy[0][0].value<HostedAuthEvent>(), HostedAuthEvent::InitialSession);
        EXPECT_TRUE(storage->value());

        // Takes a plain function so that calls which throw at once and calls which fail when
        // awaited go through the same check.
        const auto unavailable = [](const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << "expected a failure";
            } catch (const HostedAuthException& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(HostedBackendClient::kUnavailableMessage));
            }
        };
        unavailable([&] { client.getOAuthSignInUrl("google", "app://login-callback"); });
        unavailable([&] { test::awaitTask(client.signInWithIdToken("apple", "id-token")); });
        unavailable([&] { test::awaitTask(client.invokeFunction("merge")); });
        unavailable([&] { test::awaitTask(client.selectRowsWhereEqual("user_settings", "user_id", "u1")); });
        unavailable([&] { client.realtime(); });
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HostedClientTest, ServiceStartsAndRestoresAValidSessionWithoutRequest) {
    // The session ends an hour after the fake clock's present, so no refresh is due and the start
    // is served from storage alone.
    storeSession(clock->now().addSecs(3600));
    auto client = test::awaitTask(SupabaseClientService::initialize(
        HostedBackendConfig{server.baseUrl().toString(), "anon-key"}, storage, network, clock, tasks));
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->user.id, QStringLiteral("user-1"));
    EXPECT_EQ(server.requestCount(), 0);
    // Reading the session back does not consume it.
    EXPECT_TRUE(storage->value());
}

TEST_F(HostedClientTest, ExpiredStoredSessionIsRefreshedAndStored) {
    // Ended ten seconds ago by the fake clock, so the start has to exchange the refresh token
    // before it can finish.
    storeSession(clock->now().addSecs(-10));
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("new-access", "new-refresh")));
    auto client = makeClient();
    QSignalSpy spy(client.get(), &HostedBackendClient::authStateChanged);
    test::awaitTask(client->initialize());

    ASSERT_EQ(server.requestCount(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue("grant_type"), QStringLiteral("refresh_token"));
    EXPECT_EQ(request.header("apikey"), QByteArray("anon-key"));
    EXPECT_EQ(request.json()["refresh_token"], "old-refresh");
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("new-access"));
    ASSERT_TRUE(storage->value());
    // The new refresh token must reach the storage: the old one has been used up, and a later
    // start that read it would be refused.
    EXPECT_TRUE(storage->value()->contains(QStringLiteral("new-refresh")));
    ASSERT_EQ(spy.count(), 2);
    // The refresh is announced before the initial event, so by the time a listener hears that the
    // start is over, the session it reads is the renewed one.
    EXPECT_EQ(spy.at(0).at(0).value<HostedAuthEvent>(), HostedAuthEvent::TokenRefreshed);
    EXPECT_EQ(spy.at(1).at(0).value<HostedAuthEvent>(), HostedAuthEvent::InitialSession);
}

TEST_F(HostedClientTest, RefusedRefreshAtStartSignsOutAndForgetsTheSession) {
    storeSession(clock->now().addSecs(-10));
    // A 400 answer is a verdict on the token itself, so trying again cannot help and the stored
    // session is removed. A dropped connection, as in the next test, says nothing about the token.
    server.enqueue("POST", "/auth/v1/token",
                   test::FakeResponse::json(400, Json{{"error_code", "refresh_token_not_found"}, {"msg", "Invalid Refresh Token"}}));
    auto client = makeClient();
    test::awaitTask(client->initialize());
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(storage->value());
}

TEST_F(HostedClientTest, UnreachableServiceAtStartKeepsTheSession) {
    storeSession(clock->now().addSecs(-10));
    // Two dropped answers are queued, so a second attempt at the request would meet the same
    // failure as the first.
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::dropped());
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::dropped());
    auto client = makeClient();
    test::awaitTask(client->initialize());
    // The session kept here has already expired; it is held so that a later refresh can still use
    // its refresh token.
    EXPECT_TRUE(client->currentSession());
    EXPECT_TRUE(storage->value());
}

TEST_F(HostedClientTest, SessionIsRefreshedAMinuteBeforeItEnds) {
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a1", "r1", 3600)));
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a2", "r2", 3600)));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "id-token", QStringLiteral("nonce")));
    EXPECT_EQ(server.requestCount(), 1);
    // The token lasts 3600 s and the refresh is due 60 s earlier, at 3540 s. At 3539 s no request
    // may have gone out; one more second brings it.
    clock->advance(std::chrono::seconds(3539));
    // The condition is never true, so this runs the event loop for the full time and gives a
    // request sent too early the chance to show up.
    test::pumpUntil([] { return false; }, 30);
    EXPECT_EQ(server.requestCount(), 1);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::pumpUntil([&] { return client->currentSession()->accessToken == QStringLiteral("a2"); }));
    EXPECT_EQ(server.requests().at(1).json()["refresh_token"], "r1");
}

// A refresh that was under way when the user signed out or signed in anew must neither bring the
// former session back nor end the current one, whatever the service answers it.
enum class Meanwhile { SignedOut, SignedInAnew };

struct LateRefreshCase {
    const char* name;
    Meanwhile meanwhile;
    int refreshStatus; // 200 new tokens, 400 refused, 0 no answer (connection dropped)
};

// The cases cross two things the user can do during the refresh with three ways the service can
// answer it, as every pairing must leave the newer state alone.
class LateRefreshTest : public HostedClientTest, public ::testing::WithParamInterface<LateRefreshCase> {};

TEST_P(LateRefreshTest, DoesNotOverrideTheNewerState) {
    const auto& param = GetParam();
    // Answers are handed out in order: the first sign-in, then the refresh, which is held open,
    // then the second sign-in. The third is used only in the cases that sign in anew.
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a1", "r1", 3600)));
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::held());
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("b1", "s1", 3600, "user-2")));
    server.setDefault("POST", "/auth/v1/logout", test::FakeResponse::empty(204));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "id-token"));
    // The scheduled refresh goes out and waits for its answer.
    clock->advance(std::chrono::seconds(3540));
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));

    if (param.meanwhile == Meanwhile::SignedOut) {
        test::awaitTask(client->signOut());
    } else {
        test::awaitTask(client->signInWithIdToken("apple", "other-id-token"));
    }
    // Created after the sign-out or new sign-in, so those events are not recorded and any event
    // counted here would come from the late answer.
    QSignalSpy spy(client.get(), &HostedBackendClient::authStateChanged);
    if (param.refreshStatus == 200) {
        server.releaseHeld(test::FakeResponse::json(200, tokenAnswer("a2", "r2", 3600)));
    } else if (param.refreshStatus == 0) {
        // Without an answer to give, releaseHeld ends the held request by dropping the connection,
        // the case with status 0.
        server.releaseHeld();
    } else {
        server.releaseHeld(test::FakeResponse::json(param.refreshStatus,
                                                    Json{{"error_code", "refresh_token_already_used"}, {"msg", "Invalid Refresh Token"}}));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 0; }));
    // The server has let go of the answer, but the client still has to process it. Pumping for a
    // while gives a wrong reaction time to appear before the checks that nothing happened.
    test::pumpUntil([] { return false; }, 200);

    EXPECT_EQ(spy.count(), 0);
    if (param.meanwhile == Meanwhile::SignedOut) {
        EXPECT_FALSE(client->currentSession());
        EXPECT_FALSE(storage->value());
    } else {
        ASSERT_TRUE(client->currentSession());
        EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("b1"));
        ASSERT_TRUE(storage->value());
        EXPECT_TRUE(storage->value()->contains(QStringLiteral("s1")));
        // Checks the storage as well as the memory: a late "r2" written over "s1" would bring the
        // former session back at the next start.
        EXPECT_FALSE(storage->value()->contains(QStringLiteral("r2")));
    }
    // No retry of the former session is left scheduled.
    const auto before = server.requestsTo("/auth/v1/token").size();
    clock->advance(HostedBackendClient::kRetryAfterNetworkFailure);
    test::pumpUntil([] { return false; }, 30);
    EXPECT_EQ(server.requestsTo("/auth/v1/token").size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LateRefreshTest,
    ::testing::Values(LateRefreshCase{"NewTokensAfterSignOut", Meanwhile::SignedOut, 200},
                      LateRefreshCase{"RefusalAfterSignOut", Meanwhile::SignedOut, 400},
                      LateRefreshCase{"NoAnswerAfterSignOut", Meanwhile::SignedOut, 0},
                      LateRefreshCase{"NewTokensAfterNewSignIn", Meanwhile::SignedInAnew, 200},
                      LateRefreshCase{"RefusalAfterNewSignIn", Meanwhile::SignedInAnew, 400},
                      LateRefreshCase{"NoAnswerAfterNewSignIn", Meanwhile::SignedInAnew, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An unresponsive service at start must not hold the start of the client for as long as the
// application's start-up allows it (30 s): the stored session is kept and refreshed later.
TEST_F(HostedClientTest, UnansweredRefreshAtStartGivesUpWithinTheStartupBudget) {
    storeSession(clock->now().addSecs(-10));
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::held());
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("new-access", "new-refresh")));
    auto client = makeClient();
    bool done = false;
    // The lambda captures nothing and takes pointers as parameters, since parameters are kept in
    // the coroutine's frame while captures would belong to the lambda object. The client and the
    // flag must therefore outlive the coroutine.
    auto start = [](HostedBackendClient* c, bool* finished) -> QCoro::Task<> {
        co_await c->initialize();
        *finished = true;
    };
    auto task = start(client.get(), &done);
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    // The server can see the request before the client has heard that it went out: advancing the
    // clock then would fire nothing. Wait for the receive limit to be armed first.
    ASSERT_TRUE(clock->armed(HostedBackendClient::kStartupReceiveTimeout));
    clock->advance(HostedBackendClient::kStartupReceiveTimeout);
    const bool gaveUp = test::pumpUntil([&] { return done; });
    if (!gaveUp) {
        // Let the start finish before failing, so the client is not destroyed under it.
        server.releaseHeld();
        test::pumpUntil([&] { return done; });
    }
    ASSERT_TRUE(gaveUp);
    // Connecting and receiving can each use up their limit one after the other, so it is the sum
    // that has to stay under 30 s.
    EXPECT_LT(HostedBackendClient::kStartupConnectTimeout + HostedBackendClient::kStartupReceiveTimeout,
              std::chrono::seconds(30));
    ASSERT_TRUE(client->currentSession());
    // Giving up is treated like an unreachable service: the old session stays in place although
    // its token has expired, until the scheduled retry replaces it.
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("old-access"));
    // The postponed refresh then succeeds.
    clock->advance(HostedBackendClient::kRetryAfterNetworkFailure);
    ASSERT_TRUE(test::pumpUntil([&] { return client->currentSession()->accessToken == QStringLiteral("new-access"); }));
    // The first request is still held by the server after the client has abandoned it, so it is
    // let go before the fixture is taken down.
    server.releaseHeld();
}

TEST_F(HostedClientTest, PkceExchangeSendsTheVerifierOfTheChallenge) {
    auto client = makeClient();
    // Building the address also creates the verifier and keeps it in the client. The exchange
    // below therefore has to run on the same client, after this call.
    const QUrl url = client->getOAuthSignInUrl("google", "http://127.0.0.1:5000/callback",
                                               {{QStringLiteral("prompt"), QStringLiteral("select_account")}});
    const QUrlQuery query(url);
    EXPECT_EQ(url.path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_EQ(query.queryItemValue("provider"), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue("prompt"), QStringLiteral("select_account"));
    // The callback address is percent-encoded inside the query, so it is compared in fully decoded
    // form.
    EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:5000/callback"));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), QStringLiteral("s256"));

    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a", "r")));
    QSignalSpy spy(client.get(), &HostedBackendClient::authStateChanged);
    // The one-time code is taken from the callback's query and exchanged in the same call, so the
    // caller needs no separate exchange step.
    test::awaitTask(client->getSessionFromUrl(QUrl("http://127.0.0.1:5000/callback?code=the-code")));
    const auto request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue("grant_type"), QStringLiteral("pkce"));
    const Json body = request.json();
    EXPECT_EQ(body["auth_code"], "the-code");
    const QByteArray verifier = QByteArray::fromStdString(body["code_verifier"].get<std::string>());
    // Recomputes the challenge from the verifier that was sent: SHA-256, then URL-safe base64
    // without padding. It must equal the challenge in the sign-in address, or a server checking
    // PKCE would refuse the exchange.
    EXPECT_EQ(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              query.queryItemValue("code_challenge").toLatin1());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<HostedAuthEvent>(), HostedAuthEvent::SignedIn);

    // A verifier serves one exchange only.
    EXPECT_THROW(test::awaitTask(client->exchangeCodeForSession("again")), HostedAuthException);
}

TEST_F(HostedClientTest, CallbackWithErrorFailsWithItsDescription) {
    auto client = makeClient();
    // Starts a sign-in first, so a verifier is waiting and the failure below comes from the
    // callback's error and not from a missing verifier.
    client->getOAuthSignInUrl("google", "http://127.0.0.1/cb");
    try {
        test::awaitTask(client->getSessionFromUrl(QUrl("http://127.0.0.1/cb?error=access_denied&error_description=User%20cancelled")));
        FAIL() << "expected a failure";
    } catch (const HostedAuthException& e) {
        // The description is preferred to the short error name and is decoded, so
        // "User%20cancelled" reads as two words.
        EXPECT_EQ(e.message(), QStringLiteral("User cancelled"));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HostedClientTest, IdTokenSignInSendsProviderTokenAndNonceAndMapsErrors) {
    // The body has a numeric code and a textual error_code. The exception's code must be the
    // textual one, while the number 400 is reported as its status.
    server.enqueue("POST", "/auth/v1/token",
                   test::FakeResponse::json(400, Json{{"code", 400}, {"error_code", "bad_jwt"}, {"msg", "Bad ID token"}}));
    auto client = makeClient();
    try {
        test::awaitTask(client->signInWithIdToken("apple", "tok", QStringLiteral("raw-nonce")));
        FAIL() << "expected a failure";
    } catch (const HostedAuthException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bad ID token"));
        EXPECT_EQ(e.statusCode(), 400);
        EXPECT_EQ(e.code(), QStringLiteral("bad_jwt"));
        // Repeating the request with the same id token would give the same refusal, so callers are
        // told not to try again.
        EXPECT_FALSE(e.retryable());
    }
    const auto request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue("grant_type"), QStringLiteral("id_token"));
    EXPECT_EQ(request.json(), (Json{{"provider", "apple"}, {"id_token", "tok"}, {"nonce", "raw-nonce"}}));
    EXPECT_FALSE(client->currentSession());
    // Two calls must not give the same value, because a nonce ties an id token to a single
    // sign-in.
    EXPECT_NE(HostedBackendClient::generateRawNonce(), HostedBackendClient::generateRawNonce());
}

// The status is what the logout request gets; fails says whether signOut then throws. The local
// session has to be gone in either case.
struct SignOutCase {
    const char* name;
    int status;
    bool fails;
};

class SignOutTest : public HostedClientTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOutTest, AlwaysDropsTheLocalSession) {
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("acc", "ref")));
    server.enqueue("POST", "/auth/v1/logout", test::FakeResponse::json(GetParam().status, Json::object()));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "tok"));
    QSignalSpy spy(client.get(), &HostedBackendClient::authStateChanged);
    // Only the 500 answer makes signOut throw. A 401 means the service no longer knows the
    // session, which is the state the caller wanted, so it counts as success.
    if (GetParam().fails) {
        EXPECT_THROW(test::awaitTask(client->signOut()), HostedAuthException);
    } else {
        EXPECT_NO_THROW(test::awaitTask(client->signOut()));
    }
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(storage->value());
    // The event is sent once even when the call throws, so listeners follow the local state and
    // not the outcome of the request.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<HostedAuthEvent>(), HostedAuthEvent::SignedOut);
    const auto logout = server.requestsTo("/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1);
    // The logout request still carries the user's token, so the token has to be read before the
    // local session is dropped.
    EXPECT_EQ(logout.first().header("authorization"), QByteArray("Bearer acc"));
}

INSTANTIATE_TEST_SUITE_P(Answers, SignOutTest,
                         ::testing::Values(SignOutCase{"NoContent", 204, false}, SignOutCase{"AlreadyGone", 401, false},
                                           SignOutCase{"ServerError", 500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostedClientTest, FunctionCallGoesAsTheSignedInUser) {
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("acc", "ref")));
    // Two answers wait on the same path: the first call gets the 200 and the second the 500.
    server.enqueue("POST", "/functions/v1/delete-account", test::FakeResponse::json(200, Json{{"ok", true}}));
    server.enqueue("POST", "/functions/v1/delete-account", test::FakeResponse::json(500, Json{{"error", "boom"}}));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "tok"));
    const auto answer = test::awaitTask(client->invokeFunction("delete-account", Json{{"reason", "x"}}));
    EXPECT_EQ(answer.body, (Json{{"ok", true}}));
    const auto request = server.requestsTo("/functions/v1/delete-account").first();
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer acc"));
    EXPECT_EQ(request.header("apikey"), QByteArray("anon-key"));
    EXPECT_EQ(request.json(), (Json{{"reason", "x"}}));
    try {
        // A failing function raises TransportError with the response attached, not
        // HostedAuthException, so the caller can read the status and tell it from a sign-in
        // problem.
        test::awaitTask(client->invokeFunction("delete-account"));
        FAIL() << "expected a failure";
    } catch (const TransportError& e) {
        ASSERT_TRUE(e.response());
        EXPECT_EQ(e.response()->statusCode, 500);
    }
}


TEST_F(HostedClientTest, TableReadAsksForTheMatchingRowsAsTheSignedInUser) {
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("acc", "ref")));
    // The id contains a slash, a blank and a letter outside ASCII, each of which has to be escaped
    // to survive inside a query.
    const Json rows = Json::array({{{"user_id", "u/1 é"}, {"theme", "dark"}}});
    server.enqueue("GET", "/rest/v1/user_settings", test::FakeResponse::json(200, rows));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "tok"));
    const auto answer = test::awaitTask(client->selectRowsWhereEqual("user_settings", "user_id", "u/1 é"));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], rows[0]);

    const auto request = server.requestsTo("/rest/v1/user_settings").first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    // Checked on the raw path because a decoded query would hide missing escapes. "u/1 é" becomes
    // u%2F1%20%C3%A9, the last two bytes being the UTF-8 form of é, and the prefix "eq." asks for
    // equality.
    EXPECT_EQ(request.rawPath, QByteArray("/rest/v1/user_settings?select=*&user_id=eq.u%2F1%20%C3%A9"));
    EXPECT_EQ(request.query.queryItemValue("user_id", QUrl::FullyDecoded), QStringLiteral("eq.u/1 é"));
    EXPECT_EQ(request.header("apikey"), QByteArray("anon-key"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer acc"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(HostedClientTest, TableReadWithoutSessionGoesWithThePublicKey) {
    server.enqueue("GET", "/rest/v1/notes", test::FakeResponse::json(200, Json::array()));
    auto client = makeClient();
    const auto answer = test::awaitTask(client->selectRowsWhereEqual("notes", "id", "7"));
    // A table without matching rows gives an empty list, not a failure.
    EXPECT_TRUE(answer.empty());
    const auto request = server.requestsTo("/rest/v1/notes").first();
    EXPECT_EQ(request.rawPath, QByteArray("/rest/v1/notes?select=*&id=eq.7"));
    // With nobody signed in, the public key takes the place of the user's token, so the
    // authorization header is present in both situations.
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer anon-key"));
}

// Holds the answer to a table read and the status that the resulting failure must still report.
struct TableReadFailureCase {
    const char* name;
    test::FakeResponse answer;
    int status; // the status the failure keeps
};

class TableReadFailureTest : public HostedClientTest, public ::testing::WithParamInterface<TableReadFailureCase> {};

TEST_P(TableReadFailureTest, FailsAsATransportErrorKeepingTheAnswer) {
    server.enqueue("GET", "/rest/v1/user_settings", GetParam().answer);
    auto client = makeClient();
    try {
        test::awaitTask(client->selectRowsWhereEqual("user_settings", "user_id", "u1"));
        FAIL() << "expected a failure";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::BadResponse);
        ASSERT_TRUE(e.response());
        EXPECT_EQ(e.response()->statusCode, GetParam().status);
        // The text of the failure may end up in a log, so it must not contain the key that was
        // sent in the request's headers.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("anon-key")));
    }
}

// The last two cases arrive with status 200 and still fail, since a table read must give a list.
// An object or plain text is reported as a bad response that keeps the status 200.
INSTANTIATE_TEST_SUITE_P(
    Answers, TableReadFailureTest,
    ::testing::Values(
        TableReadFailureCase{"ServerError", test::FakeResponse::json(500, Json{{"message", "boom"}}), 500},
        TableReadFailureCase{"Refused", test::FakeResponse::json(401, Json{{"message", "JWT expired"}}), 401},
        TableReadFailureCase{"ObjectInsteadOfList", test::FakeResponse::json(200, Json{{"user_id", "u1"}}), 200},
        TableReadFailureCase{"TextInsteadOfList", test::FakeResponse::text(200, "not json"), 200}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn

namespace qn {
namespace {

// The start of the client may be given up (and the client destroyed) while its refresh waits for
// the service: the start then ends as cancelled, and nothing of the client is touched afterwards.
TEST_F(HostedClientTest, ClientDestroyedDuringItsStartEndsTheStartWithoutTouchingIt) {
    storeSession(clock->now().addSecs(-10));
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::held());
    auto client = makeClient();
    std::exception_ptr error;
    bool done = false;
    // Stores the exception instead of letting it leave the coroutine, so the test can look at it
    // after the client is gone. The client pointer is not used after the co_await, which matters
    // because it dangles by then.
    auto start = [](HostedBackendClient* c, std::exception_ptr* failure, bool* finished) -> QCoro::Task<> {
        try {
            co_await c->initialize();
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
    };
    auto task = start(client.get(), &error, &done);
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    // Destroys the client while its initialize is suspended on the held answer. Aborting the
    // network next ends that request and resumes the start, which must then finish without
    // reaching into the destroyed object.
    client.reset();
    network->abortAll();
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    // The start ends as a cancellation and not as a failed refresh; a refusal would have removed
    // the stored session that is checked next.
    EXPECT_THROW(std::rethrow_exception(error), OperationCancelled);
    // The stored session is left as it was.
    EXPECT_TRUE(storage->value());
    server.releaseHeld();
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// Runs one refresh and records its outcome through pointers, so several can be under way at once.
// The targets have to outlive the coroutine, and finished goes up after success and failure alike.
QCoro::Task<> collectRefresh(HostedBackendClient* client, std::optional<HostedSession>* out, std::exception_ptr* error,
                             int* finished) {
    try {
        out->emplace(co_await client->refreshSession());
    } catch (...) {
        *error = std::current_exception();
    }
    ++*finished;
}

// Two callers refresh at once: one request with the refresh token (a second use would be refused
// as already used, and that refusal must not sign the user out); both get the new session.
TEST_F(HostedClientTest, OverlappingRefreshesShareOneRequest) {
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a1", "r1", 3600)));
    auto client = makeClient();
    test::awaitTask(client->signInWithIdToken("apple", "id-token"));
    // The handler decides by the token in the request: "r1" is held open, and anything else is
    // refused. A second request with "r1" would be held as well and would show in the request
    // count below.
    server.setHandler([](const test::RecordedRequest& request) -> std::optional<test::FakeResponse> {
        if (request.json()["refresh_token"] == "r1") {
            return test::FakeResponse::held();
        }
        return test::FakeResponse::json(400, Json{{"error_code", "refresh_token_already_used"}, {"msg", "used"}});
    });
    std::optional<HostedSession> first;
    std::optional<HostedSession> second;
    std::exception_ptr firstError;
    std::exception_ptr secondError;
    int finished = 0;
    // Both calls start before the event loop runs again, so the second one finds the first still
    // waiting for its answer.
    auto a = collectRefresh(client.get(), &first, &firstError, &finished);
    auto b = collectRefresh(client.get(), &second, &secondError, &finished);
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld(test::FakeResponse::json(200, tokenAnswer("a2", "r2", 3600)));
    ASSERT_TRUE(test::pumpUntil([&] { return finished == 2; }));
    EXPECT_FALSE(firstError);
    EXPECT_FALSE(secondError);
    ASSERT_TRUE(first && second);
    // Both callers get the same new token, although the service was asked once.
    EXPECT_EQ(first->accessToken, QStringLiteral("a2"));
    EXPECT_EQ(second->accessToken, QStringLiteral("a2"));
    EXPECT_EQ(server.requestsTo("/auth/v1/token").size(), 2); // the sign-in and one refresh
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->accessToken, QStringLiteral("a2"));
    // Once it has ended, the next refresh is a new one.
    server.setHandler({});
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a3", "r3", 3600)));
    EXPECT_EQ(test::awaitTask(client->refreshSession()).accessToken, QStringLiteral("a3"));
    // The later refresh sends "r2", the token from the shared answer, which shows that its result
    // became the current session.
    EXPECT_EQ(server.requests().last().json()["refresh_token"], "r2");
}

// A secure store whose writes take time, opened by the test.
class SlowSessionStorage final : public SessionStorage {
public:
    // Gives out a copy, so a write or remove that follows cannot change what the reader holds.
    QCoro::Task<std::optional<QString>> read() override {
        std::optional<QString> copy = value;
        co_return copy;
    }
    // The count goes up on entry, the value and the log change after the gate. A test can thus see
    // that a write has begun while the old value is still in place.
    QCoro::Task<> write(QString text) override {
        ++writes;
        if (gate) {
            // The gate is awaited through its future, so the write is suspended without blocking
            // the event loop.
            QFuture<void> wait = gate->future();
            co_await wait;
        }
        value = std::move(text);
        log.append(QStringLiteral("write"));
    }
    // Not held by the gate: a remove called during a waiting write would take effect first, and
    // the write would then put the session back. The order has to come from the client.
    QCoro::Task<> remove() override {
        value.reset();
        log.append(QStringLiteral("remove"));
        co_return;
    }
    std::optional<QString> value;
    std::shared_ptr<QPromise<void>> gate;
    QStringList log;
    int writes = 0;
};

// Sign-out while a refresh's write is still on its way to a slow store: the remove is applied
// after the write, so no session is left on disk, and "token refreshed" is never announced after
// "signed out".
TEST_F(HostedClientTest, SignOutAgainstASlowStoreLeavesNoSessionBehind) {
    auto slow = std::make_shared<SlowSessionStorage>();
    auto client = std::make_unique<HostedBackendClient>(HostedBackendConfig{server.baseUrl().toString(), "anon-key"},
                                                        slow, network, clock, tasks);
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a1", "r1", 3600)));
    // The gate is not set yet, so this sign-in's write goes straight through and is the first of
    // the two counted below.
    test::awaitTask(client->signInWithIdToken("apple", "id-token"));
    ASSERT_TRUE(slow->value);

    QSignalSpy spy(client.get(), &HostedBackendClient::authStateChanged);
    slow->gate = std::make_shared<QPromise<void>>();
    // A QPromise has to be started before it can be finished, and its future becomes ready at
    // finish.
    slow->gate->start();
    server.enqueue("POST", "/auth/v1/token", test::FakeResponse::json(200, tokenAnswer("a2", "r2", 3600)));
    server.enqueue("POST", "/auth/v1/logout", test::FakeResponse::empty(204));
    std::optional<HostedSession> refreshed;
    std::exception_ptr refreshError;
    int finished = 0;
    auto refresh = collectRefresh(client.get(), &refreshed, &refreshError, &finished);
    ASSERT_TRUE(test::pumpUntil([&] { return slow->writes == 2; })); // the refresh's write waits
    bool signedOut = false;
    auto signOut = [](HostedBackendClient* c, bool* done) -> QCoro::Task<> {
        co_await c->signOut();
        *done = true;
    };
    auto out = signOut(client.get(), &signedOut);
    // The sign-out has dropped the session in memory; its remove now waits behind the write.
    ASSERT_TRUE(test::pumpUntil([&] { return !client->currentSession(); }));
    // The session is gone from memory, but signOut has not returned, because the write ahead of
    // its remove is still waiting at the gate.
    EXPECT_FALSE(signedOut);
    slow->gate->finish();
    // Waits for both coroutines, whether the refresh ended with a session or with an error. They
    // hold pointers to local variables, so the test must not leave while one of them is running.
    ASSERT_TRUE(test::pumpUntil([&] { return signedOut && finished == 1; }));

    EXPECT_FALSE(slow->value);
    // Only the last two entries count, as the log also holds the write of the sign-in. A remove
    // before the write would leave "a2" in the store.
    EXPECT_EQ(slow->log.mid(slow->log.size() - 2), (QStringList{QStringLiteral("write"), QStringLiteral("remove")}));
    EXPECT_FALSE(client->currentSession());
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last().at(0).value<HostedAuthEvent>(), HostedAuthEvent::SignedOut);
    // The refresh had its new tokens before the sign-out, yet it must not announce them: the event
    // may only follow the finished write, and by then the session has been dropped.
    for (const auto& event : spy) {
        EXPECT_NE(event.at(0).value<HostedAuthEvent>(), HostedAuthEvent::TokenRefreshed);
    }
}

} // namespace
} // namespace qn
