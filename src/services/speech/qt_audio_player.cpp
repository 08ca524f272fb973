/*
 * Plays one speech source at a time through Qt Multimedia and reduces its many media statuses to
 * four processing states. Both open calls end in one coroutine that sets the source and suspends
 * until the status settles. Meanwhile the status handler runs on its own and publishes state
 * changes to listeners. Playback starts only with a separate play call.
 */
#include "services/speech/qt_audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace qn {

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)) {
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadingMedia:
            publish(AudioProcessingState::loading);
            break;
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::StalledMedia:
            publish(AudioProcessingState::ready);
            break;
        case QMediaPlayer::EndOfMedia:
            publish(AudioProcessingState::completed);
            break;
        // NoMedia and InvalidMedia land here, so a failed load shows as idle; the failure itself
        // reaches the caller as open's exception.
        default:
            publish(AudioProcessingState::idle);
            break;
        }
    });
}

QtAudioPlayer::~QtAudioPlayer() { m_player->stop(); }

// Several statuses map to one state: LoadedMedia followed by BufferedMedia announces ready once.
// The state is stored before the signal, so a slot that reads processingState sees the new value.
void QtAudioPlayer::publish(AudioProcessingState state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit processingStateChanged(state);
}

QCoro::Task<> QtAudioPlayer::openFile(QString path) { co_await open(QUrl::fromLocalFile(path)); }

QCoro::Task<> QtAudioPlayer::openUrl(QString address) { co_await open(QUrl(address)); }

QCoro::Task<> QtAudioPlayer::open(QUrl source) {
    // This object may be destroyed while the coroutine is suspended, so after each wait the code
    // tests this guard instead of touching m_player.
    QPointer<QMediaPlayer> player(m_player);
    player->setSource(source);
    while (player && (player->mediaStatus() == QMediaPlayer::LoadingMedia ||
                      player->mediaStatus() == QMediaPlayer::NoMedia)) {
        co_await qCoro(player.data(), &QMediaPlayer::mediaStatusChanged);
    }
    if (!player) {
        throw std::runtime_error("The audio player went away");
    }
    if (player->mediaStatus() == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError) {
        throw std::runtime_error(("Cannot open the speech file: " + player->errorString()).toStdString());
    }
}

QCoro::Task<> QtAudioPlayer::setSpeed(double factor) {
    m_player->setPlaybackRate(factor);
    co_return;
}

void QtAudioPlayer::play() { m_player->play(); }

QCoro::Task<> QtAudioPlayer::pause() {
    m_player->pause();
    co_return;
}

QCoro::Task<> QtAudioPlayer::stop() {
    m_player->stop();
    co_return;
}

} // namespace qn
