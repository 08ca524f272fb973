#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLocale;

namespace qn {

// A locale as the language helpers compare it: language code, optional script and country code.
// Deprecated language and region subtags are replaced by their successors on construction, so a
// device that still reports "iw" compares as "he".
class AppLocale {
public:
    AppLocale() = default;
    explicit AppLocale(QString languageCode, std::optional<QString> countryCode = std::nullopt,
                       std::optional<QString> scriptCode = std::nullopt);

    static AppLocale fromQLocale(const QLocale& locale);

    const QString& languageCode() const { return m_languageCode; }
    const std::optional<QString>& countryCode() const { return m_countryCode; }
    const std::optional<QString>& scriptCode() const { return m_scriptCode; }

    // "de", "de_CH", "zh_Hant_TW"
    QString toString() const;

    friend bool operator==(const AppLocale& a, const AppLocale& b) = default;

private:
    QString m_languageCode;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_scriptCode;
};

// The preference that holds the user's language setting ("system" follows the device).
inline constexpr const char* kAppLanguagePreferenceKey = "app_language";

// The device's current locale.
AppLocale deviceLocale();

// First subtag of a language text, trimmed and lower-cased ("pt_BR" -> "pt"); absent for an empty
// text or an empty first piece.
std::optional<QString> primarySubtag(const QString& text);

// The language code in which entry texts are requested and translated; "zh-hant" for traditional
// Chinese. May be empty when the setting is not a usable code.
QString contentLocale(const AppLocale& device, const std::optional<QString>& languageSetting);

// Reads a stored preference by key; absent when not stored.
using PreferenceReader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;

// contentLocale of the device locale and the stored "app_language" preference.
QCoro::Task<QString> readContentLocale(PreferenceReader readPreference, AppLocale device = deviceLocale());

// The interface locale among the supported ones that best fits the device; "en" when none does.
AppLocale resolveSupportedLocale(const std::optional<AppLocale>& device, const std::vector<AppLocale>& supported);

// Two-letter upper-case code for the detail screen's language chip, or absent.
std::optional<QString> detailLanguageChipCode(const QString& targetContentLocale,
                                              const std::optional<QString>& contentLanguage,
                                              bool showingTranslation);

// Whether the detail screen offers a translation of the entry.
bool showTranslationControl(const QString& targetContentLocale, const std::optional<QString>& contentLanguage,
                            bool isGuest);

} // namespace qn
