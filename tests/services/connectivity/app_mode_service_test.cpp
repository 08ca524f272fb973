/*
 * Follows the app mode through startup, loss and return of the backend, and disposal, using the
 * real connectivity and queue services over a fake clock, a fake network monitor and lambdas in
 * place of the backend. A probe answer or transport report changes the connectivity state; the
 * mode service reacts to it and may then run the queue and the online callback. The lambdas count
 * their calls in fixture members, which the tests compare once the shared task scope is empty.
 */
#include "services/connectivity/app_mode_service.h"

#include "services/connectivity/connectivity_service.h"
#include "services/processing/processing_queue_service.h"
#include "services/services_test_support.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <vector>

namespace qn {
namespace {

using test::pumpUntil;

class AppModeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<test::FakeClock>();
        monitor = std::make_shared<test::FakeNetworkMonitor>();
        tasks = std::make_shared<TaskScope>();
        connectivity = ConnectivityService::create(
            monitor,
            [this]() -> QCoro::Task<bool> {
                ++probeCalls;
                // Answers on a later turn of the event loop, as the network does.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return backendUp;
            },
            clock, tasks);
        queue = ProcessingQueueService::create(
            [this]() -> QCoro::Task<QStringList> {
                ++pendingReads;
                const QStringList copy = pending;
                co_return copy;
            },
            [this](QString id) -> QCoro::Task<bool> {
                // Recorded before the wait, so an entry held at the gate already counts as
                // processed.
                processed << id;
                if (holdProcessing) {
                    co_await gate.wait();
                }
                co_return true;
            });
        queue->setResetStaleEntries([this]() -> QCoro::Task<int> {
            ++staleResets;
            // This number comes back in the log line about recovered entries.
            co_return 2;
        });
    }
    void TearDown() override {
        // The mode service goes first because it uses the other two. It exists only if the test
        // called start().
        if (modes) {
            modes->dispose();
        }
        queue->dispose();
        connectivity->dispose();
        // Checks still on their way refer to this fixture: let them end first.
        EXPECT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
        // An ERROR line logged at any point fails the test, even if the modes were right.
        EXPECT_FALSE(log.contains(QStringLiteral("ERROR"))) << log.lines().join(QLatin1Char('\n')).toStdString();
    }

    // Kept out of SetUp so that a test can set interfaces, consent or pending entries first, as
    // starting already sets off checks. The subscription receives changes only: the offline mode
    // held at the beginning does not appear in seen.
    void start() {
        modes = AppModeService::create(
            connectivity,
            [this]() -> QCoro::Task<> {
                ++onlineCallbacks;
                co_return;
            },
            queue, [this] { return consent; }, tasks);
        subscription = modes->modeStream().listen([this](const AppMode& m) { seen.push_back(m); });
    }
    // An empty scope can also mean that nothing has begun yet, so tests pair this with the
    // callback count, check count or mode they expect.
    bool settled() { return tasks->runningCount() == 0; }

    test::LogLines log;
    std::shared_ptr<test::FakeClock> clock;
    std::shared_ptr<test::FakeNetworkMonitor> monitor;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<ProcessingQueueService> queue;
    std::shared_ptr<AppModeService> modes;
    StreamSubscription subscription;
    std::vector<AppMode> seen;
    test::Gate gate;
    QStringList pending;
    QStringList processed;
    bool backendUp = true;
    bool consent = true;
    bool holdProcessing = false;
    int probeCalls = 0;
    int pendingReads = 0;
    int staleResets = 0;
    int onlineCallbacks = 0;
};

