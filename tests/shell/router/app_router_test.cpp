/*
 * Checks how AppRouter turns a requested location into a stack of pages: route matching, redirects
 * that depend on sign-in and on a parked invite, routing errors, and what reaches the log. A fake
 * session supplies the answers the router asks for, and the tests change its fields before or
 * between navigations. Navigation is asynchronous, so the tests drive the Qt event loop after go,
 * push or refresh before they read the resulting location. State set before makeRouter also
 * affects the navigation to the initial location, while state set afterwards counts from the next
 * navigation on.
 */
#include "shell/router/app_router.h"

#include "shell/router/router_session.h"
#include "core/utils/task_scope.h"
#include "support/log_lines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace qn {
namespace {

// Opens once; everything awaiting it goes on then.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen = false;
    void open() {
        // Set before the signal, because the signal is not remembered: a reader that arrives after
        // it must see the flag and skip the wait, or it would wait for an emission that has
        // already happened.
        isOpen = true;
        emit opened();
    }
signals:
    // Awaited through qCoro in pendingInviteToken. Q_OBJECT in a .cpp file is also why the moc
    // output is included at the very end.
    void opened();
};

// Stands in for the session the router consults. Tests write its fields directly; nothing here
// notifies the router, so a changed answer takes effect only when a navigation or refresh asks
// again.
class FakeRouterSession : public RouterSession {
public:
    bool settled = true;
    // Mutable because the const isSignedIn copies scripted answers into it. While signedInAnswers
    // is not empty, a value assigned here is overwritten at the next call.
    mutable bool signedIn = false;
    // When not empty, each redirect round takes its sign-in answer from the front (then the last stays).
    mutable std::deque<bool> signedInAnswers;
    // Empty means that no invite is parked. The fake never clears it, so a parked token can be
    // read again in later redirect rounds.
    std::optional<QString> token;
    bool autoJoin = false;
    bool failTokenRead = false;
    // Not owned. When set, it must outlive any token read that is waiting on it.
    Gate* gate = nullptr;
    // Keeps every parkInvite call in order, whereas token and autoJoin hold only the latest one.
    // That lets a test prove that nothing was parked, or parked exactly once.
    std::vector<std::pair<QString, bool>> parked;

    bool authSettled() const override { return settled; }
    bool isSignedIn() const override {
        if (!signedInAnswers.empty()) {
            signedIn = signedInAnswers.front();
            // The last answer is kept rather than popped, so extra rounds repeat it. With {true,
            // false} the calls give true, false, false and so on.
            if (signedInAnswers.size() > 1) {
                signedInAnswers.pop_front();
            }
        }
        return signedIn;
    }
    QCoro::Task<std::optional<QString>> pendingInviteToken() override {
        // Suspends the redirect round in the middle of its token read, which gives a test time to
        // start another navigation. An open gate is passed without waiting.
        if (gate && !gate->isOpen) {
            co_await qCoro(gate, &Gate::opened);
        }
        if (failTokenRead) {
            // Thrown inside the coroutine, so it reaches the router where the task is awaited, not
            // where the function is called.
            throw std::runtime_error("secure storage unreadable");
        }
        // Read after the wait, so a token changed while the gate was closed is the one returned.
        std::optional<QString> value = token;
        co_return value;
    }
    bool pendingInviteAutoJoin() const override { return autoJoin; }
    QCoro::Task<> parkInvite(QString value, bool asksAutoJoin) override {
        parked.emplace_back(value, asksAutoJoin);
        // Stored as well as recorded, so that a later redirect round can resume the invite through
        // pendingInviteToken and pendingInviteAutoJoin.
        token = value;
        autoJoin = asksAutoJoin;
        co_return;
    }
};

