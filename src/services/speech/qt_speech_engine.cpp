#include "services/speech/qt_speech_engine.h"

#include "services/speech/tts_preferences.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

#include <stdexcept>
#include <utility>

namespace qn {

namespace {

QLocale localeOfTag(const QString& tag) {
    QString name = ttsLocaleTag(tag);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QLocale(name);
}

QString tagOfLocale(const QLocale& locale) { return ttsLocaleTag(locale.name()); }

} // namespace

QtSpeechEngine::QtSpeechEngine(QString engineName, QObject* parent)
    : SpeechEngine(parent), m_tts(new QTextToSpeech(engineName, this)) {
    connect(m_tts, &QTextToSpeech::stateChanged, this,
            [this](QTextToSpeech::State state) { onStateChanged(static_cast<int>(state)); });
}

QtSpeechEngine::~QtSpeechEngine() {
    disconnect(m_tts, nullptr, this, nullptr);
    if (m_tts->state() == QTextToSpeech::Ready && !m_awaitingStart) {
        return;
    }
    // The engine's worker still uses its audio output: deleting the engine now pulls it away
    // under the worker. It goes once it has stopped.
    QTextToSpeech* tts = m_tts;
    tts->setParent(nullptr);
    connect(tts, &QTextToSpeech::stateChanged, tts, [tts](QTextToSpeech::State state) {
        if (state != QTextToSpeech::Speaking) {
            tts->deleteLater();
        }
    });
    tts->stop();
}

bool QtSpeechEngine::isAvailable() const { return m_tts->state() != QTextToSpeech::Error; }

QString QtSpeechEngine::errorText() const { return m_tts->errorString(); }

void QtSpeechEngine::requireEngine() const {
    if (!isAvailable()) {
        throw std::runtime_error(("Speech engine unavailable: " + m_tts->errorString()).toStdString());
    }
}

void QtSpeechEngine::onStateChanged(int state) {
    if (state == QTextToSpeech::Speaking) {
        m_awaitingStart = false;
        if (m_stopPending) {
            // Stopped before it began: the engine ignores a stop until it speaks. Stopped from
            // the event loop, not from inside the engine's own report.
            QMetaObject::invokeMethod(m_tts, [tts = m_tts]() { tts->stop(); }, Qt::QueuedConnection);
            return;
        }
        m_speaking = true;
        return;
    }
    if (state != QTextToSpeech::Ready && state != QTextToSpeech::Error) {
        return;
    }
    if (state == QTextToSpeech::Error) {
        // A text that failed before it began will not begin any more.
        m_awaitingStart = false;
    }
    if (m_stopPending && !m_awaitingStart) {
        m_stopPending = false;
        if (m_deferred) {
            const QString text = *std::exchange(m_deferred, std::nullopt);
            m_awaitingStart = true;
            m_tts->say(text);
        }
        return;
    }
    // flite ends some texts with an audio streaming error once its output has run dry, and turns
    // ready after it: the ready state ends the text (the engine is still tidying up before it).
    if (state == QTextToSpeech::Error) {
        return;
    }
    if (m_speaking) {
        m_speaking = false;
        emit completed();
    }
}

QCoro::Task<QVariantList> QtSpeechEngine::voices() {
    requireEngine();
    // Qt lists the voices of the current locale only: walk the locales and come back.
    const QLocale current = m_tts->locale();
    QVariantList list;
    for (const QLocale& locale : m_tts->availableLocales()) {
        m_tts->setLocale(locale);
        for (const QVoice& voice : m_tts->availableVoices()) {
            list.append(QVariantMap{{QStringLiteral("name"), voice.name()},
                                    {QStringLiteral("locale"), tagOfLocale(voice.locale())}});
        }
    }
    m_tts->setLocale(current);
    co_return list;
}

QCoro::Task<> QtSpeechEngine::setLanguage(QString localeTag) {
    requireEngine();
    const QString tag = ttsLocaleTag(localeTag);
    const QLocale wanted = localeOfTag(tag);
    const QList<QLocale> locales = m_tts->availableLocales();
    // The exact locale when the tag names a region, else the first of the language; an engine
    // without the language keeps its own.
    if (tag.contains(QLatin1Char('-'))) {
        for (const QLocale& locale : locales) {
            if (tagOfLocale(locale) == tag) {
                m_tts->setLocale(locale);
                co_return;
            }
        }
    }
    for (const QLocale& locale : locales) {
        if (locale.language() == wanted.language()) {
            m_tts->setLocale(locale);
            co_return;
        }
    }
}

QCoro::Task<> QtSpeechEngine::setSpeechRate(double rate) {
    requireEngine();
    m_tts->setRate(ttsQtRate(rate));
    co_return;
}

QCoro::Task<> QtSpeechEngine::setVoice(QVariantMap voice) {
    requireEngine();
    const QString name = voice.value(QStringLiteral("name")).toString();
    const QString tag = ttsLocaleTag(voice.value(QStringLiteral("locale")).toString());
    const QLocale current = m_tts->locale();
    for (const QLocale& locale : m_tts->availableLocales()) {
        if (tagOfLocale(locale) != tag) {
            continue;
        }
        m_tts->setLocale(locale);
        for (const QVoice& candidate : m_tts->availableVoices()) {
            if (candidate.name() == name) {
                m_tts->setVoice(candidate);
                co_return;
            }
        }
    }
    m_tts->setLocale(current);
}

QCoro::Task<> QtSpeechEngine::speak(QString text) {
    requireEngine();
    if (m_stopPending) {
        // Said once the stopped text has gone.
        m_deferred = text;
        co_return;
    }
    m_awaitingStart = true;
    m_tts->say(text);
    co_return;
}

QCoro::Task<> QtSpeechEngine::stop() {
    // The engine turns ready after a stop too, possibly later: that is no end of a text.
    m_speaking = false;
    m_deferred.reset();
    if (m_awaitingStart) {
        m_stopPending = true;
    }
    m_tts->stop();
    co_return;
}

QCoro::Task<> QtSpeechEngine::pause() {
    requireEngine();
    m_tts->pause();
    co_return;
}

} // namespace qn
