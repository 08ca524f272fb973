/*
 * Runs team dissolving, the invite flow and the parked invite with their real repositories and
 * storage service on top of a scripted server, a fake clock and an in-memory secure store. A test
 * queues the server's answers or seeds the store first, then awaits the controller's task, and at
 * last compares the controller's state with what the server or store received. Dissolve polling
 * moves on only when a test advances the clock, so back-off delays are checked without real
 * waiting. The dissolve and invite tests share one fixture with a signed-in user; the parked
 * invite has a smaller one without a server.
 */
#include "state/team/invite_flow_controller.h"
#include "state/team/pending_invite.h"
#include "state/team/workspace_dissolve_controller.h"

#include "services/connectivity/connectivity_service.h"
#include "database/daos/team_members_dao.h"
#include "database/daos/workspaces_dao.h"
#include "backend/remote/mobile_invite_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/auth_state_notifier.h"

#include "services/repositories/repository_fixture.h"
#include "state/state_test_support.h"
#include "support/fake_network_monitor.h"
#include "support/fake_secure_store.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::pumpUntil;

// Serves both the starting answer and the polls, since both are POST requests to the same path.
Json teamStateTestProgress(const char* status, int done, int total) {
    return Json{{"status", status}, {"done", done}, {"total", total}};
}

class TeamStateTest : public test::RepositoryTest {
protected:
    // The base fixture comes first because the client, clock, task scope and database used below
    // belong to it.
    void SetUp() override {
        RepositoryTest::SetUp();
        auth->signIn(QStringLiteral("user-1"));
        workspaces = std::make_shared<WorkspaceRepositoryImpl>(
            db().workspacesDao(), db().teamMembersDao(),
            std::make_shared<MobileWorkspaceRemoteSourceImpl>(client, clock, tasks), auth, clock, tasks);
        connectivity = ConnectivityService::create(
            monitor,
            [this]() -> QCoro::Task<bool> {
                // Read at each probe, so a test can take the backend offline by changing
                // backendAnswers after the service has been built.
                const bool answer = backendAnswers;
                co_return answer;
            },
            clock, tasks);
        // The team id must match the one in dissolvePath(), or the queued answers would not be
        // found.
        WorkspaceDissolveControllerDeps deps{QStringLiteral("t1"), workspaces, connectivity, clock};
        dissolver = std::make_unique<WorkspaceDissolveController>(std::move(deps));
    }
    // Goes from user to used: the controller holds the connectivity service and the repository, so
    // it is destroyed before the service is disposed and the base fixture is taken down.
    void TearDown() override {
        dissolver.reset();
        connectivity->dispose();
        RepositoryTest::TearDown();
    }

    QString dissolvePath() const { return api("/teams/t1/dissolve"); }
    // Counts the starting request and the polls together.
    int dissolveCalls() const { return static_cast<int>(server.requestsTo(dissolvePath()).size()); }

    std::shared_ptr<test::ScriptedAuthRepository> auth = std::make_shared<test::ScriptedAuthRepository>();
    std::shared_ptr<WorkspaceRepositoryImpl> workspaces;
    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    bool backendAnswers = true;
    std::shared_ptr<ConnectivityService> connectivity;
    std::unique_ptr<WorkspaceDissolveController> dissolver;
};

// The queued 500 would expose a request that went out despite the failed probe: the call count
// would be 1 and the stage would no longer be offline.
TEST_F(TeamStateTest, OfflineSendsNothingAndKeepsTheCounts) {
    server.enqueue("POST", dissolvePath(), apiError(500, "x"));
    backendAnswers = false;

    EXPECT_FALSE(awaitTask(dissolver->dissolve()));

    EXPECT_EQ(dissolver->stage(), WorkspaceDissolveStage::offline);
    EXPECT_EQ(dissolver->done(), 0);
    EXPECT_EQ(dissolveCalls(), 0);
}

// The clock isn't advanced here, so the task could not finish if it waited before accepting the
// first answer.
TEST_F(TeamStateTest, AFirstAnswerOfDoneEndsWithoutPolling) {
    server.enqueue("POST", dissolvePath(), ok(teamStateTestProgress("done", 4, 4)));

    EXPECT_TRUE(awaitTask(dissolver->dissolve()));

    EXPECT_EQ(dissolver->stage(), WorkspaceDissolveStage::done);
    EXPECT_EQ(dissolver->total(), 4);
    EXPECT_EQ(dissolveCalls(), 1);
}

