/*
 * Checks the auth repository, and the identity service on top of it, against a local fake HTTP
 * server, with the hosted client and the secure storage service running over in-memory stores. A
 * test queues the server's answers first, makes the call, then looks at the requests, the stored
 * tokens and the log. The session lives in the hosted client and the tokens in the secure store,
 * so the two are checked separately. Waiting is driven by a fake clock that tests advance by hand,
 * and the browser is a launcher that records the addresses it is given.
 */
#include "services/repositories/auth_repository_impl.h"

#include "core/errors/account_conflict_exception.h"
#include "services/identity_service.h"
#include "services/auth/apple_sign_in.h"
#include "backend/hosted/hosted_backend_client.h"
#include "services/secure_storage/secure_storage_service.h"

#include "services/repositories/repository_fixture.h"
#include "core/domain/fakes/fake_auth_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_secure_store.h"
#include "support/fake_url_launcher.h"
#include "support/raw_http.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;
using test::expectThrows;
using test::FakeResponse;

const QString kCallback = QStringLiteral("quorvelin-dev://login-callback");
// The loopback tests expect this text both when the wait runs out and when the browser cannot be
// opened, so the real reason has to be looked up in the log.
const QString kGoogleUnavailable =
    QStringLiteral("Google sign-in is temporarily unavailable. Please try again, or use Apple sign-in instead.");

// The two ids differ on purpose: callers see id, while the service's unlink address is built from
// identity_id. The sub entry repeats id so that a test can see identity_data come through.
Json identity(const char* id, const char* identityId, const char* provider) {
    return Json{{"id", id}, {"identity_id", identityId}, {"provider", provider}, {"identity_data", {{"sub", id}}}};
}

Json userJson(Json metadata = Json::object(), Json identities = Json::array(),
              std::optional<std::string> lastSignIn = std::nullopt) {
    // last_sign_in_at is left out altogether when no value is given, not sent as null. The
    // deletion case without a sign-in time depends on this.
    Json user = {{"id", "user-1"}, {"email", "u@example.org"}, {"user_metadata", metadata}, {"identities", identities}};
    if (lastSignIn) {
        user["last_sign_in_at"] = *lastSignIn;
    }
    return user;
}

// The token texts are easy to recognise, because tests look for them later in the secure store, in
// the authorization header and, as something that must not be there, in the log.
Json tokenAnswer(Json user) {
    return Json{{"access_token", "access-secret"}, {"token_type", "bearer"}, {"expires_in", 3600},
                {"refresh_token", "refresh-secret"}, {"user", std::move(user)}};
}

// Stands in for the native Apple dialog. It notes the scopes and the nonce hash before it fails or
// answers, and since it is a coroutine, a set error surfaces when the repository awaits the
// result.
class FakeAppleSignIn final : public AppleSignInProvider {
public:
    QCoro::Task<AppleIdCredential> getAppleIdCredential(QStringList scopes, QString hashedNonce) override {
        requestedScopes = scopes;
        nonceHash = hashedNonce;
        if (error) {
            std::rethrow_exception(error);
        }
        co_return credential;
    }
    AppleIdCredential credential{QStringLiteral("apple-id-token"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    std::exception_ptr error;
    QStringList requestedScopes;
    QString nonceHash;
};

// Builds a repository around shared fakes. The clock, the store, the launcher and the Apple
// provider stay reachable as members, so a test can change or inspect them while the repository is
// using them.
class AuthRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the event type registered before it can carry it through a queued signal
        // connection.
        qRegisterMetaType<qn::HostedAuthEvent>();
        // The server has to listen before the client is built, because the client's configuration
        // takes the server's address, port included.
        ASSERT_TRUE(server.listen());
        hosted = std::make_shared<HostedBackendClient>(HostedBackendConfig{server.baseUrl().toString(), "anon-key"},
                                                       std::make_shared<InMemorySessionStorage>(), network, clock, tasks);
        storage = std::make_shared<SecureStorageService>(store);
        AuthRepositoryDeps deps;
        deps.hosted = hosted;
        deps.storage = storage;
        deps.launcher = launcher;
        deps.apple = apple;
        deps.prepareProxyForSignIn = [this]() -> QCoro::Task<> {
            ++proxyPrepared;
            co_return;
        };
        deps.authCallbackUrl = kCallback;
        deps.clock = clock;
        repo = std::make_shared<AuthRepositoryImpl>(std::move(deps));
    }

    // Signs in on the hosted client as a browser callback would leave it.
    void signInOnTheService(Json user = userJson()) {
        // Goes straight to the hosted client, past the repository. The client keeps its session in
        // its own in-memory storage, so the secure store is left alone, and tests that need stored
        // tokens write them by hand or let the repository do it.
        server.enqueue("POST", "/auth/v1/token", FakeResponse::json(200, tokenAnswer(std::move(user))));
        awaitTask(hosted->signInWithIdToken(QStringLiteral("google"), QStringLiteral("id")));
    }

    // Runs a sign-in in the background; its outcome lands in the members.
    void startGoogle(bool corporate) {
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which is
        // gone once startGoogle returns and the coroutine is still waiting.
        auto run = [](std::shared_ptr<AuthRepositoryImpl> r, bool corp, std::optional<UserEntity>* out,
                      std::exception_ptr* error, bool* done) -> QCoro::Task<> {
            try {
                *out = co_await r->signInWithGoogle(corp);
            } catch (...) {
                *error = std::current_exception();
            }
            *done = true;
        };
        // The task is kept in a member because the sign-in goes on after this method returns, and
        // the test drives it from outside through the clock, the server and the launcher.
        m_runner.emplace(run(repo, corporate, &signedIn, &failure, &finished));
    }

