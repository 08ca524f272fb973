// The read-aloud settings: opening with the stored preferences, settling the language and voice
// once the voices arrive, the saves, the guest's refused cloud engine and the voice test.

#include "state/reader/tts_settings_section.h"

#include "core/utils/task_scope.h"
#include "support/await.h"
#include "support/fake_speech.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeSpeechEngine;

// One installed voice in the shape the fake engine lists it. A voice is chosen and stored by both
// fields joined with a bar, so voice("Bert", "de-AT") is kept as "Bert|de-AT".
QVariantMap voice(const char* name, const char* locale) {
    return {{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("locale"), QString::fromUtf8(locale)}};
}

class TtsSettingsSectionTest : public ::testing::Test {
protected:
    // The section goes first because it shares the task scope; the scope is shut down once nothing
    // is left to start work on it.
    void TearDown() override {
        section.reset();
        tasks->shutdown();
    }

    // Builds the section over the fixture's present state. Stored preferences, the interface
    // locale and failSpeak have to be set before this call, because the section reads them while
    // it opens or when it makes its engine.
    TtsSettingsSection& open(QVariantList installed = {voice("Anna", "de-DE"), voice("Kal", "en-US"),
                                                       voice("Bert", "de-AT")}) {
        TtsSettingsSection::Deps deps;
        deps.preferences = prefs;
        deps.tasks = tasks;
        // The voice list is captured by value, so the factory may run after this call has
        // returned, while failSpeak is read from the fixture when the engine is made.
        deps.makeEngine = [this, installed]() {
            auto made = std::make_unique<FakeSpeechEngine>();
            made->installed = installed;
            made->failSpeak = failSpeak;
            // Keeps a plain pointer for the test before ownership passes to the section.
            engine = made.get();
            return made;
        };
        deps.isSignedIn = [this]() { return signedIn; };
        deps.interfaceLocale = [this]() { return interfaceLocale; };
        section = std::make_unique<TtsSettingsSection>(std::move(deps));
        // Runs the queued work of opening, so that the voices have arrived and voicesLoaded() is
        // true when the caller gets the section.
        QCoreApplication::processEvents();
        return *section;
    }

    std::shared_ptr<test::MemoryPreferencesStore> prefs = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::unique_ptr<TtsSettingsSection> section;
    // Not owned: null until the factory has run, and dangling once the section is destroyed.
    FakeSpeechEngine* engine = nullptr;
    bool signedIn = true;
    bool failSpeak = false;
    QString interfaceLocale = QStringLiteral("en");
};

// One row: what is stored, the interface locale and the installed voices, then what the section
// shows for them. A languageIndex of -1 means there is no language to select; voiceIndex counts
// "System default" as 0, so real voices start at 1.
struct OpenCase {
    const char* name;
    QHash<QString, QString> stored;
    const char* interface;
    QVariantList installed;
    const char* language;
    const char* voice;
    int languageIndex;
    int voiceIndex;
};

class SectionOpens : public TtsSettingsSectionTest, public ::testing::WithParamInterface<OpenCase> {};

// The language and voice shown once the voices are known; nothing is written back.
TEST_P(SectionOpens, SettlesLanguageAndVoice) {
    const OpenCase& c = GetParam();
    prefs->values = c.stored;
    interfaceLocale = QString::fromUtf8(c.interface);
    TtsSettingsSection& s = open(c.installed);
    EXPECT_TRUE(s.voicesLoaded());
    EXPECT_EQ(s.language(), QString::fromUtf8(c.language));
    EXPECT_EQ(s.voice(), QString::fromUtf8(c.voice));
    EXPECT_EQ(s.languageIndex(), c.languageIndex);
    EXPECT_EQ(s.voiceIndex(), c.voiceIndex);
    // Falling back to another language must not overwrite the stored choice: in storedNotOffered
    // German is shown while the store still says fr.
    EXPECT_EQ(prefs->values, c.stored);
}

// Two of the three voices are German, de-DE and de-AT, and fold into one language. The languages
// on offer are therefore de at index 0 and en at index 1.
const QVariantList kDeEn = {voice("Anna", "de-DE"), voice("Kal", "en-US"), voice("Bert", "de-AT")};

