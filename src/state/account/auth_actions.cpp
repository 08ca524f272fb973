/*
 * Passes the account calls on to the authentication repository and adds work around two of them.
 * Sign-out first awaits one push of local changes; account deletion marks the id at the migration
 * observer before the server call and takes the mark back if the call fails. The state and the
 * observer are held weakly, so both are tested before use. The text of the last failed sign-in is
 * kept apart, in its own notifier.
 */
#include "state/account/auth_actions.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/domain/repositories/auth_repository.h"
#include "state/account/auth_migration_observer.h"
#include "state/account/auth_state_notifier.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kAuthActionsTag = QStringLiteral("AuthMigration");

} // namespace

AuthActions::AuthActions(AuthActionsDeps deps, QObject* parent)
    : QObject(parent),
      m_auth(std::move(deps.auth)),
      m_authState(deps.authState),
      m_pushPendingChanges(std::move(deps.pushPendingChanges)),
      m_observer(deps.observer) {
    if (!m_auth || !m_authState) {
        throw std::invalid_argument("AuthActions needs the authentication repository and state");
    }
}

QCoro::Task<std::optional<UserEntity>> AuthActions::getCurrentUser() { return m_auth->getCurrentUser(); }

QCoro::Task<std::optional<UserEntity>> AuthActions::signInWithGoogle(bool corporateNetwork) {
    return m_auth->signInWithGoogle(corporateNetwork);
}

QCoro::Task<std::optional<UserEntity>> AuthActions::signInWithApple() { return m_auth->signInWithApple(); }

QCoro::Task<> AuthActions::signOut() {
    // The copy in the coroutine frame keeps the repository alive across the awaits, even if this
    // object is destroyed meanwhile.
    std::shared_ptr<AuthRepository> auth = m_auth;
    if (m_pushPendingChanges && m_authState && m_authState->isAuthenticated()) {
        std::function<QCoro::Task<>()> push = m_pushPendingChanges;
        try {
            co_await push();
        } catch (...) {
            AppLogger::error(QStringLiteral("Pushing local changes before sign-out failed: ") +
                                 describeError(std::current_exception()),
                             kAuthActionsTag);
        }
    }
    co_await auth->signOut();
}

QCoro::Task<> AuthActions::deleteAccount() {
    std::shared_ptr<AuthRepository> auth = m_auth;
    QPointer<AuthMigrationObserver> observer = m_observer;
    const std::optional<UserEntity> user = m_authState ? m_authState->currentUser() : std::nullopt;
    const bool tellObserver = observer && isAuthenticatedUser(user);
    if (tellObserver) {
        // Marked before the call, because the sign-out can arrive while the call is still
        // suspended.
        observer->expectAccountDeletion(user->id);
    }
    try {
        co_await auth->deleteAccount();
    } catch (...) {
        // Tested again, since the observer may have gone during the await.
        if (tellObserver && observer) {
            observer->cancelAccountDeletion(user->id);
        }
        throw;
    }
}

void LastAuthSignInErrorNotifier::set(std::optional<QString> error) {
    // No error and an empty text are different values here, so a change from one to the other
    // still emits and hasError follows it.
    if (m_error == error) {
        return;
    }
    m_error = std::move(error);
    emit errorTextChanged();
}

} // namespace qn
