#pragma once

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"

#include <QString>

#include <functional>
#include <optional>

namespace qn {

// Who is signed in, as the background state reads it: the signed-in user's id now (none when
// nobody is), read at call time, and the sign-in state's stream (the current user at once, then
// every sign-in change).
struct CurrentUserSource {
    std::function<std::optional<QString>()> userId;
    std::function<Stream<std::optional<UserEntity>>()> changes;
};

// A user of an account: somebody is signed in and it is not the local guest.
inline bool isAccountUser(const std::optional<QString>& userId) {
    return userId && !userId->isEmpty() && *userId != kGuestUserId;
}

// Who owns what is saved now: the signed-in user, or the guest when nobody is signed in.
inline QString ownerUserIdOf(const std::optional<QString>& userId) {
    return isAccountUser(userId) ? *userId : kGuestUserId;
}

} // namespace qn
