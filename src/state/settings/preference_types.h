#pragma once

#include "core/utils/content_locale.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace qn {

// The enumerations of the device-local preferences, each stored by its position in this order.
// They live in one meta-object namespace so screens can name their values.
namespace PreferenceEnums {
Q_NAMESPACE

// The list layout.
enum class ViewMode { compact, normal, detailed };
Q_ENUM_NS(ViewMode)

// The interface's theme: follow the system, or always light or dark.
enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)

// What a shared item does: save it at once, or open the add dialog.
enum class ShareBehaviour { directAdd, showDialog };
Q_ENUM_NS(ShareBehaviour)

// The interface language; this declaration order is also the order the settings screen shows.
enum class AppLanguage { system, en, de, fr, it, es, pt, th, ms, vi, zh, zhHk };
Q_ENUM_NS(AppLanguage)

} // namespace PreferenceEnums

using PreferenceEnums::AppLanguage;
using PreferenceEnums::ShareBehaviour;
using PreferenceEnums::ThemeMode;
using PreferenceEnums::ViewMode;

// The language's code: none for system, "zh_HK" for zhHk, the value's own name otherwise.
std::optional<QString> appLanguageCode(AppLanguage language);
// "system" gives system, "zh_HK" zhHk, otherwise the value whose code equals the text; no match
// gives system.
AppLanguage appLanguageFromCode(const QString& code);
// System first, then every language whose code is supported (all of them), in declaration order.
std::vector<AppLanguage> selectableLanguages();
// The interface locale of the choice: none for system (the device locale applies), "zh" with
// country "HK" for zhHk, otherwise the code as language without country.
std::optional<AppLocale> appLanguageLocale(AppLanguage language);
// The language code that AI processing requests carry: for system the device locale's language
// (deprecated codes replaced), otherwise the code up to the first "_" or "-"; lower-cased; "en"
// when nothing is left.
QString processAppLanguage(AppLanguage language, const AppLocale& device = deviceLocale());

} // namespace qn
