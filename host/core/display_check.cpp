#include "display_check.h"

#include "share_item.h"

namespace qn::host {

bool displayAvailable(std::string_view platform, bool hasX11Display, bool hasWaylandDisplay) {
    // "xcb:…" and "wayland-egl" carry options or variants after the name.
    if (platform.empty()) {
        return hasX11Display || hasWaylandDisplay;
    }
    if (startsWith(platform, "xcb")) {
        return hasX11Display;
    }
    if (startsWith(platform, "wayland")) {
        return hasWaylandDisplay;
    }
    // offscreen, minimal, vnc, linuxfb, eglfs …: no display server involved.
    return true;
}

} // namespace qn::host