TEST_F(AppModeServiceTest, StartWhileTheBackendAnswersRecoversOnceAndStartsTheQueue) {
    pending = {QStringLiteral("a")};
    start();
    ASSERT_TRUE(pumpUntil([&] { return onlineCallbacks == 1 && settled(); }));
    // Startup goes straight to online without passing through syncing, although the queue is run.
    EXPECT_EQ(seen, std::vector<AppMode>{AppMode::online});
    EXPECT_EQ(modes->currentMode(), AppMode::online);
    EXPECT_EQ(staleResets, 1);
    EXPECT_EQ(pendingReads, 1);
    EXPECT_EQ(processed, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(log.contains(QStringLiteral("[AppModeService] Mode transition: AppMode.offline → AppMode.online")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Recovered 2 stale processing entries")));
}

TEST_F(AppModeServiceTest, StartWithoutNetworkThenNetworkOnlySetsTheMode) {
    monitor->interfaces = {NetworkInterfaceKind::none};
    start();
    // Starting leads to at least two interface checks. Waiting for them keeps a late one from
    // running into the assertions.
    ASSERT_TRUE(pumpUntil([&] { return monitor->checks >= 2 && settled(); }));
    EXPECT_EQ(modes->currentMode(), AppMode::offline);
    EXPECT_TRUE(seen.empty());

    monitor->sendChange({NetworkInterfaceKind::wifi});
    ASSERT_TRUE(pumpUntil([&] { return modes->currentMode() == AppMode::online && settled(); }));
    EXPECT_EQ(seen, std::vector<AppMode>{AppMode::online});
    // The service began offline, so this first online value is not treated as a return: no stale
    // reset, no queue read, no callback. The return tests below differ in having been online
    // before.
    EXPECT_EQ(staleResets, 0);
    EXPECT_EQ(pendingReads, 0);
    EXPECT_EQ(onlineCallbacks, 0);
}

struct ReturnCase {
    const char* name;
    bool consent;
    std::vector<AppMode> modes;
    int pendingReads;
};

class AppModeReturnTest : public AppModeServiceTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(AppModeReturnTest, ReturnOnlineStartsTheQueueOnlyWithConsentAndAlwaysRunsTheCallback) {
    consent = GetParam().consent;
    start();
    ASSERT_TRUE(pumpUntil([&] { return onlineCallbacks == 1 && settled(); }));
    // Startup may already have read the queue, so only reads made after this point are compared.
    const int readsAfterStart = pendingReads;

    // Each report acts before it returns, so the mode passes through offline although the event
    // loop does not run between the two.
    connectivity->reportTransport(false);
    connectivity->reportTransport(true);
    ASSERT_TRUE(pumpUntil([&] { return onlineCallbacks == 2 && settled(); }));
    EXPECT_EQ(seen, GetParam().modes);
    EXPECT_EQ(modes->currentMode(), AppMode::online);
    EXPECT_EQ(pendingReads - readsAfterStart, GetParam().pendingReads);
    // Stale entries are reset on the first online result only.
    EXPECT_EQ(staleResets, 1);
}

// The mode lists include the online value from startup. With consent the return goes through
// syncing while the queue runs and reads the pending entries once; without it the mode goes
// directly from offline to online and the queue is not read.
INSTANTIATE_TEST_SUITE_P(
    Consent, AppModeReturnTest,
    ::testing::Values(ReturnCase{"granted", true,
                                 {AppMode::online, AppMode::offline, AppMode::syncing, AppMode::online}, 1},
                      ReturnCase{"notGranted", false, {AppMode::online, AppMode::offline, AppMode::online}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppModeServiceTest, SyncingLastsUntilTheQueueIsIdleAndGoingOfflinePausesIt) {
    start();
    ASSERT_TRUE(pumpUntil([&] { return onlineCallbacks == 1 && settled(); }));
    // Filled only after startup, whose own queue run would otherwise have taken these entries.
    pending = {QStringLiteral("a"), QStringLiteral("b")};
    holdProcessing = true;

    connectivity->reportTransport(false);
    connectivity->reportTransport(true);
    // One waiter means that entry a is in progress and b has not begun, so the queue is busy and
    // the mode has to stay at syncing.
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(modes->currentMode(), AppMode::syncing);
    // An online value while syncing changes nothing.
    connectivity->reportTransport(true);
    EXPECT_EQ(modes->currentMode(), AppMode::syncing);

    connectivity->reportTransport(false);
    EXPECT_EQ(modes->currentMode(), AppMode::offline);
    // The pause takes effect between entries, so the queue reaches the paused state only after the
    // gate lets a finish.
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return queue->currentProgress().state == QueueState::paused; }));
    // The entry in hand finished; the next one waits for the next start.
    EXPECT_EQ(processed, QStringList{QStringLiteral("a")});
    EXPECT_EQ(modes->currentMode(), AppMode::offline);
}

TEST_F(AppModeServiceTest, DisposeStopsFollowingConnectivity) {
    start();
    ASSERT_TRUE(pumpUntil([&] { return onlineCallbacks == 1 && settled(); }));
    bool done = false;
    // The end callback of this second listener shows that dispose closes the stream before it
    // returns, as it is checked without pumping.
    auto watching = modes->modeStream().listen([](const AppMode&) {}, {}, [&] { done = true; });
    modes->dispose();
    EXPECT_TRUE(done);
    // If the service still followed connectivity, this would turn the mode offline. TearDown calls
    // dispose a second time, so repeating it must do no harm.
    connectivity->reportTransport(false);
    EXPECT_EQ(modes->currentMode(), AppMode::online);
}

} // namespace
} // namespace qn
