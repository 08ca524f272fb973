/*
 * Keeps the latest authentication state from the repository's stream and derives the current user
 * from it. Both stream callbacks build the next state from the present one and go through publish,
 * which stores it and emits the signals. The free functions reduce a user to what other holders
 * compare: signed in or not, and an id.
 */
#include "state/account/auth_state_notifier.h"

#include "core/domain/repositories/auth_repository.h"
#include "state/common/state_errors.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

// There are two kinds of none: no value yet, and a value that says nobody is signed in. Both come
// back as nullopt, so a caller that must tell them apart asks state().hasValue(), as
// AuthMigrationObserver does.
std::optional<UserEntity> deriveCurrentUserForSession(const AuthStateValue& state) {
    if (!state.hasValue()) {
        return std::nullopt;
    }
    return *state.value();
}

bool isAuthenticatedUser(const std::optional<UserEntity>& user) { return user && !user->isGuest(); }

QString userIdOrGuest(const std::optional<UserEntity>& user) { return user ? user->id : kGuestUserId; }

bool followCurrentUser(std::optional<FollowedUser>& followed, const AuthStateNotifier& authState) {
    const FollowedUser now = FollowedUser::of(authState.currentUser());
    // An empty followed never equals a user, so the first call returns true even for a guest.
    if (followed == now) {
        return false;
    }
    followed = now;
    return true;
}

AuthStateNotifier::AuthStateNotifier(std::shared_ptr<AuthRepository> auth, QObject* parent) : QObject(parent) {
    if (!auth) {
        throw std::invalid_argument("AuthStateNotifier needs the authentication repository");
    }
    // The callbacks hold a weak pointer and do nothing once this object is gone. A value delivered
    // during listen is published before anyone can connect to the signals, so a new follower has
    // to read state() as well as connect.
    QPointer<AuthStateNotifier> self(this);
    // The stream hands the current session to a new listener at once, so the first value is
    // usually there before the constructor returns.
    m_subscription = auth->watchAuthState().listen(
        [self](const std::optional<UserEntity>& user) {
            if (self) {
                self->publish(self->m_state.withValue(user));
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->publish(self->m_state.withError(error, stateErrorMessage(error)));
            }
        });
}

AuthStateNotifier::~AuthStateNotifier() = default;

// Unlike userIdOrGuest, this gives an empty text when there is no user.
QString AuthStateNotifier::currentUserId() const {
    const auto user = currentUser();
    return user ? user->id : QString();
}

QString AuthStateNotifier::currentUserEmail() const {
    const auto user = currentUser();
    return user ? user->email.value_or(QString()) : QString();
}

QString AuthStateNotifier::currentUserDisplayName() const {
    const auto user = currentUser();
    return user ? user->displayName.value_or(QString()) : QString();
}

QString AuthStateNotifier::currentUserAvatarUrl() const {
    const auto user = currentUser();
    return user ? user->avatarUrl.value_or(QString()) : QString();
}

void AuthStateNotifier::publish(AuthStateValue next) {
    // Read before m_state is replaced, because currentUser() is computed from it. A reload or
    // error that leaves the user and profile as they were emits only stateChanged.
    const std::optional<UserEntity> before = currentUser();
    m_state = std::move(next);
    emit stateChanged();
    if (!sameUserAndProfile(before, currentUser())) {
        emit currentUserChanged();
    }
}

} // namespace qn
