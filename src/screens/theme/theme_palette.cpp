/*
 * Supplies the fixed colours of the light and dark variants, the type scale, and the blending
 * between variants. Both lerp methods walk a list of member pointers and pass each pair of colours
 * to lerpColor, which works channel by channel. The scheme and colour factories return fresh
 * values and keep no shared state, so a blend never alters the variants it starts from. The two
 * functions at the end derive further colours from whichever scheme they are given, a blended one
 * included.
 */
#include "screens/theme/theme_palette.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// Rounds to the nearest integer, halves away from zero: from 37 to 96 at t = 0.5 gives 66.5, so
// 67. With t between 0 and 1 the result already lies between the two channels; the clamp only
// matters for a t outside that range.
int lerpChannel(int from, int to, double t) {
    return std::clamp(static_cast<int>(std::lround(from + (to - from) * t)), 0, 255);
}

TextStyle inter(int pixelSize, qreal height, QFont::Weight weight, qreal letterSpacing = 0) {
    TextStyle style;
    style.font = QFont(TypeScale::fontFamily());
    style.font.setPixelSize(pixelSize);
    style.font.setWeight(weight);
    if (letterSpacing != 0) {
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    style.lineHeight = height;
    return style;
}

} // namespace

// At or beyond either end the colour itself is returned, not a recomputed one, so a finished blend
// compares equal to its target and a t outside 0 to 1 never overshoots.
QColor lerpColor(const QColor& from, const QColor& to, double t) {
    if (t <= 0) {
        return from;
    }
    if (t >= 1) {
        return to;
    }
    return QColor(lerpChannel(from.red(), to.red(), t), lerpChannel(from.green(), to.green(), t),
                  lerpChannel(from.blue(), to.blue(), t), lerpChannel(from.alpha(), to.alpha(), t));
}

// The constructor taking a single 0xRRGGBB number ignores any alpha bits and makes the colour
// opaque. A role left out here would stay an invalid QColor, so a new role needs a line in both
// variants.
ColorScheme ColorScheme::light() {
    ColorScheme s;
    s.isDark = false;
    s.primary = QColor(0x2563EB);
    s.onPrimary = QColor(0xFFFFFF);
    s.primaryContainer = QColor(0xDBEAFE);
    s.onPrimaryContainer = QColor(0x1E3A8A);
    s.secondary = QColor(0x475569);
    s.onSecondary = QColor(0xFFFFFF);
    s.secondaryContainer = QColor(0xE2E8F0);
    s.onSecondaryContainer = QColor(0x1E293B);
    s.tertiary = QColor(0xD97706);
    s.onTertiary = QColor(0xFFFFFF);
    s.tertiaryContainer = QColor(0xFEF3C7);
    s.onTertiaryContainer = QColor(0x78350F);
    s.error = QColor(0xDC2626);
    s.onError = QColor(0xFFFFFF);
    s.errorContainer = QColor(0xFEE2E2);
    s.onErrorContainer = QColor(0x7F1D1D);
    s.surface = QColor(0xF8FAFC);
    s.onSurface = QColor(0x1E293B);
    s.onSurfaceVariant = QColor(0x64748B);
    s.surfaceContainerLowest = QColor(0xFFFFFF);
    s.surfaceContainerLow = QColor(0xFFFFFF);
    s.surfaceContainer = QColor(0xF8FAFC);
    s.surfaceContainerHigh = QColor(0xF1F5F9);
    s.surfaceContainerHighest = QColor(0xE2E8F0);
    s.outline = QColor(0xCBD5E1);
    s.outlineVariant = QColor(0xE2E8F0);
    s.inverseSurface = QColor(0x1E293B);
    s.onInverseSurface = QColor(0xF1F5F9);
    s.inversePrimary = QColor(0x93C5FD);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    return s;
}

// Sets the same roles as light(). The container surfaces run the other way here: from lowest to
// highest they grow lighter, while in the light variant they grow darker.
ColorScheme ColorScheme::dark() {
    ColorScheme s;
    s.isDark = true;
    s.primary = QColor(0x60A5FA);
    s.onPrimary = QColor(0x1E293B);
    s.primaryContainer = QColor(0x1E3A5F);
    s.onPrimaryContainer = QColor(0xDBEAFE);
    s.secondary = QColor(0x94A3B8);
    s.onSecondary = QColor(0x0F172A);
    s.secondaryContainer = QColor(0x334155);
    s.onSecondaryContainer = QColor(0xE2E8F0);
    s.tertiary = QColor(0xFBBF24);
    s.onTertiary = QColor(0x1E293B);
    s.tertiaryContainer = QColor(0x78350F);
    s.onTertiaryContainer = QColor(0xFEF3C7);
    s.error = QColor(0xF87171);
    s.onError = QColor(0x1E293B);
    s.errorContainer = QColor(0x7F1D1D);
    s.onErrorContainer = QColor(0xFEE2E2);
    s.surface = QColor(0x111827);
    s.onSurface = QColor(0xE2E8F0);
    s.onSurfaceVariant = QColor(0x94A3B8);
    s.surfaceContainerLowest = QColor(0x0B1120);
    s.surfaceContainerLow = QColor(0x1E293B);
    s.surfaceContainer = QColor(0x232F41);
    s.surfaceContainerHigh = QColor(0x283548);
    s.surfaceContainerHighest = QColor(0x334155);
    s.outline = QColor(0x334155);
    s.outlineVariant = QColor(0x1E293B);
    s.inverseSurface = QColor(0xE2E8F0);
    s.onInverseSurface = QColor(0x1E293B);
    s.inversePrimary = QColor(0x1D4ED8);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    return s;
}

