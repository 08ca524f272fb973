/*
 * Tests the framed hand-over message, the retry loop, the scaling and fitting of the window, and
 * the decision whether a display is available. encodeHandOver builds the bytes that a
 * HandOverReader takes in through feed(), which answers incomplete, complete or refused after each
 * piece. Most of the rest is tables: a case struct supplies the values, one TEST_P runs them, and
 * the case's name becomes the end of the test's name. The retry test passes its own callbacks, so
 * its pauses are recorded and not waited for.
 */
#include "host/core/hand_over.h"
#include "host/core/window_geometry.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using State = HandOverReader::State;

TEST(HandOverTest, FramesTagLengthAndBytesWithoutTerminator) {
    // The explicit length 10 keeps the zero bytes, where a plain C string would end. Four bytes of
    // length follow the tag, the lowest one last, so two bytes of text give 0, 0, 0, 2. The
    // literal is split because "\x02ab" would read the a and b as further hex digits.
    EXPECT_EQ(encodeHandOver("ab"), std::string("QNSH\0\0\0\x02" "ab", 10));
    EXPECT_EQ(encodeHandOver(""), std::string("QNSH\0\0\0\0", 8));
}

TEST(HandOverTest, ReadsAMessageArrivingInPieces) {
    const std::string frame = encodeHandOver("/home/u/caf\xC3\xA9.pdf");
    HandOverReader reader;
    // Stops one byte short of the end. The path has 17 bytes and the header 8, so 24 single bytes
    // must leave the reader incomplete, also at the point where the header alone is in, and the
    // 25th completes it.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        ASSERT_EQ(reader.feed(frame.substr(i, 1)), State::incomplete) << i;
    }
    EXPECT_EQ(reader.feed(frame.substr(frame.size() - 1)), State::complete);
    EXPECT_EQ(reader.argument(), "/home/u/caf\xC3\xA9.pdf");
}

struct FrameCase {
    // googletest accepts only letters, digits and underscores here, and the names within one table
    // must differ.
    const char* name;
    std::string bytes;
    State expected;
    std::string argument;
};

class HandOverReaderTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HandOverReaderTest, Reads) {
    HandOverReader reader;
    EXPECT_EQ(reader.feed(GetParam().bytes), GetParam().expected);
    // Read after incomplete and refused messages too: there it must be empty, so that no part of
    // an unfinished text gets out.
    EXPECT_EQ(reader.argument(), GetParam().argument);
}

