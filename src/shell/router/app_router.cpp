/*
 * Turns requested locations into a stack of pages. go, push and refresh all pass through start,
 * which numbers the navigation and spawns run; run repeats redirectFor until it names no further
 * location, then asks matchRoute and hands the result to apply, or to showErrorPage when no route
 * fits. pop alone changes the stack directly, with no redirect. Navigations may overlap:
 * m_lastNavigation decides which of them may still touch the pages, and m_running counts those
 * that have not ended.
 */
#include "shell/router/app_router.h"

#include "shell/router/router_session.h"

#include "backend/sentry/crash_reporter.h"
#include "core/utils/clock.h"
#include "core/routing/invite_join_redirect.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"

#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace qn {

namespace {

const QString kAppRouterTag = QStringLiteral("Router");

} // namespace

AppRouter::AppRouter(std::shared_ptr<RouterSession> session, std::shared_ptr<TaskScope> tasks,
                     QString initialLocation, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_tasks(std::move(tasks)), m_routes(appRoutes()) {
    if (!m_session || !m_tasks) {
        throw std::invalid_argument("AppRouter needs a session and a task scope");
    }
    // The first location passes the redirect like any other. QCoro tasks start eagerly, so a
    // navigation that never has to suspend is over within this constructor, its signals emitted
    // before anyone could connect; read current() after construction.
    start(initialLocation.isEmpty() ? QStringLiteral("/") : std::move(initialLocation), {}, Change::Replace, false);
}

AppRouter::~AppRouter() = default;

QString AppRouter::location() const {
    return m_pages.isEmpty() ? QString() : m_pages.constLast().location;
}

RouteMatch AppRouter::current() const {
    return m_pages.isEmpty() ? RouteMatch{} : m_pages.constLast();
}

QList<RouteMatch> AppRouter::pages() const {
    return m_pages;
}

bool AppRouter::canPop() const {
    return m_pages.size() > 1;
}

void AppRouter::go(const QString& location, const QVariant& extra) {
    start(location, extra, Change::Replace, false);
}

void AppRouter::push(const QString& location, const QVariant& extra) {
    start(location, extra, Change::Push, false);
}

void AppRouter::pop() {
    if (!canPop()) {
        return;
    }
    // Takes no navigation number, so a navigation that is still redirecting goes on and is applied
    // to the shortened stack.
    m_pages.removeLast();
    emit pagesChanged(Change::Pop);
    emit locationChanged();
}

void AppRouter::refresh() {
    if (m_pages.isEmpty()) {
        return;
    }
    const RouteMatch& top = m_pages.constLast();
    if (top.isError) {
        return; // the error page is on its way home already
    }
    // top refers into m_pages, which the eager run may replace before start returns. start takes
    // its arguments by value, so the copies exist before that happens.
    start(top.location, top.extra, Change::Replace, true);
}

// Fills the ":name" segments of the route's pattern: "link-edit" with id "a b" gives
// "/link/a%20b/edit". "home" splits into one empty segment and joins back to "/".
QString AppRouter::namedLocation(const QString& name, const QVariantMap& params, const QVariantMap& query) const {
    for (const RouteDefinition& route : m_routes) {
        if (route.name != name) {
            continue;
        }
        QStringList segments = route.path.mid(1).split(u'/');
        for (QString& segment : segments) {
            if (!segment.startsWith(u':')) {
                continue;
            }
            const QString value = params.value(segment.mid(1)).toString();
            if (value.isEmpty()) {
                return {};
            }
            // Encoding also turns a "/" within the value into "%2F", so it stays one segment when
            // matchRoute splits the path.
            segment = QString::fromUtf8(QUrl::toPercentEncoding(value));
        }
        QString location = u'/' + segments.join(u'/');
        if (!query.isEmpty()) {
            QUrlQuery q;
            for (auto it = query.cbegin(); it != query.cend(); ++it) {
                q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                               QString::fromUtf8(QUrl::toPercentEncoding(it.value().toString())));
            }
            location += u'?' + q.query(QUrl::FullyEncoded);
        }
        return location;
    }
    return {};
}

// The new number outdates every earlier navigation at once. m_running must rise before run is
// called, because run may reach finish before it returns.
void AppRouter::start(QString target, QVariant extra, Change change, bool isRefresh) {
    Navigation navigation{++m_lastNavigation, std::move(target), std::move(extra), change, isRefresh};
    ++m_running;
    m_tasks->spawn(run(QPointer<AppRouter>(this), std::move(navigation)), kAppRouterTag, QStringLiteral("navigation"));
}

QCoro::Task<> AppRouter::run(QPointer<AppRouter> self, Navigation navigation) {
    // Every way out of here counts the navigation off, once, while the router still exists.
    struct Settle {
        QPointer<AppRouter> router;
        ~Settle() {
            if (router) {
                // Runs once the body has ended, so navigationSettled follows the page signals of
                // this navigation.
                router->finish();
            }
        }
    } settle{self};

    QUrl uri(navigation.target);
    int redirects = 0;
    while (true) {
        std::optional<QString> next;
        try {
            // The session is passed as a shared pointer and held by the task, so it outlives a
            // router destroyed during the wait. self must be checked again before its next use.
            next = co_await redirectFor(self->m_session, uri);
        } catch (const std::exception& e) {
            // A redirect that cannot be worked out (the parked invite unreadable) leaves the
            // location as it is: sending it to the error page would go home and fail again.
            AppLogger::error(QStringLiteral("Redirect failed for: ") + addressForLog(uri), kAppRouterTag, e);
            next.reset();
        }
        // With go("/search") waiting as 1 and go("/settings") started as 2, the first resumes,
        // finds 2 instead of 1 and ends without touching the pages.
        if (!self || self->m_lastNavigation != navigation.id) {
            co_return; // superseded by a later navigation, or the router is gone
        }
        if (!next) {
            break;
        }
        // The fifth redirect is still followed; the sixth ends on the error page, which breaks a
        // cycle between locations.
        if (++redirects > kRedirectLimit) {
            self->showErrorPage(uri);
            co_return;
        }
        uri = QUrl(*next);
    }
    // Applying an unchanged location would replace the whole stack and drop the pages below the
    // top.
    if (navigation.isRefresh && redirects == 0) {
        co_return; // the current location stands
    }
    if (auto match = matchRoute(self->m_routes, uri)) {
        self->apply(navigation, std::move(*match));
    } else {
        self->showErrorPage(uri);
    }
}

