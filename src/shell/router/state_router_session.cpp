/*
 * Answers the router's questions from the live authentication state and invite store, and ties
 * authentication changes to AppRouter::refresh. A null state object reads as unsettled and signed
 * out, a null store as no invite.
 */
#include "shell/router/state_router_session.h"

#include "shell/router/app_router.h"
#include "state/account/auth_state_notifier.h"
#include "state/team/pending_invite.h"

#include <qcoro/qcorosignal.h>

namespace qn {

StateRouterSession::StateRouterSession(AuthStateNotifier* authState, PendingInvite* pendingInvite)
    : m_authState(authState), m_pendingInvite(pendingInvite) {}

bool StateRouterSession::authSettled() const {
    // Unsettled only while loading without a value: a reload that still holds one, or a load that
    // ended without one, counts as settled.
    return m_authState && !(m_authState->isLoading() && !m_authState->state().hasValue());
}

bool StateRouterSession::isSignedIn() const { return m_authState && m_authState->isAuthenticated(); }

QCoro::Task<std::optional<QString>> StateRouterSession::pendingInviteToken() {
    // The guarded pointer turns null if the store is destroyed during the wait, which ends the
    // loop and yields no token.
    QPointer<PendingInvite> invite = m_pendingInvite;
    while (invite && invite->isLoading()) {
        // Checked again now and then: the store goes away with the run, and nothing is emitted then.
        co_await qCoro(invite.data(), &PendingInvite::stateChanged, std::chrono::milliseconds(250));
    }
    std::optional<QString> token = invite ? invite->token() : std::nullopt;
    co_return token;
}

bool StateRouterSession::pendingInviteAutoJoin() const { return m_pendingInvite && m_pendingInvite->autoJoin(); }

QCoro::Task<> StateRouterSession::parkInvite(QString token, bool autoJoin) {
    QPointer<PendingInvite> invite = m_pendingInvite;
    if (invite) {
        co_await invite->park(std::move(token), autoJoin);
    }
}

QMetaObject::Connection refreshRouterOnAuthChanges(AuthStateNotifier* authState, AppRouter* router) {
    // The router is the receiver, so the connection ends with it; the returned handle allows an
    // earlier disconnect.
    return QObject::connect(authState, &AuthStateNotifier::stateChanged, router, &AppRouter::refresh);
}

} // namespace qn