// Eight answers are used up by only six waits, because the first poll follows the starting request
// at once: 1 start + 1 immediate poll + 6 delayed polls = 8 calls. The delay grows from 600 ms to
// 5000 ms and then stays there, which is why 5000 ms is listed twice.
TEST_F(TeamStateTest, PollsWithAGrowingBackOffUntilDone) {
    for (int i = 0; i < 7; ++i) {
        server.enqueue("POST", dissolvePath(), ok(teamStateTestProgress("running", i, 9)));
    }
    server.enqueue("POST", dissolvePath(), ok(teamStateTestProgress("done", 9, 9)));

    QCoro::Task<bool> running = dissolver->dissolve();
    for (const auto wait : {600ms, 1000ms, 2000ms, 3000ms, 5000ms, 5000ms}) {
        // The wait must be pending before the clock moves. Checking its length each time pins the
        // order of the delays and not just their sum.
        ASSERT_TRUE(clock->armed(wait)) << wait.count();
        EXPECT_EQ(dissolver->stage(), WorkspaceDissolveStage::dissolving);
        clock->advance(wait);
    }

    // A QCoro task can't be copied, so the stored one has to be moved into the await.
    EXPECT_TRUE(awaitTask(std::move(running)));
    EXPECT_EQ(dissolveCalls(), 8);
    EXPECT_EQ(dissolver->done(), 9);
}

// A failure of the starting request is reported twice: as stage and message for the screen, and as
// an exception for the caller. A failed poll, tested next, reports through the state and a false
// result alone.
TEST_F(TeamStateTest, AFailedFirstRequestShowsTheBackendsMessageAndIsRethrown) {
    server.enqueue("POST", dissolvePath(), apiError(403, "Only the owner can dissolve the team"));

    EXPECT_THROW(awaitTask(dissolver->dissolve()), NetworkException);

    EXPECT_EQ(dissolver->stage(), WorkspaceDissolveStage::failed);
    EXPECT_EQ(dissolver->errorText(), QStringLiteral("Only the owner can dissolve the team"));
}

TEST_F(TeamStateTest, AFailedPollEndsTheLoopWithoutRethrowingAndANewDissolveStartsOver) {
    server.enqueue("POST", dissolvePath(), ok(teamStateTestProgress("running", 1, 9)));
    // Answers the immediate first poll, so no clock step is needed to reach the failure.
    server.enqueue("POST", dissolvePath(), apiError(409, "Job lost"));

    EXPECT_FALSE(awaitTask(dissolver->dissolve()));
    EXPECT_EQ(dissolver->stage(), WorkspaceDissolveStage::failed);
    EXPECT_EQ(dissolver->errorText(), QStringLiteral("Job lost"));
    // The count from the last good answer survives the failure.
    EXPECT_EQ(dissolver->done(), 1);

    // The same controller is used again: a new run must clear the old message and not stay stuck
    // in the failed stage.
    server.enqueue("POST", dissolvePath(), ok(teamStateTestProgress("done", 9, 9)));
    EXPECT_TRUE(awaitTask(dissolver->dissolve()));
    EXPECT_TRUE(dissolver->errorText().isEmpty());
}

TEST_F(TeamStateTest, AReleasedControllerStopsPolling) {
    // A default answer is not used up, so the job would stay "running" forever and nothing but the
    // release can end the loop.
    server.setDefault("POST", dissolvePath(), ok(teamStateTestProgress("running", 1, 9)));
    QCoro::Task<bool> running = dissolver->dissolve();
    ASSERT_TRUE(clock->armed(600ms));

    dissolver->release();

    // Awaited before the clock moves, which shows that the release itself ends the pending 600 ms
    // wait.
    EXPECT_FALSE(awaitTask(std::move(running)));
    // Far longer than the largest delay of 5 s, so a surviving loop would have polled again and
    // raised the count above 2, the start and the immediate poll.
    clock->advance(60s);
    EXPECT_EQ(dissolveCalls(), 2);
}

// ---- invites ----------------------------------------------------------------------------------------