// The fixture owns the session, task scope and log capture, while each test holds its router as a
// local. The router is therefore destroyed first, and the log capture is already in place when it
// is built.
class AppRouterTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeRouterSession> session = std::make_shared<FakeRouterSession>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>(QStringLiteral("RouterTest"));
    test::LogLines log;

    std::unique_ptr<AppRouter> makeRouter(QString initial = QStringLiteral("/")) {
        auto router = std::make_unique<AppRouter>(session, tasks, std::move(initial));
        // The initial location goes through the redirects too. Settling here keeps that first
        // navigation from mixing with the one under test or using up its scripted answers.
        settle(*router);
        return router;
    }

    // Runs the event loop until no navigation is under way and no error page waits to go home.
    static void settle(AppRouter& router) {
        QDeadlineTimer deadline(10000);
        // An error page counts as unsettled because the router leaves it for home later, through
        // the event loop. Tests that want to see the error page itself must pump events on their
        // own. The deadline turns a navigation that never ends into a failure instead of a hang.
        while ((router.isNavigating() || router.current().isError) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // A fatal assertion needs a function returning void, and it leaves only this function: the
        // calling test carries on after a failure here.
        ASSERT_FALSE(router.isNavigating());
    }

    void goAndSettle(AppRouter& router, const QString& location) {
        router.go(location);
        settle(router);
    }
};

TEST_F(AppRouterTest, StartsHomeWithTheHomeScreenOutsideThePageWrapper) {
    auto router = makeRouter();
    EXPECT_EQ(router->location(), QStringLiteral("/"));
    EXPECT_EQ(router->current().name, QStringLiteral("home"));
    EXPECT_EQ(router->current().screen, QStringLiteral("HomeScreen"));
    EXPECT_FALSE(router->current().wrapped);
    EXPECT_FALSE(router->canPop());
}

struct RouteCase {
    const char* location;
    const char* name;
    const char* screen;
    // Compared as a whole map, so an unexpected extra parameter fails the case just as a missing
    // one does.
    QVariantMap params;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RouteTableTest : public AppRouterTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTableTest, TheFirstMatchingRouteWins) {
    // Guests are sent from several of these locations to /auth, so the table is checked signed in
    // to see the matched routes themselves.
    session->signedIn = true;
    auto router = makeRouter();
    goAndSettle(*router, QString::fromUtf8(GetParam().location));
    const RouteMatch match = router->current();
    EXPECT_EQ(match.name, QString::fromUtf8(GetParam().name));
    EXPECT_EQ(match.screen, QString::fromUtf8(GetParam().screen));
    EXPECT_EQ(match.params, GetParam().params);
    EXPECT_TRUE(match.wrapped);
}

// /link/new must match before the route that takes an id, or "new" would be read as a link id.
// Path parameters arrive decoded: a%20b becomes "a b". A trailing slash is tolerated, the pairing
// query adds no parameter, and autoJoin is present as false even when the invite has no query.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTableTest,
    ::testing::Values(
        RouteCase{"/link/new", "link-add", "LinkEditorScreen", {}},
        RouteCase{"/link/abc", "link-detail", "LinkDetailScreen", {{QStringLiteral("id"), QStringLiteral("abc")}}},
        RouteCase{"/link/a%20b/edit", "link-edit", "LinkEditorScreen", {{QStringLiteral("id"), QStringLiteral("a b")}}},
        RouteCase{"/search", "search", "SearchScreen", {}},
        RouteCase{"/categories", "categories", "CategoryManagementScreen", {}},
        RouteCase{"/filter", "filter", "FilterScreen", {}},
        RouteCase{"/settings/", "settings", "SettingsScreen", {}},
        RouteCase{"/account", "account", "AccountHubScreen", {}},
        RouteCase{"/account/export-import", "links-export-import", "LinksExportImportScreen", {}},
        RouteCase{"/profile", "profile", "ProfileScreen", {}},
        RouteCase{"/profile/account-link", "account-link-info", "AccountLinkInfoScreen", {}},
        RouteCase{"/profile/account-link/confirm", "account-link-confirm", "AccountLinkConfirmScreen", {}},
        RouteCase{"/profile/account-link/progress", "account-link-progress", "AccountLinkProgressScreen", {}},
        RouteCase{"/sync/conflicts", "sync-conflicts", "SyncConflictsScreen", {}},
        RouteCase{"/sync/debug-log", "sync-debug-log", "LocalDevDiagLogScreen", {}},
        RouteCase{"/device-pairing?session=abc", "device-pairing", "DevicePairingScreen", {}},
        RouteCase{"/join/T", "join-invite", "InviteAcceptanceScreen",
                  {{QStringLiteral("token"), QStringLiteral("T")}, {QStringLiteral("autoJoin"), false}}},
        RouteCase{"/join/T?auto=1", "join-invite", "InviteAcceptanceScreen",
                  {{QStringLiteral("token"), QStringLiteral("T")}, {QStringLiteral("autoJoin"), true}}}));

