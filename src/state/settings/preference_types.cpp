/*
 * Converts the chosen interface language to its text code, its locale and the code AI requests
 * carry, and reads a code back. The other conversions build on appLanguageCode, and reading back
 * searches the codes of selectableLanguages, so a language left out of that list would read back
 * as system.
 */
#include "state/settings/preference_types.h"

#include <QMetaEnum>
#include <QRegularExpression>

namespace qn {

std::optional<QString> appLanguageCode(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return std::nullopt;
    case AppLanguage::zhHk: return QStringLiteral("zh_HK");
    default: break;
    }
    // The enum key doubles as the code, so renaming a value changes the text it is matched by.
    return QString::fromLatin1(QMetaEnum::fromType<AppLanguage>().valueToKey(static_cast<int>(language)));
}

AppLanguage appLanguageFromCode(const QString& code) {
    if (code == QLatin1String("system")) {
        return AppLanguage::system;
    }
    for (AppLanguage language : selectableLanguages()) {
        if (appLanguageCode(language) == code) {
            return language;
        }
    }
    return AppLanguage::system;
}

std::vector<AppLanguage> selectableLanguages() {
    return {AppLanguage::system, AppLanguage::en, AppLanguage::de, AppLanguage::fr, AppLanguage::it, AppLanguage::es,
            AppLanguage::pt,     AppLanguage::th, AppLanguage::ms, AppLanguage::vi, AppLanguage::zh, AppLanguage::zhHk};
}

std::optional<AppLocale> appLanguageLocale(AppLanguage language) {
    if (language == AppLanguage::system) {
        return std::nullopt;
    }
    if (language == AppLanguage::zhHk) {
        return AppLocale(QStringLiteral("zh"), QStringLiteral("HK"));
    }
    // System, the one value without a code, has already returned.
    return AppLocale(*appLanguageCode(language));
}

QString processAppLanguage(AppLanguage language, const AppLocale& device) {
    QString code;
    if (language == AppLanguage::system) {
        code = device.languageCode();
    } else {
        code = *appLanguageCode(language);
        // zh_HK is cut at index 2, giving zh as for the plain zh choice.
        const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[_-]")));
        if (cut >= 0) {
            code = code.left(cut);
        }
    }
    code = code.trimmed().toLower();
    return code.isEmpty() ? QStringLiteral("en") : code;
}

} // namespace qn
