#pragma once

// A speech engine and an audio player that record what they are told, for the reader bar and the
// read-aloud settings. They carry no Q_OBJECT of their own (they only emit their bases' signals),
// so the support library needs no layer above core.

#include "services/speech/audio_player.h"
#include "services/speech/speech_engine.h"

#include <QStringList>
#include <QVariantList>

#include <memory>
#include <stdexcept>

namespace qn::test {

class FakeSpeechEngine final : public SpeechEngine {
public:
    // Every call as a line: "voices", "language de", "rate 0.5", "voice Anna|de-DE", "speak …",
    // "stop", "pause".
    QStringList calls;
    // Also receives every call when set (outlives the engine).
    std::shared_ptr<QStringList> echo;
    QVariantList installed;
    bool failPause = false;
    bool failSpeak = false;
    bool failVoices = false;
    bool failLanguage = false;

    QStringList spoken() const {
        QStringList texts;
        for (const QString& call : calls) {
            if (call.startsWith(QStringLiteral("speak "))) {
                texts.append(call.mid(6));
            }
        }
        return texts;
    }
    void record(const QString& call) {
        calls.append(call);
        if (echo) {
            echo->append(call);
        }
    }
    // The engine has spoken the current text to its end.
    void finish() { emit completed(); }

    QCoro::Task<QVariantList> voices() override {
        record(QStringLiteral("voices"));
        if (failVoices) {
            throw std::runtime_error("no voices");
        }
        co_return installed;
    }
    QCoro::Task<> setLanguage(QString localeTag) override {
        record(QStringLiteral("language ") + localeTag);
        if (failLanguage) {
            throw std::runtime_error("language refused");
        }
        co_return;
    }
    QCoro::Task<> setSpeechRate(double rate) override {
        record(QStringLiteral("rate ") + QString::number(rate));
        co_return;
    }
    QCoro::Task<> setVoice(QVariantMap voice) override {
        record(QStringLiteral("voice ") + voice.value(QStringLiteral("name")).toString() + QLatin1Char('|') +
                     voice.value(QStringLiteral("locale")).toString());
        co_return;
    }
    QCoro::Task<> speak(QString text) override {
        record(QStringLiteral("speak ") + text);
        if (failSpeak) {
            throw std::runtime_error("engine unavailable");
        }
        co_return;
    }
    QCoro::Task<> stop() override {
        record(QStringLiteral("stop"));
        co_return;
    }
    QCoro::Task<> pause() override {
        record(QStringLiteral("pause"));
        if (failPause) {
            throw std::runtime_error("pause not supported");
        }
        co_return;
    }
};

class FakeAudioPlayer final : public AudioPlayer {
public:
    // "open file …", "open url …", "speed 1.5", "play", "pause", "stop".
    QStringList calls;
    bool failOpen = false;

    void complete() { setState(AudioProcessingState::completed); }
    void setState(AudioProcessingState state) {
        m_state = state;
        emit processingStateChanged(state);
    }

    QCoro::Task<> openFile(QString path) override {
        calls.append(QStringLiteral("open file ") + path);
        if (failOpen) {
            throw std::runtime_error("cannot open");
        }
        setState(AudioProcessingState::ready);
        co_return;
    }
    QCoro::Task<> openUrl(QString address) override {
        calls.append(QStringLiteral("open url ") + address);
        setState(AudioProcessingState::ready);
        co_return;
    }
    QCoro::Task<> setSpeed(double factor) override {
        calls.append(QStringLiteral("speed ") + QString::number(factor));
        co_return;
    }
    void play() override { calls.append(QStringLiteral("play")); }
    QCoro::Task<> pause() override {
        calls.append(QStringLiteral("pause"));
        co_return;
    }
    QCoro::Task<> stop() override {
        calls.append(QStringLiteral("stop"));
        co_return;
    }
    AudioProcessingState processingState() const override { return m_state; }

private:
    AudioProcessingState m_state = AudioProcessingState::idle;
};

} // namespace qn::test
