#pragma once

#include "state/reader/article_reader_bar.h"
#include "state/reader/tts_settings_section.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qn {

class SpeechFileCache;

// Reading aloud for the run: the one speech file cache shared by every reader bar, and the maker
// of reader bars and of the read-aloud settings' state. The speech engine and audio player are the
// device's (Qt TextToSpeech with flite, Qt Multimedia) unless replaced.
class ReadAloud : public QObject {
    Q_OBJECT
public:
    struct Deps {
        ArticleReaderDeps reader;
        // Whether somebody other than the guest is signed in.
        std::function<bool()> isSignedIn;
    };

    explicit ReadAloud(Deps deps, QObject* parent = nullptr);
    ~ReadAloud() override;

    const std::shared_ptr<SpeechFileCache>& speechFiles() const { return m_deps.reader.speechFiles; }

    // Replace the device's engine and player (tests).
    void setEngineFactory(std::function<std::unique_ptr<SpeechEngine>()> make);
    void setPlayerFactory(std::function<std::unique_ptr<AudioPlayer>()> make);

    ArticleReaderBar* makeBar(ArticleReaderBar::Inputs inputs, QObject* parent = nullptr) const;
    TtsSettingsSection* makeSettingsSection(QObject* parent = nullptr) const;

    // The device's engine (flite) and player.
    static std::unique_ptr<SpeechEngine> deviceEngine();
    static std::unique_ptr<AudioPlayer> devicePlayer();

private:
    Deps m_deps;
};

} // namespace qn
