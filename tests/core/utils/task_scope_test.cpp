#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"

#include "support/await.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace qn {
namespace {

using namespace std::chrono_literals;

QCoro::Task<> waitThenMark(std::shared_ptr<Clock> clock, std::chrono::milliseconds wait, bool* finished) {
    co_await clock->delay(wait);
    *finished = true;
}

QCoro::Task<> failAfter(std::shared_ptr<Clock> clock) {
    co_await clock->delay(1s);
    throw std::runtime_error("boom");
}

class TaskScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLogger::setOutputSink([this](const QString& line) { lines.append(line); });
    }
    void TearDown() override { AppLogger::setOutputSink({}); }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    QStringList lines;
};

TEST_F(TaskScopeTest, TracksTasksUntilTheyEndAndLogsAFailure) {
    TaskScope scope;
    bool finished = false;
    scope.spawn(waitThenMark(clock, 5s, &finished), QStringLiteral("Sync"), QStringLiteral("background pass"));
    scope.spawn(failAfter(clock), QStringLiteral("Sync"), QStringLiteral("failing pass"));
    EXPECT_EQ(scope.runningCount(), 2);
    clock->advance(1s);
    EXPECT_EQ(scope.runningCount(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("[Sync] ERROR: failing pass \u2014 boom")));
    clock->advance(4s);
    EXPECT_TRUE(finished);
    EXPECT_EQ(scope.runningCount(), 0);
}

TEST_F(TaskScopeTest, ATaskThatEndedAtOnceIsNotCounted) {
    TaskScope scope;
    auto immediate = []() -> QCoro::Task<> { co_return; };
    scope.spawn(immediate(), QStringLiteral("T"), QStringLiteral("nothing to wait for"));
    EXPECT_EQ(scope.runningCount(), 0);
}

// At shutdown the stop hooks cancel what the tasks wait for; the tasks unwind and are counted off
// without the clock ever reaching their due time.
TEST_F(TaskScopeTest, ShutdownCancelsPendingWaitsAndWaitsForTheTasks) {
    TaskScope scope;
    bool finished = false;
    scope.spawn(waitThenMark(clock, 4h, &finished), QStringLiteral("Health"), QStringLiteral("batch"));
    std::weak_ptr<Clock> weak = clock;
    scope.onStop([weak] {
        if (auto c = weak.lock()) {
            c->cancelDelays();
        }
    });
    EXPECT_TRUE(scope.shutdown(10s));
    EXPECT_FALSE(finished);
    EXPECT_EQ(scope.runningCount(), 0);
    EXPECT_EQ(clock->pendingDelayCount(), 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("[Health] batch was cancelled")));
}

TEST_F(TaskScopeTest, HookAddedAfterTheStopRunsAtOnce) {
    TaskScope scope;
    scope.requestStop();
    bool ran = false;
    scope.onStop([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(TaskScopeTest, ATaskEndingAfterItsScopeIsGoneIsStillSafe) {
    bool finished = false;
    {
        TaskScope scope;
        scope.spawn(waitThenMark(clock, 1s, &finished), QStringLiteral("T"), QStringLiteral("late"));
    }
    clock->advance(1s);
    EXPECT_TRUE(finished);
}

TEST(ClockTest, CancelledDelayThrowsAndLaterDelaysStillRun) {
    auto clock = std::make_shared<test::FakeClock>();
    bool cancelled = false;
    auto first = [](std::shared_ptr<Clock> c, bool* flag) -> QCoro::Task<> {
        try {
            co_await c->delay(1s);
        } catch (const OperationCancelled&) {
            *flag = true;
        }
    };
    auto task = first(clock, &cancelled);
    EXPECT_EQ(clock->pendingDelayCount(), 1);
    clock->cancelDelays();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock->pendingCount(), 0);
    bool finished = false;
    auto second = waitThenMark(clock, 1s, &finished);
    clock->advance(1s);
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace qn
