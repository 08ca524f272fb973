/*
 * Checks the holders that keep one preference each in memory on top of a shared store of strings.
 * Stored text that is absent or unusable is read as the holder's default, and later changes in the
 * store are not picked up. A setter changes the held value and signals it before the encoded text
 * is written, so after a failed write memory is ahead of the store. Some setters return a task
 * that passes the failure on, while others only log it. The last tests cover the language codes,
 * locales and the code sent with processing requests.
 */
#include "state/settings/preference_notifiers.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/memory_preferences_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qn {
namespace {

// Each test gets a fresh store, and several holders may share it. Tests change its values directly
// to play an earlier run, and set broken to make its operations fail.
class PreferenceNotifiersTest : public ::testing::Test {
protected:
    std::shared_ptr<test::MemoryPreferencesStore> store = std::make_shared<test::MemoryPreferencesStore>();
};

// ---- reading stored values ---------------------------------------------------------------------------

struct StoredCase {
    // One stored text and the position it must be read as. An empty optional means that the key is
    // missing from the store, which is different from an empty text.
    const char* name;
    const char* key;
    std::optional<const char*> stored;
    int expected; // the enumeration's position
};

class StoredEnumCases : public PreferenceNotifiersTest, public ::testing::WithParamInterface<StoredCase> {};

// The key picks the holder to build. The last branch takes whatever is left as the consent key, so
// a row with a further key needs a branch of its own here.
TEST_P(StoredEnumCases, ReadAsTheDefaultWhenAbsentOrOutOfRange) {
    const StoredCase& c = GetParam();
    if (c.stored) {
        store->values[QString::fromLatin1(c.key)] = QString::fromUtf8(*c.stored);
    }
    const QString key = QString::fromLatin1(c.key);
    if (key == QLatin1String(ThemeModeNotifier::kKey)) {
        // The holder is built after the store has been filled, because it keeps the value it reads
        // first.
        EXPECT_EQ(static_cast<int>(ThemeModeNotifier(store).themeMode()), c.expected);
    } else if (key == QLatin1String(ViewModeNotifier::kKey)) {
        EXPECT_EQ(static_cast<int>(ViewModeNotifier(store).mode()), c.expected);
    } else if (key == QLatin1String(ShareBehaviourNotifier::kKey)) {
        EXPECT_EQ(static_cast<int>(ShareBehaviourNotifier(store).behaviour()), c.expected);
    } else if (key == QLatin1String(AppLanguageNotifier::kKey)) {
        EXPECT_EQ(static_cast<int>(AppLanguageNotifier(store).language()), c.expected);
    } else {
        EXPECT_EQ(static_cast<int>(AiConsentNotifier(store).status()), c.expected);
    }
}

// Theme, view and share are stored as a position, and one out of range gives the default, not the
// nearest: theme "7" is 0, view "3" is 1. Language and consent are stored as words matched
// exactly, so "zh_HK" is known while the enumerator's name "zhHk" and the upper-case "GRANTED" are
// not.
INSTANTIATE_TEST_SUITE_P(
    Keys, StoredEnumCases,
    ::testing::Values(StoredCase{"ThemeAbsent", "themeMode", std::nullopt, 0},
                      StoredCase{"ThemeDark", "themeMode", "2", 2},
                      StoredCase{"ThemeSeven", "themeMode", "7", 0},
                      StoredCase{"ThemeMinusOne", "themeMode", "-1", 0},
                      StoredCase{"ThemeNotANumber", "themeMode", "dark", 0},
                      StoredCase{"ViewAbsent", "viewMode", std::nullopt, 1},
                      StoredCase{"ViewCompact", "viewMode", "0", 0},
                      StoredCase{"ViewThree", "viewMode", "3", 1},
                      StoredCase{"ShareAbsent", "shareBehaviour", std::nullopt, 1},
                      StoredCase{"ShareDirect", "shareBehaviour", "0", 0},
                      StoredCase{"ShareTwo", "shareBehaviour", "2", 1},
                      StoredCase{"LanguageAbsent", "app_language", std::nullopt, 0},
                      StoredCase{"LanguageZhHk", "app_language", "zh_HK", static_cast<int>(AppLanguage::zhHk)},
                      StoredCase{"LanguageDe", "app_language", "de", static_cast<int>(AppLanguage::de)},
                      StoredCase{"LanguageUnknown", "app_language", "xx", 0},
                      StoredCase{"LanguageEnumName", "app_language", "zhHk", 0},
                      StoredCase{"ConsentGranted", "ai_consent_status", "granted", 1},
                      StoredCase{"ConsentDenied", "ai_consent_status", "denied", 2},
                      StoredCase{"ConsentUpperCase", "ai_consent_status", "GRANTED", 0},
                      StoredCase{"ConsentAbsent", "ai_consent_status", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored text for the font scale and the scale that must come out of it.
struct ScaleCase {
    const char* name;
    std::optional<const char*> stored;
    double expected;
};

class StoredScaleCases : public PreferenceNotifiersTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(StoredScaleCases, SanitisesTheStoredScale) {
    if (GetParam().stored) {
        store->values[QStringLiteral("font_size_scale")] = QString::fromLatin1(*GetParam().stored);
    }
    EXPECT_DOUBLE_EQ(FontSizeNotifier(store).fontSizeScale(), GetParam().expected);
}

// Finite numbers are clamped to 0.8 to 1.6, so "3" gives 1.6 and "0.1" gives 0.8; everything else
// gives the default 1.2. Qt parses "nan" and "inf" as numbers, so a successful parse is not enough
// to accept a text.
INSTANTIATE_TEST_SUITE_P(Scales, StoredScaleCases,
                         ::testing::Values(ScaleCase{"Absent", std::nullopt, 1.2}, ScaleCase{"InRange", "1.4", 1.4},
                                           ScaleCase{"TooLarge", "3", 1.6}, ScaleCase{"TooSmall", "0.1", 0.8},
                                           ScaleCase{"NotANumber", "nan", 1.2}, ScaleCase{"Infinite", "inf", 1.2},
                                           ScaleCase{"Garbage", "big", 1.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- setters -----------------------------------------------------------------------------------------

TEST_F(PreferenceNotifiersTest, SettersPublishFirstThenWriteTheEncoding) {
    ThemeModeNotifier theme(store);
    ViewModeNotifier view(store);
    AppLanguageNotifier language(store);
    std::vector<QString> seenWhenPublished;
    // Looks into the store at the moment of the signal, which shows the order: the key must still
    // be missing when listeners hear of the change.
    QObject::connect(&theme, &ThemeModeNotifier::themeModeChanged,
                     [&] { seenWhenPublished.push_back(store->values.count("themeMode") ? "written" : "unwritten"); });
    theme.setThemeMode(ThemeMode::dark);
    EXPECT_EQ(seenWhenPublished, std::vector<QString>{"unwritten"});
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
    // Dark is stored by its position, 2.
    EXPECT_EQ(store->values["themeMode"], QStringLiteral("2"));

    view.setMode(ViewMode::compact);
    EXPECT_EQ(store->values["viewMode"], QStringLiteral("0"));

    QSignalSpy languageChanged(&language, &AppLanguageNotifier::languageChanged);
    language.setLanguage(AppLanguage::zhHk);
    // The language is stored by its code with an underscore, not by a position, so reordering the
    // enumeration does not change what was saved.
    EXPECT_EQ(store->values["app_language"], QStringLiteral("zh_HK"));
    EXPECT_EQ(language.localeName(), QStringLiteral("zh_HK"));
    // Following the system has no code and no locale, yet it is written as the word "system"
    // rather than by removing the key.
    language.setLanguage(AppLanguage::system);
    EXPECT_EQ(store->values["app_language"], QStringLiteral("system"));
    EXPECT_EQ(language.locale(), std::nullopt);
    EXPECT_EQ(language.localeName(), QString());
    // One signal for each of the two changes.
    EXPECT_EQ(languageChanged.count(), 2);
}

TEST_F(PreferenceNotifiersTest, EachHolderReadsItsKeyOnceAndKeepsItsValue) {
    // Has to be in the store before the holder is built; "2" is detailed.
    store->values["viewMode"] = "2";
    ViewModeNotifier view(store);
    // A write by somebody else (the synchronised settings) is not noticed.
    store->values["viewMode"] = "0";
    EXPECT_EQ(view.mode(), ViewMode::detailed);
    // Nor does a store that fails after the first read change what the holder holds.
    store->broken = true;
    EXPECT_EQ(view.mode(), ViewMode::detailed);
}

TEST_F(PreferenceNotifiersTest, TheScaleIsSanitisedBeforeItIsPublishedAndStored) {
    FontSizeNotifier font(store);
    QSignalSpy changed(&font, &FontSizeNotifier::fontSizeScaleChanged);
    test::awaitTask(font.setFontSizeScale(2.0));
    EXPECT_DOUBLE_EQ(font.fontSizeScale(), 1.6);
    EXPECT_EQ(store->values["font_size_scale"], QStringLiteral("1.6"));
    test::awaitTask(font.setFontSizeScale(0.5));
    EXPECT_EQ(store->values["font_size_scale"], QStringLiteral("0.8"));
    // NaN compares false with both limits, so clamping by comparison would let it through; it is
    // replaced by the default 1.2.
    test::awaitTask(font.setFontSizeScale(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_DOUBLE_EQ(font.fontSizeScale(), 1.2);
    EXPECT_EQ(changed.count(), 3);
    // Read back, the stored text gives the same value.
    EXPECT_DOUBLE_EQ(FontSizeNotifier(store).fontSizeScale(), 1.2);
}

TEST_F(PreferenceNotifiersTest, ConsentAndShareBehaviourAwaitTheirWriteAndPassFailuresOn) {
    AiConsentNotifier consent(store);
    ShareBehaviourNotifier share(store);
    // Awaiting the setter means that the write has finished when the store is checked on the next
    // lines.
    test::awaitTask(consent.grant());
    EXPECT_TRUE(consent.isGranted());
    EXPECT_EQ(store->values["ai_consent_status"], QStringLiteral("granted"));
    test::awaitTask(share.setBehaviour(ShareBehaviour::directAdd));
    EXPECT_EQ(store->values["shareBehaviour"], QStringLiteral("0"));
    // Direct adding is position 0 and is the mode in which no dialog is shown.
    EXPECT_FALSE(share.showsDialog());

    // From here on writes fail, and the awaited task throws the store's error to its caller.
    store->broken = true;
    EXPECT_THROW(test::awaitTask(consent.deny()), std::runtime_error);
    // Published before the write failed: kept in memory until the next start.
    EXPECT_EQ(consent.status(), AiConsentStatus::denied);
    EXPECT_EQ(consent.statusName(), QStringLiteral("denied"));
    // The old consent is still stored, so a holder built later from this store would read granted,
    // not denied.
    EXPECT_EQ(store->values.value("ai_consent_status"), QStringLiteral("granted"));
    EXPECT_THROW(test::awaitTask(share.setBehaviour(ShareBehaviour::showDialog)), std::runtime_error);
    EXPECT_TRUE(share.showsDialog());
}

// The theme's setter returns nothing to await, so a failed write must neither escape as an
// exception nor undo the value; the log is where it shows.
TEST_F(PreferenceNotifiersTest, UnawaitedWritesLogTheirFailureAndKeepTheValue) {
    ThemeModeNotifier theme(store);
    // Broken only after the holder is built, so that the failure under test is that of the write.
    store->broken = true;
    QStringList errors;
    // The sink holds a reference to the local list, so it has to be taken out again before this
    // test ends.
    AppLogger::setDiagnosticSink([&](const LogRecord& record) {
        if (record.isError) {
            errors << record.message;
        }
    });
    EXPECT_NO_THROW(theme.setThemeMode(ThemeMode::light));
    AppLogger::setDiagnosticSink(nullptr);
    EXPECT_EQ(theme.themeMode(), ThemeMode::light);
    // Exactly one error, which names the key and so tells which preference was lost.
    EXPECT_EQ(errors, QStringList{"Failed to save preference themeMode"});
}

// A missing store is a programming error and throws at construction, not at the first read or
// write.
TEST_F(PreferenceNotifiersTest, WithoutAStoreEveryHolderFailsAtOnce) {
    EXPECT_THROW(ThemeModeNotifier(nullptr), std::logic_error);
    EXPECT_THROW(AiConsentNotifier(nullptr), std::logic_error);
}

// ---- languages ---------------------------------------------------------------------------------------

TEST(AppLanguageTest, CodesLocalesAndSelectableOrder) {
    const std::vector<AppLanguage> all = selectableLanguages();
    // The system entry and eleven languages. The size is asserted first because front() and back()
    // on an empty list would be undefined.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front(), AppLanguage::system);
    EXPECT_EQ(all.back(), AppLanguage::zhHk);
    for (AppLanguage language : all) {
        // Puts in the word "system" where there is no code, the same text the setter stores, so
        // the round trip covers that entry as well.
        const QString code = appLanguageCode(language).value_or(QStringLiteral("system"));
        EXPECT_EQ(appLanguageFromCode(code), language) << code.toStdString();
    }
    EXPECT_EQ(appLanguageCode(AppLanguage::system), std::nullopt);
    EXPECT_EQ(appLanguageCode(AppLanguage::pt), QStringLiteral("pt"));
    // The region becomes a separate part of the locale, while the stored code joins both as zh_HK.
    EXPECT_EQ(appLanguageLocale(AppLanguage::zhHk), AppLocale("zh", QStringLiteral("HK")));
    EXPECT_EQ(appLanguageLocale(AppLanguage::de), AppLocale("de"));
}

// The device's language matters just for AppLanguage::system; in the other rows it differs from
// the expected code to show that it is ignored.
struct ProcessLanguageCase {
    const char* name;
    AppLanguage language;
    const char* device;
    const char* expected;
};

class ProcessLanguageCases : public ::testing::TestWithParam<ProcessLanguageCase> {};

TEST_P(ProcessLanguageCases, GivesTheLanguageCodeOfProcessingRequests) {
    const ProcessLanguageCase& c = GetParam();
    EXPECT_EQ(processAppLanguage(c.language, AppLocale(QString::fromLatin1(c.device))), QString::fromLatin1(c.expected));
}

// For system the device code is normalised: the old Hebrew code "iw" becomes "he", "DE" is put in
// lower case, and an empty one becomes "en". A chosen language wins over the device and loses its
// region, so zhHk with a German device gives "zh".
INSTANTIATE_TEST_SUITE_P(
    Languages, ProcessLanguageCases,
    ::testing::Values(ProcessLanguageCase{"SystemHebrewOldCode", AppLanguage::system, "iw", "he"},
                      ProcessLanguageCase{"SystemGerman", AppLanguage::system, "DE", "de"},
                      ProcessLanguageCase{"SystemNothing", AppLanguage::system, "", "en"},
                      ProcessLanguageCase{"HongKongChinese", AppLanguage::zhHk, "de", "zh"},
                      ProcessLanguageCase{"Chinese", AppLanguage::zh, "de", "zh"},
                      ProcessLanguageCase{"Thai", AppLanguage::th, "en", "th"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