// A wrong tag is refused once its four bytes are in, without waiting for a length. The length in
// "TooLong" is 0x00010001, or 65537, and is refused from the header alone, before any text
// arrives. Bytes beyond the announced length refuse the whole message: "xy" after a length of 1
// does not yield "x".
INSTANTIATE_TEST_SUITE_P(
    Frames, HandOverReaderTest,
    ::testing::Values(FrameCase{"RaiseOnly", std::string("QNSH\0\0\0\0", 8), State::complete, ""},
                      FrameCase{"OtherTag", std::string("QNSX\0\0\0\x01x", 9), State::refused, ""},
                      FrameCase{"OtherTagSeenEarly", "QNSX", State::refused, ""},
                      FrameCase{"HeaderOnly", std::string("QNSH\0\0\0\x05", 8), State::incomplete, ""},
                      FrameCase{"TooLong", std::string("QNSH\0\x01\0\x01", 8), State::refused, ""},
                      FrameCase{"TrailingBytes", std::string("QNSH\0\0\0\x01xy", 10), State::refused, ""},
                      FrameCase{"Nothing", "", State::incomplete, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RetryCase {
    const char* name;
    int reachableAt; // 0: never
    std::optional<int> expected;
    int pauses;
};

class ReachWithRetriesTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(ReachWithRetriesTest, RetriesWithPauses) {
    int tries = 0;
    std::vector<std::chrono::milliseconds> pauses;
    // The count goes up before the comparison, so the first attempt is number 1 and a reachableAt
    // of 0 matches none.
    const auto result = reachWithRetries([&] { return ++tries == GetParam().reachableAt; },
                                         [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(static_cast<int>(pauses.size()), GetParam().pauses);
    for (const auto pause : pauses) {
        EXPECT_EQ(pause, std::chrono::milliseconds(50));
    }
}

// The result is the number of the attempt that succeeded. Pauses lie only between attempts:
// success at attempt 12 takes 11 of them, and giving up takes 39, with no wait after the 40th
// attempt.
INSTANTIATE_TEST_SUITE_P(Attempts, ReachWithRetriesTest,
                         ::testing::Values(RetryCase{"AtOnce", 1, 1, 0}, RetryCase{"Late", 12, 12, 11},
                                           RetryCase{"LastChance", 40, 40, 39},
                                           RetryCase{"Never", 0, std::nullopt, 39}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DpiCase {
    const char* name;
    double dpi;
    WindowRect expected;
};

class WindowGeometryTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WindowGeometryTest, ScalesAndTruncates) {
    EXPECT_EQ(scaledWindowRect(kDefaultWindow, GetParam().dpi), GetParam().expected);
}

// The factor is dpi / 96. At 110 the width is 1280 * 110 / 96 = 1466.67 and becomes 1466, where
// rounding would give 1467; the offset 11.46 becomes 11. A dpi of 0 must not shrink the window to
// nothing, so it gives the base rectangle.
INSTANTIATE_TEST_SUITE_P(Dpi, WindowGeometryTest,
                         ::testing::Values(DpiCase{"At96", 96, {10, 10, 1280, 720}},
                                           DpiCase{"At120", 120, {12, 12, 1600, 900}},
                                           DpiCase{"At144", 144, {15, 15, 1920, 1080}},
                                           DpiCase{"At192", 192, {20, 20, 2560, 1440}},
                                           DpiCase{"At110Truncated", 110, {11, 11, 1466, 825}},
                                           DpiCase{"UnknownDpiIsBase", 0, {10, 10, 1280, 720}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The scaled window inside the screen's usable area.
struct FitCase {
    const char* name;
    WindowRect window;
    WindowRect available;
    WindowRect expected;
};

class WindowFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFitTest, StaysInsideTheUsableArea) {
    EXPECT_EQ(fitWindowRect(GetParam().window, GetParam().available), GetParam().expected);
}

// The size is limited to the area and the position moved until no edge sticks out. With x 10 and
// width 1280 in an area 1280 wide, the left edge can be at most 1280 - 1280 = 0, so x becomes 0
// while y stays 10. The area's own origin counts: on a screen that starts at x 1920, x 10 becomes
// 1920. An area of size zero leaves the window as it is.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowFitTest,
    ::testing::Values(FitCase{"FitsAsItIs", {10, 10, 1280, 720}, {0, 0, 1920, 1080}, {10, 10, 1280, 720}},
                      FitCase{"StickingOutRightMovesBack", {10, 10, 1280, 720}, {0, 0, 1280, 900}, {0, 10, 1280, 720}},
                      FitCase{"TooLargeShrinksToTheArea", {20, 20, 2560, 1440}, {0, 0, 1280, 900}, {0, 0, 1280, 900}},
                      FitCase{"AreaBelowAPanel", {10, 10, 1280, 720}, {0, 32, 1280, 700}, {0, 32, 1280, 700}},
                      FitCase{"SecondScreen", {10, 10, 800, 600}, {1920, 0, 1280, 1024}, {1920, 10, 800, 600}},
                      FitCase{"NoAreaKnown", {10, 10, 1280, 720}, {0, 0, 0, 0}, {10, 10, 1280, 720}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::host

#include "host/core/display_check.h"

namespace qn::host {
namespace {

struct DisplayCase {
    const char* name;
    const char* platform;
    bool x11;
    bool wayland;
    bool expected;
};

class DisplayCheckTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheckTest, Decides) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(displayAvailable(c.platform, c.x11, c.wayland), c.expected);
}

// An empty platform is content with either display system. A named one needs its own: xcb fails
// with only Wayland there, wayland-egl with only X11, and options after a colon do not disturb the
// match. offscreen and minimal need neither.
INSTANTIATE_TEST_SUITE_P(Platforms, DisplayCheckTest,
                         ::testing::Values(DisplayCase{"DefaultWithoutAny", "", false, false, false},
                                           DisplayCase{"DefaultWithX11", "", true, false, true},
                                           DisplayCase{"DefaultWithWayland", "", false, true, true},
                                           DisplayCase{"XcbNeedsX11", "xcb", false, true, false},
                                           DisplayCase{"XcbWithOptions", "xcb:nothing", true, false, true},
                                           DisplayCase{"WaylandEglNeedsWayland", "wayland-egl", true, false, false},
                                           DisplayCase{"Offscreen", "offscreen", false, false, true},
                                           DisplayCase{"Minimal", "minimal", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::host
