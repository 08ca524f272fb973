#include "core/routing/invite_join_redirect.h"

#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace qn {

namespace {

const QString kJoinPrefix = QStringLiteral("/join/");

bool isTokenCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_' || u == u'.' || u == u'~';
}

} // namespace

bool isValidInviteToken(QStringView token) {
    if (token.isEmpty() || token.size() > kMaxInviteTokenLength) {
        return false;
    }
    // "." and ".." would name a folder, not a token, once the token becomes an API path segment.
    if (token == u"." || token == u"..") {
        return false;
    }
    for (QChar c : token) {
        if (!isTokenCharacter(c)) {
            return false;
        }
    }
    return true;
}

bool isJoinInviteLocation(QStringView location) {
    if (!location.startsWith(kJoinPrefix)) {
        return false;
    }
    const QStringView rest = location.mid(kJoinPrefix.size());
    return !rest.isEmpty() && !rest.contains(u'/') && isValidInviteToken(rest);
}

std::optional<QString> joinInviteTokenFromLocation(QStringView location) {
    if (!isJoinInviteLocation(location)) {
        return std::nullopt;
    }
    return location.mid(kJoinPrefix.size()).toString();
}

QString joinInvitePath(const QString& token) {
    return kJoinPrefix + token.trimmed();
}

bool uriAsksAutoJoin(const QUrl& uri) {
    return QUrlQuery(uri).queryItemValue(QStringLiteral("auto"), QUrl::FullyDecoded) == QLatin1String("1");
}

std::optional<QString> joinInviteLocationFromIncomingUri(const QUrl& uri) {
    const QString path = uri.path(QUrl::FullyDecoded);
    std::optional<QString> location;
    if (const auto token = joinInviteTokenFromLocation(path)) {
        location = joinInvitePath(*token);
    } else if (uri.host() == QLatin1String("join")) {
        // The application link "quorvelin://join/<token>": the token is the first path segment.
        const QString segments = path.startsWith(u'/') ? path.mid(1) : path;
        if (!segments.isEmpty()) {
            const QString first = segments.section(u'/', 0, 0).trimmed();
            if (!first.isEmpty() && isValidInviteToken(first)) {
                location = joinInvitePath(first);
            }
        }
    }
    if (location && uriAsksAutoJoin(uri)) {
        *location += QStringLiteral("?auto=1");
    }
    return location;
}

bool isSignedInOnlyLocation(QStringView location) {
    static constexpr std::array<QStringView, 3> kPrefixes{u"/profile", u"/sync", u"/device-pairing"};
    for (QStringView prefix : kPrefixes) {
        if (location.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> authRedirect(bool signedIn, QStringView location, bool autoJoin,
                                    const std::optional<QString>& pendingToken) {
    if (!signedIn && isSignedInOnlyLocation(location)) {
        return QStringLiteral("/auth");
    }
    const bool atEntry = location == u"/auth" || location == u"/";
    if (signedIn && atEntry && pendingToken) {
        const QString token = pendingToken->trimmed();
        // A malformed parked token would send the user to a location no route takes, and the error
        // page back home, round and round: it is left for the invite flow to clear.
        if (isValidInviteToken(token)) {
            QString target = joinInvitePath(token);
            if (autoJoin) {
                target += QStringLiteral("?auto=1");
            }
            return target;
        }
    }
    if (signedIn && location == u"/auth") {
        return QStringLiteral("/");
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> resolveJoinInviteRedirect(bool uriAutoJoin, bool signedIn, QString location,
                                                              ParkInvite park, bool parkedAutoJoin,
                                                              std::optional<QString> pendingToken) {
    const auto token = joinInviteTokenFromLocation(location);
    if (!token || signedIn) {
        co_return authRedirect(signedIn, location, uriAutoJoin || parkedAutoJoin, pendingToken);
    }
    co_await park(*token);
    co_return QStringLiteral("/auth");
}

QString addressForLog(const QUrl& uri) {
    QUrl shown = uri.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString path = shown.path(QUrl::FullyDecoded);
    if (shown.host() == QLatin1String("join") && path.size() > 1) {
        shown.setPath(QStringLiteral("/<token>"));
    } else if (path.startsWith(kJoinPrefix) && path.size() > kJoinPrefix.size()) {
        shown.setPath(kJoinPrefix + QStringLiteral("<token>"));
    }
    return shown.toString(QUrl::FullyEncoded | QUrl::DecodeReserved);
}

} // namespace qn
