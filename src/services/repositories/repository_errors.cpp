/*
 * Turns a caught exception into one of the app's own types, with the original kept as its cause,
 * and finds the signed-in user for operations that need one. The rethrow functions end in a throw
 * on every path. Each tests for a programming error before it wraps anything, so that test must
 * stay ahead of the final throw.
 */
#include "services/repositories/repository_errors.h"

#include "core/errors/app_exception.h"
#include "core/errors/exception_type.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/remote_source_support.h"
#include "core/domain/repositories/auth_repository.h"

namespace qn {

// The pointer is taken by value, so the coroutine's own copy keeps the repository alive while
// getCurrentUser is suspended.
QCoro::Task<UserEntity> requireSignedInUser(std::shared_ptr<AuthRepository> auth) {
    std::optional<UserEntity> user;
    if (auth) {
        user = co_await auth->getCurrentUser();
    }
    if (!user) {
        throw NetworkException(QStringLiteral("Authentication required"));
    }
    co_return *user;
}

bool isProgrammingError(const std::exception_ptr& error) {
    return remote::isProgrammingError(error);
}

void rethrowAsDatabase(std::exception_ptr error, const QString& message) {
    if (isProgrammingError(error)) {
        std::rethrow_exception(error);
    }
    throw DatabaseException(message, error);
}

void rethrowAsNetwork(std::exception_ptr error, const QString& message) {
    if (isProgrammingError(error)) {
        std::rethrow_exception(error);
    }
    if (const std::optional<QuorvelinApiException> api = exceptionAs<QuorvelinApiException>(error)) {
        throw NetworkException(api->message(), error);
    }
    throw NetworkException(message, error);
}

void rethrowAsNetworkUnlessApp(std::exception_ptr error, const QString& message) {
    if (isExceptionOf<AppException>(error) || isProgrammingError(error)) {
        std::rethrow_exception(error);
    }
    throw NetworkException(message, error);
}

} // namespace qn