    // Gives background work on the shared task scope up to five seconds to end before the
    // fixture's members are destroyed.
    void TearDown() override { tasks->shutdown(std::chrono::seconds(5)); }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<test::FakeUrlLauncher> launcher = std::make_shared<test::FakeUrlLauncher>();
    std::shared_ptr<FakeAppleSignIn> apple = std::make_shared<FakeAppleSignIn>();
    std::shared_ptr<AuthRepositoryImpl> repo;
    int proxyPrepared = 0;

    // finished is set last, after a success as well as after an exception, so a test waits for it
    // before it reads signedIn or failure.
    std::optional<UserEntity> signedIn;
    std::exception_ptr failure;
    bool finished = false;

private:
    // Declared after the members the coroutine writes to through pointers, so it is destroyed
    // before them.
    std::optional<QCoro::Task<>> m_runner;
};

// ---- the current user --------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    Json metadata;
    std::optional<QString> displayName;
};

class DisplayNameTest : public AuthRepositoryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DisplayNameTest, DisplayNameIsTheFirstNonBlankOfTheThreeKeys) {
    // A name of three spaces counts as absent and the search moves on to full_name, where "  Ada L
    // " is trimmed to "Ada L". A number is skipped, not turned into text, and when no key gives a
    // name the result is nullopt, not an empty string.
    signInOnTheService(userJson(GetParam().metadata));
    const auto user = awaitTask(repo->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, QStringLiteral("user-1"));
    EXPECT_EQ(user->email, QStringLiteral("u@example.org"));
    EXPECT_EQ(user->displayName, GetParam().displayName);
}

INSTANTIATE_TEST_SUITE_P(
    Metadata, DisplayNameTest,
    ::testing::Values(NameCase{"DisplayNameFirst", {{"display_name", "Dee"}, {"full_name", "Full"}}, QStringLiteral("Dee")},
                      NameCase{"BlankFallsThroughAndIsTrimmed", {{"display_name", "   "}, {"full_name", "  Ada L  "}},
                               QStringLiteral("Ada L")},
                      NameCase{"NameLast", {{"name", "Nom"}}, QStringLiteral("Nom")},
                      NameCase{"NotATextIsSkipped", {{"display_name", 5}, {"name", "Nom"}}, QStringLiteral("Nom")},
                      NameCase{"NoneOfTheKeys", {{"avatar_url", "https://a"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthRepositoryTest, SignedOutThereIsNoCurrentUser) {
    EXPECT_FALSE(awaitTask(repo->getCurrentUser()));
}

TEST_F(AuthRepositoryTest, AuthStateStartsWithTheCurrentStateAndSkipsSessionlessRefreshes) {
    test::StreamRecorder<std::optional<UserEntity>> rec;
    rec.listen(repo->watchAuthState());
    // The current state arrives during listen itself, without turning the event loop.
    ASSERT_EQ(rec.values.size(), 1u);
    EXPECT_FALSE(rec.values[0]);

    // Neither event comes with a session. The refresh is dropped, while the initial-session event
    // is passed on as signed out, so two events add one value and the count goes from 1 to 2.
    emit hosted->authStateChanged(HostedAuthEvent::TokenRefreshed);
    emit hosted->authStateChanged(HostedAuthEvent::InitialSession);
    ASSERT_EQ(rec.values.size(), 2u);
    EXPECT_FALSE(rec.values[1]);

    signInOnTheService();
    ASSERT_EQ(rec.values.size(), 3u);
    EXPECT_EQ(rec.values[2]->id, QStringLiteral("user-1"));

    server.enqueue("POST", "/auth/v1/logout", FakeResponse::empty(204));
    awaitTask(hosted->signOut());
    ASSERT_EQ(rec.values.size(), 4u);
    EXPECT_FALSE(rec.values[3]);

    // After the cancel another sign-in must not reach the recorder, so the count stays at 4.
    rec.subscription.cancel();
    signInOnTheService();
    EXPECT_EQ(rec.values.size(), 4u);
}

// ---- waiting for the session of a browser sign-in ------------------------------------------------------

TEST_F(AuthRepositoryTest, AlreadySignedInReturnsAtOnceWithoutPolling) {
    signInOnTheService();
    // Clears what the sign-in above asked of the shared clock, so that an empty list afterwards
    // means the repository itself never waited.
    clock->clearDelays();
    // A session that already exists saves the wait, not the browser: the address is still opened
    // and the proxy is still prepared, once.
    const auto user = awaitTask(repo->signInWithGoogle());
    EXPECT_EQ(user->id, QStringLiteral("user-1"));
    EXPECT_TRUE(clock->delays().empty());
    EXPECT_EQ(proxyPrepared, 1);
    // The redirect flow asked for Google's account chooser, back to the application's address.
    ASSERT_EQ(launcher->opened.size(), 1);
    const QUrlQuery query(launcher->opened.front());
    EXPECT_EQ(query.queryItemValue("provider"), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue("prompt"), QStringLiteral("select_account"));
    EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded), kCallback);
    // The session came from the hosted client alone, so these three values show the repository
    // copying it into the secure store.
    EXPECT_EQ(store->values.value("auth_access_token"), QStringLiteral("access-secret"));
    EXPECT_EQ(store->values.value("auth_refresh_token"), QStringLiteral("refresh-secret"));
    EXPECT_EQ(store->values.value("auth_user_id"), QStringLiteral("user-1"));
}

TEST_F(AuthRepositoryTest, ASignInAfterThreeSecondsIsFoundByThePoll) {
    test::LogLines log;
    startGoogle(false);
    // Moving the clock before the repository has asked for its first wait would not count towards
    // that wait, so the test first lets it get there.
    ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingCount() > 0; }));
    clock->advance(std::chrono::milliseconds(3000));
    signInOnTheService();
    // The session exists now, but the poll has not come round again, so the sign-in is still open.
    // The next 80 ms bring it round, and the missing "Poll exhausted" line shows that the poll
    // found the user, not the stream.
    ASSERT_FALSE(finished);
    clock->advance(std::chrono::milliseconds(80));
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    ASSERT_FALSE(failure);
    EXPECT_EQ(signedIn->id, QStringLiteral("user-1"));
    EXPECT_FALSE(log.contains(QStringLiteral("Poll exhausted")));
}

