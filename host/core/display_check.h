#pragma once

// Whether a window can be opened at all: a windowing platform needs its display, while the
// platforms that draw into memory or straight to the screen need none.

#include <string_view>

namespace qn::host {

// platform: the platform asked for ("xcb", "wayland", "offscreen" …; empty for the default).
bool displayAvailable(std::string_view platform, bool hasX11Display, bool hasWaylandDisplay);

inline constexpr std::string_view kNoDisplayMessage =
    "quorvelin: no display found; start it from a desktop session or with DISPLAY or WAYLAND_DISPLAY set "
    "(for example under xvfb-run)";

} // namespace qn::host
