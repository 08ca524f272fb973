/*
 * Tests the account merge from ticket to finished link, and the list of sign-in methods that it
 * affects. The controller talks to a scripted HTTP server, keeps its ticket and provider in a fake
 * secure store, and waits between polls on a fake clock. Answers must be queued before the call
 * that uses them, and the clock may move only once the expected wait is armed. The later tests put
 * the stored keys in place by hand to stand for an earlier merge, or run UserIdentities on a
 * scripted repository without any server.
 */
#include "state/account/account_merge_controller.h"

#include "services/identity_service.h"
#include "core/utils/task_scope.h"
#include "backend/remote/mobile_account_link_remote_source.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/auth_state_notifier.h"
#include "state/account/user_identities.h"

#include "backend/remote/remote_source_fixture.h"
#include "state/state_test_support.h"
#include "support/fake_secure_store.h"
#include "support/log_lines.h"
#include "support/qt_print.h"
#include "support/model_checks.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::FakeResponse;

// The tests read and write the fake store under these names directly, so they also pin the key
// names that the controller uses.
const char* kTicketKey = "merge_ticket_id";
const char* kProviderKey = "merge_pending_link_provider";

// Builds one answer to an execute request; for example progress("running", 1, 5) reports 1 of 5
// done. Without a message, error_message is sent as a JSON null and not left out.
Json progress(const char* status, int done, int total, Json errorMessage = nullptr) {
    return Json{{"status", status}, {"phase", "links"}, {"done", done}, {"total", total},
                {"error_message", std::move(errorMessage)}};
}

class AccountMergeControllerTest : public test::RemoteSourceTest {
protected:
    void SetUp() override {
        // The base class goes first, because its client and clock are handed to the controller
        // below.
        RemoteSourceTest::SetUp();
        AccountMergeControllerDeps deps;
        deps.remote = std::make_shared<MobileAccountLinkRemoteSourceImpl>(client);
        deps.storage = std::make_shared<SecureStorageService>(store);
        deps.identity = std::make_shared<IdentityService>(auth);
        // Only counts the calls, so a test can tell whether a link led to a new fetch of the
        // identities.
        deps.refreshIdentities = [this] { ++identityRefreshes; };
        deps.clock = clock;
        controller = std::make_unique<AccountMergeController>(std::move(deps));
    }

    // The ticket id in this path has to match the one that initiate() has the server hand out.
    QString executePath() const { return api("/account-link/tickets/tk-1/execute"); }
    int executeCalls() const { return static_cast<int>(server.requestsTo(executePath()).size()); }

    // Brings the controller to the point where a ticket exists and both keys are stored, which is
    // where the execute and cancel tests begin.
    void initiate(AppOAuthProvider provider = AppOAuthProvider::google) {
        server.enqueue("POST", api("/account-link/tickets"),
                       ok(Json{{"ticket_id", "tk-1"}, {"expires_at", "2026-01-01T13:00:00Z"}}));
        awaitTask(controller->initiate(provider));
    }

    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
    std::shared_ptr<test::ScriptedAuthRepository> auth = std::make_shared<test::ScriptedAuthRepository>();
    int identityRefreshes = 0;
    std::unique_ptr<AccountMergeController> controller;
    test::LogLines log;
};

TEST_F(AccountMergeControllerTest, InitiateKeepsTheTicketAndProviderForTheNextSignIn) {
    initiate(AppOAuthProvider::apple);

    EXPECT_EQ(server.requestsTo(api("/account-link/tickets")).front().json(), (Json{{"provider", "apple"}}));
    EXPECT_EQ(controller->stage(), AccountMergeStage::awaitingSecondarySignIn);
    EXPECT_EQ(controller->state().ticketId, QStringLiteral("tk-1"));
    EXPECT_EQ(store->values.value(kTicketKey), QStringLiteral("tk-1"));
    EXPECT_EQ(store->values.value(kProviderKey), QStringLiteral("apple"));
}