struct RedirectCase {
    // Becomes the suffix of the test name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    bool signedIn;
    std::optional<QString> parkedToken;
    const char* start;
    const char* expected;
};

class RedirectMatrixTest : public AppRouterTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectMatrixTest, LandsWhereTheRulesSay) {
    const RedirectCase& c = GetParam();
    session->signedIn = c.signedIn;
    session->token = c.parkedToken;
    auto router = makeRouter();
    goAndSettle(*router, QString::fromUtf8(c.start));
    EXPECT_EQ(router->location(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, RedirectMatrixTest,
    ::testing::Values(
        RedirectCase{"GuestSyncConflicts", false, std::nullopt, "/sync/conflicts", "/auth"},
        RedirectCase{"GuestAccountLink", false, std::nullopt, "/profile/account-link", "/auth"},
        RedirectCase{"GuestDevicePairing", false, std::nullopt, "/device-pairing?session=1", "/auth"},
        RedirectCase{"GuestSettings", false, std::nullopt, "/settings", "/settings"},
        RedirectCase{"GuestAccount", false, std::nullopt, "/account", "/account"},
        RedirectCase{"GuestAuth", false, std::nullopt, "/auth", "/auth"},
        RedirectCase{"SignedInAuthGoesHome", true, std::nullopt, "/auth", "/"},
        RedirectCase{"SignedInWithParkedInviteAtHome", true, QStringLiteral("T"), "/", "/join/T"},
        RedirectCase{"SignedInWithParkedInviteAtAuth", true, QStringLiteral("T"), "/auth", "/join/T"},
        RedirectCase{"SignedInOpensInviteDirectly", true, std::nullopt, "/join/T", "/join/T"},
        RedirectCase{"AppLinkWithJoinHost", true, std::nullopt, "quorvelin://join/T", "/join/T"},
        RedirectCase{"AppLinkWithJoinHostAutoJoin", true, std::nullopt, "quorvelin://join/T?auto=1", "/join/T?auto=1"},
        RedirectCase{"WebInviteAddress", true, std::nullopt, "https://site.example/join/T", "/join/T"},
        RedirectCase{"AppLinkWithoutToken", true, std::nullopt, "quorvelin://join", "/"},
        RedirectCase{"TwoSegmentsAfterJoin", true, std::nullopt, "/join/a/b", "/"},
        RedirectCase{"MalformedToken", false, std::nullopt, "/join/a%20b", "/"},
        RedirectCase{"ForeignAddress", false, std::nullopt, "https://elsewhere.example/page", "/"},
        RedirectCase{"UnknownLocation", true, std::nullopt, "/nowhere", "/"},
        RedirectCase{"MalformedParkedTokenIsIgnored", true, QStringLiteral("a b"), "/", "/"}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

TEST_F(AppRouterTest, GuestInviteIsParkedAndResumedWithAutoJoinAfterSignIn) {
    auto router = makeRouter();
    goAndSettle(*router, QStringLiteral("/join/T?auto=1"));
    EXPECT_EQ(router->location(), QStringLiteral("/auth"));
    ASSERT_EQ(session->parked.size(), 1u);
    EXPECT_EQ(session->parked[0], std::make_pair(QStringLiteral("T"), true));

    // The fake does not announce the sign-in, so refresh has to run the redirects again. From
    // /auth they find the parked T with autoJoin true and rebuild /join/T?auto=1.
    session->signedIn = true;
    router->refresh();
    settle(*router);
    EXPECT_EQ(router->location(), QStringLiteral("/join/T?auto=1"));
    EXPECT_TRUE(router->current().params.value(QStringLiteral("autoJoin")).toBool());
}

TEST_F(AppRouterTest, AMalformedInviteTokenIsNeverParked) {
    auto router = makeRouter();
    // The token decodes to "<script>". The guest goes home rather than to /auth, so the check on
    // the token comes before the parking.
    goAndSettle(*router, QStringLiteral("/join/%3Cscript%3E"));
    EXPECT_TRUE(session->parked.empty());
    EXPECT_EQ(router->location(), QStringLiteral("/"));
}

// With the state unsettled, a guest may stay on /profile, because sending them to /auth could be
// wrong once the sign-in is known. The refresh afterwards applies the rule that was held back.
TEST_F(AppRouterTest, NoRedirectWhileTheAuthenticationStateLoadsThenTheRefreshApplies) {
    session->settled = false;
    auto router = makeRouter(QStringLiteral("/profile"));
    EXPECT_EQ(router->location(), QStringLiteral("/profile"));

    session->settled = true;
    router->refresh();
    settle(*router);
    EXPECT_EQ(router->location(), QStringLiteral("/auth"));
}

TEST_F(AppRouterTest, ARefreshThatChangesNothingLeavesThePagesAlone) {
    session->signedIn = true;
    auto router = makeRouter();
    router->push(QStringLiteral("/settings"));
    settle(*router);
    // Created after the push, so that only changes caused by the refresh are counted.
    QSignalSpy changes(router.get(), &AppRouter::pagesChanged);
    router->refresh();
    settle(*router);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(router->pages().size(), 2);
}

TEST_F(AppRouterTest, PushKeepsTheExtraDataAndPopReturns) {
    auto router = makeRouter();
    QSignalSpy changes(router.get(), &AppRouter::pagesChanged);
    router->push(QStringLiteral("/link/new"), QStringLiteral("prefill"));
    settle(*router);
    ASSERT_EQ(router->pages().size(), 2);
    EXPECT_EQ(router->current().extra, QVariant(QStringLiteral("prefill")));
    EXPECT_TRUE(router->canPop());

    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/"));
    // Emits nothing either, which is why two changes are expected below and not three.
    router->pop(); // the last page stays
    EXPECT_EQ(router->pages().size(), 1);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0][0].value<AppRouter::Change>(), AppRouter::Change::Push);
    EXPECT_EQ(changes[1][0].value<AppRouter::Change>(), AppRouter::Change::Pop);
}

TEST_F(AppRouterTest, APushedSignedInOnlyLocationIsRedirectedForAGuest) {
    auto router = makeRouter();
    router->push(QStringLiteral("/sync/debug-log"));
    settle(*router);
    EXPECT_EQ(router->location(), QStringLiteral("/auth"));
    // The redirect replaces the target of the push, not the push itself: /auth lies on top of
    // home.
    EXPECT_EQ(router->pages().size(), 2);
}

TEST_F(AppRouterTest, FiveRedirectsInARowAreAllowed) {
    // /auth -> /join/T -> /auth -> /join/T -> /auth -> /join/T, then the invite screen stays.
    auto router = makeRouter();
    session->token = QStringLiteral("T");
    // One answer per round, set after makeRouter so that the initial navigation uses none. At
    // /auth, true leads to /join/T; at /join/T, false leads back to /auth. The first five answers
    // make five redirects, and the sixth, true at /join/T, lets the page stay.
    session->signedInAnswers = {true, false, true, false, true, true};
    goAndSettle(*router, QStringLiteral("/auth"));
    EXPECT_EQ(router->location(), QStringLiteral("/join/T"));
    EXPECT_FALSE(log.contains(QStringLiteral("Route error")));
}

TEST_F(AppRouterTest, ASixthRedirectIsARoutingErrorThatGoesHome) {
    auto router = makeRouter();
    session->token = QStringLiteral("T");
    // The same path as above, but the sixth answer is false at /join/T and asks for a sixth
    // redirect. The remaining false keeps the user a guest, so home does not resume the parked T.
    session->signedInAnswers = {true, false, true, false, true, false, false};
    router->go(QStringLiteral("/auth"));
    // Pumps events only until the error page appears; settle would run on past it to home.
    ASSERT_TRUE([&] {
        QDeadlineTimer deadline(10000);
        while (!router->current().isError && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return router->current().isError;
    }());
    EXPECT_EQ(router->current().screen, QStringLiteral("HomeScreen"));
    settle(*router);
    EXPECT_EQ(router->location(), QStringLiteral("/"));
    // The logged location is the one where the sixth redirect was asked for, with the token
    // masked.
    EXPECT_TRUE(log.contains(QStringLiteral("[Router] Route error for: /join/<token> — redirecting to home")));
}

TEST_F(AppRouterTest, ALaterNavigationSupersedesOneStillRedirecting) {
    auto router = makeRouter();
    Gate gate;
    session->gate = &gate;
    QSignalSpy changes(router.get(), &AppRouter::pagesChanged);
    router->go(QStringLiteral("/settings"));
    router->go(QStringLiteral("/search"));
    // The closed gate holds the token read, so the first navigation cannot finish before the
    // second replaces it.
    EXPECT_TRUE(router->isNavigating());
    gate.open();
    settle(*router);
    EXPECT_EQ(router->location(), QStringLiteral("/search"));
    // Only /search is published; the superseded /settings never becomes a page, not even briefly.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(AppRouterTest, AnUnreadableParkedInviteLeavesTheLocationAsItIs) {
    // Guests have their parked invite read on /settings too, so this failure hits a plain
    // navigation. It is logged and treated as no redirect.
    session->failTokenRead = true;
    auto router = makeRouter();
    goAndSettle(*router, QStringLiteral("/settings"));
    EXPECT_EQ(router->location(), QStringLiteral("/settings"));
    EXPECT_TRUE(log.contains(QStringLiteral("Redirect failed for: /settings")));
}

// Each address takes a different path into the log: a foreign host, an unknown route and an invite
// with a segment too many. Query and fragment are cut off, and what follows /join/ is masked, the
// extra segment included.
TEST_F(AppRouterTest, LogsOfForeignAndUnknownAddressesCarryNoQueryFragmentOrToken) {
    auto router = makeRouter();
    goAndSettle(*router, QStringLiteral("https://evil.example/login-callback?code=SECRET#access_token=SECRET"));
    goAndSettle(*router, QStringLiteral("/login-callback?code=SECRET"));
    goAndSettle(*router, QStringLiteral("/join/SECRET/extra"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Router] Redirecting non-app URI to home: https://evil.example/login-callback")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Router] Route error for: /login-callback — redirecting to home")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Router] Route error for: /join/<token> — redirecting to home")));
    EXPECT_EQ(log.count(QStringLiteral("SECRET")), 0) << log.lines().join(u'\n').toStdString();
}

TEST_F(AppRouterTest, NamedLocationsFillAndEncodeTheirParameters) {
    auto router = makeRouter();
    // The slash inside the value is encoded as %2F; left as it is, it would split the id into two
    // path segments.
    EXPECT_EQ(router->namedLocation(QStringLiteral("link-detail"), {{QStringLiteral("id"), QStringLiteral("a b/c")}}),
              QStringLiteral("/link/a%20b%2Fc"));
    EXPECT_EQ(router->namedLocation(QStringLiteral("join-invite"), {{QStringLiteral("token"), QStringLiteral("T")}},
                                    {{QStringLiteral("auto"), QStringLiteral("1")}}),
              QStringLiteral("/join/T?auto=1"));
    // A missing path parameter gives an empty string, like an unknown route name, rather than a
    // location with a gap in it.
    EXPECT_EQ(router->namedLocation(QStringLiteral("link-edit")), QString());
    EXPECT_EQ(router->namedLocation(QStringLiteral("nope")), QString());
    EXPECT_EQ(router->namedLocation(QStringLiteral("settings")), QStringLiteral("/settings"));
}

} // namespace
} // namespace qn

#include "app_router_test.moc"
