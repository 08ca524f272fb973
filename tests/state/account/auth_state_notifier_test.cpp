/*
 * Checks how a session stream becomes the signed-in state the app reads. A scripted repository
 * delivers users, sign-outs and stream failures; the notifier turns them into loading, guest,
 * authenticated and error answers, and signal spies count what it emits. The actions object runs
 * over the same repository, whose journal shows which calls arrived. The sign-in error notifier is
 * tested alone, without a repository.
 */
#include "state/account/auth_state_notifier.h"

#include "core/errors/app_exception.h"
#include "state/account/auth_actions.h"

#include "state/state_test_support.h"
#include "support/qt_print.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;

TEST(DeriveCurrentUserTest, NoneUntilAValueThenTheLastValueThroughReloadsAndFailures) {
    const auto failure = std::make_exception_ptr(NetworkException(QStringLiteral("down")));
    AuthStateValue state;
    EXPECT_FALSE(deriveCurrentUserForSession(state));
    // An error that arrives before the first value has no earlier user to fall back on, so the
    // answer stays empty.
    EXPECT_FALSE(deriveCurrentUserForSession(state.withError(failure, QStringLiteral("down"))));

    state = state.withValue(test::user(QStringLiteral("u1")));
    EXPECT_EQ(deriveCurrentUserForSession(state.reloading())->id, QStringLiteral("u1"));
    EXPECT_EQ(deriveCurrentUserForSession(state.withError(failure, QStringLiteral("down")))->id, QStringLiteral("u1"));
    // An empty optional is still a delivered value: it replaces u1, whereas reloading and failing
    // leave the last value in place.
    EXPECT_FALSE(deriveCurrentUserForSession(state.withValue(std::nullopt)));
}

struct SignedInCase {
    const char* name;
    std::optional<QString> userId;
    bool authenticated;
};

class SignedInCases : public ::testing::TestWithParam<SignedInCase> {};

TEST_P(SignedInCases, AuthenticatedAndGuestAreEachOthersNegation) {
    auto auth = std::make_shared<test::ScriptedAuthRepository>();
    // The session is set before the notifier is built, so the notifier has to pick up what is
    // already there without waiting for a later change.
    if (GetParam().userId) {
        auth->signIn(*GetParam().userId);
    } else {
        auth->signOutNow();
    }
    AuthStateNotifier state(auth);
    EXPECT_EQ(state.isAuthenticated(), GetParam().authenticated);
    EXPECT_EQ(state.isGuest(), !GetParam().authenticated);
}

// A user whose id is the guest id counts as nobody, so having a user is not enough to be
// authenticated.
INSTANTIATE_TEST_SUITE_P(Users, SignedInCases,
                         ::testing::Values(SignedInCase{"Nobody", std::nullopt, false},
                                           SignedInCase{"TheGuestId", kGuestUserId, false},
                                           SignedInCase{"AUser", QStringLiteral("u1"), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AuthStateNotifierTest, FollowsTheSessionAndKeepsTheUserWhenTheStreamFails) {
    auto auth = std::make_shared<test::ScriptedAuthRepository>();
    // With nothing delivered yet, the notifier is loading and a guest at once; callers that must
    // tell the two apart have to ask isLoading.
    auth->session->delivered = false;
    AuthStateNotifier state(auth);
    QSignalSpy userChanges(&state, &AuthStateNotifier::currentUserChanged);
    EXPECT_TRUE(state.isLoading());
    EXPECT_TRUE(state.isGuest());

    auth->signIn(QStringLiteral("u1"));
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.currentUserId(), QStringLiteral("u1"));
    EXPECT_EQ(userChanges.count(), 1);

    // A refreshed session of the same user is a new state, not a new user.
    QSignalSpy stateChanges(&state, &AuthStateNotifier::stateChanged);
    auth->signIn(QStringLiteral("u1"));
    EXPECT_EQ(stateChanges.count(), 1);
    EXPECT_EQ(userChanges.count(), 1);

    // The error is held beside the last user, so hasError and isAuthenticated are both true and no
    // user change is signalled.
    auth->session->fail(std::make_exception_ptr(NetworkException(QStringLiteral("socket closed"))));
    EXPECT_TRUE(state.hasError());
    EXPECT_EQ(state.errorText(), QStringLiteral("socket closed"));
    EXPECT_TRUE(state.isAuthenticated());
    EXPECT_EQ(userChanges.count(), 1);

    auth->signOutNow();
    EXPECT_TRUE(state.isGuest());
    EXPECT_EQ(userChanges.count(), 2);
}

TEST(AuthActionsTest, PassesEachCallToTheRepository) {
    auto auth = std::make_shared<test::ScriptedAuthRepository>();
    AuthStateNotifier state(auth);
    AuthActionsDeps deps;
    deps.auth = auth;
    deps.authState = &state;
    AuthActions actions(std::move(deps));

    auth->signIn(QStringLiteral("u1"));
    EXPECT_EQ(awaitTask(actions.signInWithGoogle(true))->id, QStringLiteral("u1"));
    awaitTask(actions.signInWithGoogle());
    awaitTask(actions.signInWithApple());
    EXPECT_EQ(awaitTask(actions.getCurrentUser())->id, QStringLiteral("u1"));
    awaitTask(actions.signOut());
    auth->deleteError = std::make_exception_ptr(ValidationException(QStringLiteral("Please sign in again")));
    EXPECT_THROW(awaitTask(actions.deleteAccount()), ValidationException);

    // The scripted signIn above leaves no entry here. The true argument shows up as "corporate",
    // and deleteAccount is recorded although it threw.
    EXPECT_EQ(*auth->journal, (QStringList{"google(corporate)", "google", "apple", "getCurrentUser", "signOut",
                                           "deleteAccount"}));
}

TEST(LastAuthSignInErrorNotifierTest, HoldsTheLastFailureUntilCleared) {
    LastAuthSignInErrorNotifier notifier;
    QSignalSpy changes(&notifier, &LastAuthSignInErrorNotifier::errorTextChanged);
    EXPECT_FALSE(notifier.hasError());
    notifier.set(QStringLiteral("Google sign-in failed"));
    // Setting the same text again emits nothing, so the count below is 2: the first set and the
    // clear.
    notifier.set(QStringLiteral("Google sign-in failed"));
    EXPECT_EQ(notifier.errorText(), QStringLiteral("Google sign-in failed"));
    notifier.clear();
    EXPECT_FALSE(notifier.error());
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace qn
