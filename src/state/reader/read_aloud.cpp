/*
 * Keeps one set of speech dependencies and builds reader bars and settings sections from copies of
 * it, so the shared pointers inside lead them all to the same preferences and tasks. An absent
 * engine or player factory is filled with the device's at construction. A factory can be replaced
 * later, which reaches only the objects made afterwards.
 */
#include "state/reader/read_aloud.h"

#include "services/speech/qt_audio_player.h"
#include "services/speech/qt_speech_engine.h"

namespace qn {

ReadAloud::ReadAloud(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.reader.makeEngine) {
        m_deps.reader.makeEngine = &ReadAloud::deviceEngine;
    }
    if (!m_deps.reader.makePlayer) {
        m_deps.reader.makePlayer = &ReadAloud::devicePlayer;
    }
}

ReadAloud::~ReadAloud() = default;

void ReadAloud::setEngineFactory(std::function<std::unique_ptr<SpeechEngine>()> make) {
    m_deps.reader.makeEngine = std::move(make);
}

void ReadAloud::setPlayerFactory(std::function<std::unique_ptr<AudioPlayer>()> make) {
    m_deps.reader.makePlayer = std::move(make);
}

ArticleReaderBar* ReadAloud::makeBar(ArticleReaderBar::Inputs inputs, QObject* parent) const {
    return new ArticleReaderBar(std::move(inputs), m_deps.reader, parent);
}

// The section throws when one of these five is absent. With a null parent the caller owns the
// result.
TtsSettingsSection* ReadAloud::makeSettingsSection(QObject* parent) const {
    TtsSettingsSection::Deps deps;
    deps.preferences = m_deps.reader.preferences;
    deps.tasks = m_deps.reader.tasks;
    deps.makeEngine = m_deps.reader.makeEngine;
    deps.isSignedIn = m_deps.isSignedIn;
    deps.interfaceLocale = m_deps.reader.interfaceLocale;
    return new TtsSettingsSection(std::move(deps), parent);
}

std::unique_ptr<SpeechEngine> ReadAloud::deviceEngine() { return std::make_unique<QtSpeechEngine>(); }

std::unique_ptr<AudioPlayer> ReadAloud::devicePlayer() { return std::make_unique<QtAudioPlayer>(); }

} // namespace qn
