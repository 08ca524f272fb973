#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qn {

// The device's text-to-speech engine as the reader bar and the read-aloud settings use it. Every
// call may fail (throw); callers decide what a failure means. `speak` returns once the engine has
// taken the text; the end of the spoken text is announced by `completed`. A text ended by `stop` is
// not announced.
class SpeechEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechEngine() override = default;

    // The engine's voices, each a map with at least "name" and "locale".
    virtual QCoro::Task<QVariantList> voices() = 0;
    // A locale tag such as "de" or "de-DE".
    virtual QCoro::Task<> setLanguage(QString localeTag) = 0;
    // The speech rate on the scale 0.15 … 1.0 on which 0.5 is the normal pace.
    virtual QCoro::Task<> setSpeechRate(double rate) = 0;
    // A map of "name" and "locale".
    virtual QCoro::Task<> setVoice(QVariantMap voice) = 0;
    virtual QCoro::Task<> speak(QString text) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> pause() = 0;

signals:
    // The text handed to speak() has been spoken to its end.
    void completed();
};

} // namespace qn
