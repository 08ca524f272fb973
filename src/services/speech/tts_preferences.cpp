/*
 * Reads the stored read-aloud settings, brings them and the engine's voices into one normal form,
 * and applies them to a speech engine. Locale tags pass through one normaliser, on which voice
 * lists, language matching and stored voice strings depend. A voice is stored as name and locale
 * joined by a bar. Speeds are snapped to fixed steps, then converted to the engine scale and, in a
 * second step, to Qt's. Applying the settings is a chain of coroutine steps in which a failing
 * step does not stop the later ones.
 */
#include "services/speech/tts_preferences.h"

#include "backend/network/preferences_store.h"
#include "services/speech/speech_engine.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// Only a missing key gives the fallback; a stored empty string is returned as it is.
QString stringOr(const PreferencesStore& store, const char* key, const QString& fallback) {
    return store.getString(QString::fromLatin1(key)).value_or(fallback);
}

struct StopWords {
    const char* language;
    QStringList words;
};

// The order of the rows matters: speechLanguageOf gives a tie to the earlier row. "una" alone
// scores one for both "it" and "es" and yields "it".
const std::vector<StopWords>& stopWordTable() {
    static const std::vector<StopWords> table = {
        {"de", {"und", "der", "die", "das", "nicht", "ein", "ist", "ich"}},
        {"en", {"the", "and", "of", "to", "in", "is", "that"}},
        {"fr", {"les", "des", "une", "est", "pas", "dans", "que"}},
        {"it", {"che", "non", "per", "una", "del", "della"}},
        {"es", {"que", "los", "las", "por", "una", "del"}},
        {"pt", {"que", QStringLiteral("não"), "uma", "para", "com", "dos"}},
        {"nl", {"het", "een", "van", "niet", "dat", "voor"}},
    };
    return table;
}

// A failing engine call is skipped: the following steps still run.
template <typename Call>
QCoro::Task<> tryStep(Call call) {
    // The callable is held by value in this coroutine's frame, so a lambda's captures stay alive
    // while the call it started is suspended.
    try {
        co_await call();
    } catch (...) {
    }
}

