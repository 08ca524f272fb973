#pragma once

#include "services/speech/audio_player.h"

class QAudioOutput;
class QMediaPlayer;

namespace qn {

// The audio player over Qt Multimedia: a media player with its own audio output. Opening waits
// until the media has loaded (or failed).
class QtAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    QCoro::Task<> openFile(QString path) override;
    QCoro::Task<> openUrl(QString address) override;
    QCoro::Task<> setSpeed(double factor) override;
    void play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    AudioProcessingState processingState() const override { return m_state; }

private:
    QCoro::Task<> open(QUrl source);
    void publish(AudioProcessingState state);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    AudioProcessingState m_state = AudioProcessingState::idle;
};

} // namespace qn
