#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// What the router reads at each redirect: the sign-in state and the invite parked for after
// sign-in. The state layer implements it over the authentication state and the pending invite,
// and calls AppRouter::refresh() whenever the authentication state changes.
class RouterSession {
public:
    virtual ~RouterSession() = default;

    // False while the authentication state has no value yet (at start): no redirect then.
    virtual bool authSettled() const = 0;
    // A user other than the guest is signed in.
    virtual bool isSignedIn() const = 0;
    // The parked invite token; absent when none is parked.
    virtual QCoro::Task<std::optional<QString>> pendingInviteToken() = 0;
    // Whether the parked invite asked to join without a further tap.
    virtual bool pendingInviteAutoJoin() const = 0;
    // Parks a token until the guest has signed in.
    virtual QCoro::Task<> parkInvite(QString token, bool autoJoin) = 0;
};

} // namespace qn
