// The state objects over the background services: connectivity, the application mode and the
// processing queue. Each must follow its service, not keep the value it was built with.

#include "state/sync_status/connectivity_state.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/files/share_return_pending.h"

#include "core/utils/task_scope.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_network_monitor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace qn {
namespace {

class ServiceStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        connectivity = ConnectivityService::create(
            monitor,
            [this]() -> QCoro::Task<bool> {
                // The zero wait puts the answer off to a later turn of the event loop, so the
                // result does not arrive inside the call that asked for it.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return backendUp;
            },
            clock, tasks);
        queue = ProcessingQueueService::create(
            [this]() -> QCoro::Task<QStringList> {
                // The list is read anew when the queue asks for it and is not emptied by
                // processing, so a test sets it before each run.
                const QStringList copy = pending;
                co_return copy;
            },
            [this](QString) -> QCoro::Task<bool> {
                // Each entry takes a turn of the event loop, so the snapshots in between are seen.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                ++processed;
                co_return true;
            });
    }
    void TearDown() override {
        // Only one test makes the mode service. It is disposed first because it stands on the
        // other two, and the task scope is shut down last because the services run their work on
        // it.
        if (appMode) {
            appMode->dispose();
        }
        queue->dispose();
        connectivity->dispose();
        tasks->shutdown();
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<ProcessingQueueService> queue;
    std::shared_ptr<AppModeService> appMode;
    bool backendUp = false;
    QStringList pending;
    int processed = 0;
};

TEST_F(ServiceStateTest, ConnectivityHasNoValueUntilTheFirstResultThenFollowsEveryChange) {
    ConnectivityState state(connectivity);
    QSignalSpy changes(&state, &ConnectivityState::stateChanged);
    EXPECT_FALSE(state.hasValue());
    EXPECT_FALSE(state.isOnline());

    connectivity->reportTransport(true);
    EXPECT_TRUE(state.hasValue());
    EXPECT_TRUE(state.isOnline());
    // A repeated report is no change: of the three reports, only the first and the last give a
    // signal, which makes the count of 2 below.
    connectivity->reportTransport(true);
    connectivity->reportTransport(false);
    EXPECT_FALSE(state.isOnline());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ServiceStateTest, TheApplicationModeFollowsItsServiceAfterItsFirstValue) {
    appMode = AppModeService::create(
        connectivity, []() -> QCoro::Task<> { co_return; }, queue, [] { return true; }, tasks);
    AppModeState state(appMode);
    QSignalSpy changes(&state, &AppModeState::modeChanged);
    // Unlike the connectivity state, the mode has a value from the start, and it is offline until
    // something else is known.
    EXPECT_EQ(state.mode(), AppMode::offline);
    EXPECT_EQ(state.modeName(), QStringLiteral("offline"));

    // The first check finds the backend down; the first backend answer brings the application online.
    ASSERT_TRUE(test::pumpUntil([&] { return monitor->checks > 0; }));
    // The counter above shows only that a check was made. This condition is never met, so the call
    // simply runs the event loop for its time limit and lets the check's result arrive before the
    // transport is reported.
    test::pumpUntil([] { return false; }, 20);
    connectivity->reportTransport(true);
    ASSERT_TRUE(test::pumpUntil([&] { return state.mode() == AppMode::online; }));
    EXPECT_TRUE(state.isOnline());

    // Going offline reaches the state within this call, whereas coming online had to be awaited.
    connectivity->reportTransport(false);
    EXPECT_EQ(state.mode(), AppMode::offline);
    EXPECT_EQ(state.modeName(), QStringLiteral("offline"));
    // One signal for going online and one for going offline are certain; the test leaves further
    // ones open.
    EXPECT_GE(changes.count(), 2);
}

TEST_F(ServiceStateTest, TheQueueStateFollowsEveryRun) {
    ProcessingQueue state(queue);
    EXPECT_FALSE(state.isProcessing());
    EXPECT_EQ(state.stateName(), QStringLiteral("idle"));

    pending = {QStringLiteral("a"), QStringLiteral("b")};
    bool sawProcessing = false;
    // The run is over when startProcessing() completes, so the processing state can only be caught
    // from a signal on the way; the |= keeps it once seen.
    QObject::connect(&state, &ProcessingQueue::progressChanged, [&] { sawProcessing |= state.isProcessing(); });
    test::awaitTask(queue->startProcessing());
    EXPECT_TRUE(sawProcessing);
    EXPECT_FALSE(state.isProcessing());
    // The counts of a finished run stay readable after the state is idle again.
    EXPECT_EQ(state.processedCount(), 2);
    EXPECT_EQ(state.totalPending(), 2);
    EXPECT_EQ(state.progress(), queue->currentProgress());

    // A second run is seen as well.
    pending = {QStringLiteral("c")};
    // Cleared so that the second run has to be seen by itself; a state that followed only the
    // first run would fail here.
    sawProcessing = false;
    test::awaitTask(queue->startProcessing());
    EXPECT_TRUE(sawProcessing);
    EXPECT_EQ(state.progress(), queue->currentProgress());
}

TEST(ShareReturnPendingTest, StartsFalseAndSignalsOnlyChanges) {
    ShareReturnPending flag;
    QSignalSpy changes(&flag, &ShareReturnPending::pendingChanged);
    EXPECT_FALSE(flag.pending());
    flag.mark();
    // The second mark changes nothing and gives no signal, so the count of 2 is one mark and one
    // clear.
    flag.mark();
    EXPECT_TRUE(flag.pending());
    flag.clear();
    EXPECT_FALSE(flag.pending());
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace qn