// "Anna|de_DE" gives "de-DE". Text without a bar, with more than one bar or with an empty locale
// gives nothing, and the caller then falls back to the language setting.
std::optional<QString> localeOfStored(const QString& voice) {
    const QStringList parts = voice.split(QLatin1Char('|'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const QString tag = ttsLocaleTag(parts[1]);
    if (tag.isEmpty()) {
        return std::nullopt;
    }
    return tag;
}

// Takes the first voice that shares the primary language, so "de-AT" may yield "de-DE". With no
// such voice the bare code, here "de", is returned for the engine to try.
std::optional<QString> installedLocale(const QList<TtsVoice>& voices, const QString& language) {
    const QString primary = ttsPrimaryLanguage(language);
    if (primary.isEmpty()) {
        return std::nullopt;
    }
    for (const TtsVoice& voice : voices) {
        if (ttsPrimaryLanguage(voice.locale) == primary) {
            return voice.locale;
        }
    }
    return primary;
}

} // namespace

TtsPreferences readTtsPreferences(const PreferencesStore& store) {
    TtsPreferences prefs;
    prefs.engine = stringOr(store, kTtsEngineKey, prefs.engine);
    prefs.language = stringOr(store, kTtsLanguageKey, prefs.language);
    prefs.voice = stringOr(store, kTtsVoiceKey, prefs.voice);
    if (const std::optional<QString> speed = store.getString(QString::fromLatin1(kTtsSpeedKey))) {
        bool ok = false;
        const double value = speed->trimmed().toDouble(&ok);
        // A missing speed keeps the default, but a stored text that does not parse throws, so
        // callers must expect TtsPreferenceError.
        if (!ok) {
            throw TtsPreferenceError("article_reader_speed is not a number");
        }
        prefs.speed = nearestTtsSpeed(value);
    }
    return prefs;
}

// The comparison is strict, so a value halfway between two steps keeps the earlier one. NaN and
// infinity give the first step, as their distances could not be compared.
double nearestTtsSpeed(double x) {
    double best = kTtsSpeedSteps.front();
    if (!std::isfinite(x)) {
        return best;
    }
    for (std::size_t i = 1; i < kTtsSpeedSteps.size(); ++i) {
        if (std::abs(kTtsSpeedSteps[i] - x) < std::abs(best - x)) {
            best = kTtsSpeedSteps[i];
        }
    }
    return best;
}

// Compares exactly, so pass a value that came from kTtsSpeedSteps, such as a result of
// nearestTtsSpeed; anything else gives -1.
int ttsSpeedIndex(double speed) {
    for (std::size_t i = 0; i < kTtsSpeedSteps.size(); ++i) {
        if (kTtsSpeedSteps[i] == speed) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Drops one trailing zero at most: 1.25 gives "1.25×", 1.5 goes from "1.50" to "1.5×", and 1 stays
// "1.0×".
QString ttsSpeedLabel(double speed) {
    QString text = QString::number(speed, 'f', 2);
    if (text.endsWith(QLatin1Char('0'))) {
        text = QString::number(speed, 'f', 1);
    }
    return text + QChar(0x00D7);
}

// Normal speed 1.0 becomes 0.5. Speeds above 2.0 all end at 1.0, and those below 0.3 at 0.15.
double ttsEngineRate(double speed) { return std::clamp(0.5 * speed, 0.15, 1.0); }

// Moves the normal pace from 0.5 to Qt's 0: 1.0 gives 1.0 and the lowest engine rate, 0.15, gives
// -0.7.
double ttsQtRate(double engineRate) { return std::clamp(2.0 * engineRate - 1.0, -1.0, 1.0); }

// " en_us_posix " becomes "en-US": parts after the second are dropped and empty ones skipped.
// Blank text gives an empty tag, which callers test for.
QString ttsLocaleTag(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = cleaned.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return {};
    }
    QString tag = parts[0].toLower();
    if (parts.size() > 1) {
        tag += QLatin1Char('-') + parts[1].toUpper();
    }
    return tag;
}

QString ttsPrimaryLanguage(const QString& text) { return ttsLocaleTag(text).section(QLatin1Char('-'), 0, 0); }

QString ttsRegion(const QString& text) {
    const QStringList parts = ttsLocaleTag(text).split(QLatin1Char('-'));
    if (parts.size() >= 2 && !parts[1].isEmpty()) {
        return parts[1];
    }
    // Without a region the language stands in, "de" giving "DE". Splitting an empty tag still
    // yields one empty part, so the index is valid.
    return parts[0].toUpper();
}

QList<TtsVoice> ttsNormalizeVoices(const QVariantList& raw) {
    QList<TtsVoice> kept;
    QSet<QString> seen;
    for (const QVariant& element : raw) {
        if (element.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap map = element.toMap();
        TtsVoice voice;
        voice.name = map.value(QStringLiteral("name")).toString().trimmed();
        voice.locale = ttsLocaleTag(map.value(QStringLiteral("locale")).toString());
        if (voice.name.isEmpty() || voice.locale.isEmpty()) {
            continue;
        }
        // Duplicates are detected after normalising, so the same name with "de_DE" and "de-DE" is
        // kept once.
        const QString storage = ttsVoiceStorage(voice);
        if (seen.contains(storage)) {
            continue;
        }
        seen.insert(storage);
        kept.append(voice);
    }
    // Names sort by character code, capitals before small letters; voices of the same name follow
    // by region. installedLocale picks the first match, so this order also decides which locale it
    // returns.
    std::stable_sort(kept.begin(), kept.end(), [](const TtsVoice& a, const TtsVoice& b) {
        const int byName = QString::compare(a.name, b.name, Qt::CaseSensitive);
        if (byName != 0) {
            return byName < 0;
        }
        return QString::compare(ttsRegion(a.locale), ttsRegion(b.locale), Qt::CaseSensitive) < 0;
    });
    return kept;
}

// A missing engine, a failing one and one without voices all give an empty list, so callers need
// no error handling.
QCoro::Task<QList<TtsVoice>> loadDeviceTtsVoices(SpeechEngine* engine) {
    QPointer<SpeechEngine> guard(engine);
    if (!guard) {
        co_return QList<TtsVoice>{};
    }
    try {
        const QVariantList raw = co_await guard->voices();
        co_return ttsNormalizeVoices(raw);
    } catch (...) {
        co_return QList<TtsVoice>{};
    }
}

QStringList ttsLanguageCodes(const QList<TtsVoice>& voices) {
    QStringList codes;
    for (const TtsVoice& voice : voices) {
        const QString code = ttsPrimaryLanguage(voice.locale);
        if (!code.isEmpty() && !codes.contains(code)) {
            codes.append(code);
        }
    }
    std::sort(codes.begin(), codes.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return codes;
}

QList<TtsVoice> ttsVoicesForLanguage(const QList<TtsVoice>& voices, const QString& language) {
    // Only the case is adjusted here, so pass a bare code as ttsLanguageCodes returns it; "de-DE"
    // would match nothing.
    const QString wanted = language.toLower();
    QList<TtsVoice> result;
    for (const TtsVoice& voice : voices) {
        if (ttsPrimaryLanguage(voice.locale) == wanted) {
            result.append(voice);
        }
    }
    return result;
}

QString ttsVoiceStorage(const TtsVoice& voice) { return voice.name + QLatin1Char('|') + voice.locale; }

QString ttsVoiceLabel(const TtsVoice& voice) {
    return voice.name + QStringLiteral(" \u00B7 ") + ttsRegion(voice.locale);
}

// Guesses the language by counting stop words, each repetition included. "que los" scores one for
// "fr" and two for "es", so "es" wins. Without any hit the primary language of the fallback
// stands, or "en" if that is empty.
QString speechLanguageOf(const QString& text, const QString& fallback) {
    QString answer = ttsPrimaryLanguage(fallback);
    if (answer.isEmpty()) {
        answer = QStringLiteral("en");
    }
    static const QRegularExpression separators(
        QStringLiteral("[^a-zäöüßàâçéèêëïîôùûüÿœæãõáíóúñ]+"));
    // The text is lower-cased first because the pattern lists small letters only; capitals would
    // otherwise split words.
    const QStringList split = text.toLower().split(separators, Qt::SkipEmptyParts);
    QStringList words;
    for (const QString& word : split) {
        if (word.size() >= 2) {
            words.append(word);
        }
    }
    int best = 0;
    for (const StopWords& entry : stopWordTable()) {
        int count = 0;
        for (const QString& word : words) {
            if (entry.words.contains(word)) {
                ++count;
            }
        }
        if (count > best) {
            best = count;
            answer = QString::fromLatin1(entry.language);
        }
    }
    return answer;
}

QString ttsTestPhrase(const QString& language, const QString& fallback) {
    static const QHash<QString, QString> phrases = {
        {QStringLiteral("de"), QStringLiteral("Vorlesen lässt dich den Text eines gespeicherten Links hören.")},
        {QStringLiteral("en"), QStringLiteral("Read aloud lets you listen to the text of a saved link.")},
        {QStringLiteral("fr"), QStringLiteral("La lecture à voix haute lit le texte d\u2019un lien enregistré.")},
        {QStringLiteral("it"), QStringLiteral("La lettura ad alta voce legge il testo di un link salvato.")},
        {QStringLiteral("es"), QStringLiteral("La lectura en voz alta lee el texto de un enlace guardado.")},
        {QStringLiteral("pt"), QStringLiteral("A leitura em voz alta lê o texto de um link guardado.")},
        {QStringLiteral("nl"), QStringLiteral("Voorlezen laat je de tekst van een opgeslagen link horen.")},
    };
    return phrases.value(ttsPrimaryLanguage(language), fallback);
}

QCoro::Task<> applyDeviceTts(SpeechEngine* engine, QString language, QString voice, double speed,
                             std::optional<QString> speechText) {
    // The engine may be destroyed during any of the waits below, so each step captures this guard
    // and does nothing once it is null.
    QPointer<SpeechEngine> guard(engine);
    const QList<TtsVoice> voices = co_await loadDeviceTtsVoices(guard.data());
    voice = voice.trimmed();
    const double rate = ttsEngineRate(speed);
    auto setRate = [guard, rate]() -> QCoro::Task<> {
        if (guard) {
            co_await guard->setSpeechRate(rate);
        }
    };
    // With a text to speak, its guessed language decides and the stored voice is left out, since
    // that voice may belong to another language.
    if (speechText && !speechText->trimmed().isEmpty()) {
        const QString guessed = speechLanguageOf(*speechText, language);
        auto setLanguage = [guard, guessed]() -> QCoro::Task<> {
            if (guard) {
                co_await guard->setLanguage(guessed);
            }
        };
        co_await tryStep(setLanguage);
        co_await tryStep(setRate);
        co_return;
    }
    // The stored voice's locale takes precedence over the language setting, which counts only when
    // the voice has no usable locale.
    std::optional<QString> locale = localeOfStored(voice);
    if (!locale) {
        locale = installedLocale(voices, language);
    }
    if (locale) {
        const QString chosen = *locale;
        auto setLanguage = [guard, chosen]() -> QCoro::Task<> {
            if (guard) {
                co_await guard->setLanguage(chosen);
            }
        };
        co_await tryStep(setLanguage);
    }
    co_await tryStep(setRate);
    const QStringList parts = voice.split(QLatin1Char('|'));
    // The language is already set at this point, so it remains in force if the voice cannot be
    // applied. A stored "|de-DE" sets the language only, as its name is empty.
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
        QVariantMap map{{QStringLiteral("name"), parts[0]}, {QStringLiteral("locale"), parts[1]}};
        auto setVoice = [guard, map]() -> QCoro::Task<> {
            if (guard) {
                co_await guard->setVoice(map);
            }
        };
        co_await tryStep(setVoice);
    }
}

} // namespace qn
