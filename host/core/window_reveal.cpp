#include "window_reveal.h"

#include "share_item.h"

namespace qn::host {

WindowReveal windowReveal(std::string_view platform) {
    // X11 applies the opacity where a compositor runs; without one the window shows at once,
    // empty until the first frame (nothing better is possible there without drawing off screen).
    if (platform == "xcb" || platform == "windows" || platform == "cocoa") {
        return WindowReveal::transparentUntilFirstFrame;
    }
    // "wayland", "wayland-egl", "wayland-brcm" …
    if (startsWith(platform, "wayland")) {
        return WindowReveal::mappedWithFirstFrame;
    }
    return WindowReveal::shownAtOnce;
}

} // namespace qn::host
