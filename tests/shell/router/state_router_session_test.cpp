/*
 * Runs the router on a real AuthStateNotifier and PendingInvite and checks where it ends up as the
 * sign-in state changes. Each test scripts the repository's session, calls start() with a first
 * location, then changes the session and pumps until the router reaches the expected one. No test
 * navigates by hand after start(), so the later moves come from the refresh trigger. The session
 * has to be scripted before start(), which builds the objects and waits for the first navigation
 * to end.
 */
#include "shell/router/state_router_session.h"

#include "shell/router/app_router.h"
#include "core/utils/task_scope.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/auth_state_notifier.h"
#include "state/team/pending_invite.h"
#include "state/state_test_support.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

// The router over the real sign-in state and the invite parked in secure storage, with the
// refresh trigger wired as the application wires it.
class StateRouterSessionTest : public ::testing::Test {
protected:
    // The router session gets raw pointers to auth and invite, so both are built first. The router
    // is declared after them and is therefore destroyed before them.
    void start(const QString& initial) {
        auth = std::make_unique<AuthStateNotifier>(repository);
        invite = std::make_unique<PendingInvite>(storage, tasks);
        router = std::make_unique<AppRouter>(std::make_shared<StateRouterSession>(auth.get(), invite.get()), tasks,
                                             initial);
        refreshRouterOnAuthChanges(auth.get(), router.get());
        settle();
    }
    void settle() {
        // A fatal assertion in a helper returns from that helper only, so after a failed wait the
        // test body still runs on.
        ASSERT_TRUE(test::pumpUntil([&] { return !router->isNavigating() && !router->current().isError; }, 10000));
    }
    QString stored(const char* key) {
        return store->values().value(QString::fromLatin1(key));
    }

    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>(QStringLiteral("RouterSessionTest"));
    std::shared_ptr<test::ScriptedAuthRepository> repository = std::make_shared<test::ScriptedAuthRepository>();
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(store);
    std::unique_ptr<AuthStateNotifier> auth;
    std::unique_ptr<PendingInvite> invite;
    std::unique_ptr<AppRouter> router;
};

TEST_F(StateRouterSessionTest, AGuestsInviteIsParkedInSecureStorageAndOpensAfterSignIn) {
    repository->session->set(std::nullopt);
    start(QStringLiteral("/join/T0k3n?auto=1"));
    EXPECT_EQ(router->location(), QStringLiteral("/auth"));
    EXPECT_EQ(stored("pending_invite_token"), QStringLiteral("T0k3n"));
    EXPECT_EQ(stored("pending_invite_auto"), QStringLiteral("1"));

    // The location is /auth by now, so the path with its token T0k3n and flag 1 has to come back
    // from the parked invite.
    repository->signIn(QStringLiteral("user-1"));
    ASSERT_TRUE(test::pumpUntil([&] { return router->location() == QLatin1String("/join/T0k3n?auto=1"); }));
    EXPECT_EQ(router->current().name, QStringLiteral("join-invite"));
}

TEST_F(StateRouterSessionTest, NoRedirectWhileTheSignInStateLoadsThenTheRulesApply) {
    repository->session->delivered = false; // the stream has said nothing yet
    start(QStringLiteral("/sync/conflicts"));
    EXPECT_EQ(router->location(), QStringLiteral("/sync/conflicts"));

    repository->session->set(std::nullopt);
    ASSERT_TRUE(test::pumpUntil([&] { return router->location() == QLatin1String("/auth"); }));
}

TEST_F(StateRouterSessionTest, SigningOutLeavesASignedInOnlyScreenAndSigningInLeavesSignIn) {
    repository->signIn(QStringLiteral("user-1"));
    start(QStringLiteral("/profile"));
    EXPECT_EQ(router->location(), QStringLiteral("/profile"));

    repository->signOutNow();
    ASSERT_TRUE(test::pumpUntil([&] { return router->location() == QLatin1String("/auth"); }));
    // No invite is parked in this test, so signing in leads from /auth to the root.
    repository->signIn(QStringLiteral("user-2"));
    ASSERT_TRUE(test::pumpUntil([&] { return router->location() == QLatin1String("/"); }));
}

} // namespace
} // namespace qn
