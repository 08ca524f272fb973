#pragma once

// The read-aloud preferences and the small rules the reader bar and the read-aloud settings share:
// the keys and their defaults, the speed steps, locale tags, the device's voice list, the guess of
// a text's language and the engine set-up before speaking.

#include <QList>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <array>

namespace qn {

class PreferencesStore;
class SpeechEngine;

inline constexpr const char* kTtsEngineKey = "article_reader_engine";
inline constexpr const char* kTtsLanguageKey = "article_reader_language";
inline constexpr const char* kTtsSpeedKey = "article_reader_speed";
inline constexpr const char* kTtsVoiceKey = "article_reader_voice";
inline constexpr const char* kTtsEngineDevice = "device";
inline constexpr const char* kTtsEngineCloud = "cloud";

// The speed factors on offer, slowest first.
inline constexpr std::array<double, 7> kTtsSpeedSteps{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

struct TtsPreferences {
    QString engine = QString::fromLatin1(kTtsEngineDevice);
    QString language;
    double speed = 1.0;
    QString voice;
    bool operator==(const TtsPreferences&) const = default;
};

// A device voice: a trimmed, non-empty name and a locale tag as ttsLocaleTag makes it.
struct TtsVoice {
    QString name;
    QString locale;
    bool operator==(const TtsVoice&) const = default;
};

// Thrown when a preference holds a value of another kind (a speed that is not a number).
class TtsPreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The four preferences; a missing key gives its default, the speed is snapped to a step. Throws
// TtsPreferenceError for a speed that is not a number (and whatever the store throws).
TtsPreferences readTtsPreferences(const PreferencesStore& store);

// The step nearest to x; a tie goes to the lower step, NaN and infinities to 0.5.
double nearestTtsSpeed(double x);
// The index of a step, or -1.
int ttsSpeedIndex(double speed);
// "0.5×", "0.75×", "1.0×" …: two decimals, one when the second is 0.
QString ttsSpeedLabel(double speed);
// The engine's rate for a speed factor: half of it, clamped to 0.15 … 1.0 (0.5 is the normal pace).
double ttsEngineRate(double speed);
// The same rate on Qt's scale, where -1 is the slowest, 0 the normal and 1 the fastest pace.
double ttsQtRate(double engineRate);

// "de_ch " → "de-CH", "zh-Hant-TW" → "zh-HANT", "EN" → "en", blanks → "".
QString ttsLocaleTag(const QString& text);
QString ttsPrimaryLanguage(const QString& text);
// "en-US" → "US", "fr" → "FR", "" → "".
QString ttsRegion(const QString& text);

// The clean voice list from the engine's raw list: maps with a name and a locale, the first of
// equal storage forms, sorted by name, then region.
QList<TtsVoice> ttsNormalizeVoices(const QVariantList& raw);
// The engine's voices, normalised; an empty list when the engine fails.
QCoro::Task<QList<TtsVoice>> loadDeviceTtsVoices(SpeechEngine* engine);
QStringList ttsLanguageCodes(const QList<TtsVoice>& voices);
QList<TtsVoice> ttsVoicesForLanguage(const QList<TtsVoice>& voices, const QString& language);
// "Anna|de-DE" and "Anna · DE".
QString ttsVoiceStorage(const TtsVoice& voice);
QString ttsVoiceLabel(const TtsVoice& voice);

// The language whose stop words the text holds most (first in table order on a tie), else the
// primary language of the fallback, else "en".
QString speechLanguageOf(const QString& text, const QString& fallback);
// The sample sentence of a language, or the fallback for a language without one.
QString ttsTestPhrase(const QString& language, const QString& fallback);

// Configures the engine before it speaks: with a speech text, the language guessed from it and
// the rate; without one (a voice test), the stored voice's locale (or an installed locale of the
// language), the rate and the stored voice. Every engine call is awaited in turn; a failing one is
// skipped. Never fails.
QCoro::Task<> applyDeviceTts(SpeechEngine* engine, QString language, QString voice, double speed,
                             std::optional<QString> speechText);

} // namespace qn
