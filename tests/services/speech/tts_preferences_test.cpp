// The read-aloud preferences and their rules: speed steps and their mapping onto the engine's
// rate, locale tags, voices, the guessed language, test phrases and the engine set-up.

#include "services/speech/tts_preferences.h"

#include "support/await.h"
#include "support/fake_speech.h"
#include "support/memory_preferences_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qn {
namespace {

using test::FakeSpeechEngine;

// One row: a requested speed and the step it has to land on.
struct SpeedCase {
    double in;
    double nearest;
};

class NearestSpeed : public ::testing::TestWithParam<SpeedCase> {};

// EXPECT_DOUBLE_EQ allows a few units in the last place, so a step may be computed instead of
// taken from a table.
TEST_P(NearestSpeed, SnapsToAStep) { EXPECT_DOUBLE_EQ(nearestTtsSpeed(GetParam().in), GetParam().nearest); }

// The steps lie 0.25 apart from 0.5 to 2.0. A value exactly halfway goes down: 1.125 gives 1.0 and
// 0.625 gives 0.5, while 1.13 is already nearer to 1.25. Values outside the range take the nearest
// end, but NaN and infinity both give 0.5, so a broken value never ends up as the fastest pace.
INSTANTIATE_TEST_SUITE_P(Table, NearestSpeed,
                         ::testing::Values(SpeedCase{1.125, 1.0}, SpeedCase{1.13, 1.25}, SpeedCase{0, 0.5},
                                           SpeedCase{3, 2.0}, SpeedCase{1.1, 1.0}, SpeedCase{0.625, 0.5},
                                           SpeedCase{1.75, 1.75}, SpeedCase{-4, 0.5},
                                           SpeedCase{std::numeric_limits<double>::quiet_NaN(), 0.5},
                                           SpeedCase{std::numeric_limits<double>::infinity(), 0.5}));

// One speed followed through its label, the engine's rate and Qt's rate.
struct StepCase {
    double speed;
    const char* label;
    double engineRate;
    // Expected from the engine rate of the same row, not from the speed, so it carries the
    // clamping of that rate.
    double qtRate;
};

class SpeedSteps : public ::testing::TestWithParam<StepCase> {};

// The engine's scale runs 0.15 … 1.0 with 0.5 as the normal pace; Qt's runs -1 … 1 with 0 as normal.
TEST_P(SpeedSteps, LabelAndRates) {
    const StepCase& c = GetParam();
    EXPECT_EQ(ttsSpeedLabel(c.speed), QString::fromUtf8(c.label));
    EXPECT_DOUBLE_EQ(ttsEngineRate(c.speed), c.engineRate);
    // The two conversions are chained as they depend on each other: a change to the engine's scale
    // that leaves ttsQtRate alone shows up here.
    EXPECT_DOUBLE_EQ(ttsQtRate(ttsEngineRate(c.speed)), c.qtRate);
}

// The engine rate is half the speed and Qt's rate is twice that minus one: 1.25 gives 0.625, then
// 0.25. For 0.1 the half would be 0.05, which is raised to 0.15 and so gives -0.7. The label is
// not clamped and still reads 3.0× where the rate stops at 1.0. It shows one decimal at least and
// a second where the step needs it.
INSTANTIATE_TEST_SUITE_P(Table, SpeedSteps,
                         ::testing::Values(StepCase{0.5, "0.5×", 0.25, -0.5}, StepCase{0.75, "0.75×", 0.375, -0.25},
                                           StepCase{1.0, "1.0×", 0.5, 0.0}, StepCase{1.25, "1.25×", 0.625, 0.25},
                                           StepCase{1.5, "1.5×", 0.75, 0.5}, StepCase{1.75, "1.75×", 0.875, 0.75},
                                           StepCase{2.0, "2.0×", 1.0, 1.0},
                                           // Outside the steps the rate is clamped to 0.15 … 1.0.
                                           StepCase{0.1, "0.1×", 0.15, -0.7}, StepCase{3.0, "3.0×", 1.0, 1.0}));

// One raw locale text with the tag, the language and the region read from it.
struct TtsPreferencesTestLocaleCase {
    const char* in;
    const char* tag;
    const char* primary;
    // The second part of the tag, whatever it stands for, or the language in capitals when there
    // is no second part.
    const char* region;
};

class LocaleTags : public ::testing::TestWithParam<TtsPreferencesTestLocaleCase> {};

// All three functions get the raw text, so each has to cope with spaces, underscores and letter
// case by itself.
TEST_P(LocaleTags, NormaliseTagPrimaryAndRegion) {
    const TtsPreferencesTestLocaleCase& c = GetParam();
    const QString in = QString::fromUtf8(c.in);
    EXPECT_EQ(ttsLocaleTag(in), QString::fromUtf8(c.tag));
    EXPECT_EQ(ttsPrimaryLanguage(in), QString::fromUtf8(c.primary));
    EXPECT_EQ(ttsRegion(in), QString::fromUtf8(c.region));
}

// The text is trimmed and split at hyphens and underscores, empty parts are dropped, the first
// part becomes lower case and the second upper case. So "--de--at" gives de-AT. A third part is
// lost: zh-Hant-TW becomes zh-HANT, with HANT as its region. A lone "EN" keeps the tag "en" but
// reports the region "EN". Blank input gives empty strings, not an error.
INSTANTIATE_TEST_SUITE_P(Table, LocaleTags,
                         ::testing::Values(TtsPreferencesTestLocaleCase{" de_ch ", "de-CH", "de", "CH"},
                                           TtsPreferencesTestLocaleCase{"zh-Hant-TW", "zh-HANT", "zh", "HANT"},
                                           TtsPreferencesTestLocaleCase{"EN", "en", "en", "EN"}, TtsPreferencesTestLocaleCase{"   ", "", "", ""},
                                           TtsPreferencesTestLocaleCase{"sr_Latn_RS", "sr-LATN", "sr", "LATN"},
                                           TtsPreferencesTestLocaleCase{"en-US", "en-US", "en", "US"}, TtsPreferencesTestLocaleCase{"fr", "fr", "fr", "FR"},
                                           TtsPreferencesTestLocaleCase{"--de--at", "de-AT", "de", "AT"}, TtsPreferencesTestLocaleCase{"", "", "", ""}));

struct LanguageCase {
    const char* text;
    // Used when no stop word is found; it may carry a region, which is not part of the answer.
    const char* fallback;
    const char* language;
};

class SpeechLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SpeechLanguage, GuessedFromStopWords) {
    const LanguageCase& c = GetParam();
    EXPECT_EQ(speechLanguageOf(QString::fromUtf8(c.text), QString::fromUtf8(c.fallback)),
              QString::fromUtf8(c.language));
}

