/*
 * Pins the theme's colours and text styles to exact values, then checks how AppTheme moves between
 * light and dark. The palette and type scale tests compare plain values and need no theme object.
 * The AppTheme tests set the mode or the system's preference and then move the blend by hand with
 * setCurrentTime, so they neither wait nor depend on real time. Darkness runs from 0 for light to
 * 1 for dark, and the colours shown are mixed by that fraction.
 */
#include "screens/theme/app_theme.h"
#include "screens/theme/theme_palette.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(ThemePaletteTest, VariantsCarryTheirDefiningColours) {
    const ColorScheme light = ColorScheme::light();
    const ColorScheme dark = ColorScheme::dark();
    // QColor ignores the top byte of such a number, so six hex digits give an opaque colour.
    EXPECT_EQ(light.primary, QColor(0x2563EB));
    EXPECT_EQ(light.surface, QColor(0xF8FAFC));
    EXPECT_EQ(light.outlineVariant, QColor(0xE2E8F0));
    EXPECT_EQ(dark.primary, QColor(0x60A5FA));
    EXPECT_EQ(dark.surface, QColor(0x111827));
    EXPECT_EQ(dark.surfaceContainerHigh, QColor(0x283548));
    EXPECT_FALSE(light.isDark);
    EXPECT_TRUE(dark.isDark);
}

TEST(ThemePaletteTest, AppColorsInBothVariants) {
    const AppColors light = AppColors::light();
    const AppColors dark = AppColors::dark();
    EXPECT_EQ(light.mutedText, QColor(0x94A3B8));
    EXPECT_EQ(light.accentForeground, QColor(0x2563EB));
    // In light the inactive colour equals the muted text; in dark the two differ, so each is
    // checked on its own.
    EXPECT_EQ(light.inactive, QColor(0x94A3B8));
    EXPECT_EQ(dark.mutedText, QColor(0x64748B));
    EXPECT_EQ(dark.success, QColor(0x4ADE80));
    EXPECT_EQ(dark.inactive, QColor(0x475569));
}

TEST(ThemePaletteTest, AnchoredPanelAndBodyTextColours) {
    EXPECT_EQ(anchoredPanelBackground(ColorScheme::light()), QColor(0xF1F5F9));
    EXPECT_EQ(anchoredPanelBackground(ColorScheme::dark()), QColor(0x1E293B));
    // 62 % of the way from #64748B to #1E293B.
    EXPECT_EQ(contentBodyForeground(ColorScheme::light()), QColor(57, 70, 89));
}

TEST(ThemePaletteTest, LerpMovesEveryColourTheFractionOfTheWay) {
    const AppColors half = AppColors::light().lerp(AppColors::dark(), 0.5);
    // The sums are 292, 310 and 334, giving 146, 155 and 167. The extra 1 in the first falls away
    // in the integer division.
    EXPECT_EQ(half.tagBackground, QColor((0xF1 + 0x33 + 1) / 2, (0xF5 + 0x41) / 2, (0xF9 + 0x55) / 2));
    // Both ends must be exact, because a finished blend is compared with the plain variant by
    // equality.
    EXPECT_EQ(AppColors::light().lerp(AppColors::dark(), 0), AppColors::light());
    EXPECT_EQ(AppColors::light().lerp(AppColors::dark(), 1), AppColors::dark());
    EXPECT_EQ(ColorScheme::light().lerp(ColorScheme::dark(), 1), ColorScheme::dark());
}

// One row of the type scale. The height is a factor of the font size, not pixels: titleMedium has
// 16 px * 1.5 = 24 px.
struct StyleCase {
    TextStyle TypeScale::*style;
    int size;
    qreal height;
    QFont::Weight weight;
    qreal letterSpacing;
};

class TypeScaleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(TypeScaleTest, StyleHasItsSizeHeightWeightAndSpacing) {
    const TextStyle style = TypeScale::build().*(GetParam().style);
    EXPECT_EQ(style.font.family(), QStringLiteral("Inter"));
    EXPECT_EQ(style.font.pixelSize(), GetParam().size);
    EXPECT_DOUBLE_EQ(style.lineHeight, GetParam().height);
    EXPECT_EQ(style.font.weight(), GetParam().weight);
    // A spacing of 0.15 is 9.6 steps of 1/64 and cannot be stored exactly; the nearest step, 10,
    // reads back as 0.15625. One step of tolerance allows for that.
    EXPECT_NEAR(style.font.letterSpacing(), GetParam().letterSpacing, 1.0 / 64); // kept in 1/64 px
}

