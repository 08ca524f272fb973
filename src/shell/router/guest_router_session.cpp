/*
 * Holds one invite in memory: parkInvite trims the token and ignores a blank one, leaving an
 * earlier invite and its flag untouched.
 */
#include "shell/router/guest_router_session.h"

namespace qn {

QCoro::Task<std::optional<QString>> GuestRouterSession::pendingInviteToken() {
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<> GuestRouterSession::parkInvite(QString token, bool autoJoin) {
    token = token.trimmed();
    if (!token.isEmpty()) {
        m_token = token;
        m_autoJoin = autoJoin;
    }
    co_return;
}

} // namespace qn
