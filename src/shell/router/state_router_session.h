#pragma once

#include "shell/router/router_session.h"

#include <QMetaObject>
#include <QPointer>

namespace qn {

class AppRouter;
class AuthStateNotifier;
class PendingInvite;

// The router's view of the run: the authentication state (settled once it has had a value) and the
// invite parked in secure storage for after sign-in. Both objects belong to the composition root
// and outlive the router; a call after they are gone reads as "signed out, nothing parked".
class StateRouterSession : public RouterSession {
public:
    StateRouterSession(AuthStateNotifier* authState, PendingInvite* pendingInvite);

    bool authSettled() const override;
    bool isSignedIn() const override;
    // Waits for the parked invite's first read from secure storage.
    QCoro::Task<std::optional<QString>> pendingInviteToken() override;
    bool pendingInviteAutoJoin() const override;
    QCoro::Task<> parkInvite(QString token, bool autoJoin) override;

private:
    QPointer<AuthStateNotifier> m_authState;
    QPointer<PendingInvite> m_pendingInvite;
};

// The router's refresh trigger: every change of the authentication state (sign-in, sign-out, a
// restored session) runs the redirect of the current location again. The connection goes with the
// router.
QMetaObject::Connection refreshRouterOnAuthChanges(AuthStateNotifier* authState, AppRouter* router);

} // namespace qn
