/*
 * Turns sign-in providers and linked identities into text.
 */
#include "core/domain/entities/user_entity.h"

namespace qn {

QString providerName(AppOAuthProvider provider) {
    switch (provider) {
    case AppOAuthProvider::google:
        return QStringLiteral("google");
    case AppOAuthProvider::apple:
        return QStringLiteral("apple");
    case AppOAuthProvider::github:
        return QStringLiteral("github");
    }
    // Reached only by a value outside the enum. With no default case in the switch, the compiler
    // can warn when a new provider is not handled here.
    return QString();
}

QString toString(AppOAuthProvider provider) {
    return QStringLiteral("AppOAuthProvider.") + providerName(provider);
}

QString AppUserIdentity::toString() const {
    return QStringLiteral("AppUserIdentity(id: ") + id + QStringLiteral(", provider: ") + provider + QStringLiteral(")");
}

} // namespace qn