TEST_F(AuthRepositoryTest, ASignInAfterThirtySecondsArrivesThroughTheAuthStream) {
    test::LogLines log;
    startGoogle(false);
    ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingCount() > 0; }));
    // The first step takes the flow to the end of its polling and the second moves it 25 s on, so
    // the sign-in below comes at 30 s, well inside the listening phase.
    clock->advance(std::chrono::milliseconds(5000));
    clock->advance(std::chrono::milliseconds(25000));
    ASSERT_FALSE(finished);
    signInOnTheService();
    // The clock is not moved after the sign-in, so what ends the wait here is the auth event and
    // not a timer.
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    ASSERT_FALSE(failure);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthRepositoryImpl] [Auth] Poll exhausted after")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthRepositoryImpl] [Auth] Auth stream delivered user — id=user-1")));
    EXPECT_EQ(store->values.value("auth_user_id"), QStringLiteral("user-1"));
}

TEST_F(AuthRepositoryTest, NoSessionWithinNinetySecondsEndsTheRedirectFlow) {
    test::LogLines log;
    startGoogle(false);
    ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingCount() > 0; }));
    // Five seconds of polls (the last one 40 ms past them), then 85 s of listening.
    clock->advance(std::chrono::milliseconds(90000));
    EXPECT_FALSE(finished);
    // 5,040 ms of polling and 85,000 ms of listening make 90,040 ms. At 90,000 the flow must still
    // be open, and these last 40 ms end it.
    clock->advance(std::chrono::milliseconds(40));
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    const auto e = expectThrows<NetworkException>([&] { std::rethrow_exception(failure); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to sign in with google"));
    // The redirect flow reports in two layers: a general message that names the provider and, as
    // its cause, the specific reason. Callers that need the reason have to read the cause.
    const auto cause = expectThrows<NetworkException>([&] { std::rethrow_exception(e.cause()); });
    EXPECT_EQ(cause.message(), QStringLiteral("OAuth flow started but no authenticated session was established in time"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Auth] _waitForAuthenticatedUser timed out: ")));
    EXPECT_TRUE(store->values.isEmpty());
}

TEST_F(AuthRepositoryTest, ABrowserThatCannotBeOpenedFailsTheRedirectFlow) {
    // A refused launch has to fail at once. The clock is never advanced here, so a repository that
    // went on to wait for a session would leave this call hanging.
    launcher->opens = false;
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->signInWithGoogle()); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to sign in with google"));
    const auto cause = expectThrows<NetworkException>([&] { std::rethrow_exception(e.cause()); });
    EXPECT_EQ(cause.message(), QStringLiteral("Failed to start OAuth sign-in flow for google"));
}

// ---- the loopback sign-in ----------------------------------------------------------------------------

QByteArray requestTo(quint16 port, const QByteArray& target) {
    // Returns the raw reply, status line first. The loopback tests also use it to see whether the
    // port still answers, taking an empty reply to mean that the listener has closed.
    return test::rawHttpExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(AuthRepositoryTest, LoopbackAcceptsOnlyItsCallbackWithTheStateItSent) {
    test::LogLines log;
    startGoogle(true);
    // The true passed above selects the loopback flow, in which the repository listens on a local
    // port of its own. The port and the state are known from the opened address alone, so the test
    // must wait for the launch before it can play the browser.
    ASSERT_TRUE(test::pumpUntil([&] { return !launcher->opened.isEmpty(); }));
    const QUrlQuery authorize(launcher->opened.front());
    EXPECT_EQ(authorize.queryItemValue("prompt"), QStringLiteral("select_account"));
    const QUrl redirect(authorize.queryItemValue("redirect_to", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(redirect.path(), QStringLiteral("/login-callback"));
    const QString state = QUrlQuery(redirect).queryItemValue("state");
    // The state ties a callback to this one attempt. It is checked for length, since a short value
    // could be guessed by another program on the same machine.
    ASSERT_GE(state.size(), 32);
    const quint16 port = static_cast<quint16>(redirect.port());

    // Anything but the callback with the right state is turned away, and the wait goes on.
    EXPECT_TRUE(requestTo(port, "/favicon.ico").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(requestTo(port, "/login-callback?code=stolen").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(requestTo(port, "/login-callback?code=stolen&state=guess").startsWith("HTTP/1.1 404"));
    // The state is right this time but the path is not. Together with the requests above, this
    // shows that path and state must both match, and that a code without them is turned away.
    EXPECT_TRUE(requestTo(port, "/other?code=stolen&state=" + state.toLatin1()).startsWith("HTTP/1.1 404"));
    EXPECT_FALSE(finished);
    // None of the refused codes was passed on to the service for an exchange.
    EXPECT_EQ(server.requestCount(), 0);

    // Queued after the refused requests, so this one answer is there for the real callback and its
    // single exchange.
    server.enqueue("POST", "/auth/v1/token", FakeResponse::json(200, tokenAnswer(userJson())));
    const QByteArray page = requestTo(port, "/login-callback?code=the-code&state=" + state.toLatin1());
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(page.contains("Content-Type: text/html"));
    EXPECT_TRUE(page.endsWith(
        "<!DOCTYPE html><html><body><p>Quorvelin signed you in. You can close this window.</p></body></html>"));

    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    ASSERT_FALSE(failure) << describeError(failure).toStdString();
    EXPECT_EQ(signedIn->id, QStringLiteral("user-1"));
    const auto exchange = server.requestsTo("/auth/v1/token");
    ASSERT_EQ(exchange.size(), 1);
    // The grant type must be pkce, and the code must be the one from the accepted callback, not
    // one from the refused requests.
    EXPECT_EQ(exchange.front().query.queryItemValue("grant_type"), QStringLiteral("pkce"));
    EXPECT_EQ(exchange.front().json()["auth_code"], "the-code");
    EXPECT_EQ(store->values.value("auth_access_token"), QStringLiteral("access-secret"));
    // Closed once the exchange ended.
    EXPECT_TRUE(requestTo(port, "/login-callback").isEmpty());
    // Goes through the whole captured log, since the code, the state and both tokens would each be
    // of use to whoever reads it. A new log line in the sign-in path has to keep them out too.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("the-code") || line.contains(state) || line.contains("access-secret") ||
                     line.contains("refresh-secret"))
            << line.toStdString();
    }
}

TEST_F(AuthRepositoryTest, LoopbackNobodyCompletesInFiveMinutes) {
    test::LogLines log;
    startGoogle(true);
    // Waits for the launch and for a pending wait on the clock. Were the clock moved before the
    // five-minute limit is set, the limit would start from the later time and the advance below
    // would not reach it.
    ASSERT_TRUE(test::pumpUntil([&] { return !launcher->opened.isEmpty() && clock->pendingCount() > 0; }));
    const QUrl redirect(QUrlQuery(launcher->opened.front()).queryItemValue("redirect_to", QUrl::FullyDecoded));
    clock->advance(std::chrono::milliseconds(300000));
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    const auto e = expectThrows<NetworkException>([&] { std::rethrow_exception(failure); });
    // The caller gets the general Google text, while the timeout itself shows up in the log, as
    // the next checks demand.
    EXPECT_EQ(e.message(), kGoogleUnavailable);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthRepositoryImpl] ERROR: Google sign-in failed with an unhandled "
                                            "exception type: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Google sign-in timed out before the browser returned to this PC")));
    // The listener must close after a timeout just as it does after a success, or the port would
    // stay open with nobody waiting on it.
    EXPECT_TRUE(requestTo(static_cast<quint16>(redirect.port()), "/login-callback").isEmpty());
}