// With no hit the primary part of the fallback is the answer, so it-IT gives "it", and an empty
// fallback ends at "en". A hit beats the fallback: "a,the;AND" has two English words whatever
// their case, so the fallback "fr" plays no part.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeechLanguage,
    ::testing::Values(LanguageCase{"Die Katze und der Hund", "en-US", "de"},
                      // French, Spanish and Portuguese count one each: the first in table order wins.
                      LanguageCase{"que", "en", "fr"}, LanguageCase{"hello world", "it-IT", "it"},
                      LanguageCase{"12345", "", "en"}, LanguageCase{"The cat and the dog", "de", "en"},
                      LanguageCase{"Isso não é uma casa para dos", "en", "pt"},
                      // Every occurrence counts: two Dutch words beat one German word.
                      LanguageCase{"het huis van de man und", "en", "nl"},
                      // One-letter words do not count; punctuation separates.
                      LanguageCase{"a,the;AND", "fr", "en"}));

struct PhraseCase {
    const char* language;
    const char* phrase;
};

class TestPhrases : public ::testing::TestWithParam<PhraseCase> {};

// FALLBACK is a marker that no real phrase equals, so the result tells whether the caller's own
// text was returned.
TEST_P(TestPhrases, ByPrimaryLanguage) {
    EXPECT_EQ(ttsTestPhrase(QString::fromUtf8(GetParam().language), QStringLiteral("FALLBACK")),
              QString::fromUtf8(GetParam().phrase));
}