// The error has two ways out: the caller gets the typed exception, and the state keeps the
// server's message for display. Nothing is stored for a ticket that was refused.
TEST_F(AccountMergeControllerTest, ARefusedTicketEndsFailedWithTheBackendsMessageAndIsRethrown) {
    server.enqueue("POST", api("/account-link/tickets"), apiError(403, "merge_disabled", "Merging is switched off"));

    EXPECT_THROW(awaitTask(controller->initiate(AppOAuthProvider::google)), MergeDisabledException);
    EXPECT_EQ(controller->stage(), AccountMergeStage::failed);
    EXPECT_EQ(controller->errorText(), QStringLiteral("Merging is switched off"));
    EXPECT_TRUE(store->values.isEmpty());
}

TEST_F(AccountMergeControllerTest, AFailingSecureStoreShowsItsTextForm) {
    // The server grants the ticket, and only storing it fails. The reply has no expires_at, yet
    // the error expected is the store's, so a ticket without an expiry is accepted.
    store->failWrites << kTicketKey;
    server.enqueue("POST", api("/account-link/tickets"), ok(Json{{"ticket_id", "tk-1"}}));

    EXPECT_THROW(awaitTask(controller->initiate(AppOAuthProvider::google)), SecureStorageException);
    EXPECT_EQ(controller->stage(), AccountMergeStage::failed);
    EXPECT_TRUE(controller->errorText().startsWith(QStringLiteral("SecureStorageException: ")));
}

TEST_F(AccountMergeControllerTest, ExecuteWithoutATicketFailsAtOnceAndChangesNothing) {
    try {
        awaitTask(controller->executeTicket());
        FAIL() << "no failure";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "AccountMergeController.executeTicket: no ticket id");
    }
    // The state must still equal a default one: a call without a ticket is the caller's mistake
    // and does not put the flow into the failed stage.
    EXPECT_EQ(controller->state(), AccountMergeFlowState{});
    EXPECT_EQ(server.requestCount(), 0);
}

// Six running answers and one merged answer make seven requests. The first goes out at once, and
// each running answer is followed by one wait: 600ms, 1s, 2s, 3s, then 5s twice, which shows that
// the wait stops growing there.
TEST_F(AccountMergeControllerTest, PollsWithAGrowingBackOffUntilMerged) {
    initiate();
    for (int i = 0; i < 6; ++i) {
        server.enqueue("POST", executePath(), ok(progress("running", i, 10)));
    }
    server.enqueue("POST", executePath(), ok(progress("merged", 10, 10)));

    // The task is kept and not awaited yet, because it can finish only after the clock has been
    // moved below. A QCoro task starts running when it is called, so the stage has already changed
    // on the next line.
    QCoro::Task<> running = controller->executeTicket();
    EXPECT_EQ(controller->stage(), AccountMergeStage::executing);
    for (const auto wait : {600ms, 1000ms, 2000ms, 3000ms, 5000ms, 5000ms}) {
        // Checking for a wait of exactly this length before moving the clock ties each step of the
        // back-off to its place in the sequence.
        ASSERT_TRUE(clock->armed(wait)) << wait.count();
        clock->advance(wait);
    }
    awaitTask(std::move(running));

    EXPECT_EQ(executeCalls(), 7);
    EXPECT_EQ(controller->stage(), AccountMergeStage::done);
    EXPECT_EQ(controller->phase(), QStringLiteral("links"));
    EXPECT_EQ(controller->done(), 10);
    // The provider stays: the next sign-in links that identity.
    EXPECT_FALSE(store->values.contains(kTicketKey));
    EXPECT_EQ(store->values.value(kProviderKey), QStringLiteral("google"));
}

// One final answer of the server and what it must leave behind. The flag keysStay covers both
// stored keys, which in these endings stay or go together.
struct EndingCase {
    const char* name;
    FakeResponse answer;
    AccountMergeStage stage;
    const char* errorMessage;
    bool keysStay;
};

class MergeEndings : public AccountMergeControllerTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(MergeEndings, EndTheMergeAsTheServerSays) {
    initiate();
    server.enqueue("POST", executePath(), GetParam().answer);