TEST_F(AuthRepositoryTest, LoopbackWithoutABrowserFailsWithTheGoogleMessage) {
    launcher->opens = false;
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->signInWithGoogle(true)); });
    EXPECT_EQ(e.message(), kGoogleUnavailable);
}

// ---- Apple -------------------------------------------------------------------------------------------

TEST_F(AuthRepositoryTest, AppleSignsInWithTheIdTokenAndTheNonceWhoseHashAppleGot) {
    server.enqueue("POST", "/auth/v1/token", FakeResponse::json(200, tokenAnswer(userJson())));
    const auto user = awaitTask(repo->signInWithApple());
    EXPECT_EQ(user->id, QStringLiteral("user-1"));
    EXPECT_EQ(apple->requestedScopes, (QStringList{"email", "fullName"}));
    const Json body = server.requestsTo("/auth/v1/token").front().json();
    EXPECT_EQ(body["provider"], "apple");
    EXPECT_EQ(body["id_token"], "apple-id-token");
    // The service gets the raw nonce and Apple gets its hash. The hash is worked out again here
    // from the raw value in the request, as lower-case hex of SHA-256, so sending the same form to
    // both sides would fail the test.
    const QString rawNonce = toQString(body["nonce"].get<std::string>());
    EXPECT_EQ(apple->nonceHash,
              QString::fromLatin1(QCryptographicHash::hash(rawNonce.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(store->values.value("auth_user_id"), QStringLiteral("user-1"));
}

TEST_F(AuthRepositoryTest, AppleRetriesANetworkFailureTwiceThenPassesItOn) {
    // Three failing answers cover the first attempt and its two retries. A fourth attempt would
    // find no answer queued and would also break the request count below.
    for (int i = 0; i < 3; ++i) {
        server.enqueue("POST", "/auth/v1/token", FakeResponse::json(503, Json{{"msg", "Service temporarily unavailable"}}));
    }
    test::LogLines log;
    std::exception_ptr error;
    bool done = false;
    // Written without captures for the same reason as in startGoogle: the coroutine is still
    // waiting while the test body goes on, so it takes what it needs as parameters.
    auto run = [](std::shared_ptr<AuthRepositoryImpl> r, std::exception_ptr* out, bool* finishedFlag) -> QCoro::Task<> {
        try {
            co_await r->signInWithApple();
        } catch (...) {
            *out = std::current_exception();
        }
        *finishedFlag = true;
    };
    auto task = run(repo, &error, &done);
    // The clock is shared, so other parts may ask it for longer delays. Keeping those below one
    // second leaves the retry waits of 280 and 560 ms.
    const auto waitsAsked = [&] {
        std::vector<std::chrono::milliseconds> waits;
        for (auto d : clock->delays()) {
            if (d < std::chrono::milliseconds(1000)) {
                waits.push_back(d);
            }
        }
        return waits;
    };
    // Each retry waits on the clock once its attempt has failed.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The nth wait is asked for after the nth attempt has failed, so at that moment the server
        // must have seen exactly n requests.
        ASSERT_TRUE(test::pumpUntil([&] { return waitsAsked().size() == static_cast<std::size_t>(attempt); }));
        EXPECT_EQ(server.requestsTo("/auth/v1/token").size(), attempt);
        // Advances by exactly the wait just asked for, first 280 ms and then 560 ms, which is
        // enough to let the next attempt go out.
        clock->advance(waitsAsked().back());
    }
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    const auto e = expectThrows<NetworkException>([&] { std::rethrow_exception(error); });
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to sign in with Apple: ")));
    EXPECT_EQ(server.requestsTo("/auth/v1/token").size(), 3);
    // The wait doubles from 280 to 560 ms. There is no third entry, because the third failure is
    // passed on without another wait.
    EXPECT_EQ(waitsAsked(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(280),
                                                                   std::chrono::milliseconds(560)}));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[Auth] signInWithIdToken apple attempt 2/3 failed — statusCode=503  message=Service temporarily unavailable")));
    EXPECT_TRUE(store->values.isEmpty());
}

TEST_F(AuthRepositoryTest, AppleDoesNotRetryAnInvalidToken) {
    // The message contains the word network, which elsewhere marks an error worth retrying. The
    // invalid token has to win, so a single request is expected, and the one queued answer is
    // enough.
    server.enqueue("POST", "/auth/v1/token", FakeResponse::json(400, Json{{"msg", "Invalid JWT: network signature"}}));
    EXPECT_THROW(awaitTask(repo->signInWithApple()), NetworkException);
    EXPECT_EQ(server.requestsTo("/auth/v1/token").size(), 1);
}

struct AppleFailureCase {
    const char* name;
    // Sets up the failure on the fixture's own provider, which the repository already holds, so it
    // takes effect without building a new repository.
    std::function<void(FakeAppleSignIn&)> arrange;
    const char* expected;
};

class AppleFailureTest : public AuthRepositoryTest, public ::testing::WithParamInterface<AppleFailureCase> {};

TEST_P(AppleFailureTest, EachFailureHasItsMessage) {
    GetParam().arrange(*apple);
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->signInWithApple()); });
    EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().expected));
    // Each of these failures happens before there is a token to exchange, so nothing may be sent
    // to the service.
    EXPECT_EQ(server.requestCount(), 0);
}

