#pragma once

// The main window's place and size: given in logical pixels, scaled by the DPI of the screen it
// opens on (96 DPI is 1.0) and truncated towards zero.

namespace qn::host {

inline constexpr double kBaseDpi = 96.0;

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

// The window the program opens: at (10, 10), 1280 x 720.
inline constexpr WindowRect kDefaultWindow{10, 10, 1280, 720};

double scaleForDpi(double dpi);
// Physical pixels.
WindowRect scaledWindowRect(WindowRect logical, double dpi);

// The window kept inside the screen's usable area: no wider or taller than the area, and moved
// back in only as far as it sticks out. A large DPI on a small screen otherwise opens a window
// whose right part, with the bar's actions, lies beyond the screen.
WindowRect fitWindowRect(WindowRect window, WindowRect available);

} // namespace qn::host
