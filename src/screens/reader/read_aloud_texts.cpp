/*
 * Matches a language code case-sensitively against five catalogue names; without a catalogue, or
 * for a code such as "pt", the code itself comes back in upper case, so an empty code gives an
 * empty text.
 */
#include "screens/reader/read_aloud_texts.h"

namespace qn {

QString ReadAloudTexts::languageName(const AppLocalizations* localizations, const QString& code) {
    if (localizations) {
        if (code == QLatin1String("en")) {
            return localizations->languageEnglish();
        }
        if (code == QLatin1String("de")) {
            return localizations->languageGerman();
        }
        if (code == QLatin1String("fr")) {
            return localizations->languageFrench();
        }
        if (code == QLatin1String("it")) {
            return localizations->languageItalian();
        }
        if (code == QLatin1String("es")) {
            return localizations->languageSpanish();
        }
    }
    return code.toUpper();
}

} // namespace qn