// The codes canceled and unknown both read as a cancellation and their own texts are dropped. The
// code failed keeps its text after the prefix, giving "Failed to sign in with Apple: not allowed".
// A credential without an identity token gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppleFailureTest,
    ::testing::Values(
        AppleFailureCase{"Cancelled",
                         [](FakeAppleSignIn& a) {
                             a.error = std::make_exception_ptr(
                                 AppleSignInAuthorizationException(AppleAuthorizationErrorCode::canceled, "user cancelled"));
                         },
                         "Apple sign-in was canceled"},
        AppleFailureCase{"UnknownCode",
                         [](FakeAppleSignIn& a) {
                             a.error = std::make_exception_ptr(
                                 AppleSignInAuthorizationException(AppleAuthorizationErrorCode::unknown, "?"));
                         },
                         "Apple sign-in was canceled"},
        AppleFailureCase{"OtherCode",
                         [](FakeAppleSignIn& a) {
                             a.error = std::make_exception_ptr(
                                 AppleSignInAuthorizationException(AppleAuthorizationErrorCode::failed, "not allowed"));
                         },
                         "Failed to sign in with Apple: not allowed"},
        AppleFailureCase{"NoIdentityToken", [](FakeAppleSignIn& a) { a.credential.identityToken.reset(); },
                         "Apple Sign-In did not return an identity token"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthRepositoryTest, ThisDesktopHasNoNativeAppleSignIn) {
    // The proxy hook and the callback address are left unset, so the Apple path must get by
    // without either.
    AuthRepositoryDeps deps;
    deps.hosted = hosted;
    deps.storage = storage;
    deps.launcher = launcher;
    deps.apple = std::make_shared<UnavailableAppleSignIn>();
    deps.clock = clock;
    AuthRepositoryImpl desktop(std::move(deps));
    const auto e = expectThrows<NetworkException>([&] { awaitTask(desktop.signInWithApple()); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to sign in with Apple: Sign in with Apple is not available on this platform"));
}

struct RetryCase {
    const char* message;
    bool retryable;
};

class RetryableMessageTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryableMessageTest, Classifies) {
    EXPECT_EQ(AuthRepositoryImpl::isRetryableIdTokenError(QString::fromUtf8(GetParam().message)), GetParam().retryable);
}

// Words about a bad token outweigh words about the network: "Network is unreachable" is retryable,
// "invalid JWT: network" is not. Letter case does not matter, as "Please TRY AGAIN" shows, and a
// refusal such as "Email not confirmed" is not retried.
INSTANTIATE_TEST_SUITE_P(Messages, RetryableMessageTest,
                         ::testing::Values(RetryCase{"Network is unreachable", true}, RetryCase{"Connection reset", true},
                                           RetryCase{"502 Bad Gateway", true}, RetryCase{"Please TRY AGAIN", true},
                                           RetryCase{"invalid JWT: network", false}, RetryCase{"invalid_grant", false},
                                           RetryCase{"bad_jwt timeout", false}, RetryCase{"Malformed socket", false},
                                           RetryCase{"Email not confirmed", false}));

// ---- sign-out and deletion -----------------------------------------------------------------------------

TEST_F(AuthRepositoryTest, SignOutClearsTheTokens) {
    signInOnTheService();
    awaitTask(storage->write("auth_access_token", "a"));
    awaitTask(storage->write("auth_refresh_token", "r"));
    awaitTask(storage->write("auth_user_id", "u"));
    server.enqueue("POST", "/auth/v1/logout", FakeResponse::empty(204));
    awaitTask(repo->signOut());
    EXPECT_TRUE(store->values.isEmpty());
    EXPECT_FALSE(hosted->currentSession());
}

TEST_F(AuthRepositoryTest, AFailingSignOutStillClearsTheTokensBeforeFailing) {
    signInOnTheService();
    awaitTask(storage->write("auth_access_token", "a"));
    // Forgets the write above, so the list checked below holds just what signOut itself did to the
    // store.
    store->calls.clear();
    server.enqueue("POST", "/auth/v1/logout", FakeResponse::json(500, Json{{"msg", "down"}}));
    test::LogLines log;
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->signOut()); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to sign out from Supabase"));
    // All three keys are deleted, in this order, though just the access token was stored. The
    // cleanup does not look first at what is there, and the failed request does not cut it short.
    EXPECT_EQ(store->calls, (QStringList{"delete auth_access_token", "delete auth_refresh_token", "delete auth_user_id"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthRepositoryImpl] ERROR: Supabase sign-out failed, continuing secure "
                                            "storage cleanup")));
}