// The language is reduced to its primary part first, which is why pt-BR, fr_FR and DE all find
// their phrase. Languages without a phrase, and an empty one, return the caller's text. The
// literals are read back as UTF-8, so the compiler has to store them in that encoding.
INSTANTIATE_TEST_SUITE_P(
    Table, TestPhrases,
    ::testing::Values(PhraseCase{"pt-BR", "A leitura em voz alta lê o texto de um link guardado."},
                      PhraseCase{"ja", "FALLBACK"}, PhraseCase{"", "FALLBACK"},
                      PhraseCase{"fr_FR", "La lecture à voix haute lit le texte d\u2019un lien enregistré."},
                      PhraseCase{"DE", "Vorlesen lässt dich den Text eines gespeicherten Links hören."}));

// Builds a voice in the raw form an engine reports, a map with the keys "name" and "locale". The
// fake engine's installed voices are made with it too.
QVariantMap rawVoice(const QString& name, const QString& locale) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("locale"), locale}};
}

TEST(TtsVoices, NormaliseDropsBrokenAndRepeatedVoicesAndSorts) {
    // The first two rows are the same voice once the name is trimmed and de_DE is normalised, so
    // one remains. The last four are broken in different ways: an empty name, a blank locale, a
    // value that is no map and a map without a locale.
    const QVariantList raw = {
        rawVoice(QStringLiteral(" Anna "), QStringLiteral("de_DE")),
        rawVoice(QStringLiteral("Anna"), QStringLiteral("de-DE")),
        rawVoice(QStringLiteral("Zoe"), QStringLiteral("en-US")),
        rawVoice(QStringLiteral("Anna"), QStringLiteral("de-AT")),
        rawVoice(QString(), QStringLiteral("en-US")),
        rawVoice(QStringLiteral("Nobody"), QStringLiteral("  ")),
        QVariant(QStringLiteral("not a map")),
        QVariantMap{{QStringLiteral("name"), QStringLiteral("NoLocale")}},
    };
    const QList<TtsVoice> voices = ttsNormalizeVoices(raw);
    const QList<TtsVoice> expected = {{QStringLiteral("Anna"), QStringLiteral("de-AT")},
                                      {QStringLiteral("Anna"), QStringLiteral("de-DE")},
                                      {QStringLiteral("Zoe"), QStringLiteral("en-US")}};
    // Compared as a list, so the order counts: de-AT has to come before de-DE although it was
    // reported later.
    EXPECT_EQ(voices, expected);
    EXPECT_EQ(ttsLanguageCodes(voices), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
    // The language is matched without regard to case and across regions, so both Annas are found.
    EXPECT_EQ(ttsVoicesForLanguage(voices, QStringLiteral("DE")).size(), 2);
    // This name|locale form is what the preferences store keeps and what applyDeviceTts takes back
    // as its voice argument.
    EXPECT_EQ(ttsVoiceStorage(voices[1]), QStringLiteral("Anna|de-DE"));
    EXPECT_EQ(ttsVoiceLabel(voices[1]), QStringLiteral("Anna \u00B7 DE"));
}

// A failure while listing voices is turned into an empty list; the awaiting caller sees no
// exception.
TEST(TtsVoices, AFailingEngineGivesNoVoices) {
    FakeSpeechEngine engine;
    engine.failVoices = true;
    EXPECT_TRUE(test::awaitTask(loadDeviceTtsVoices(&engine)).isEmpty());
}

// Stored texts by key, and the preferences that have to be read from them.
struct StoredCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    QHash<QString, QString> stored;
    TtsPreferences expected;
};

class ReadPreferences : public ::testing::TestWithParam<StoredCase> {};

TEST_P(ReadPreferences, DefaultsAndSnapping) {
    test::MemoryPreferencesStore store;
    store.values = GetParam().stored;
    EXPECT_EQ(readTtsPreferences(store), GetParam().expected);
}

