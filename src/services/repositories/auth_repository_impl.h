#pragma once

#include "core/utils/clock.h"
#include "core/domain/repositories/auth_repository.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qn {

class AppleSignInProvider;
class HostedBackendClient;
class SecureStorageService;
class UrlLauncher;

struct AuthRepositoryDeps {
    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<SecureStorageService> storage;
    // Opens the sign-in pages in the browser.
    std::shared_ptr<UrlLauncher> launcher;
    // Sign in with Apple; without one, Apple sign-in fails as unavailable.
    std::shared_ptr<AppleSignInProvider> apple;
    // Makes the proxy settings current before a browser sign-in (may be empty).
    std::function<QCoro::Task<>()> prepareProxyForSignIn;
    // The application's own callback address, "<scheme>://login-callback".
    QString authCallbackUrl;
    std::shared_ptr<Clock> clock;
};

// Sign-in and the account, over the hosted-backend client, which owns the session itself: the
// current user and its changes, Google sign-in by redirect to the application's callback address
// or through a listener on 127.0.0.1, Apple sign-in by ID token, the copy of the tokens in secure
// storage, sign-out, account deletion after a recent sign-in, and the account's linked identities
// and display name. Tokens, codes and nonces never reach the log.
class AuthRepositoryImpl final : public AuthRepository {
public:
    static constexpr std::chrono::milliseconds kPollInterval{80};
    static constexpr std::chrono::milliseconds kPollFor{5000};
    static constexpr std::chrono::milliseconds kStreamWait{85000};
    static constexpr std::chrono::milliseconds kLoopbackLimit{300000};
    static constexpr qint64 kRecentSignInSeconds = 600;
    static constexpr const char* kLoopbackPath = "/login-callback";

    explicit AuthRepositoryImpl(AuthRepositoryDeps deps);
    ~AuthRepositoryImpl() override;

    QCoro::Task<std::optional<UserEntity>> getCurrentUser() override;
    // The current user first, then one value per sign-in change (a refresh without session is not
    // passed on).
    Stream<std::optional<UserEntity>> watchAuthState() override;
    QCoro::Task<std::optional<UserEntity>> signInWithGoogle(bool corporateNetwork = false) override;
    QCoro::Task<std::optional<UserEntity>> signInWithApple() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> deleteAccount() override;
    QCoro::Task<> linkIdentity(AppOAuthProvider provider) override;
    QCoro::Task<> unlinkIdentity(AppUserIdentity identity) override;
    QCoro::Task<QList<AppUserIdentity>> getUserIdentities() override;
    QCoro::Task<> updateDisplayName(QString displayName) override;

    // Whether an ID-token sign-in that failed with this message is worth another attempt.
    static bool isRetryableIdTokenError(const QString& message);

private:
    // The coroutines hold this, never the repository itself.
    std::shared_ptr<const AuthRepositoryDeps> m_shared;
};

} // namespace qn