struct RecentCase {
    const char* name;
    std::optional<std::string> lastSignIn;
    const char* expected;  // empty: the deletion goes ahead
};

class DeleteAccountTest : public AuthRepositoryTest, public ::testing::WithParamInterface<RecentCase> {};

TEST_P(DeleteAccountTest, NeedsASignInOfTheLastTenMinutes) {
    // With the time at 12:10:00, a sign-in at 12:00:00 is exactly ten minutes old and still
    // accepted, while one at 11:59:59 is 601 seconds old and refused.
    clock->setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 10), Qt::UTC));
    signInOnTheService(userJson(Json::object(), Json::array(), GetParam().lastSignIn));
    awaitTask(storage->write("auth_access_token", "a"));
    // Both answers are queued for the refused cases too, so a deletion that wrongly went ahead
    // would succeed and be caught by the checks at the end.
    server.enqueue("POST", "/functions/v1/delete-account", FakeResponse::json(200, Json{{"ok", true}}));
    server.enqueue("POST", "/auth/v1/logout", FakeResponse::empty(204));
    if (*GetParam().expected == '\0') {
        awaitTask(repo->deleteAccount());
        const auto calls = server.requestsTo("/functions/v1/delete-account");
        ASSERT_EQ(calls.size(), 1);
        // The deletion is made in the name of the signed-in user, with the session's access token.
        // That is why it has to come before the sign-out that drops the session.
        EXPECT_EQ(calls.front().header("authorization"), QByteArray("Bearer access-secret"));
        EXPECT_TRUE(store->values.isEmpty());
        EXPECT_FALSE(hosted->currentSession());
        return;
    }
    const auto e = expectThrows<ValidationException>([&] { awaitTask(repo->deleteAccount()); });
    EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().expected));
    // A refusal must come before the request and must leave the stored tokens alone, so the user
    // can sign in again and retry.
    EXPECT_TRUE(server.requestsTo("/functions/v1/delete-account").isEmpty());
    EXPECT_FALSE(store->values.isEmpty());
}

// A sign-in time with six decimals has to parse. A missing time and an unreadable one are both
// refused, with different messages, so a time that cannot be checked never counts as recent.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteAccountTest,
    ::testing::Values(RecentCase{"ExactlyTenMinutes", "2026-03-01T12:00:00Z", ""},
                      RecentCase{"WithMicroseconds", "2026-03-01T12:05:00.123456Z", ""},
                      RecentCase{"OneSecondTooOld", "2026-03-01T11:59:59Z",
                                 "For security reasons, please sign in again before deleting your account."},
                      RecentCase{"Missing", std::nullopt, "Please sign in again before deleting your account."},
                      RecentCase{"Unreadable", "yesterday",
                                 "Could not verify your recent authentication. Please sign in again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthRepositoryTest, DeletionNeedsASignedInUser) {
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->deleteAccount()); });
    EXPECT_EQ(e.message(), QStringLiteral("No authenticated user available for deletion"));
}

TEST_F(AuthRepositoryTest, AFailingDeletionKeepsTheUserSignedIn) {
    // This test does not set the clock, so the sign-in time must lie within ten minutes of the
    // fake clock's starting time. Otherwise the age check would refuse with a ValidationException
    // before the server is asked.
    signInOnTheService(userJson(Json::object(), Json::array(), "2026-01-01T12:00:00Z"));
    awaitTask(storage->write("auth_access_token", "a"));
    server.enqueue("POST", "/functions/v1/delete-account", FakeResponse::json(500, Json{{"error", "down"}}));
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->deleteAccount()); });
    EXPECT_EQ(e.message(), QStringLiteral("Account deletion is currently unavailable. Try again later."));
    // A failed deletion stops before the sign-out, so the session and the stored token both
    // remain.
    EXPECT_TRUE(hosted->currentSession());
    EXPECT_EQ(store->values.value("auth_access_token"), QStringLiteral("a"));
}

