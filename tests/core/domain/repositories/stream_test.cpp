/*
 * Pins down how a StreamController and its subscriptions behave: values go to all current
 * listeners, the hooks follow the first and last listener, and closing ends listeners. The later
 * tests cover first(), which turns a stream into a task that takes one value, rethrows an error or
 * fails when the stream ends empty.
 */
#include "core/domain/repositories/stream.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

using IntController = StreamController<int>;

class StreamControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<IntController> controller = std::make_shared<IntController>();
};

TEST_F(StreamControllerTest, BroadcastsUntilCancelled) {
    QList<int> first;
    QList<int> second;
    auto a = controller->stream().listen([&](const int& v) { first.append(v); });
    auto b = controller->stream().listen([&](const int& v) { second.append(v); });
    controller->add(1);
    // Cancelled between the two values, so the first list stops at 1 while the second goes on to
    // 2.
    a.cancel();
    controller->add(2);
    EXPECT_EQ(first, QList<int>({1}));
    EXPECT_EQ(second, QList<int>({1, 2}));
}

TEST_F(StreamControllerTest, ListenHooksFollowFirstAndLastListener) {
    int listens = 0;
    int cancels = 0;
    controller->setOnListen([&] { ++listens; });
    // The cancel hook must stay quiet while b still listens; it runs when b is destroyed at the
    // end of the inner scope, without an explicit cancel.
    controller->setOnCancel([&] { ++cancels; });
    {
        auto a = controller->stream().listen([](const int&) {});
        auto b = controller->stream().listen([](const int&) {});
        EXPECT_EQ(listens, 1);
        a.cancel();
        EXPECT_EQ(cancels, 0);
    }
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(controller->hasListener());
}

TEST_F(StreamControllerTest, ListenerMayCancelItselfWhileValuesAreDelivered) {
    // Declared ahead of the listen call so that the callback can refer to the subscription it
    // belongs to.
    StreamSubscription self;
    QList<int> seen;
    QList<int> other;
    self = controller->stream().listen([&](const int& v) {
        seen.append(v);
        self.cancel();
    });
    // A second listener shows that removing the first one in the middle of a delivery does not
    // make the controller skip the next.
    auto keep = controller->stream().listen([&](const int& v) { other.append(v); });
    controller->add(1);
    controller->add(2);
    EXPECT_EQ(seen, QList<int>({1}));
    EXPECT_EQ(other, QList<int>({1, 2}));
}

TEST_F(StreamControllerTest, CloseEndsListenersAndLaterListenersAtOnce) {
    int done = 0;
    auto a = controller->stream().listen([](const int&) {}, {}, [&] { ++done; });
    controller->close();
    controller->add(3);
    // Listening after the close reports the end at once, which makes the second count; the value 3
    // added in between must reach nobody.
    auto b = controller->stream().listen([](const int&) { ADD_FAILURE() << "value after close"; }, {}, [&] { ++done; });
    EXPECT_EQ(done, 2);
}

TEST_F(StreamControllerTest, SubscriptionOutlivingTheControllerIsHarmless) {
    auto subscription = controller->stream().listen([](const int&) {});
    // The fixture holds the only lasting pointer, so this destroys the controller before the
    // subscription is cancelled.
    controller.reset();
    subscription.cancel();
    SUCCEED();
}

TEST_F(StreamControllerTest, FirstTakesAValueGivenOnListen) {
    std::weak_ptr<IntController> weak = controller;
    // The value arrives while first() is still subscribing, before it has anything to wait for.
    // The weak pointer keeps the controller from owning itself through its hook.
    controller->setOnListen([weak] { weak.lock()->add(7); });
    EXPECT_EQ(test::awaitTask(controller->stream().first()), 7);
    EXPECT_FALSE(controller->hasListener());
}

TEST_F(StreamControllerTest, FirstWaitsForALaterValueAndThenStopsListening) {
    auto task = controller->stream().first();
    // The task subscribes as soon as first() is called, not when it is awaited; otherwise the 4
    // added next would be lost.
    EXPECT_TRUE(controller->hasListener());
    controller->add(4);
    controller->add(5);
    EXPECT_EQ(test::awaitTask(std::move(task)), 4);
    EXPECT_FALSE(controller->hasListener());
}

TEST_F(StreamControllerTest, FirstRethrowsTheStreamError) {
    auto task = controller->stream().first();
    controller->addError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_THROW(test::awaitTask(std::move(task)), std::runtime_error);
}

TEST_F(StreamControllerTest, FirstOfAStreamThatEndsEmptyFails) {
    auto task = controller->stream().first();
    controller->close();
    EXPECT_THROW(test::awaitTask(std::move(task)), StreamClosedError);
    // A default-constructed stream has no controller behind it and fails in the same way as one
    // closed without a value.
    EXPECT_THROW(test::awaitTask(Stream<int>().first()), StreamClosedError);
}

} // namespace
} // namespace qn
