/*
 * Checks how the language for entry texts follows from the device locale and a stored setting,
 * which supported locale a device gets, what the language chip and translation control show, and
 * how an age is put into words. The rules for the content language and the age run as tables,
 * where each row feeds one parameterized body. Coroutines are run to their end with awaitTask, and
 * time comes from a fake clock, so ages do not depend on when the test runs.
 */
#include "core/utils/app_date_utils.h"
#include "core/utils/content_locale.h"

#include "support/await.h"
#include "support/fake_clock.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace qn {
namespace {

struct ContentLocaleCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold just
    // letters, digits and underscores.
    const char* name;
    AppLocale device;
    // None, blank text and "system" leave the choice to the device; other text takes its place.
    std::optional<QString> setting;
    QString expected;
};

class ContentLocaleTest : public ::testing::TestWithParam<ContentLocaleCase> {};

TEST_P(ContentLocaleTest, PicksTheLanguageOfEntryTexts) {
    const auto& c = GetParam();
    EXPECT_EQ(contentLocale(c.device, c.setting), c.expected);
}

// The device for the rows about the setting: a result such as "pt" or "zh" cannot come from it.
const AppLocale kGerman(QStringLiteral("de"), QStringLiteral("DE"));

// Chinese is where device and setting part ways: a device in TW or HK, or with script Hant, gives
// "zh-hant", while the setting zh_HK does so and zh_TW gives plain "zh". Other codes lose their
// region: " PT-br " is trimmed, lowered and cut at the dash to "pt". "zhHk" shows that a capital
// letter can start the region without a separator. "_" has nothing before its separator and gives
// an empty string, not the device's language.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLocaleTest,
    ::testing::Values(
        ContentLocaleCase{"SystemTaiwan", AppLocale(QStringLiteral("zh"), QStringLiteral("TW")), QStringLiteral("system"),
                          QStringLiteral("zh-hant")},
        ContentLocaleCase{"SystemHongKongLowerCase", AppLocale(QStringLiteral("zh"), QStringLiteral("hk")), std::nullopt,
                          QStringLiteral("zh-hant")},
        ContentLocaleCase{"SystemHantScript",
                          AppLocale(QStringLiteral("zh"), QStringLiteral("SG"), QStringLiteral("Hant")),
                          QStringLiteral("system"), QStringLiteral("zh-hant")},
        ContentLocaleCase{"SystemChina", AppLocale(QStringLiteral("zh"), QStringLiteral("CN"), QStringLiteral("Hans")),
                          QStringLiteral("system"), QStringLiteral("zh")},
        ContentLocaleCase{"SystemDeprecatedHebrew", AppLocale(QStringLiteral("iw"), QStringLiteral("IL")),
                          QStringLiteral("system"), QStringLiteral("he")},
        ContentLocaleCase{"BlankSettingFollowsDevice", kGerman, QStringLiteral("  "), QStringLiteral("de")},
        ContentLocaleCase{"SettingRegionDropped", kGerman, QStringLiteral("de_CH"), QStringLiteral("de")},
        ContentLocaleCase{"SettingTrimmedAndLowered", kGerman, QStringLiteral(" PT-br "), QStringLiteral("pt")},
        ContentLocaleCase{"SettingHongKongCamel", kGerman, QStringLiteral("zhHk"), QStringLiteral("zh-hant")},
        ContentLocaleCase{"SettingHongKongUnderscore", kGerman, QStringLiteral("zh_HK"), QStringLiteral("zh-hant")},
        ContentLocaleCase{"SettingTaiwanIsPlainChinese", kGerman, QStringLiteral("zh_TW"), QStringLiteral("zh")},
        ContentLocaleCase{"SettingWithoutSubtag", kGerman, QStringLiteral("_"), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppLocaleTest, ReplacesDeprecatedSubtags) {
    // Language and country are replaced independently: "in" becomes "id" and "BU" becomes "MM".
    EXPECT_EQ(AppLocale(QStringLiteral("in"), QStringLiteral("BU")).toString(), QStringLiteral("id_MM"));
    EXPECT_EQ(AppLocale(QStringLiteral("de"), QStringLiteral("DD")), AppLocale(QStringLiteral("de"), QStringLiteral("DE")));
    EXPECT_EQ(AppLocale::fromQLocale(QLocale(QStringLiteral("zh_TW"))).countryCode(), QStringLiteral("TW"));
}

TEST(ReadContentLocaleTest, ReadsTheLanguagePreference) {
    QString askedKey;
    // The coroutine reaches askedKey through the closure stored in reader, so both must live until
    // the task is done. The key comes in by value, which keeps a copy in the coroutine's own
    // frame.
    PreferenceReader reader = [&askedKey](QString key) -> QCoro::Task<std::optional<QString>> {
        askedKey = key;
        co_return QStringLiteral("fr_CA");
    };
    EXPECT_EQ(test::awaitTask(readContentLocale(reader, kGerman)), QStringLiteral("fr"));
    EXPECT_EQ(askedKey, QStringLiteral("app_language"));

    PreferenceReader unset = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_EQ(test::awaitTask(readContentLocale(unset, kGerman)), QStringLiteral("de"));
}

class ResolveSupportedLocaleTest : public ::testing::Test {
protected:
    // Has zh both plain and with HK, but no zh_TW and no French, so the country match, the plain
    // language and the English fallback each have an input that ends there.
    const std::vector<AppLocale> supported{AppLocale(QStringLiteral("en")), AppLocale(QStringLiteral("de")),
                                           AppLocale(QStringLiteral("zh")),
                                           AppLocale(QStringLiteral("zh"), QStringLiteral("HK"))};
    AppLocale resolve(std::optional<AppLocale> device) { return resolveSupportedLocale(device, supported); }
};

TEST_F(ResolveSupportedLocaleTest, PrefersCountryThenPlainLanguageThenEnglish) {
    EXPECT_EQ(resolve(AppLocale(QStringLiteral("zh"), QStringLiteral("TW"))), AppLocale(QStringLiteral("zh")));
    EXPECT_EQ(resolve(AppLocale(QStringLiteral("zh"), QStringLiteral("hk"))),
              AppLocale(QStringLiteral("zh"), QStringLiteral("HK")));
    EXPECT_EQ(resolve(AppLocale(QStringLiteral("fr"), QStringLiteral("FR"))), AppLocale(QStringLiteral("en")));
    EXPECT_EQ(resolve(std::nullopt), AppLocale(QStringLiteral("en")));
}

TEST_F(ResolveSupportedLocaleTest, FallsBackToAnyCountryOfTheLanguage) {
    // Neither pt_PT nor plain pt is offered, so pt_BR is taken ahead of the English fallback.
    const std::vector<AppLocale> onlyRegional{AppLocale(QStringLiteral("en")),
                                              AppLocale(QStringLiteral("pt"), QStringLiteral("BR"))};
    EXPECT_EQ(resolveSupportedLocale(AppLocale(QStringLiteral("pt"), QStringLiteral("PT")), onlyRegional),
              AppLocale(QStringLiteral("pt"), QStringLiteral("BR")));
}

// The flag picks the first language when true and the second when false. The part before the dash
// is cut to two letters and upper-cased: "en-US" gives "EN", "fil" gives "FI", "x" stays one
// letter. A missing second language gives no chip even when the flag picks the first, and "-en"
// gives none because nothing stands before its dash.
TEST(DetailLanguageTest, ChipCode) {
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("zh-hant"), QStringLiteral("en-US"), false), QStringLiteral("EN"));
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("zh-hant"), QStringLiteral("en-US"), true), QStringLiteral("ZH"));
    // Without a usable target the entry's own language stays on the chip.
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral(" "), QStringLiteral("fr"), true), QStringLiteral("FR"));
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("de"), QStringLiteral("fil"), false), QStringLiteral("FI"));
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("de"), QStringLiteral("x"), false), QStringLiteral("X"));
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("de"), std::nullopt, true), std::nullopt);
    EXPECT_EQ(detailLanguageChipCode(QStringLiteral("de"), QStringLiteral("-en"), false), std::nullopt);
}