// ---- identities and the display name ---------------------------------------------------------------------

struct LinkCase {
    const char* name;
    AppOAuthProvider provider;
    const char* serverMessage;
    // Tells which of the two handlers in the test is the right one for this server message.
    bool conflict;
};

class LinkIdentityTest : public AuthRepositoryTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkIdentityTest, ServiceRefusalsBecomeAConflictOrAFailure) {
    signInOnTheService();
    server.enqueue("GET", "/auth/v1/user/identities/authorize",
                   FakeResponse::json(422, Json{{"msg", GetParam().serverMessage}}));
    const QString name = providerName(GetParam().provider);
    // The expected exception type depends on the case, so whichever handler runs also checks that
    // the case asked for it. A call that returns normally ends in FAIL.
    try {
        awaitTask(repo->linkIdentity(GetParam().provider));
        FAIL() << "expected a failure";
    } catch (const AccountConflictException& e) {
        EXPECT_TRUE(GetParam().conflict);
        EXPECT_EQ(e.provider(), name);
        EXPECT_EQ(e.message(), QStringLiteral("The ") + name +
                                   QStringLiteral(" account is already linked to a different Quorvelin profile. You can "
                                                  "merge the two accounts to combine all your links into one."));
    } catch (const NetworkException& e) {
        EXPECT_FALSE(GetParam().conflict);
        EXPECT_EQ(e.message(), QStringLiteral("Failed to link identity: ") + QString::fromUtf8(GetParam().serverMessage));
    }
    // The service refuses while the address is being asked for, so there is nothing to open.
    EXPECT_TRUE(launcher->opened.isEmpty());
}

// The service gives the same status, 422, for all four, so the text has to decide. The three
// wordings of an account that is already taken become a conflict that offers a merge, while the
// rate limit stays a plain failure with the service's own words attached.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkIdentityTest,
    ::testing::Values(LinkCase{"GoogleAlreadyLinked", AppOAuthProvider::google, "Identity is already linked to another user", true},
                      LinkCase{"AppleAlreadyRegistered", AppOAuthProvider::apple, "User already registered", true},
                      LinkCase{"AlreadyExists", AppOAuthProvider::github, "Account already exists", true},
                      LinkCase{"RateLimited", AppOAuthProvider::google, "Rate limit exceeded", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthRepositoryTest, LinkingOpensTheServicesAddressForTheProvider) {
    signInOnTheService();
    server.enqueue("GET", "/auth/v1/user/identities/authorize",
                   FakeResponse::json(200, Json{{"url", "https://accounts.example/authorize?x=1"}}));
    launcher->opens = false;  // done once asked, opened or not
    awaitTask(repo->linkIdentity(AppOAuthProvider::apple));
    ASSERT_EQ(launcher->opened.size(), 1);
    // The address to open is taken unchanged from the url in the service's answer. The provider,
    // the prompt and the callback address travel in the request that fetches it.
    EXPECT_EQ(launcher->opened.front(), QUrl("https://accounts.example/authorize?x=1"));
    const auto request = server.requestsTo("/auth/v1/user/identities/authorize").front();
    EXPECT_EQ(request.query.queryItemValue("provider"), QStringLiteral("apple"));
    EXPECT_EQ(request.query.queryItemValue("prompt"), QStringLiteral("login"));
    EXPECT_EQ(request.query.queryItemValue("redirect_to", QUrl::FullyDecoded), kCallback);
    // The challenge shows that linking uses PKCE as well, so the code that comes back is of no use
    // without the verifier.
    EXPECT_FALSE(request.query.queryItemValue("code_challenge").isEmpty());
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer access-secret"));
}

TEST_F(AuthRepositoryTest, LinkingWhileSignedOutFails) {
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->linkIdentity(AppOAuthProvider::google)); });
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to link identity")));
    // Without a session the link fails locally, before any request is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthRepositoryTest, IdentitiesAreListedAndUnlinkedByTheirIdentityId) {
    // Signed out, the list is empty rather than a failure.
    EXPECT_TRUE(awaitTask(repo->getUserIdentities()).isEmpty());
    signInOnTheService(userJson(Json::object(), Json::array({identity("g-1", "iid-g", "google"), identity("a-1", "iid-a", "apple")})));
    const auto identities = awaitTask(repo->getUserIdentities());
    ASSERT_EQ(identities.size(), 2);
    EXPECT_EQ(identities[0].id, QStringLiteral("g-1"));
    EXPECT_EQ(identities[0].provider, QStringLiteral("google"));
    EXPECT_EQ(identities[0].identityData["sub"], "g-1");

    // The identity handed to unlinkIdentity has the id a-1, but the request must name iid-a, so
    // the repository has to look the identity_id up in the session's user.
    server.enqueue("DELETE", "/auth/v1/user/identities/iid-a", FakeResponse::empty(204));
    // The user is read again after the deletion. Without that, the session would still hold both
    // identities and the last check would find 2 instead of 1.
    server.enqueue("GET", "/auth/v1/user",
                   FakeResponse::json(200, userJson(Json::object(), Json::array({identity("g-1", "iid-g", "google")}))));
    awaitTask(repo->unlinkIdentity(identities[1]));
    EXPECT_EQ(server.requestsTo("/auth/v1/user/identities/iid-a").size(), 1);
    EXPECT_EQ(awaitTask(repo->getUserIdentities()).size(), 1);
}

