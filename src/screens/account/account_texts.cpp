/*
 * Maps a sign-in provider's raw id to its name in the catalogue. The match is exact and
 * case-sensitive: "google" is translated, while "Google" comes back as given.
 */
#include "screens/account/account_texts.h"

namespace qn {

QString AccountTexts::providerLabel(const AppLocalizations* localizations, const QString& provider) {
    if (!localizations) {
        return provider;
    }
    if (provider == QLatin1String("google")) {
        return localizations->oauthProviderGoogle();
    }
    if (provider == QLatin1String("apple")) {
        return localizations->oauthProviderApple();
    }
    if (provider == QLatin1String("email")) {
        return localizations->oauthProviderEmail();
    }
    return provider;
}

} // namespace qn
