#pragma once

#include "services/speech/tts_preferences.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class PreferencesStore;
class SpeechEngine;
class TaskScope;

// The read-aloud block of the settings: the engine (device or cloud), the speed, the language and,
// for the device engine, the voice, each stored the moment it is chosen, and a test sentence spoken
// by the device engine. Opens with the stored preferences (defaults when they cannot be read); the
// voice list arrives later and settles the language and voice shown, without storing anything.
class TtsSettingsSection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString engine READ engine NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY changed)
    // "0.5×" … "2.0×", in step order.
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    // The primary languages of the installed voices, sorted.
    Q_PROPERTY(QStringList languages READ languages NOTIFY changed)
    // The index of the language among them, -1 when it is not on offer.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(bool languagesEnabled READ languagesEnabled NOTIFY changed)
    Q_PROPERTY(QString voice READ voice NOTIFY changed)
    // The voices of the language: each {value: storage form, label: "Anna · DE"}, after the first
    // entry, the engine's default voice (value "").
    Q_PROPERTY(QVariantList voiceOptions READ voiceOptions NOTIFY changed)
    Q_PROPERTY(int voiceIndex READ voiceIndex NOTIFY changed)
    Q_PROPERTY(bool showVoice READ showVoice NOTIFY changed)
    Q_PROPERTY(bool voicesLoaded READ voicesLoaded NOTIFY changed)
public:
    struct Deps {
        std::shared_ptr<PreferencesStore> preferences;
        std::shared_ptr<TaskScope> tasks;
        std::function<std::unique_ptr<SpeechEngine>()> makeEngine;
        // Whether somebody other than the guest is signed in.
        std::function<bool()> isSignedIn;
        // The interface locale's tag, such as "en-US" or "de".
        std::function<QString()> interfaceLocale;
    };

    explicit TtsSettingsSection(Deps deps, QObject* parent = nullptr);
    ~TtsSettingsSection() override;

    const QString& engine() const { return m_engine; }
    double speed() const { return m_speed; }
    int speedIndex() const { return ttsSpeedIndex(m_speed); }
    QStringList speedLabels() const;
    const QString& language() const { return m_language; }
    QStringList languages() const { return ttsLanguageCodes(m_voices); }
    int languageIndex() const { return languages().indexOf(m_language); }
    bool languagesEnabled() const { return !languages().isEmpty(); }
    const QString& voice() const { return m_voice; }
    QVariantList voiceOptions() const;
    int voiceIndex() const;
    bool showVoice() const { return m_engine == QLatin1String(kTtsEngineDevice); }
    bool voicesLoaded() const { return m_voicesLoaded; }
    const QList<TtsVoice>& voices() const { return m_voices; }
    SpeechEngine* speechEngine() const { return m_speech.get(); }

    // Loads the installed voices (started by the constructor).
    QCoro::Task<> loadVoices();
    // False when a guest chose "cloud": nothing changes (cloudNeedsSignIn tells the screen).
    Q_INVOKABLE bool saveEngine(const QString& engine);
    Q_INVOKABLE void saveSpeed(double speed);
    Q_INVOKABLE void saveSpeedIndex(int index);
    Q_INVOKABLE void saveLanguage(const QString& language);
    Q_INVOKABLE void saveVoice(const QString& voice);
    // Speaks the test phrase of the language (the fallback for a language without one).
    Q_INVOKABLE void test(const QString& fallbackPhrase);
    QCoro::Task<> testAsync(QString fallbackPhrase);

signals:
    void changed();
    void cloudNeedsSignIn();
    // The test failed; the screen shows the error's text.
    void testFailed(const QString& errorText);

private:
    Deps m_deps;
    std::unique_ptr<SpeechEngine> m_speech;
    QString m_engine = QString::fromLatin1(kTtsEngineDevice);
    double m_speed = 1.0;
    QString m_language;
    QString m_voice;
    QList<TtsVoice> m_voices;
    bool m_voicesLoaded = false;
};

} // namespace qn
