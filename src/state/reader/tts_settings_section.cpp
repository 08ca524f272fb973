/*
 * Keeps the read-aloud choices in memory, backed by the preferences store, and speaks a test
 * sentence with an engine of its own. The constructor reads the stored choices and then starts
 * loading the voices, which settles language and voice in memory only. A save updates its field,
 * emits changed and then writes the store, so the screen hears of the choice before the write. The
 * coroutines hold a QPointer to the section, because it may be destroyed while they wait.
 */
#include "state/reader/tts_settings_section.h"

#include "backend/network/preferences_store.h"
#include "core/utils/task_scope.h"
#include "services/speech/speech_engine.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

namespace qn {

namespace {

// Compares voices in their storage form, the same text that m_voice and the preferences hold. An
// empty list gives false.
bool hasVoice(const QList<TtsVoice>& voices, const QString& storage) {
    for (const TtsVoice& voice : voices) {
        if (ttsVoiceStorage(voice) == storage) {
            return true;
        }
    }
    return false;
}

} // namespace

TtsSettingsSection::TtsSettingsSection(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.preferences || !m_deps.tasks || !m_deps.makeEngine || !m_deps.isSignedIn || !m_deps.interfaceLocale) {
        throw std::invalid_argument("TtsSettingsSection needs all of its collaborators");
    }
    m_speech = m_deps.makeEngine();
    try {
        // The whole set is read before a field is assigned, so a read that throws leaves all four
        // fields at their defaults, not half replaced.
        const TtsPreferences prefs = readTtsPreferences(*m_deps.preferences);
        m_engine = prefs.engine;
        m_speed = prefs.speed;
        m_language = prefs.language;
        m_voice = prefs.voice;
    } catch (...) {
        // The defaults stay.
    }
    // Started last because a QCoro task runs at once up to its first wait, and loadVoices needs
    // m_speech and the stored choices.
    m_deps.tasks->spawn(loadVoices(), QStringLiteral("TtsSettingsSection"), QStringLiteral("load voices"));
}

TtsSettingsSection::~TtsSettingsSection() {
    // A test sentence still being spoken ends with the section.
    try {
        // The call itself starts the stop; a destructor cannot await its end.
        QCoro::Task<> stopping = m_speech->stop();
        Q_UNUSED(stopping);
    } catch (...) {
    }
}

QStringList TtsSettingsSection::speedLabels() const {
    QStringList labels;
    for (const double step : kTtsSpeedSteps) {
        labels.append(ttsSpeedLabel(step));
    }
    return labels;
}

QVariantList TtsSettingsSection::voiceOptions() const {
    QVariantList options;
    for (const TtsVoice& voice : ttsVoicesForLanguage(m_voices, m_language)) {
        options.append(QVariantMap{{QStringLiteral("value"), ttsVoiceStorage(voice)},
                                   {QStringLiteral("label"), ttsVoiceLabel(voice)}});
    }
    return options;
}

int TtsSettingsSection::voiceIndex() const {
    // 0 is the engine's default voice; the voices of the language follow.
    const QList<TtsVoice> visible = ttsVoicesForLanguage(m_voices, m_language);
    for (int i = 0; i < visible.size(); ++i) {
        if (ttsVoiceStorage(visible.at(i)) == m_voice) {
            // The second voice of the language gives 2, while a stored voice that the language
            // does not have gives 0.
            return i + 1;
        }
    }
    return 0;
}

QCoro::Task<> TtsSettingsSection::loadVoices() {
    QPointer<TtsSettingsSection> self(this);
    const QList<TtsVoice> voices = co_await loadDeviceTtsVoices(m_speech.get());
    if (!self) {
        co_return;
    }
    const QStringList offered = ttsLanguageCodes(voices);
    // Read after the wait, so a language chosen while the voices were loading counts. With voices
    // for de and en, a stored fr and the interface code en settle on en; with voices for de alone
    // they settle on de.
    const QString stored = m_language.toLower();
    const QString interfaceCode = ttsPrimaryLanguage(m_deps.interfaceLocale()).toLower();
    QString language;
    if (offered.contains(stored)) {
        language = stored;
    } else if (offered.contains(interfaceCode)) {
        language = interfaceCode;
    } else if (!offered.isEmpty()) {
        language = offered.first();
    }
    // A voice outside the settled language is dropped for the empty choice.
    QString voice = hasVoice(ttsVoicesForLanguage(voices, language), m_voice) ? m_voice : QString();
    m_voices = voices;
    m_language = language;
    m_voice = voice;
    m_voicesLoaded = true;
    emit changed();
}

bool TtsSettingsSection::saveEngine(const QString& engine) {
    if (engine.isEmpty()) {
        return false;
    }
    if (engine == QLatin1String(kTtsEngineCloud) && !m_deps.isSignedIn()) {
        emit cloudNeedsSignIn();
        // The control goes back to what is stored.
        emit changed();
        return false;
    }
    m_engine = engine;
    emit changed();
    m_deps.preferences->setString(QString::fromLatin1(kTtsEngineKey), engine);
    return true;
}

void TtsSettingsSection::saveSpeed(double speed) {
    // The value snaps to a speed step first, and the snapped value is what gets shown and stored.
    m_speed = nearestTtsSpeed(speed);
    emit changed();
    m_deps.preferences->setString(QString::fromLatin1(kTtsSpeedKey), QString::number(m_speed));
}

void TtsSettingsSection::saveSpeedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kTtsSpeedSteps.size())) {
        return;
    }
    saveSpeed(kTtsSpeedSteps[static_cast<std::size_t>(index)]);
}

void TtsSettingsSection::saveLanguage(const QString& language) {
    if (language.isEmpty()) {
        return;
    }
    // A voice is kept only if the new language has it. Both keys are written below, so the store
    // does not keep the old voice beside the new language.
    if (!hasVoice(ttsVoicesForLanguage(m_voices, language), m_voice)) {
        m_voice.clear();
    }
    m_language = language;
    emit changed();
    m_deps.preferences->setString(QString::fromLatin1(kTtsLanguageKey), m_language);
    m_deps.preferences->setString(QString::fromLatin1(kTtsVoiceKey), m_voice);
}

void TtsSettingsSection::saveVoice(const QString& voice) {
    m_voice = voice;
    emit changed();
    m_deps.preferences->setString(QString::fromLatin1(kTtsVoiceKey), voice);
}

void TtsSettingsSection::test(const QString& fallbackPhrase) {
    m_deps.tasks->spawn(testAsync(fallbackPhrase), QStringLiteral("TtsSettingsSection"), QStringLiteral("test voice"));
}

QCoro::Task<> TtsSettingsSection::testAsync(QString fallbackPhrase) {
    QPointer<TtsSettingsSection> self(this);
    // The choices are copied before the first wait, so a change made during it does not mix into
    // this sentence.
    const QString language = m_language.isEmpty() ? ttsPrimaryLanguage(m_deps.interfaceLocale()) : m_language;
    const QString voice = m_voice;
    const double speed = m_speed;
    QPointer<SpeechEngine> engine(m_speech.get());
    QString failure;
    try {
        // Ends a sentence still being spoken by an earlier test before the new voice and speed are
        // applied.
        co_await engine->stop();
        co_await applyDeviceTts(engine.data(), language, voice, speed, std::nullopt);
        if (!engine) {
            co_return;
        }
        co_await engine->speak(ttsTestPhrase(language, fallbackPhrase));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // Failures of stopping, applying and speaking all arrive here as text, and are reported only
    // while the section still exists.
    if (self && !failure.isEmpty()) {
        emit testFailed(failure);
    }
}

} // namespace qn