    awaitTask(controller->executeTicket());

    EXPECT_EQ(controller->stage(), GetParam().stage);
    EXPECT_EQ(controller->errorText(), QString::fromUtf8(GetParam().errorMessage));
    EXPECT_EQ(store->values.contains(kTicketKey), GetParam().keysStay);
    EXPECT_EQ(store->values.contains(kProviderKey), GetParam().keysStay);
    // The first back-off step is 600ms, so no pending wait of that length means that no further
    // poll was scheduled.
    EXPECT_FALSE(clock->hasPending(600ms));
}

// The rows show the rule for the stored keys: a failure keeps them, while an expired or cancelled
// ticket removes them. A failed request counts as a failure and shows the server's message, and a
// failed merge without a message gets the controller's own text.
INSTANTIATE_TEST_SUITE_P(
    Answers, MergeEndings,
    ::testing::Values(
        EndingCase{"FailedWithoutMessage", FakeResponse::json(200, progress("failed", 1, 4)), AccountMergeStage::failed,
                   AccountMergeController::kFailedOnServerMessage, true},
        EndingCase{"FailedWithMessage", FakeResponse::json(200, progress("failed", 1, 4, "Quota reached")),
                   AccountMergeStage::failed, "Quota reached", true},
        EndingCase{"Expired", FakeResponse::json(200, progress("expired", 0, 0)), AccountMergeStage::cancelled, "",
                   false},
        EndingCase{"Cancelled", FakeResponse::json(200, progress("cancelled", 0, 0)), AccountMergeStage::cancelled, "",
                   false},
        EndingCase{"RequestFails",
                   FakeResponse::json(409, Json{{"error", {{"code", "recent_auth_required"}, {"message", "Sign in again"}}}}),
                   AccountMergeStage::failed, "Sign in again", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountMergeControllerTest, CancelWhileAPollWaitsStopsEveryFurtherRequest) {
    initiate();
    // A default answer, unlike a queued one, is there for any number of requests, so a poll that
    // should not happen would be answered and counted.
    server.setDefault("POST", executePath(), ok(progress("running", 1, 5)));
    QCoro::Task<> running = controller->executeTicket();
    ASSERT_TRUE(clock->armed(600ms));

    server.enqueue("DELETE", api("/account-link/tickets/tk-1"), FakeResponse::empty(204));
    awaitTask(controller->cancel());
    // The clock has not moved since the wait was armed, so the task can finish only because
    // cancelling ended the wait.
    awaitTask(std::move(running));
    // Goes far past the longest back-off step of 5s, to bring out any poll that was still
    // scheduled.
    clock->advance(60s);

    EXPECT_EQ(executeCalls(), 1);
    EXPECT_EQ(controller->stage(), AccountMergeStage::cancelled);
    EXPECT_TRUE(store->values.isEmpty());
    // The ticket stays in the state: a second cancel asks the server again.
    EXPECT_EQ(controller->ticketId(), QStringLiteral("tk-1"));
    // The server no longer knows the ticket. The refusal is only logged: cancel() does not throw,
    // and the stage stays cancelled.
    server.enqueue("DELETE", api("/account-link/tickets/tk-1"), apiError(404, "not_found", "No such ticket"));
    awaitTask(controller->cancel());
    EXPECT_EQ(server.requestsTo(api("/account-link/tickets/tk-1")).size(), 2);
    EXPECT_EQ(controller->stage(), AccountMergeStage::cancelled);
    EXPECT_TRUE(log.contains(QStringLiteral("[AccountMerge] Cancel merge ticket failed: ")));
}

TEST_F(AccountMergeControllerTest, AReleasedControllerStopsPollingAndChangesNothingMore) {
    initiate();
    server.setDefault("POST", executePath(), ok(progress("running", 1, 5)));
    QCoro::Task<> running = controller->executeTicket();
    ASSERT_TRUE(clock->armed(600ms));
    // A copy taken in the middle of the merge. The comparison at the end shows that release()
    // reports neither a cancellation nor a failure.
    const AccountMergeFlowState before = controller->state();

    controller->release();
    awaitTask(std::move(running));
    clock->advance(60s);

    EXPECT_EQ(executeCalls(), 1);
    EXPECT_EQ(controller->state(), before);
}

// ---- the link left pending by a merge ------------------------------------------------------------

TEST_F(AccountMergeControllerTest, NothingPendingDoesNothing) {
    awaitTask(controller->completePendingLinkIfNeeded());
    EXPECT_EQ(controller->stage(), AccountMergeStage::idle);
    // The journal lists the calls made to the repository, so an empty one shows that no link was
    // tried.
    EXPECT_TRUE(auth->journal->isEmpty());
}

TEST_F(AccountMergeControllerTest, AnUnknownProviderLeavesTheKeysForAManualRetry) {
    store->values[kTicketKey] = QStringLiteral("tk-1");
    store->values[kProviderKey] = QStringLiteral("myspace");

    awaitTask(controller->completePendingLinkIfNeeded());

    EXPECT_TRUE(log.contains(QStringLiteral("[AccountMerge] Pending link provider \"myspace\" is not a linkable "
                                            "AppOAuthProvider value \u2014 leaving keys for manual retry from the "
                                            "Account page.")));
    // Both keys are still there and the stage is idle, so an unusable provider name is not treated
    // as a failed merge.
    EXPECT_EQ(store->values.size(), 2);
    EXPECT_EQ(controller->stage(), AccountMergeStage::idle);
}

TEST_F(AccountMergeControllerTest, APendingProviderIsLinkedAndTheIdentitiesFetchedAgain) {
    // Only the provider is stored, as after a finished merge, which removes the ticket key. The
    // link must not depend on a ticket.
    store->values[kProviderKey] = QStringLiteral("github");

    awaitTask(controller->completePendingLinkIfNeeded());

    EXPECT_EQ(*auth->journal, QStringList{"link github"});
    EXPECT_TRUE(store->values.isEmpty());
    EXPECT_EQ(identityRefreshes, 1);
    EXPECT_EQ(controller->stage(), AccountMergeStage::done);
}

TEST_F(AccountMergeControllerTest, AFailedLinkKeepsTheKeysForTheNextSignIn) {
    store->values[kProviderKey] = QStringLiteral("google");
    auth->linkError = std::make_exception_ptr(NetworkException(QStringLiteral("Identity already linked elsewhere")));

    // Returns normally although the link fails: the error ends up in the state and the log. A
    // store that cannot be read, as in the next test, does reach the caller.
    awaitTask(controller->completePendingLinkIfNeeded());

    EXPECT_EQ(controller->stage(), AccountMergeStage::failed);
    EXPECT_EQ(controller->errorText(), QStringLiteral("Identity already linked elsewhere"));
    EXPECT_EQ(store->values.value(kProviderKey), QStringLiteral("google"));
    EXPECT_EQ(identityRefreshes, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Pending link completion failed, keys retained for retry: ")));
}

TEST_F(AccountMergeControllerTest, AStoreThatCannotBeReadFailsTheCaller) {
    store->failReads << kProviderKey;
    EXPECT_THROW(awaitTask(controller->completePendingLinkIfNeeded()), SecureStorageException);
}

// ---- identities -------------------------------------------------------------------------------------

TEST(UserIdentitiesTest, FetchedAgainOnEveryAuthChangeAndOnlyAfterASuccessfulAction) {
    auto auth = std::make_shared<test::ScriptedAuthRepository>();
    auth->signIn(QStringLiteral("u1"));
    auth->identities = {AppUserIdentity{QStringLiteral("i1"), QStringLiteral("google")}};
    auto identity = std::make_shared<IdentityService>(auth);
    auto tasks = std::make_shared<TaskScope>();
    AuthStateNotifier authState(auth);
    UserIdentities identities(identity, &authState, tasks);
    // Declared after the model, so the result of the check is destroyed before the model it was
    // made for.
    const auto identityChecks = test::checkModel(&identities);
    IdentityActions actions(identity, &identities);
    // The first fetch starts without any call from the test; it has to end before the list is
    // changed below.
    ASSERT_TRUE(test::pumpUntil([&] { return !identities.isLoading(); }));
    EXPECT_EQ(identities.rowCount(), 1);
    EXPECT_EQ(identities.data(identities.index(0), UserIdentities::ProviderRole).toString(), QStringLiteral("google"));

    // The new identity exists only in the repository at first. A second row can appear only if the
    // successful link makes the list fetch again.
    auth->identities.append(AppUserIdentity{QStringLiteral("i2"), QStringLiteral("apple")});
    awaitTask(actions.linkProvider(AppOAuthProvider::apple));
    ASSERT_TRUE(test::pumpUntil([&] { return identities.rowCount() == 2 && !identities.isLoading(); }));

    // The scripted error applies to unlinking as well, as the exception expected from
    // unlinkProvider() shows.
    auth->linkError = std::make_exception_ptr(ValidationException(QStringLiteral("Cannot unlink the only identity")));
    // The journal gets one entry for each fetch, so an unchanged count after the failed unlink
    // means that the list was not fetched again.
    const int fetches = static_cast<int>(auth->journal->count(QStringLiteral("identities")));
    EXPECT_THROW(awaitTask(actions.unlinkProvider(auth->identities.front())), ValidationException);
    EXPECT_EQ(auth->journal->count(QStringLiteral("identities")), fetches);

    // A failed fetch keeps the list on screen.
    auth->identitiesError = std::make_exception_ptr(std::runtime_error("offline"));
    // Signing in the same user again still counts as an auth change and starts the fetch that is
    // scripted to fail.
    auth->signIn(QStringLiteral("u1"));
    ASSERT_TRUE(test::pumpUntil([&] { return identities.hasError(); }));
    EXPECT_EQ(identities.errorText(), QStringLiteral("Could not load sign-in methods. Please try again."));
    EXPECT_EQ(identities.rowCount(), 2);
    // Ends the background work while the model and the notifier still exist; both are destroyed at
    // the end of the test.
    tasks->shutdown();
}

// Removing the last way into the account signs out instead; with a second one left it unlinks.
struct RemovalCase {
    int linked;
    bool signsOut;
};

class UserIdentitiesRemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(UserIdentitiesRemovalTest, SignsOutWhileFewerThanTwoMethodsAreLinked) {
    auto auth = std::make_shared<test::ScriptedAuthRepository>();
    auth->signIn(QStringLiteral("u1"));
    // Alternates the providers: i0 is google, i1 is apple, i2 is google again. With 0 the loop
    // adds nothing, and the account has no linked method.
    for (int i = 0; i < GetParam().linked; ++i) {
        auth->identities.append(AppUserIdentity{QStringLiteral("i%1").arg(i), i % 2 ? QStringLiteral("apple")
                                                                                   : QStringLiteral("google")});
    }
    auto tasks = std::make_shared<TaskScope>();
    AuthStateNotifier authState(auth);
    UserIdentities identities(std::make_shared<IdentityService>(auth), &authState, tasks);
    // Waiting for a value as well as for the end of loading matters with 0 methods, where a
    // fetched list is just as empty as one not fetched yet.
    ASSERT_TRUE(test::pumpUntil([&] { return identities.hasValue() && !identities.isLoading(); }));
    // Read by name through Qt's property system, as a view would do. A misspelt name would give an
    // invalid value that converts to false.
    EXPECT_EQ(identities.property("removalSignsOut").toBool(), GetParam().signsOut);
    tasks->shutdown();
}

// The rows lie on both sides of the limit: 0 and 1 sign out, 2 and 3 unlink.
INSTANTIATE_TEST_SUITE_P(Counts, UserIdentitiesRemovalTest,
                         ::testing::Values(RemovalCase{0, true}, RemovalCase{1, true}, RemovalCase{2, false},
                                           RemovalCase{3, false}));

} // namespace
} // namespace qn
