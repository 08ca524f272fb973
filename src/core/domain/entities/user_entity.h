#pragma once

#include "core/utils/json.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// The user id under which entries made while signed out are kept.
inline const QString kGuestUserId = QStringLiteral("00000000-0000-4000-a000-000000000001");

// The current user. Compared by identity only, so no equality operator.
struct UserEntity {
    QString id;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;

    bool isGuest() const { return id == kGuestUserId; }
};

// Whether two values name the same user with the same profile facts (what the screens show of the
// user): both none, or equal in every field.
inline bool sameUserAndProfile(const std::optional<UserEntity>& a, const std::optional<UserEntity>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->id == b->id && a->email == b->email && a->displayName == b->displayName &&
                  a->avatarUrl == b->avatarUrl);
}

// External sign-in providers.
enum class AppOAuthProvider { google, apple, github };

// The provider's name as the hosted sign-in service spells it ("google", "apple", "github").
QString providerName(AppOAuthProvider provider);
// "AppOAuthProvider.google" and so on.
QString toString(AppOAuthProvider provider);

// One sign-in identity linked to the account.
struct AppUserIdentity {
    QString id;
    QString provider;
    // As the authentication service reports it: a JSON object.
    Json identityData = Json::object();

    bool operator==(const AppUserIdentity& other) const { return id == other.id && provider == other.provider; }

    QString toString() const;
};

inline size_t qHash(const AppUserIdentity& identity, size_t seed = 0) {
    return qHashMulti(seed, identity.id, identity.provider);
}

// Result of creating an account-merge ticket.
struct AccountMergeTicketCreated {
    QString ticketId;

    bool operator==(const AccountMergeTicketCreated& other) const = default;
};

inline size_t qHash(const AccountMergeTicketCreated& ticket, size_t seed = 0) { return qHash(ticket.ticketId, seed); }

} // namespace qn

template <>
struct std::hash<qn::AppUserIdentity> {
    size_t operator()(const qn::AppUserIdentity& identity) const noexcept { return qHash(identity); }
};
template <>
struct std::hash<qn::AccountMergeTicketCreated> {
    size_t operator()(const qn::AccountMergeTicketCreated& ticket) const noexcept { return qHash(ticket); }
};
