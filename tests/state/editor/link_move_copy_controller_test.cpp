/*
 * Runs moves and copies of a link through the controller against a fake server, with a
 * reachability flag the tests can flip, and checks both the returned id and the state the
 * controller keeps afterwards. Server answers are queued or held before the call that uses them.
 * The cancellation tests start the operation in the background, pump the event loop to a known
 * point, cancel there and then wait for the run to end.
 */
#include "state/editor/link_move_copy_controller.h"

#include "services/connectivity/connectivity_service.h"

#include "state/state_fixture.h"
#include "support/fake_network_monitor.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kUserA;

// Only the id and the workspace vary. A copy is answered with a new id, as l2 for l1, while a move
// is answered with l1 itself.
Json serverLink(const char* id, const char* workspace) {
    return Json{{"data",
                 {{"id", id},
                  {"user_id", "user-a"},
                  {"workspace_id", workspace},
                  {"url", "https://example.org"},
                  {"title", "Moved"},
                  {"source_type", "manual"},
                  {"version", 2},
                  {"created_at", "2026-01-01T10:00:00.000Z"},
                  {"updated_at", "2026-02-01T10:00:00.000Z"}}}};
}

class LinkMoveCopyControllerTest : public test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The probe reads the flag when it is called, so a test can change reachability after
        // set-up.
        connectivity = ConnectivityService::create(
            monitor, [this]() -> QCoro::Task<bool> { co_return reachable; }, clock, tasks);
        controller = std::make_unique<LinkMoveCopyController>(
            LinkMoveCopyController::Deps{session.get(), connectivity, links});
        save(entry("l1", kUserA, std::nullopt));
    }
    // The order matters: the controller uses the connectivity service and the session, so it goes
    // first, and the service is disposed of before the base fixture it took its clock and tasks
    // from.
    void TearDown() override {
        controller.reset();
        connectivity->dispose();
        StateTest::TearDown();
    }

    // Runs a move or copy in the background, its outcome kept here.
    struct Run {
        // Empty before the run ends and also after a cancel, so read it only once done is set.
        std::optional<QString> result;
        std::exception_ptr failure;
        bool done = false;
    };
    // The run is written through a pointer and must outlive the task. An exception is stored
    // instead of thrown, so a test can also assert that there was none.
    static QCoro::Task<> start(QCoro::Task<std::optional<QString>> operation, Run* run) {
        try {
            run->result = co_await std::move(operation);
        } catch (...) {
            run->failure = std::current_exception();
        }
        run->done = true;
    }

    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    bool reachable = true;
    std::shared_ptr<ConnectivityService> connectivity;
    std::unique_ptr<LinkMoveCopyController> controller;
};

TEST_F(LinkMoveCopyControllerTest, AGuestIsRefusedWithoutARequest) {
    EXPECT_FALSE(await(controller->copyLink("l1", "team-1", false)));
    EXPECT_EQ(controller->blockReason(), LinkMoveCopyBlockReason::guest);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LinkMoveCopyControllerTest, OfflineBothAreRefusedUntilAnAttemptPassesTheChecks) {
    signIn(kUserA);
    reachable = false;
    EXPECT_FALSE(await(controller->moveLink("l1", "team-1", false)));
    EXPECT_EQ(controller->blockReason(), LinkMoveCopyBlockReason::moveRequiresOnline);
    EXPECT_FALSE(await(controller->copyLink("l1", "team-1", false)));
    EXPECT_EQ(controller->blockReason(), LinkMoveCopyBlockReason::moveRequiresOnline);
    EXPECT_EQ(server.requestCount(), 0);

    // Only the probe's answer changes here. The next attempt checks again, and passing clears the
    // reason left by the refusals.
    reachable = true;
    server.enqueue("POST", api("/links/l1/copy"), ok(serverLink("l2", "team-1")));
    EXPECT_EQ(await(controller->copyLink("l1", "team-1", true)), QStringLiteral("l2"));
    EXPECT_EQ(controller->blockReason(), LinkMoveCopyBlockReason::none);
    EXPECT_EQ(server.requestsTo(api("/links/l1/copy")).front().json()["preserve_private"], true);
}

