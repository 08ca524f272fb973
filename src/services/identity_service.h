#pragma once

#include "core/domain/repositories/auth_repository.h"

#include <memory>

namespace qn {

// The account's sign-in methods for the profile screens: logs every operation and gives the list
// a message the user can read.
class IdentityService {
public:
    explicit IdentityService(std::shared_ptr<AuthRepository> auth);

    // An AccountConflictException (the provider account belongs to another profile) passes
    // unchanged, so the screen can offer to merge the accounts.
    QCoro::Task<> linkIdentity(AppOAuthProvider provider);
    QCoro::Task<> unlinkIdentity(AppUserIdentity identity);
    // Any failure becomes NetworkException "Could not load sign-in methods. Please try again."
    QCoro::Task<QList<AppUserIdentity>> getUserIdentities();
    QCoro::Task<> updateDisplayName(QString name);

private:
    std::shared_ptr<AuthRepository> m_auth;
};

} // namespace qn
