#pragma once

#include "shell/router/router_session.h"

namespace qn {

// The router's view of a run in which nobody can sign in yet: settled at once, the guest, and an
// invite parked in memory for the run. The state layer's session (authentication state and the
// pending invite in secure storage) takes its place once it is wired.
class GuestRouterSession : public RouterSession {
public:
    bool authSettled() const override { return true; }
    bool isSignedIn() const override { return false; }
    QCoro::Task<std::optional<QString>> pendingInviteToken() override;
    bool pendingInviteAutoJoin() const override { return m_autoJoin; }
    QCoro::Task<> parkInvite(QString token, bool autoJoin) override;

private:
    std::optional<QString> m_token;
    bool m_autoJoin = false;
};

} // namespace qn
