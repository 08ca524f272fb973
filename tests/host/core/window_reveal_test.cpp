/*
 * Checks windowReveal() against a table that pairs a platform name with the reveal it must give,
 * each row running as its own test; platforms without a deferred reveal are expected to show the
 * window at once.
 */
#include "host/core/window_reveal.h"

#include <gtest/gtest.h>

#include <string>

namespace qn::host {
namespace {

// Where the window can stay out of sight until the first frame, and how.
struct RevealCase {
    const char* platform;
    WindowReveal expected;
};

class WindowRevealTest : public ::testing::TestWithParam<RevealCase> {};

TEST_P(WindowRevealTest, FollowsWhatThePlatformAllows) {
    EXPECT_EQ(windowReveal(GetParam().platform), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, WindowRevealTest,
    ::testing::Values(RevealCase{"xcb", WindowReveal::transparentUntilFirstFrame},
                      RevealCase{"windows", WindowReveal::transparentUntilFirstFrame},
                      RevealCase{"cocoa", WindowReveal::transparentUntilFirstFrame},
                      RevealCase{"wayland", WindowReveal::mappedWithFirstFrame},
                      RevealCase{"wayland-egl", WindowReveal::mappedWithFirstFrame},
                      RevealCase{"offscreen", WindowReveal::shownAtOnce},
                      RevealCase{"minimal", WindowReveal::shownAtOnce},
                      RevealCase{"eglfs", WindowReveal::shownAtOnce},
                      RevealCase{"", WindowReveal::shownAtOnce}),
    [](const ::testing::TestParamInfo<RevealCase>& info) {
        // GoogleTest accepts only non-empty, unique names of letters, digits and underscores here.
        // A platform string that starts with its terminator is therefore named "none", and
        // "wayland-egl" becomes "wayland_egl".
        std::string name = *info.param.platform ? info.param.platform : "none";
        for (char& c : name) {
            if (c == '-') {
                c = '_';
            }
        }
        return name;
    });

} // namespace
} // namespace qn::host
