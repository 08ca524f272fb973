// The synced settings' theme and view-mode codes: every mode goes out as its code and comes back
// as itself; a code or stored position the device does not know reads as the default.

#include "state/settings/display_preference_choice.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The code and the position are two separate inputs that must give the same mode; in the fallback
// rows both are invalid, each in its own way.
struct ThemeCodeCase {
    const char* name;
    const char* code;
    int position;
    ThemeMode mode;
};

class ThemeModeCodeTest : public testing::TestWithParam<ThemeCodeCase> {};

// The last check takes the mode out to its code and back. For the unknown rows it runs on the
// default mode, since the unknown code itself is not kept.
TEST_P(ThemeModeCodeTest, ReadsTheCodeAndThePosition) {
    EXPECT_EQ(themeModeOfSettingCode(QString::fromLatin1(GetParam().code)), GetParam().mode);
    EXPECT_EQ(themeModeAt(GetParam().position), GetParam().mode);
    EXPECT_EQ(themeModeOfSettingCode(themeModeSettingCode(GetParam().mode)), GetParam().mode);
}

// Codes are matched with their case, so "Dark" reads as system although "dark" is known. Valid
// positions are 0 to 2; 3, 7 and -1 fall back to system instead of being clamped to the nearest
// mode.
INSTANTIATE_TEST_SUITE_P(Codes, ThemeModeCodeTest,
                         testing::Values(ThemeCodeCase{"System", "system", 0, ThemeMode::system},
                                         ThemeCodeCase{"Light", "light", 1, ThemeMode::light},
                                         ThemeCodeCase{"Dark", "dark", 2, ThemeMode::dark},
                                         ThemeCodeCase{"UnknownIsSystem", "sepia", 3, ThemeMode::system},
                                         ThemeCodeCase{"OtherCaseIsSystem", "Dark", -1, ThemeMode::system},
                                         ThemeCodeCase{"NothingIsSystem", "", 7, ThemeMode::system}),
                         [](const testing::TestParamInfo<ThemeCodeCase>& info) { return info.param.name; });

// Same layout as the theme cases, for the view mode.
struct ViewCodeCase {
    const char* name;
    const char* code;
    int position;
    ViewMode mode;
};

class ViewModeCodeTest : public testing::TestWithParam<ViewCodeCase> {};

TEST_P(ViewModeCodeTest, ReadsTheCodeAndThePosition) {
    EXPECT_EQ(viewModeOfSettingCode(QString::fromLatin1(GetParam().code)), GetParam().mode);
    EXPECT_EQ(viewModeAt(GetParam().position), GetParam().mode);
    EXPECT_EQ(viewModeOfSettingCode(viewModeSettingCode(GetParam().mode)), GetParam().mode);
}

// The default here is normal at position 1, not the first mode. Position -1 therefore gives normal
// and not compact, and 3 gives normal and not detailed, which clamping would have produced.
INSTANTIATE_TEST_SUITE_P(Codes, ViewModeCodeTest,
                         testing::Values(ViewCodeCase{"Compact", "compact", 0, ViewMode::compact},
                                         ViewCodeCase{"Normal", "normal", 1, ViewMode::normal},
                                         ViewCodeCase{"Detailed", "detailed", 2, ViewMode::detailed},
                                         ViewCodeCase{"UnknownIsNormal", "tiles", 3, ViewMode::normal},
                                         ViewCodeCase{"NothingIsNormal", "", -1, ViewMode::normal}),
                         [](const testing::TestParamInfo<ViewCodeCase>& info) { return info.param.name; });

} // namespace
} // namespace qn
