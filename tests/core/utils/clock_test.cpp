#include "support/await.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace qn {
namespace {

QCoro::Task<int> waitThenAnswer(Clock& clock) {
    co_await clock.delay(1500ms);
    co_return 42;
}

TEST(FakeClockTest, AdvanceRunsDueCallsInOrder) {
    test::FakeClock clock;
    std::vector<int> order;
    clock.schedule(200ms, [&] { order.push_back(2); });
    clock.schedule(100ms, [&] { order.push_back(1); });
    const auto cancelled = clock.schedule(150ms, [&] { order.push_back(99); });
    clock.cancel(cancelled);
    clock.advance(150ms);
    EXPECT_EQ(order, std::vector<int>{1});
    clock.advance(50ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(FakeClockTest, AutoAdvanceFinishesDelaysAtOnce) {
    test::FakeClock clock;
    clock.setAutoAdvance(true);
    const QDateTime start = clock.now();
    EXPECT_EQ(test::awaitTask(waitThenAnswer(clock)), 42);
    EXPECT_EQ(start.msecsTo(clock.now()), 1500);
    ASSERT_EQ(clock.delays().size(), 1u);
    EXPECT_EQ(clock.delays()[0], 1500ms);
}

} // namespace
} // namespace qn