// Without a name function the tests are numbered by position: 0 is displayLarge, 7 is titleMedium.
// Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Scale, TypeScaleTest,
    ::testing::Values(StyleCase{&TypeScale::displayLarge, 57, 1.12, QFont::Normal, -0.25},
                      StyleCase{&TypeScale::displayMedium, 45, 1.16, QFont::Normal, 0},
                      StyleCase{&TypeScale::displaySmall, 36, 1.22, QFont::Normal, 0},
                      StyleCase{&TypeScale::headlineLarge, 32, 1.25, QFont::DemiBold, 0},
                      StyleCase{&TypeScale::headlineMedium, 28, 1.29, QFont::DemiBold, 0},
                      StyleCase{&TypeScale::headlineSmall, 24, 1.33, QFont::DemiBold, 0},
                      StyleCase{&TypeScale::titleLarge, 22, 1.27, QFont::Medium, 0},
                      StyleCase{&TypeScale::titleMedium, 16, 1.5, QFont::Medium, 0.15},
                      StyleCase{&TypeScale::titleSmall, 14, 1.43, QFont::Medium, 0.1},
                      StyleCase{&TypeScale::bodyLarge, 16, 1.5, QFont::Normal, 0.5},
                      StyleCase{&TypeScale::bodyMedium, 14, 1.43, QFont::Normal, 0.25},
                      StyleCase{&TypeScale::bodySmall, 12, 1.33, QFont::Normal, 0.4},
                      StyleCase{&TypeScale::labelLarge, 14, 1.43, QFont::Medium, 0.1},
                      StyleCase{&TypeScale::labelMedium, 12, 1.33, QFont::Medium, 0.5},
                      StyleCase{&TypeScale::labelSmall, 11, 1.45, QFont::Medium, 0.5}));

TEST(AppThemeTest, FollowsTheSystemOnlyInSystemMode) {
    AppTheme theme;
    EXPECT_FALSE(theme.dark());
    // A new theme is in system mode, so the system's preference alone turns it dark. dark() gives
    // the chosen variant at once, without waiting for the blend.
    theme.setSystemDark(true);
    EXPECT_TRUE(theme.dark());
    theme.setThemeMode(ThemeMode::light);
    EXPECT_FALSE(theme.dark());
    // The system is set to light first, so the dark result can only come from the mode.
    theme.setSystemDark(false);
    theme.setThemeMode(ThemeMode::dark);
    EXPECT_TRUE(theme.dark());
}

TEST(AppThemeTest, SwitchingBlendsEveryColourInTwoHundredMilliseconds) {
    AppTheme theme;
    QSignalSpy colorsChanged(&theme, &AppTheme::colorsChanged);
    theme.setThemeMode(ThemeMode::dark);
    // The test never returns to the event loop, so the blend moves only when setCurrentTime is
    // called.
    QAbstractAnimation& blend = theme.switchAnimation();
    ASSERT_EQ(blend.state(), QAbstractAnimation::Running);
    EXPECT_EQ(blend.duration(), 200);

    // Half of 200 ms gives a darkness of 0.5, and in the next test 50 ms gives 0.25: progress is
    // linear in time.
    blend.setCurrentTime(100);
    EXPECT_DOUBLE_EQ(theme.darkness(), 0.5);
    EXPECT_EQ(theme.colors().primary, lerpColor(QColor(0x2563EB), QColor(0x60A5FA), 0.5));
    EXPECT_EQ(theme.appColors().success, lerpColor(QColor(0x16A34A), QColor(0x4ADE80), 0.5));
    EXPECT_EQ(theme.anchoredPanelBackground(), lerpColor(QColor(0xF1F5F9), QColor(0x1E293B), 0.5));
    // Only that a change was signalled matters here, not how often.
    EXPECT_GT(colorsChanged.count(), 0);

    blend.setCurrentTime(200);
    EXPECT_EQ(theme.colors(), ColorScheme::dark());
    EXPECT_EQ(theme.appColors(), AppColors::dark());
}

TEST(AppThemeTest, SwitchingBackHalfWayStartsFromTheColoursShown) {
    AppTheme theme;
    theme.setThemeMode(ThemeMode::dark);
    theme.switchAnimation().setCurrentTime(50); // a quarter of the way
    theme.setThemeMode(ThemeMode::light);
    QAbstractAnimation& back = theme.switchAnimation();
    ASSERT_EQ(back.state(), QAbstractAnimation::Running);
    // Applies the new blend's starting value. It must be the 0.25 reached before, since starting
    // from full dark would make the colours jump.
    back.setCurrentTime(0);
    EXPECT_DOUBLE_EQ(theme.darkness(), 0.25);
    back.setCurrentTime(200);
    EXPECT_EQ(theme.colors(), ColorScheme::light());
}

TEST(AppThemeTest, SettleJumpsWithoutABlend) {
    AppTheme theme;
    theme.setSystemDark(true);
    theme.settle();
    // A blend left running would go on changing the colours after the jump.
    EXPECT_EQ(theme.switchAnimation().state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(theme.colors(), ColorScheme::dark());
}

} // namespace
} // namespace qn
