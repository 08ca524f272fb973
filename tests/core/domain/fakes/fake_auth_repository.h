/*
 * Stands in for the signed-in state in tests: a preset user or a preset exception decides what
 * getCurrentUser answers, and a counter shows how often it was asked. The other overrides are not
 * coroutines, so their logic_error leaves the call itself and there is no task to await.
 */
#pragma once

#include "core/domain/repositories/auth_repository.h"

#include <stdexcept>

namespace qn::test {

// An AuthRepository that only answers who is signed in; the repositories above it ask nothing else.
class FakeAuthRepository : public AuthRepository {
public:
    std::optional<UserEntity> user;
    std::exception_ptr currentUserError;
    int currentUserCalls = 0;

    static std::shared_ptr<FakeAuthRepository> signedIn(const QString& userId) {
        auto auth = std::make_shared<FakeAuthRepository>();
        auth->user = UserEntity{userId, std::nullopt, std::nullopt, std::nullopt};
        return auth;
    }

    QCoro::Task<std::optional<UserEntity>> getCurrentUser() override {
        // Counted before the error check, so a lookup that fails is counted too.
        ++currentUserCalls;
        if (currentUserError) {
            std::rethrow_exception(currentUserError);
        }
        // co_return may move from a non-const lvalue, so a local copy is handed over and user
        // still holds its value for the next call.
        std::optional<UserEntity> copy = user;
        co_return copy;
    }
    Stream<std::optional<UserEntity>> watchAuthState() override { throw unused(); }
    QCoro::Task<std::optional<UserEntity>> signInWithGoogle(bool) override { throw unused(); }
    QCoro::Task<std::optional<UserEntity>> signInWithApple() override { throw unused(); }
    QCoro::Task<> signOut() override { throw unused(); }
    QCoro::Task<> deleteAccount() override { throw unused(); }
    QCoro::Task<> linkIdentity(AppOAuthProvider) override { throw unused(); }
    QCoro::Task<> unlinkIdentity(AppUserIdentity) override { throw unused(); }
    QCoro::Task<QList<AppUserIdentity>> getUserIdentities() override { throw unused(); }
    QCoro::Task<> updateDisplayName(QString) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("FakeAuthRepository: operation not faked"); }
};

} // namespace qn::test
