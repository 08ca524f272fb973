/*
 * Checks which catalogue a locale ends up with, first by direct lookup and then through the
 * resolution that comes before it. lookupAppLocalizations() goes by the language and, for Chinese,
 * the Hong Kong region, and throws for a language that has no table. resolveSupportedLocale()
 * turns such a locale, or none at all, into a supported one, so its result can be handed to the
 * lookup. The parameterised cases pair a locale with the localeName() expected from the catalogue.
 */
#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_zh.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qn {
namespace {

// The name ends the test name, so it must be unique in the suite and made of letters, digits and
// underscores; the last field is what the catalogue should call itself.
struct LookupCase {
    const char* name;
    AppLocale locale;
    const char* localeName;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, ChoosesTheCatalogueByLanguageAndHongKongRegion) {
    const auto l = lookupAppLocalizations(GetParam().locale);
    EXPECT_EQ(l->localeName(), QString::fromLatin1(GetParam().localeName));
    // The delegate has to agree with the lookup: a locale that loads but is reported as
    // unsupported would fail here.
    EXPECT_TRUE(AppLocalizationsDelegate::instance().isSupported(GetParam().locale));
}

// Shortens the case tables. A part left out stays std::nullopt and does not become an empty
// string, so L("fr") has neither region nor script, while L("zh", "TW", "Hant") has both.
const AppLocale L(const char* language, std::optional<const char*> region = std::nullopt,
                  std::optional<const char*> script = std::nullopt) {
    return AppLocale(QString::fromLatin1(language), region ? std::optional(QString::fromLatin1(*region)) : std::nullopt,
                     script ? std::optional(QString::fromLatin1(*script)) : std::nullopt);
}

// The Chinese cases show that the region decides and the script does not: Hong Kong with "Hans"
// still reads zh_HK, and Taiwan with "Hant" reads zh. A lower-case "hk" finds the same table.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTest,
    ::testing::Values(LookupCase{"GermanAustria", L("de", "AT"), "de"}, LookupCase{"PortugueseBrazil", L("pt", "BR"), "pt"},
                      LookupCase{"English", L("en", "US"), "en"}, LookupCase{"Spanish", L("es", "419"), "es"},
                      LookupCase{"French", L("fr"), "fr"}, LookupCase{"Italian", L("it"), "it"},
                      LookupCase{"Malay", L("ms", "MY"), "ms"}, LookupCase{"Thai", L("th"), "th"},
                      LookupCase{"Vietnamese", L("vi", "VN"), "vi"}, LookupCase{"Chinese", L("zh"), "zh"},
                      LookupCase{"ChineseChina", L("zh", "CN"), "zh"}, LookupCase{"ChineseTaiwan", L("zh", "TW"), "zh"},
                      LookupCase{"ChineseTraditionalTaiwan", L("zh", "TW", "Hant"), "zh"},
                      LookupCase{"HongKong", L("zh", "HK"), "zh_HK"},
                      LookupCase{"HongKongTraditional", L("zh", "HK", "Hant"), "zh_HK"},
                      LookupCase{"HongKongSimplified", L("zh", "HK", "Hans"), "zh_HK"},
                      LookupCase{"HongKongLowerCaseRegion", L("zh", "hk"), "zh_HK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookupClassTest, HongKongDerivesFromSimplifiedChinese) {
    const auto hk = lookupAppLocalizations(L("zh", "HK"));
    // Both casts succeed on one object because the Hong Kong class derives from the Simplified
    // one, which is how it can override some texts and inherit the rest.
    EXPECT_NE(dynamic_cast<AppLocalizationsZhHk*>(hk.get()), nullptr);
    EXPECT_NE(dynamic_cast<AppLocalizationsZh*>(hk.get()), nullptr);
    EXPECT_NE(dynamic_cast<AppLocalizationsDe*>(lookupAppLocalizations(L("de")).get()), nullptr);
    // Texts that read alike in both scripts come from the Simplified table.
    const auto zh = lookupAppLocalizations(L("zh"));
    // Equal addresses show that the text is the one in the Simplified table and not a second copy
    // with the same characters.
    EXPECT_EQ(hk->typeLabelPdf().constData(), zh->typeLabelPdf().constData());
}

TEST(LookupErrorTest, UnsupportedLanguageFails) {
    for (const AppLocale& locale : {L("ja", "JP"), L("he"), L("iw")}) {
        EXPECT_FALSE(AppLocalizationsDelegate::instance().isSupported(locale));
        // Written out instead of using EXPECT_THROW because the message is checked too. The line
        // after the call is reached only when nothing was thrown, and it lets the loop go on to
        // the next locale.
        try {
            lookupAppLocalizations(locale);
            ADD_FAILURE() << "no error for " << locale.toString().toStdString();
        } catch (const std::invalid_argument& e) {
            const std::string expected = "AppLocalizations.delegate failed to load unsupported locale \"" +
                                         locale.toString().toStdString() + "\"";
            // With a start position of 0, rfind() can match only at the very beginning, so this
            // tests for a prefix: 0 when the message starts with the expected text, npos
            // otherwise. More text may follow.
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
}

TEST(DelegateTest, LoadsAtOnceAndNeverReloads) {
    const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
    EXPECT_EQ(delegate.load(L("fr", "CA"))->localeName(), QStringLiteral("fr"));
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

// The device's locale (or the user's choice) through the supported-locale resolution, then the
// lookup: what a user with that locale reads.
struct ResolutionCase {
    const char* name;
    // std::nullopt stands for a device that reports no locale.
    std::optional<AppLocale> device;
    const char* localeName;
};

class ResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionTest, ResolvesToASupportedCatalogue) {
    // The lookup throws on an unsupported locale, so a resolution that let one through would fail
    // the test even before the names are compared.
    const AppLocale chosen = resolveSupportedLocale(GetParam().device, AppLocalizations::supportedLocales());
    EXPECT_EQ(lookupAppLocalizations(chosen)->localeName(), QString::fromLatin1(GetParam().localeName));
}

// Japanese and Hebrew read English here, although the lookup alone rejects them. Macau reads zh,
// since only Hong Kong has a regional table, and an outdated region such as "DD" does not get in
// the way of the language.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolutionTest,
    ::testing::Values(ResolutionCase{"Japanese", L("ja", "JP"), "en"}, ResolutionCase{"NoLocale", std::nullopt, "en"},
                      ResolutionCase{"GermanSwiss", L("de", "CH"), "de"}, ResolutionCase{"PortuguesePortugal", L("pt", "PT"), "pt"},
                      ResolutionCase{"ChineseTaiwan", L("zh", "TW"), "zh"}, ResolutionCase{"ChineseHongKong", L("zh", "HK"), "zh_HK"},
                      ResolutionCase{"ChineseMacau", L("zh", "MO"), "zh"}, ResolutionCase{"Hebrew", L("iw", "IL"), "en"},
                      ResolutionCase{"GermanDeprecatedRegion", L("de", "DD"), "de"}),
    [](const auto& info) { return std::string(info.param.name); });

// Joining the names checks the count, the order and the spelling in one comparison, so adding a
// locale means changing this string as well.
TEST(SupportedLocalesTest, ListsTheElevenLocalesInOrder) {
    QStringList names;
    for (const AppLocale& l : AppLocalizations::supportedLocales()) {
        names << l.toString();
    }
    EXPECT_EQ(names.join(u' '), QStringLiteral("de en es fr it ms pt th vi zh zh_HK"));
}

} // namespace
} // namespace qn