QCoro::Task<std::optional<QString>> AppRouter::redirectFor(std::shared_ptr<RouterSession> session, QUrl uri) {
    const QString location = normalizedRoutePath(uri);
    const bool uriAutoJoin = uriAsksAutoJoin(uri);
    if (const auto join = joinInviteLocationFromIncomingUri(uri)) {
        const QUrl joinUri(*join);
        // An address already in its join form must fall through; sent to itself again, it would
        // use up the redirect limit.
        if (location != normalizedRoutePath(joinUri) || uriAutoJoin != uriAsksAutoJoin(joinUri)) {
            co_return *join;
        }
    } else if (!uri.toString().startsWith(u'/')) {
        AppLogger::log(QStringLiteral("Redirecting non-app URI to home: ") + addressForLog(uri), kAppRouterTag);
        // An address with a scheme goes home even where its path alone would match a route. This
        // comes before the authentication check, so it holds during startup too.
        co_return QStringLiteral("/");
    }
    if (!session->authSettled()) {
        co_return std::nullopt; // the refresh trigger runs the redirect again once it has settled
    }
    const bool signedIn = session->isSignedIn();
    const std::optional<QString> pendingToken = co_await session->pendingInviteToken();
    // Read after the token has arrived: StateRouterSession waits for its store to load there,
    // while this call does not wait.
    const bool parkedAutoJoin = session->pendingInviteAutoJoin();
    // Binds the auto-join wish of this address to the token being parked, and keeps the session
    // alive for as long as the callback exists.
    ParkInvite park = [session, uriAutoJoin](QString token) {
        return session->parkInvite(std::move(token), uriAutoJoin);
    };
    co_return co_await resolveJoinInviteRedirect(uriAutoJoin, signedIn, location, std::move(park), parkedAutoJoin,
                                                 pendingToken);
}

void AppRouter::apply(const Navigation& navigation, RouteMatch match) {
    match.extra = navigation.extra;
    // A push onto an empty stack has nothing to lie on and is handled and announced as a
    // replacement.
    if (navigation.change == Change::Push && !m_pages.isEmpty()) {
        // The counter keeps keys apart when one path is pushed twice: "/link/7-p1", then
        // "/link/7-p2". It is not reset when pages are popped.
        match.pageKey = match.path + QStringLiteral("-p") + QString::number(++m_pushCount);
        m_pages.append(std::move(match));
        emit pagesChanged(Change::Push);
    } else {
        match.pageKey = match.path;
        m_pages = {std::move(match)};
        emit pagesChanged(Change::Replace);
    }
    emit locationChanged();
}

void AppRouter::showErrorPage(const QUrl& uri) {
    AppLogger::log(QStringLiteral("Route error for: ") + addressForLog(uri) + QStringLiteral(" — redirecting to home"),
                   kAppRouterTag);
    RouteMatch error;
    error.name = QStringLiteral("error");
    error.screen = QStringLiteral("HomeScreen");
    error.location = uri.toString();
    error.path = normalizedRoutePath(uri);
    error.pageKey = QStringLiteral("error");
    error.wrapped = false;
    error.isError = true;
    m_pages = {std::move(error)};
    emit pagesChanged(Change::Replace);
    emit locationChanged();
    // Home, once the error page has had its turn; a navigation started meanwhile wins.
    const quint64 shownFor = m_lastNavigation;
    // Queued, so listeners and the event loop see the error page before home replaces it. With
    // this as context, the call is dropped if the router is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, shownFor] {
            if (m_lastNavigation == shownFor) {
                go(QStringLiteral("/"));
            }
        },
        Qt::QueuedConnection);
}

void AppRouter::finish() {
    // Overlapping navigations share one signal: two under way count 2, 1, 0, and only the last to
    // end emits it.
    if (--m_running == 0) {
        emit navigationSettled();
    }
}

void recordNavigationBreadcrumbs(AppRouter* router, std::shared_ptr<CrashReporter> reporter,
                                 std::shared_ptr<Clock> clock) {
    if (!router || !reporter || !clock) {
        return;
    }
    // Shared so that the handler can update it between calls. It starts from the page shown now,
    // so earlier navigations leave no breadcrumb.
    auto previous = std::make_shared<QString>(router->current().path);
    QObject::connect(router, &AppRouter::locationChanged, router, [router, reporter, clock, previous] {
        const QString path = router->current().path;
        // A change in the query alone, or a refresh to the same path, is not a move between pages.
        if (path == *previous) {
            return;
        }
        SentryBreadcrumb crumb;
        crumb.timestamp = clock->now();
        crumb.level = SentryLevel::info;
        crumb.category = QStringLiteral("navigation");
        crumb.message = (previous->isEmpty() ? QStringLiteral("(none)") : *previous) + QStringLiteral(" -> ") + path;
        *previous = path;
        reporter->addBreadcrumb(std::move(crumb));
    });
}

} // namespace qn
