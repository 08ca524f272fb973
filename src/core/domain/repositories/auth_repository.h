/*
 * Declares the interface for signing in and out, following the current user and managing linked
 * identities and the account. Apart from the stream, the calls are coroutine tasks whose result is
 * awaited.
 */
#pragma once

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    // Absent when signed out.
    virtual QCoro::Task<std::optional<UserEntity>> getCurrentUser() = 0;
    virtual Stream<std::optional<UserEntity>> watchAuthState() = 0;
    // A sign-in can finish without a user, so check the optional before using it.
    virtual QCoro::Task<std::optional<UserEntity>> signInWithGoogle(bool corporateNetwork = false) = 0;
    virtual QCoro::Task<std::optional<UserEntity>> signInWithApple() = 0;
    // Stored tokens are cleared even when the server call fails.
    virtual QCoro::Task<> signOut() = 0;
    virtual QCoro::Task<> deleteAccount() = 0;
    virtual QCoro::Task<> linkIdentity(AppOAuthProvider provider) = 0;
    // Takes a whole identity, as getUserIdentities gives them, where linking needs only the
    // provider.
    virtual QCoro::Task<> unlinkIdentity(AppUserIdentity identity) = 0;
    virtual QCoro::Task<QList<AppUserIdentity>> getUserIdentities() = 0;
    virtual QCoro::Task<> updateDisplayName(QString displayName) = 0;
};

} // namespace qn
