#pragma once

#include "services/speech/speech_engine.h"

#include <QPointer>
#include <QString>

#include <optional>

class QTextToSpeech;

namespace qn {

// The device speech engine over Qt TextToSpeech with a named engine plugin (flite works without a
// desktop session). Rates are handed on mapped onto Qt's scale (see ttsQtRate). A text counts as
// spoken when the engine goes from speaking back to ready without a stop in between.
class QtSpeechEngine final : public SpeechEngine {
    Q_OBJECT
public:
    static constexpr const char* kDefaultEngine = "flite";

    explicit QtSpeechEngine(QString engineName = QString::fromLatin1(kDefaultEngine), QObject* parent = nullptr);
    ~QtSpeechEngine() override;

    // Whether the engine plugin loaded and answers.
    bool isAvailable() const;
    QString errorText() const;
    // A text is being spoken now (the engine has begun it and it was not stopped).
    bool speaking() const { return m_speaking; }

    QCoro::Task<QVariantList> voices() override;
    QCoro::Task<> setLanguage(QString localeTag) override;
    QCoro::Task<> setSpeechRate(double rate) override;
    QCoro::Task<> setVoice(QVariantMap voice) override;
    QCoro::Task<> speak(QString text) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> pause() override;

private:
    void requireEngine() const;
    void onStateChanged(int state);

    QTextToSpeech* m_tts = nullptr;
    // A text is being spoken (or paused) and was not stopped.
    bool m_speaking = false;
    // A text was handed over and the engine has not begun to speak it.
    bool m_awaitingStart = false;
    // That text was stopped: it is stopped once it begins, and a text said meanwhile waits.
    bool m_stopPending = false;
    std::optional<QString> m_deferred;
};

} // namespace qn
