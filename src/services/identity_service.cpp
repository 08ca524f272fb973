/*
 * Passes account operations on to the authentication repository and logs their failures. The
 * public methods are not coroutines themselves: each hands a copy of the repository pointer to a
 * free coroutine, so a pending call does not depend on the service still existing. Linking,
 * unlinking and renaming rethrow what they caught, while loading the identities replaces it with a
 * message for the user.
 */
#include "services/identity_service.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {

using Auth = std::shared_ptr<AuthRepository>;
const QString kIdentityServiceTag = QStringLiteral("IdentityService");

QCoro::Task<> linkImpl(Auth auth, AppOAuthProvider provider) {
    const QString name = providerName(provider);
    AppLogger::log(QStringLiteral("Linking identity for provider: ") + name, kIdentityServiceTag);
    try {
        co_await auth->linkIdentity(provider);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to link identity for ") + name + QStringLiteral(": ") +
                             describeError(std::current_exception()),
                         kIdentityServiceTag);
        // A bare throw keeps the exception's own type, which callers need to tell an account
        // conflict from other failures.
        throw;
    }
}

QCoro::Task<> unlinkImpl(Auth auth, AppUserIdentity identity) {
    AppLogger::log(QStringLiteral("Unlinking identity: ") + identity.id, kIdentityServiceTag);
    try {
        co_await auth->unlinkIdentity(identity);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to unlink identity ") + identity.id + QStringLiteral(": ") +
                             describeError(std::current_exception()),
                         kIdentityServiceTag);
        throw;
    }
}

QCoro::Task<QList<AppUserIdentity>> identitiesImpl(Auth auth) {
    try {
        // Awaited inside the try on purpose: returning the repository's task directly would let a
        // later failure bypass the handler below.
        co_return co_await auth->getUserIdentities();
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to get user identities: ") + describeError(std::current_exception()), kIdentityServiceTag);
        // The caught exception goes along as the second argument, and its description has just
        // been logged, since the message itself says nothing about the reason.
        throw NetworkException(QStringLiteral("Could not load sign-in methods. Please try again."),
                               std::current_exception());
    }
}

QCoro::Task<> displayNameImpl(Auth auth, QString name) {
    AppLogger::log(QStringLiteral("Updating display name to ") + name, kIdentityServiceTag);
    try {
        co_await auth->updateDisplayName(name);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to update display name: ") + describeError(std::current_exception()), kIdentityServiceTag);
        throw;
    }
}

} // namespace

IdentityService::IdentityService(std::shared_ptr<AuthRepository> auth) : m_auth(std::move(auth)) {
    // Checked once here, so the methods can pass the pointer on and the coroutines can use it
    // without a test of their own.
    if (!m_auth) {
        throw std::invalid_argument("IdentityService: the authentication repository is required");
    }
}

QCoro::Task<> IdentityService::linkIdentity(AppOAuthProvider provider) {
    return linkImpl(m_auth, provider);
}

QCoro::Task<> IdentityService::unlinkIdentity(AppUserIdentity identity) {
    return unlinkImpl(m_auth, std::move(identity));
}

QCoro::Task<QList<AppUserIdentity>> IdentityService::getUserIdentities() {
    return identitiesImpl(m_auth);
}

QCoro::Task<> IdentityService::updateDisplayName(QString name) {
    return displayNameImpl(m_auth, std::move(name));
}

} // namespace qn
