#pragma once

// How the repositories report failures: data-layer failures become DatabaseException "Failed to …",
// remote ones NetworkException (with the backend's own message for an API error), each keeping
// the caught failure as its cause. Programming errors (a broken invariant, a wrongly typed value)
// pass unchanged, so they are never mistaken for a failing disk or network.
//
//   try { ... } catch (...) { rethrowAsDatabase(std::current_exception(), "Failed to save link"); }

#include "core/domain/entities/user_entity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace qn {

class AuthRepository;

// The signed-in user; NetworkException "Authentication required" when nobody is signed in (or
// there is no authentication repository to ask).
QCoro::Task<UserEntity> requireSignedInUser(std::shared_ptr<AuthRepository> auth);

[[noreturn]] void rethrowAsDatabase(std::exception_ptr error, const QString& message);
// A QuorvelinApiException becomes a NetworkException with the API's message; anything else a
// NetworkException with the given message.
[[noreturn]] void rethrowAsNetwork(std::exception_ptr error, const QString& message);
// As rethrowAsNetwork, but an AppException (already one of ours) passes unchanged.
[[noreturn]] void rethrowAsNetworkUnlessApp(std::exception_ptr error, const QString& message);

bool isProgrammingError(const std::exception_ptr& error);

} // namespace qn
