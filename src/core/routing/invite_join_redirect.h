#pragma once

// The rules that turn team-invite links into the invite screen and keep signed-in-only screens
// from guests. They stand apart from the router so that the invite flow can use them too.
//
// A location is the path of an application address ("/join/abc"); a join location may carry
// "?auto=1", which asks the invite screen to join without a further tap.

#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QUrl;

namespace qn {

// Invite tokens come from links that anybody can craft, and end up in an API path, secure storage
// and the invite screen: only the URL-safe characters a backend token is made of, and a sane length.
inline constexpr int kMaxInviteTokenLength = 256;
bool isValidInviteToken(QStringView token);

// "/join/<token>" with a non-empty, well-formed token and nothing after it.
bool isJoinInviteLocation(QStringView location);
// The token of a join location; absent for any other location.
std::optional<QString> joinInviteTokenFromLocation(QStringView location);
// "/join/" followed by the trimmed token.
QString joinInvitePath(const QString& token);
// The canonical join location ("/join/<token>", with "?auto=1" when the address asks for it) of an
// address whose path is a join location, or of an application link whose host is "join" and whose
// first path segment is the token. Absent for every other address.
std::optional<QString> joinInviteLocationFromIncomingUri(const QUrl& uri);
// The "auto" query value of an address is "1".
bool uriAsksAutoJoin(const QUrl& uri);

// Signed-in-only areas: "/profile", "/sync" and "/device-pairing".
bool isSignedInOnlyLocation(QStringView location);

// Where the sign-in state sends a location: a guest away from signed-in-only areas to "/auth"; a
// signed-in user with a parked invite from "/" or "/auth" to the invite; a signed-in user from
// "/auth" home. Absent when the location stands.
std::optional<QString> authRedirect(bool signedIn, QStringView location, bool autoJoin,
                                    const std::optional<QString>& pendingToken);

// Parks an invite token (with the address's auto-join flag) until the guest has signed in.
using ParkInvite = std::function<QCoro::Task<>(QString token)>;

// The redirect for a location once the join address is canonical: a guest opening an invite has
// the token parked and goes to sign in; everything else follows authRedirect, auto-joining when
// either the address or the parked invite asked for it.
QCoro::Task<std::optional<QString>> resolveJoinInviteRedirect(bool uriAutoJoin, bool signedIn, QString location,
                                                              ParkInvite park, bool parkedAutoJoin,
                                                              std::optional<QString> pendingToken);

// An address as it may appear in a log: scheme, host and path only. The query and the fragment
// can hold a sign-in code or a session, and the token of a join path is a credential of its own.
QString addressForLog(const QUrl& uri);

} // namespace qn
