/*
 * Resolves an address to a screen. matchRoute normalizes the path, splits it at the slashes and
 * walks the table from appRoutes until a route agrees in every segment and its refine, if set,
 * accepts. Paths are compared in percent-encoded form and parameter values decoded afterwards, so
 * an encoded slash cannot shift the segments. AppRouter compares locations through
 * normalizedRoutePath as well, so both sides see the same form of a path.
 */
#include "shell/router/route_table.h"

#include "core/routing/invite_join_redirect.h"

#include <QUrlQuery>

namespace qn {

// Order carries meaning: "/teams/new" must stay ahead of "/teams/:workspaceId", or "new" would be
// taken for a workspace id. An empty last field is an empty function, meaning the route has no
// rule beyond its shape.
std::vector<RouteDefinition> appRoutes() {
    // The invite screen takes a well-formed token only, and joins without a tap for "?auto=1".
    const auto inviteParams = [](const QUrl& uri, QVariantMap& params) {
        // After a refusal matchRoute tries the remaining routes; none of them takes a two-segment
        // path under "/join", so the address ends up unmatched.
        if (!isValidInviteToken(params.value(QStringLiteral("token")).toString())) {
            return false;
        }
        // Stored beside the path parameters, so the screen finds the token and the flag in one
        // map.
        params.insert(QStringLiteral("autoJoin"), uriAsksAutoJoin(uri));
        return true;
    };
    return {
        {QStringLiteral("/"), QStringLiteral("home"), QStringLiteral("HomeScreen"), false, {}},
        {QStringLiteral("/link/new"), QStringLiteral("link-add"), QStringLiteral("LinkEditorScreen"), true, {}},
        {QStringLiteral("/link/:id"), QStringLiteral("link-detail"), QStringLiteral("LinkDetailScreen"), true, {}},
        {QStringLiteral("/link/:id/edit"), QStringLiteral("link-edit"), QStringLiteral("LinkEditorScreen"), true, {}},
        {QStringLiteral("/search"), QStringLiteral("search"), QStringLiteral("SearchScreen"), true, {}},
        {QStringLiteral("/categories"), QStringLiteral("categories"), QStringLiteral("CategoryManagementScreen"), true,
         {}},
        {QStringLiteral("/filter"), QStringLiteral("filter"), QStringLiteral("FilterScreen"), true, {}},
        {QStringLiteral("/settings"), QStringLiteral("settings"), QStringLiteral("SettingsScreen"), true, {}},
        {QStringLiteral("/auth"), QStringLiteral("auth"), QStringLiteral("AuthScreen"), true, {}},
        {QStringLiteral("/account"), QStringLiteral("account"), QStringLiteral("AccountHubScreen"), true, {}},
        {QStringLiteral("/account/export-import"), QStringLiteral("links-export-import"),
         QStringLiteral("LinksExportImportScreen"), true, {}},
        {QStringLiteral("/profile"), QStringLiteral("profile"), QStringLiteral("ProfileScreen"), true, {}},
        {QStringLiteral("/profile/account-link"), QStringLiteral("account-link-info"),
         QStringLiteral("AccountLinkInfoScreen"), true, {}},
        {QStringLiteral("/profile/account-link/confirm"), QStringLiteral("account-link-confirm"),
         QStringLiteral("AccountLinkConfirmScreen"), true, {}},
        {QStringLiteral("/profile/account-link/progress"), QStringLiteral("account-link-progress"),
         QStringLiteral("AccountLinkProgressScreen"), true, {}},
        {QStringLiteral("/sync/conflicts"), QStringLiteral("sync-conflicts"), QStringLiteral("SyncConflictsScreen"),
         true, {}},
        {QStringLiteral("/sync/debug-log"), QStringLiteral("sync-debug-log"), QStringLiteral("LocalDevDiagLogScreen"),
         true, {}},
        {QStringLiteral("/device-pairing"), QStringLiteral("device-pairing"), QStringLiteral("DevicePairingScreen"),
         true, {}},
        {QStringLiteral("/join/:token"), QStringLiteral("join-invite"), QStringLiteral("InviteAcceptanceScreen"), true,
         inviteParams},
        // A team's settings take its name as "?name=" and, right after it was created, "?nudge=1".
        {QStringLiteral("/teams/new"), QStringLiteral("team-create"), QStringLiteral("CreateTeamScreen"), true, {}},
        {QStringLiteral("/teams/:workspaceId"), QStringLiteral("team-settings"), QStringLiteral("TeamSettingsScreen"),
         true, {}},
    };
}

QString normalizedRoutePath(const QUrl& uri) {
    QString path = uri.path(QUrl::FullyEncoded);
    // "/settings//" becomes "/settings"; the size check keeps a lone "/" from being cut to
    // nothing.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

std::optional<RouteMatch> matchRoute(const std::vector<RouteDefinition>& routes, const QUrl& uri) {
    const QString path = normalizedRoutePath(uri);
    if (!path.startsWith(u'/')) {
        return std::nullopt;
    }
    // "/" yields one empty segment, which equals the single empty segment of the home pattern.
    const QStringList segments = path.mid(1).split(u'/');
    for (const RouteDefinition& route : routes) {
        const QStringList pattern = route.path.mid(1).split(u'/');
        // Routes match whole paths, not prefixes: "/link/7/edit" has three segments and cannot
        // fall to "/link/:id".
        if (pattern.size() != segments.size()) {
            continue;
        }
        // Fresh for each route, so values gathered for one that fails do not leak into the next.
        QVariantMap params;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern[i].startsWith(u':')) {
                const QString value = QUrl::fromPercentEncoding(segments[i].toUtf8());
                // "/link//edit" has an empty middle segment, which is refused as an id.
                matches = !segments[i].isEmpty();
                params.insert(pattern[i].mid(1), value);
            } else {
                matches = pattern[i] == segments[i];
            }
        }
        if (!matches || (route.refine && !route.refine(uri, params))) {
            continue;
        }
        RouteMatch match;
        match.name = route.name;
        match.screen = route.screen;
        match.path = path;
        // Rebuilt from the normalized path, so "/search/?q=a" is kept as "/search?q=a"; a fragment
        // is dropped.
        match.location = uri.hasQuery() ? path + u'?' + uri.query(QUrl::FullyEncoded) : path;
        match.wrapped = route.wrapInPage;
        const QUrlQuery query(uri);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            // The first value of a repeated key wins: "?a=1&a=2" gives "1".
            if (!match.query.contains(key)) {
                match.query.insert(key, value);
            }
        }
        match.params = std::move(params);
        return match;
    }
    return std::nullopt;
}

} // namespace qn