// Keys that are absent keep their defaults: the engine "device", an empty language and an empty
// voice. A stored speed is snapped like any other, so "1.1" is read as 1.0, and "2" is accepted
// without decimals.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPreferences,
    ::testing::Values(
        StoredCase{"empty", {}, TtsPreferences{}},
        StoredCase{"all",
                   {{"article_reader_engine", "cloud"},
                    {"article_reader_language", "de"},
                    {"article_reader_speed", "1.75"},
                    {"article_reader_voice", "Anna|de-DE"}},
                   TtsPreferences{"cloud", "de", 1.75, "Anna|de-DE"}},
        StoredCase{"snapped", {{"article_reader_speed", "1.1"}}, TtsPreferences{"device", "", 1.0, ""}},
        StoredCase{"whole", {{"article_reader_speed", "2"}}, TtsPreferences{"device", "", 2.0, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is no number is an error, unlike a number between the steps, which is snapped.
TEST(ReadPreferencesFailure, ASpeedThatIsNoNumberFails) {
    test::MemoryPreferencesStore store;
    store.values.insert(QStringLiteral("article_reader_speed"), QStringLiteral("fast"));
    EXPECT_THROW(readTtsPreferences(store), TtsPreferenceError);
}

// One set-up request and the engine calls it has to cause.
struct ApplyCase {
    const char* name;
    const char* language;
    const char* voice;
    double speed;
    // The text about to be read; nullopt means that there is none, as in a voice test.
    std::optional<QString> speechText;
    QStringList expectedCalls;
};

class ApplyDeviceTts : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyDeviceTts, ConfiguresTheEngine) {
    const ApplyCase& c = GetParam();
    FakeSpeechEngine engine;
    // The locales offered here decide how a bare language is completed: "en" becomes en-US because
    // Kal has that locale.
    engine.installed = {rawVoice(QStringLiteral("Anna"), QStringLiteral("de-DE")),
                        rawVoice(QStringLiteral("Kal"), QStringLiteral("en-US"))};
    test::awaitTask(applyDeviceTts(&engine, QString::fromUtf8(c.language), QString::fromUtf8(c.voice), c.speed,
                                   c.speechText));
    // The fake notes its calls in order, so this also fixes the sequence: list the voices, then
    // language, rate and voice.
    EXPECT_EQ(engine.calls, c.expectedCalls);
}

// A language with no installed voice is cut to its primary part, so it-IT is set as "it". The
// language guessed from a text is set bare, as "de", even though a de-DE voice is installed. With
// no language and no usable voice the language step is left out, and "Anna|" counts as unusable
// because its locale is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyDeviceTts,
    ::testing::Values(
        // With a text the guessed language decides and the stored voice is not applied.
        ApplyCase{"textDecides", "en", "Anna|de-DE", 1.0, QStringLiteral("Der Hund und die Katze"),
                  {"voices", "language de", "rate 0.5"}},
        // Without a text (a voice test) the stored voice and its locale apply, whatever the language.
        ApplyCase{"voiceTest", "fr", " Anna|de-DE ", 2.0, std::nullopt,
                  {"voices", "language de-DE", "rate 1", "voice Anna|de-DE"}},
        ApplyCase{"installedLocale", "en", "", 0.5, std::nullopt, {"voices", "language en-US", "rate 0.25"}},
        ApplyCase{"uninstalledLanguage", "it-IT", "", 1.5, std::nullopt, {"voices", "language it", "rate 0.75"}},
        ApplyCase{"rateOnly", "", "", 1.0, std::nullopt, {"voices", "rate 0.5"}},
        // A blank text counts as none.
        ApplyCase{"blankText", "", "Kal|en-US", 1.0, QStringLiteral("   "),
                  {"voices", "language en-US", "rate 0.5", "voice Kal|en-US"}},
        ApplyCase{"brokenVoice", "", "Anna|", 1.0, std::nullopt, {"voices", "rate 0.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both failing calls are still in the list, followed by the rate and the voice, so one failure
// does not end the set-up. The locale de-DE comes from the stored voice, since the failed listing
// offers none.
TEST(ApplyDeviceTtsFailure, AFailingStepIsSkipped) {
    FakeSpeechEngine engine;
    engine.failLanguage = true;
    engine.failVoices = true;
    test::awaitTask(applyDeviceTts(&engine, QStringLiteral("de"), QStringLiteral("Anna|de-DE"), 1.25, std::nullopt));
    EXPECT_EQ(engine.calls, (QStringList{"voices", "language de-DE", "rate 0.625", "voice Anna|de-DE"}));
}

} // namespace
} // namespace qn
