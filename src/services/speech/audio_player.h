#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// Where an audio player is in its work.
enum class AudioProcessingState { idle, loading, ready, completed };

// Plays one speech file (a local file or a network address). Every call may fail (throw).
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    virtual QCoro::Task<> openFile(QString path) = 0;
    virtual QCoro::Task<> openUrl(QString address) = 0;
    // 1.0 plays at the recorded pace.
    virtual QCoro::Task<> setSpeed(double factor) = 0;
    // Starts or resumes; returns at once.
    virtual void play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual AudioProcessingState processingState() const = 0;

signals:
    void processingStateChanged(qn::AudioProcessingState state);
};

} // namespace qn
