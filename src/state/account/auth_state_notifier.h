#pragma once

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qn {

class AuthRepository;

using AuthStateValue = AsyncValue<std::optional<UserEntity>>;

// The user an authentication-state value carries: none while the state loads for the first time or
// has failed without ever having had a value; the last user while it reloads or after a failure
// that follows a value (a failing stream never signs anybody out).
std::optional<UserEntity> deriveCurrentUserForSession(const AuthStateValue& state);
// A user is present and is not the guest.
bool isAuthenticatedUser(const std::optional<UserEntity>& user);
// The user's id, or the guest user id when nobody is signed in.
QString userIdOrGuest(const std::optional<UserEntity>& user);

// The user a state holder is built for: the signed-in user's id, or the guest id with
// `authenticated` false.
struct FollowedUser {
    QString id;
    bool authenticated = false;

    static FollowedUser of(const std::optional<UserEntity>& user) {
        return {userIdOrGuest(user), isAuthenticatedUser(user)};
    }
    bool operator==(const FollowedUser&) const = default;
};

class AuthStateNotifier;
// Moves `followed` to the state's current user; true when that is another user than before (or the
// first), i.e. when the holder must build again.
bool followCurrentUser(std::optional<FollowedUser>& followed, const AuthStateNotifier& authState);

// Who is using the application, from the authentication repository's stream of users: the raw
// state (loading until the stream's first event, then the latest user or none, or an error), the
// current user derived from it, and whether that user is signed in or a guest (always each other's
// negation). Lives for the run; nearly every other state holder follows it.
class AuthStateNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY currentUserChanged)
    Q_PROPERTY(QString currentUserEmail READ currentUserEmail NOTIFY currentUserChanged)
    Q_PROPERTY(QString currentUserDisplayName READ currentUserDisplayName NOTIFY currentUserChanged)
    Q_PROPERTY(QString currentUserAvatarUrl READ currentUserAvatarUrl NOTIFY currentUserChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY currentUserChanged)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY currentUserChanged)

public:
    explicit AuthStateNotifier(std::shared_ptr<AuthRepository> auth, QObject* parent = nullptr);
    ~AuthStateNotifier() override;

    const AuthStateValue& state() const { return m_state; }
    std::optional<UserEntity> currentUser() const { return deriveCurrentUserForSession(m_state); }

    bool isLoading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    // Empty when nobody is signed in.
    QString currentUserId() const;
    QString currentUserEmail() const;
    QString currentUserDisplayName() const;
    QString currentUserAvatarUrl() const;
    bool isAuthenticated() const { return isAuthenticatedUser(currentUser()); }
    bool isGuest() const { return !isAuthenticated(); }

signals:
    // Every new state (also one whose user did not change).
    void stateChanged();
    // The current user appeared, went or is another user, or its profile texts changed.
    void currentUserChanged();

private:
    void publish(AuthStateValue next);

    AuthStateValue m_state;
    StreamSubscription m_subscription;
};

} // namespace qn