// In storedOffered the stored "EN" matches en regardless of case, and Kal, the one English voice,
// comes after "System default" at index 1. Without voices both texts are empty and the language
// index is -1, yet the voice index stays 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionOpens,
    ::testing::Values(
        // Stored fr with only German and English voices, the interface German: German shows.
        OpenCase{"storedNotOffered", {{"article_reader_language", "fr"}}, "de", kDeEn, "de", "", 0, 0},
        // Thai interface without Thai voices: the first language on offer.
        OpenCase{"thaiInterface", {}, "th", kDeEn, "de", "", 0, 0},
        OpenCase{"storedOffered", {{"article_reader_language", "EN"}, {"article_reader_voice", "Kal|en-US"}}, "de",
                 kDeEn, "en", "Kal|en-US", 1, 1},
        // A stored voice of another language is not shown.
        OpenCase{"voiceOfOtherLanguage", {{"article_reader_language", "de"}, {"article_reader_voice", "Kal|en-US"}},
                 "en", kDeEn, "de", "", 0, 0},
        // German voices sorted by name: Anna, Bert; Bert is the second after "System default".
        OpenCase{"voiceIndex", {{"article_reader_voice", "Bert|de-AT"}}, "de", kDeEn, "de", "Bert|de-AT", 0, 2},
        OpenCase{"noVoices", {{"article_reader_language", "fr"}}, "de", {}, "", "", -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The speed "quick" is not a number, and it takes the engine down with it: "cloud" is readable by
// itself, as a later test shows, but here the engine falls back to device too. Speed 1.0 is the
// third label, index 2.
TEST_F(TtsSettingsSectionTest, UnreadablePreferencesLeaveTheDefaults) {
    prefs->values = {{"article_reader_engine", "cloud"}, {"article_reader_speed", "quick"}};
    TtsSettingsSection& s = open();
    EXPECT_EQ(s.engine(), QStringLiteral("device"));
    EXPECT_DOUBLE_EQ(s.speed(), 1.0);
    EXPECT_EQ(s.speedIndex(), 2);
    EXPECT_EQ(s.speedLabels(), (QStringList{"0.5×", "0.75×", "1.0×", "1.25×", "1.5×", "1.75×", "2.0×"}));
}

// The refusal is told twice, by the false result and by one signal, and leaves both the shown
// engine and the store as they were.
TEST_F(TtsSettingsSectionTest, AGuestCannotChooseTheCloud) {
    signedIn = false;
    TtsSettingsSection& s = open();
    QSignalSpy refused(&s, &TtsSettingsSection::cloudNeedsSignIn);
    EXPECT_FALSE(s.saveEngine(QStringLiteral("cloud")));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(s.engine(), QStringLiteral("device"));
    EXPECT_TRUE(prefs->values.isEmpty());
}

// Being signed in is checked when the cloud is chosen, not when a stored choice is shown. The
// voice choice is hidden as long as the engine is cloud and returns with device.
TEST_F(TtsSettingsSectionTest, AStoredCloudEngineShowsAfterSignOutAndDeviceCanBeChosen) {
    signedIn = false;
    prefs->values = {{"article_reader_engine", "cloud"}};
    TtsSettingsSection& s = open();
    EXPECT_EQ(s.engine(), QStringLiteral("cloud"));
    EXPECT_FALSE(s.showVoice());
    EXPECT_TRUE(s.saveEngine(QStringLiteral("device")));
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_engine")), QStringLiteral("device"));
    EXPECT_TRUE(s.showVoice());
}

TEST_F(TtsSettingsSectionTest, SavesSpeedVoiceAndLanguage) {
    TtsSettingsSection& s = open();
    // The steps go up by 0.25 from 0.5, so index 5 is 0.5 + 5 × 0.25 = 1.75, stored as plain text
    // without the label's sign.
    s.saveSpeedIndex(5);
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_speed")), QStringLiteral("1.75"));
    s.saveLanguage(QStringLiteral("de"));
    s.saveVoice(QStringLiteral("Anna|de-DE"));
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_voice")), QStringLiteral("Anna|de-DE"));
    // Anna and Bert: the options hold the installed voices of the language, without the "System
    // default" entry that voiceIndex counts.
    EXPECT_EQ(s.voiceOptions().size(), 2);
    // Changing the language clears a voice of the old one, and changing back does not restore it.
    s.saveLanguage(QStringLiteral("en"));
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_language")), QStringLiteral("en"));
    // An absent key and an empty stored text both pass here, since Qt treats a null and an empty
    // QString as equal.
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_voice")), QString());
    s.saveLanguage(QStringLiteral("de"));
    EXPECT_EQ(s.voice(), QString());
    EXPECT_EQ(s.voiceIndex(), 0);
}

// The test uses the device engine even though cloud is stored. German has a phrase of its own, so
// the passed "sample" is not spoken, and the engine gets Bert's full locale de-AT instead of the
// bare de.
TEST_F(TtsSettingsSectionTest, TheTestSpeaksThroughTheDeviceInTheChosenLanguageAndVoice) {
    prefs->values = {{"article_reader_engine", "cloud"},
                     {"article_reader_language", "de"},
                     {"article_reader_voice", "Bert|de-AT"},
                     {"article_reader_speed", "2"}};
    TtsSettingsSection& s = open();
    // Leaves the calls of the voice test alone in the log, because the whole list is compared,
    // order included.
    engine->calls.clear();
    test::awaitTask(s.testAsync(QStringLiteral("sample")));
    // Stop comes first to end earlier speech, and language, rate and voice are set before
    // speaking. The stored speed 2 reaches the engine as rate 1.
    EXPECT_EQ(engine->calls, (QStringList{"stop", "voices", "language de-AT", "rate 1", "voice Bert|de-AT",
                                          "speak Vorlesen lässt dich den Text eines gespeicherten Links hören."}));
}

// With no voices there is no settled language, so the interface's th is used; there is no phrase
// for it and the caller's text is spoken.
TEST_F(TtsSettingsSectionTest, TheTestInALanguageWithoutAPhraseSpeaksTheCataloguesSample) {
    interfaceLocale = QStringLiteral("th");
    TtsSettingsSection& s = open({});
    test::awaitTask(s.testAsync(QStringLiteral("Thai sample")));
    EXPECT_EQ(engine->spoken(), QStringList{"Thai sample"});
    EXPECT_TRUE(engine->calls.contains(QStringLiteral("language th")));
}

TEST_F(TtsSettingsSectionTest, AFailedTestIsReportedAndStoresNothing) {
    // Has to be set before open(), which copies it into the engine.
    failSpeak = true;
    TtsSettingsSection& s = open();
    QSignalSpy failed(&s, &TtsSettingsSection::testFailed);
    test::awaitTask(s.testAsync(QStringLiteral("sample")));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("engine unavailable"));
    EXPECT_TRUE(prefs->values.isEmpty());
}

TEST_F(TtsSettingsSectionTest, ClosingTheSectionStopsItsEngine) {
    open();
    // The engine dies with the section, so its own call log cannot be read afterwards. This shared
    // list outlives it, and being attached after opening it holds just the calls made while
    // closing.
    const auto echo = std::make_shared<QStringList>();
    engine->echo = echo;
    section.reset();
    EXPECT_EQ(*echo, QStringList{"stop"});
}

} // namespace
} // namespace qn
