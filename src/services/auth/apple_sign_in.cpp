/*
 * Refuses each Apple sign-in request with an exception.
 */
#include "services/auth/apple_sign_in.h"

#include <stdexcept>

namespace qn {

QCoro::Task<AppleIdCredential> UnavailableAppleSignIn::getAppleIdCredential(QStringList, QString) {
    throw std::runtime_error("Sign in with Apple is not available on this platform");
    // Never reached, but it makes this a coroutine, so the exception surfaces where the task is
    // awaited.
    co_return AppleIdCredential{};
}

} // namespace qn
