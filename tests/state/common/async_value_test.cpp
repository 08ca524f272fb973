/*
 * Checks that an AsyncValue keeps its last value through a reload and a failure, and that a
 * failure before the first value leaves it without one.
 */
#include "state/common/async_value.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

TEST(AsyncValueTest, ReloadAndFailureKeepTheLastValue) {
    AsyncValue<int> v;
    EXPECT_TRUE(v.isLoading());
    EXPECT_FALSE(v.hasValue());

    // Each transition returns the next state, so its result must be assigned back to take effect.
    v = v.withValue(3);
    EXPECT_EQ(v.status(), AsyncValue<int>::Status::data);
    EXPECT_EQ(v.value(), 3);

    v = v.reloading();
    EXPECT_TRUE(v.isLoading());
    EXPECT_EQ(v.value(), 3);

    v = v.withError(std::make_exception_ptr(std::runtime_error("down")), QStringLiteral("down"));
    EXPECT_TRUE(v.hasError());
    EXPECT_EQ(v.errorText(), QStringLiteral("down"));
    // The fallback 0 is ignored, because the 3 from before the failure is still held.
    EXPECT_EQ(v.valueOr(0), 3);

    // A reload after a failure forgets the error, not the value.
    v = v.reloading();
    EXPECT_FALSE(v.hasError());
    EXPECT_FALSE(v.error());
    EXPECT_EQ(v.value(), 3);
}

TEST(AsyncValueTest, AFailureBeforeAnyValueHasNone) {
    const auto v = AsyncValue<int>::loading().withError(std::make_exception_ptr(std::runtime_error("x")), "x");
    EXPECT_TRUE(v.hasError());
    EXPECT_FALSE(v.hasValue());
    EXPECT_EQ(v.valueOr(7), 7);
}

} // namespace
} // namespace qn
