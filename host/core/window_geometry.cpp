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

} // namespace qn::host