// The languages are compared after trimming and lowering. "zh-hant" and "zh" count as different,
// yet "en" and "en-GB" count as the same. A true flag, a missing second language or a blank first
// one hides the control.
TEST(DetailLanguageTest, TranslationControl) {
    EXPECT_TRUE(showTranslationControl(QStringLiteral("zh-hant"), QStringLiteral("zh"), false));
    EXPECT_TRUE(showTranslationControl(QStringLiteral(" DE "), QStringLiteral("en"), false));
    EXPECT_FALSE(showTranslationControl(QStringLiteral("en"), QStringLiteral("en-GB"), false));
    EXPECT_FALSE(showTranslationControl(QStringLiteral("de"), QStringLiteral("en"), true));
    EXPECT_FALSE(showTranslationControl(QStringLiteral("de"), std::nullopt, false));
    EXPECT_FALSE(showTranslationControl(QStringLiteral("  "), QStringLiteral("en"), false));
}

struct RelativeTimeCase {
    const char* name;
    std::chrono::seconds age;
    const char* expected;
};

class RelativeTimeTest : public ::testing::TestWithParam<RelativeTimeCase> {};

TEST_P(RelativeTimeTest, WritesTheAgeInWords) {
    auto clock = std::make_shared<test::FakeClock>();
    // Taken from the same clock that relativeTime gets, so the difference is the row's age; a
    // negative age lies in the future.
    const QDateTime time = clock->now().addSecs(-GetParam().age.count());
    EXPECT_EQ(AppDateUtils::relativeTime(time, *clock), QString::fromUtf8(GetParam().expected));
}

constexpr std::chrono::seconds kDay = 24h;

// The rows sit on both sides of each change of unit, and remainders are dropped: 119 s is 1
// minute, 29 days are 29 / 7 = 4 weeks, 364 days are 364 / 30 = 12 months, 800 days are 800 / 365
// = 2 years. "12 months ago" is therefore a valid text, as years start at 365 days.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeTimeTest,
    ::testing::Values(RelativeTimeCase{"Future", -3600s, "Just now"}, RelativeTimeCase{"Seconds", 59s, "Just now"},
                      RelativeTimeCase{"OneMinute", 60s, "1 minute ago"},
                      RelativeTimeCase{"MinutesTruncated", 119s, "1 minute ago"},
                      RelativeTimeCase{"Minutes", 59min, "59 minutes ago"}, RelativeTimeCase{"OneHour", 1h, "1 hour ago"},
                      RelativeTimeCase{"Hours", 23h + 59min, "23 hours ago"},
                      RelativeTimeCase{"OneDay", kDay, "1 day ago"}, RelativeTimeCase{"Days", 6 * kDay, "6 days ago"},
                      RelativeTimeCase{"OneWeek", 7 * kDay, "1 week ago"},
                      RelativeTimeCase{"Weeks", 29 * kDay, "4 weeks ago"},
                      RelativeTimeCase{"OneMonth", 30 * kDay, "1 month ago"},
                      RelativeTimeCase{"Months", 364 * kDay, "12 months ago"},
                      RelativeTimeCase{"OneYear", 365 * kDay, "1 year ago"},
                      RelativeTimeCase{"Years", 800 * kDay, "2 years ago"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