// Brightness cannot be blended, so it flips at the midpoint: t = 0.49 still reports this scheme's
// isDark, t = 0.5 the other's. At t = 1 the result equals the other scheme in every member.
ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const {
    ColorScheme s;
    s.isDark = t < 0.5 ? isDark : o.isDark;
    // Each colour role must be listed here; one that is missing would come out of a blend as an
    // invalid colour, with no compile error to tell of it.
    for (auto member : {&ColorScheme::primary, &ColorScheme::onPrimary, &ColorScheme::primaryContainer,
                        &ColorScheme::onPrimaryContainer, &ColorScheme::secondary, &ColorScheme::onSecondary,
                        &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer, &ColorScheme::tertiary,
                        &ColorScheme::onTertiary, &ColorScheme::tertiaryContainer,
                        &ColorScheme::onTertiaryContainer, &ColorScheme::error, &ColorScheme::onError,
                        &ColorScheme::errorContainer, &ColorScheme::onErrorContainer, &ColorScheme::surface,
                        &ColorScheme::onSurface, &ColorScheme::onSurfaceVariant,
                        &ColorScheme::surfaceContainerLowest, &ColorScheme::surfaceContainerLow,
                        &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh,
                        &ColorScheme::surfaceContainerHighest, &ColorScheme::outline, &ColorScheme::outlineVariant,
                        &ColorScheme::inverseSurface, &ColorScheme::onInverseSurface, &ColorScheme::inversePrimary,
                        &ColorScheme::shadow, &ColorScheme::scrim}) {
        s.*member = lerpColor(this->*member, o.*member, t);
    }
    return s;
}

// The values are matched to the members by position, in the order the class declares them: muted
// text first, inactive last. Reordering the members without reordering both variants would
// silently swap colours.
AppColors AppColors::light() {
    return {QColor(0x94A3B8), QColor(0xCBD5E1), QColor(0xDBEAFE), QColor(0x2563EB), QColor(0xF1F5F9),
            QColor(0x64748B), QColor(0x16A34A), QColor(0xD97706), QColor(0x94A3B8)};
}

AppColors AppColors::dark() {
    return {QColor(0x64748B), QColor(0x475569), QColor(0x1E3A5F), QColor(0x60A5FA), QColor(0x334155),
            QColor(0x94A3B8), QColor(0x4ADE80), QColor(0xFBBF24), QColor(0x475569)};
}

// Works as ColorScheme::lerp does, and its list likewise has to name each colour of the class.
AppColors AppColors::lerp(const AppColors& o, double t) const {
    AppColors c;
    for (auto member : {&AppColors::mutedText, &AppColors::faintText, &AppColors::accentBackground,
                        &AppColors::accentForeground, &AppColors::tagBackground, &AppColors::tagForeground,
                        &AppColors::success, &AppColors::warning, &AppColors::inactive}) {
        c.*member = lerpColor(this->*member, o.*member, t);
    }
    return c;
}

// Arguments are pixel size, line height factor, weight and optional letter spacing. Body medium,
// for example, is 14 pixels with factor 1.43, which makes lines about 20 pixels high. LookAttached
// takes that style as its default.
TypeScale TypeScale::build() {
    TypeScale s;
    s.displayLarge = inter(57, 1.12, QFont::Normal, -0.25);
    s.displayMedium = inter(45, 1.16, QFont::Normal);
    s.displaySmall = inter(36, 1.22, QFont::Normal);
    s.headlineLarge = inter(32, 1.25, QFont::DemiBold);
    s.headlineMedium = inter(28, 1.29, QFont::DemiBold);
    s.headlineSmall = inter(24, 1.33, QFont::DemiBold);
    s.titleLarge = inter(22, 1.27, QFont::Medium);
    s.titleMedium = inter(16, 1.5, QFont::Medium, 0.15);
    s.titleSmall = inter(14, 1.43, QFont::Medium, 0.1);
    s.bodyLarge = inter(16, 1.5, QFont::Normal, 0.5);
    s.bodyMedium = inter(14, 1.43, QFont::Normal, 0.25);
    s.bodySmall = inter(12, 1.33, QFont::Normal, 0.4);
    s.labelLarge = inter(14, 1.43, QFont::Medium, 0.1);
    s.labelMedium = inter(12, 1.33, QFont::Medium, 0.5);
    s.labelSmall = inter(11, 1.45, QFont::Medium, 0.5);
    return s;
}

// The choice follows isDark, so during a blend from one variant to the other this background jumps
// at the midpoint instead of fading, although both surfaces it picks from are blended.
QColor anchoredPanelBackground(const ColorScheme& scheme) {
    return scheme.isDark ? scheme.surfaceContainerLow : scheme.surfaceContainerHigh;
}

// In the light scheme red goes from 100 towards 30, giving 56.6 and so 57; blue goes from 139
// towards 59, giving 89.4 and so 89.
QColor contentBodyForeground(const ColorScheme& scheme) {
    return lerpColor(scheme.onSurfaceVariant, scheme.onSurface, 0.62);
}

} // namespace qn