TEST_F(TeamStateTest, InvitesAreListedAndCreatedForASignedInUserOnly) {
    auto invites = std::make_shared<InviteRepositoryImpl>(std::make_shared<MobileInviteRemoteSourceImpl>(client, clock),
                                                          auth);
    AuthStateNotifier authState(auth);
    // Takes the notifier by raw pointer, so the notifier is declared first and is destroyed after
    // the flow.
    InviteFlowController flow(invites, &authState);

    server.enqueue("GET", api("/teams/t1/invites"),
                   ok(Json{{"data",
                            {{{"id", "i1"}, {"uses", 2}, {"max_uses", 20}, {"created_by", "user-1"},
                              {"created_at", "2026-01-01T10:00:00Z"}, {"expires_at", "2026-02-01T10:00:00Z"}}}}}));
    const auto listed = awaitTask(flow.listInvites(QStringLiteral("t1")));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front().uses, 2);

    // The answer has no max_uses, yet the created invite reports 20, so that value is filled in on
    // the client side.
    server.enqueue("POST", api("/teams/t1/invites"),
                   ok(Json{{"invite_id", "i2"}, {"token", "tok"}, {"deep_link", "quorvelin://join/tok"},
                           {"qr_payload", "qr"}, {"expires_at", "2026-02-01T10:00:00Z"}}));
    const auto created = awaitTask(flow.createInvite(QStringLiteral("t1"), QStringLiteral("member")));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->maxUses, 20);
    EXPECT_EQ(flow.lastInviteDeepLink(), QStringLiteral("quorvelin://join/tok"));
    EXPECT_EQ(server.requestsTo(api("/teams/t1/invites")).back().json(), (Json{{"role", "member"}}));

    server.enqueue("GET", api("/teams/t1/invites"), apiError(403, "Not a team admin"));
    // The error is both rethrown and kept as text, as with the starting request of a dissolve.
    EXPECT_THROW(awaitTask(flow.listInvites(QStringLiteral("t1"))), NetworkException);
    EXPECT_EQ(flow.errorText(), QStringLiteral("Not a team admin"));

    auth->signOutNow();
    // Taken after the sign-out and compared at the end: both calls must return empty results
    // without throwing and without reaching the server.
    const int requests = server.requestCount();
    EXPECT_TRUE(awaitTask(flow.listInvites(QStringLiteral("t1"))).isEmpty());
    EXPECT_FALSE(awaitTask(flow.createInvite(QStringLiteral("t1"), QStringLiteral("member"))));
    EXPECT_EQ(server.requestCount(), requests);
}

// ---- the parked invite ------------------------------------------------------------------------------

class PendingInviteTest : public ::testing::Test {
protected:
    // A new PendingInvite loads its stored values asynchronously, so this waits until loading is
    // over. Values that a test wants loaded must be in the store before the call.
    std::unique_ptr<PendingInvite> make() {
        auto invite = std::make_unique<PendingInvite>(storage, tasks);
        EXPECT_TRUE(pumpUntil([&] { return !invite->isLoading(); }));
        return invite;
    }
    // The invite is a local of the test body, so it is already gone when the task scope shuts
    // down.
    void TearDown() override { tasks->shutdown(); }

    // Kept beside the service so that tests can seed and inspect raw keys. It must be declared
    // before storage, whose initialiser uses it.
    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(store);
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
};

TEST_F(PendingInviteTest, ParkTrimsTheTokenAndAReparkWithoutAutoJoinDropsTheFlag) {
    auto invite = make();
    awaitTask(invite->park(QStringLiteral("  tok-1 "), true));
    EXPECT_EQ(invite->token(), QStringLiteral("tok-1"));
    EXPECT_TRUE(invite->autoJoin());
    EXPECT_EQ(store->values.value("pending_invite_auto"), QStringLiteral("1"));

    // Parking replaces the whole invite. The flag's key is removed rather than set to another
    // value, so the automatic join asked for with tok-1 can't carry over to tok-2.
    awaitTask(invite->park(QStringLiteral("tok-2"), false));
    EXPECT_FALSE(invite->autoJoin());
    EXPECT_FALSE(store->values.contains("pending_invite_auto"));

    // Only spaces: nothing changes.
    awaitTask(invite->park(QStringLiteral("   "), true));
    // The blank token is ignored as a whole, including the true flag passed with it, both in
    // memory and in the store.
    EXPECT_EQ(invite->token(), QStringLiteral("tok-2"));
    EXPECT_EQ(store->values.value("pending_invite_token"), QStringLiteral("tok-2"));
}

// Seeding the store before make() stands for a restart. Consuming hands out the token and erases
// both keys and the state in memory, so a second call returns nothing and the same invite can't be
// joined twice.
TEST_F(PendingInviteTest, AfterARestartTheTokenIsConsumedOnceFromStorage) {
    store->values["pending_invite_token"] = QStringLiteral("tok-9");
    store->values["pending_invite_auto"] = QStringLiteral("1");
    auto invite = make();
    EXPECT_TRUE(invite->autoJoin());
    EXPECT_EQ(invite->token(), QStringLiteral("tok-9"));

    EXPECT_EQ(awaitTask(invite->consume()), QStringLiteral("tok-9"));
    EXPECT_TRUE(store->values.isEmpty());
    EXPECT_FALSE(invite->token());
    EXPECT_FALSE(invite->autoJoin());
    EXPECT_FALSE(awaitTask(invite->consume()));
}

TEST_F(PendingInviteTest, ClearForgetsTheInviteAndStoreFailuresReachTheCaller) {
    auto invite = make();
    awaitTask(invite->park(QStringLiteral("tok"), true));
    awaitTask(invite->clear());
    EXPECT_TRUE(store->values.isEmpty());
    EXPECT_FALSE(invite->autoJoin());

    // Makes the write of the token key fail; park must pass the error on, because a caller would
    // otherwise believe that the invite survives a restart.
    store->failWrites << "pending_invite_token";
    EXPECT_THROW(awaitTask(invite->park(QStringLiteral("tok"), false)), SecureStorageException);
}

} // namespace
} // namespace qn
