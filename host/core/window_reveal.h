#pragma once

// How the main window keeps out of sight until the library has drawn its first frame. A window
// system that applies a window's opacity lets it go on screen fully transparent and turn opaque
// with that frame; under Wayland a surface is mapped only once a buffer has been attached and
// committed, and the first buffer Qt Quick commits is its first frame, so the window stays unseen
// by itself (Wayland has no window opacity a client could set); on platforms without a window
// system there is nothing to hide.

#include <string_view>

namespace qn::host {

enum class WindowReveal {
    // Shown transparent, opaque after the first frame.
    transparentUntilFirstFrame,
    // The window system maps the window with its first frame; nothing to do.
    mappedWithFirstFrame,
    // Shown as it is.
    shownAtOnce,
};

// platform: the platform Qt runs on ("xcb", "wayland-egl", "windows", "offscreen" …).
WindowReveal windowReveal(std::string_view platform);

} // namespace qn::host