TEST_F(LinkMoveCopyControllerTest, ACopyThenAMoveRecordWhatTheyProduced) {
    signIn(kUserA);
    server.enqueue("POST", api("/links/l1/copy"), ok(serverLink("l2", "team-1")));
    EXPECT_EQ(await(controller->copyLink("l1", "team-1", false)), QStringLiteral("l2"));
    EXPECT_EQ(controller->lastLinkIdText(), QStringLiteral("l2"));
    EXPECT_TRUE(controller->wasCopy());

    // A move keeps the id, so wasCopy is what tells the two outcomes apart.
    server.enqueue("POST", api("/links/l1/move"), ok(serverLink("l1", "team-1")));
    EXPECT_EQ(await(controller->moveLink("l1", "team-1", false)), QStringLiteral("l1"));
    EXPECT_FALSE(controller->wasCopy());
    EXPECT_FALSE(controller->busy());

    controller->clearResult();
    EXPECT_TRUE(controller->lastLinkIdText().isEmpty());
}

TEST_F(LinkMoveCopyControllerTest, AFailureIsRecordedAndThrown) {
    signIn(kUserA);
    server.enqueue("POST", api("/links/l1/move"), apiError(409, "Already in that workspace"));
    EXPECT_THROW(await(controller->moveLink("l1", "team-1", false)), NetworkException);
    EXPECT_EQ(controller->errorText(), QStringLiteral("NetworkException: Already in that workspace"));
    EXPECT_FALSE(controller->busy());
}

TEST_F(LinkMoveCopyControllerTest, CancellingDuringTheRequestGivesNoneWithoutAnError) {
    signIn(kUserA);
    QSignalSpy spy(controller.get(), &LinkMoveCopyController::stateChanged);
    controller->cancelActive();
    EXPECT_EQ(spy.count(), 0);

    // The held answer keeps the request in flight, so the cancel is certain to land in the middle
    // of it.
    server.setDefault("POST", api("/links/l1/move"), test::FakeResponse::held());
    Run run;
    auto task = start(controller->moveLink("l1", "team-1", false), &run);
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    EXPECT_TRUE(controller->busy());
    controller->cancelActive();
    // Busy drops within cancelActive itself, before the event loop has run again.
    EXPECT_FALSE(controller->busy());
    ASSERT_TRUE(test::pumpUntil([&] { return run.done; }));
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(run.failure);
    EXPECT_TRUE(controller->errorText().isEmpty());
    EXPECT_TRUE(controller->lastLinkIdText().isEmpty());
}

TEST_F(LinkMoveCopyControllerTest, ACancelAfterTheServerAnsweredReportsWhatTheServerDid) {
    signIn(kUserA);
    server.enqueue("POST", api("/links/l1/copy"), ok(serverLink("l2", "team-1")));
    // The rebinder is called once the server's answer is in. Holding it opens a gap in which the
    // copy exists on the server but the operation has not ended.
    rebinder->hold();
    Run run;
    auto task = start(controller->copyLink("l1", "team-1", false), &run);
    ASSERT_TRUE(test::pumpUntil([&] { return rebinder->calls == 1; }));
    controller->cancelActive();
    // Release before waiting for done, as the run is stopped at the rebinder until then.
    rebinder->release();
    ASSERT_TRUE(test::pumpUntil([&] { return run.done; }));
    EXPECT_EQ(run.result, QStringLiteral("l2"));
    EXPECT_EQ(controller->lastLinkIdText(), QStringLiteral("l2"));
    EXPECT_TRUE(controller->wasCopy());
    EXPECT_FALSE(controller->busy());
}

} // namespace
} // namespace qn