TEST_F(AuthRepositoryTest, UnlinkRefusesAnUnknownAndTheLastIdentity) {
    // One identity is enough for both refusals: an id that is not in the list is reported as not
    // found, and g-1 is refused for being the last one.
    signInOnTheService(userJson(Json::object(), Json::array({identity("g-1", "iid-g", "google")})));
    auto e = expectThrows<ValidationException>(
        [&] { awaitTask(repo->unlinkIdentity(AppUserIdentity{QStringLiteral("nope"), QStringLiteral("apple")})); });
    EXPECT_EQ(e.message(), QStringLiteral("Identity not found"));
    e = expectThrows<ValidationException>(
        [&] { awaitTask(repo->unlinkIdentity(AppUserIdentity{QStringLiteral("g-1"), QStringLiteral("google")})); });
    EXPECT_EQ(e.message(), QStringLiteral("Cannot unlink the only identity. Please link another method first."));
    EXPECT_EQ(server.requestCount(), 1);  // the sign-in only
}

TEST_F(AuthRepositoryTest, UnlinkFailureOfTheServiceIsANetworkFailure) {
    // Two identities are needed to get past the check for the last one, so that the request is
    // sent and the service's 500 is what fails.
    signInOnTheService(userJson(Json::object(), Json::array({identity("g-1", "iid-g", "google"), identity("a-1", "iid-a", "apple")})));
    server.enqueue("DELETE", "/auth/v1/user/identities/iid-g", FakeResponse::json(500, Json{{"msg", "down"}}));
    const auto e = expectThrows<NetworkException>(
        [&] { awaitTask(repo->unlinkIdentity(AppUserIdentity{QStringLiteral("g-1"), QStringLiteral("google")})); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to unlink identity"));
}

TEST_F(AuthRepositoryTest, DisplayNameGoesToTheAccountMetadata) {
    signInOnTheService();
    // Listening starts after the sign-in, so the first recorded value is the signed-in user with
    // the old name and the second comes from the update.
    test::StreamRecorder<std::optional<UserEntity>> rec;
    rec.listen(repo->watchAuthState());
    server.enqueue("PUT", "/auth/v1/user", FakeResponse::json(200, userJson(Json{{"display_name", "New Name"}})));
    awaitTask(repo->updateDisplayName(QStringLiteral("New Name")));
    // The name must be nested under data, which is how the service takes changes to the user's
    // metadata.
    EXPECT_EQ(server.requestsTo("/auth/v1/user").front().json(), (Json{{"data", {{"display_name", "New Name"}}}}));
    EXPECT_EQ(awaitTask(repo->getCurrentUser())->displayName, QStringLiteral("New Name"));
    ASSERT_EQ(rec.values.size(), 2u);
    EXPECT_EQ(rec.values.back()->displayName, QStringLiteral("New Name"));

    server.enqueue("PUT", "/auth/v1/user", FakeResponse::json(500, Json{{"msg", "down"}}));
    const auto e = expectThrows<NetworkException>([&] { awaitTask(repo->updateDisplayName(QStringLiteral("X"))); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to update display name"));
}

// ---- the identity service ----------------------------------------------------------------------------------

TEST_F(AuthRepositoryTest, IdentityServiceLogsAndGivesTheListAUserMessage) {
    IdentityService service(repo);
    test::LogLines log;
    // Queued before the sign-in's own answer although it is used after it. The fake server picks
    // answers by method and path, so the order between different addresses does not matter.
    server.enqueue("GET", "/auth/v1/user/identities/authorize", FakeResponse::json(422, Json{{"msg", "Identity is already linked"}}));
    signInOnTheService();
    // The conflict passes through the service with its type intact, so a caller can still tell it
    // from other failures and offer the merge. The service just adds its log lines.
    EXPECT_THROW(awaitTask(service.linkIdentity(AppOAuthProvider::google)), AccountConflictException);
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] Linking identity for provider: google")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] ERROR: Failed to link identity for google: ")));

    // The signed-in user has no identities, so x is refused as not found before any request, and
    // the refusal keeps its type as well.
    EXPECT_THROW(awaitTask(service.unlinkIdentity(AppUserIdentity{QStringLiteral("x"), QStringLiteral("google")})),
                 ValidationException);
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] Unlinking identity: x")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] ERROR: Failed to unlink identity x: ")));
}

TEST(IdentityServiceTest, AnyFailureOfTheListBecomesTheUserMessage) {
    // The fake's identity list is not faked: it fails with a programming error, which the list
    // replaces too.
    IdentityService service(std::make_shared<test::FakeAuthRepository>());
    test::LogLines log;
    // For the list, unlike for linking and unlinking, the service replaces the error with one
    // fixed text for the user; the failure is noted in the log line checked below.
    const auto e = expectThrows<NetworkException>([&] { awaitTask(service.getUserIdentities()); });
    EXPECT_EQ(e.message(), QStringLiteral("Could not load sign-in methods. Please try again."));
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] ERROR: Failed to get user identities: ")));
}

TEST_F(AuthRepositoryTest, IdentityServiceUpdatesTheDisplayName) {
    IdentityService service(repo);
    signInOnTheService();
    test::LogLines log;
    server.enqueue("PUT", "/auth/v1/user", FakeResponse::json(200, userJson(Json{{"display_name", "Ada"}})));
    awaitTask(service.updateDisplayName(QStringLiteral("Ada")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IdentityService] Updating display name to Ada")));
    // A signed-in user without identities gets an empty list, which the service must not turn into
    // the load failure.
    EXPECT_EQ(awaitTask(service.getUserIdentities()).size(), 0);
}

} // namespace
} // namespace qn
