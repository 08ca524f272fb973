#include "window_geometry.h"

namespace qn::host {

double scaleForDpi(double dpi) { return dpi > 0 ? dpi / kBaseDpi : 1.0; }

WindowRect scaledWindowRect(WindowRect logical, double dpi) {
    // Multiplied before dividing, so whole DPI values give exact products (720 at 110 DPI is 825,
    // not 824.999…).
    const double dpiOrBase = dpi > 0 ? dpi : kBaseDpi;
    const auto scale = [dpiOrBase](int value) { return static_cast<int>(value * dpiOrBase / kBaseDpi); };
    return {scale(logical.x), scale(logical.y), scale(logical.width), scale(logical.height)};
}

WindowRect fitWindowRect(WindowRect window, WindowRect available) {
    if (available.width <= 0 || available.height <= 0) {
        return window;
    }
    WindowRect fitted = window;
    fitted.width = window.width < available.width ? window.width : available.width;
    fitted.height = window.height < available.height ? window.height : available.height;
    const auto pull = [](int at, int size, int areaAt, int areaSize) {
        if (at + size > areaAt + areaSize) {
            at = areaAt + areaSize - size;
        }
        return at < areaAt ? areaAt : at;
    };
    fitted.x = pull(window.x, fitted.width, available.x, available.width);
    fitted.y = pull(window.y, fitted.height, available.y, available.height);
    return fitted;
}

} // namespace qn::host
