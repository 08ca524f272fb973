#pragma once

// The application's locations and the screens they show.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace qn {

// One route: a path with ":name" segments for its parameters, the route's name, the screen it
// shows (the name of a QML component of the screens) and whether the screen sits in the standard
// page wrapper. `refine` may refuse parameters that have the shape but break the route's rules,
// and may add parameters the screen takes from the address.
struct RouteDefinition {
    QString path;
    QString name;
    QString screen;
    bool wrapInPage = true;
    std::function<bool(const QUrl& uri, QVariantMap& params)> refine;
};

// What a location resolved to: the route, its parameters and the navigation's extra data.
class RouteMatch {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString screen MEMBER screen CONSTANT)
    Q_PROPERTY(QString location MEMBER location CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(QVariantMap params MEMBER params CONSTANT)
    Q_PROPERTY(QVariantMap query MEMBER query CONSTANT)
    Q_PROPERTY(QVariant extra MEMBER extra CONSTANT)
    Q_PROPERTY(QString pageKey MEMBER pageKey CONSTANT)
    Q_PROPERTY(bool wrapped MEMBER wrapped CONSTANT)
    Q_PROPERTY(bool isError MEMBER isError CONSTANT)

public:
    QString name;
    QString screen;
    // The whole location: path, and "?" with the query when there is one.
    QString location;
    // The matched path.
    QString path;
    // Path parameters, decoded ("id", "token"; the invite route adds "autoJoin").
    QVariantMap params;
    QVariantMap query;
    QVariant extra;
    QString pageKey;
    bool wrapped = true;
    // The error page shown for a location no route takes.
    bool isError = false;

    bool operator==(const RouteMatch&) const = default;
};

// The routes in order: where two match, the earlier wins (so "/link/new" is never a link id).
std::vector<RouteDefinition> appRoutes();

// "/" for an empty path, and no trailing "/" on any other.
QString normalizedRoutePath(const QUrl& uri);

// The first route of the table that takes the address; absent when none does.
std::optional<RouteMatch> matchRoute(const std::vector<RouteDefinition>& routes, const QUrl& uri);

} // namespace qn
