#pragma once

#include "shell/router/route_table.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QUrl;

namespace qn {

class RouterSession;
class TaskScope;

// The application's router: a stack of pages, each a RouteMatch, changed by go (the stack becomes
// the one page of the location), push and pop. Before every navigation the redirect runs (it is
// asynchronous: it may await the parked invite); at most five redirects follow one another, more is
// a routing error. A location that no route takes, or a routing error, shows the error page (the
// home screen) and then goes home. refresh() is the trigger the state layer pulls at every change
// of the authentication state: it runs the redirect of the current location again.
//
// A navigation that starts while an earlier one is still redirecting supersedes it.
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(qn::RouteMatch current READ current NOTIFY locationChanged)
    Q_PROPERTY(QList<qn::RouteMatch> pages READ pages NOTIFY locationChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY locationChanged)

public:
    enum class Change { Push, Pop, Replace };
    Q_ENUM(Change)

    static constexpr int kRedirectLimit = 5;

    AppRouter(std::shared_ptr<RouterSession> session, std::shared_ptr<TaskScope> tasks,
              QString initialLocation = QStringLiteral("/"), QObject* parent = nullptr);
    ~AppRouter() override;

    // The location of the top page ("/link/abc", "/join/T?auto=1"); empty until the first
    // navigation has settled.
    QString location() const;
    RouteMatch current() const;
    QList<RouteMatch> pages() const;
    bool canPop() const;
    // A navigation (with its redirects) is under way.
    bool isNavigating() const { return m_running > 0; }

    Q_INVOKABLE void go(const QString& location, const QVariant& extra = {});
    Q_INVOKABLE void push(const QString& location, const QVariant& extra = {});
    // Removes the top page; the last page stays.
    Q_INVOKABLE void pop();
    // Runs the redirect of the current location again; navigates when it sends elsewhere.
    Q_INVOKABLE void refresh();
    // The location of a named route with its path parameters filled in; empty for an unknown name
    // or a missing parameter.
    Q_INVOKABLE QString namedLocation(const QString& name, const QVariantMap& params = {},
                                      const QVariantMap& query = {}) const;

signals:
    // The page stack changed: the top page was pushed or popped, or the stack was replaced.
    void pagesChanged(qn::AppRouter::Change change);
    void locationChanged();
    // A navigation ended (with a change of pages or not).
    void navigationSettled();

private:
    struct Navigation {
        quint64 id = 0;
        QString target;
        QVariant extra;
        Change change = Change::Replace;
        bool isRefresh = false;
    };

    void start(QString target, QVariant extra, Change change, bool isRefresh);
    static QCoro::Task<> run(QPointer<AppRouter> self, Navigation navigation);
    static QCoro::Task<std::optional<QString>> redirectFor(std::shared_ptr<RouterSession> session, QUrl uri);
    void apply(const Navigation& navigation, RouteMatch match);
    void showErrorPage(const QUrl& uri);
    void finish();

    std::shared_ptr<RouterSession> m_session;
    std::shared_ptr<TaskScope> m_tasks;
    std::vector<RouteDefinition> m_routes;
    QList<RouteMatch> m_pages;
    quint64 m_lastNavigation = 0;
    quint64 m_pushCount = 0;
    int m_running = 0;
};

class Clock;
class CrashReporter;

// The crash reports' navigation trail: every change of the top page becomes a breadcrumb of the
// category "navigation" naming the page left and the page shown, by path only (no query or
// fragment: they may carry tokens). Lasts as long as the router.
void recordNavigationBreadcrumbs(AppRouter* router, std::shared_ptr<CrashReporter> reporter,
                                 std::shared_ptr<Clock> clock);

} // namespace qn
