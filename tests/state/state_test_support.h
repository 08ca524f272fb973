/*
 * Keeps the session and the sync calls in plain members, so that a test sets them and the state
 * under test sees the effect at once. A session change passes through SessionSource, which stores
 * the user before it tells the listeners, so a direct question and the stream agree. Calls that
 * are journaled write their line before they act or fail, so a failed call is on record too. A
 * preset error stays in force until the test clears it. The journals are shared pointers, so both
 * repositories can be given one list to check their order against each other.
 */
#pragma once

// Fakes of the contracts the state holders stand on, for tests that do not need the real
// repositories: an authentication repository whose session the test moves, and a sync repository
// that records what it is asked (and may act on a database).

#include "core/domain/repositories/auth_repository.h"
#include "core/domain/repositories/sync_repository.h"

#include "support/await.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace qn::test {

inline UserEntity user(const QString& id) { return UserEntity{id, id + QStringLiteral("@example.org"), std::nullopt, std::nullopt}; }

// The session as the hosted service would report it: a new listener hears the current user first.
class SessionSource final : public StreamSource<std::optional<UserEntity>> {
public:
    StreamSubscription listen(StreamListener<std::optional<UserEntity>> listener) override {
        // The first event is given inside listen(), before the listener is registered and before
        // it is moved from. A set() made from within that first call therefore does not reach the
        // new listener.
        if (listener.onData && delivered) {
            listener.onData(current);
        }
        return controller->listen(std::move(listener));
    }
    void set(std::optional<UserEntity> next) {
        // The user is stored before the event goes out, so a listener that asks for the current
        // user while handling it gets the new one.
        current = std::move(next);
        delivered = true;
        controller->add(current);
    }
    // The stored user stays as it was: a listener that comes after the error hears that user and
    // not the error.
    void fail(std::exception_ptr error) { controller->addError(std::move(error)); }

    // Empty means signed out, which is also what a new listener hears by default.
    std::optional<UserEntity> current;
    // False: a listener waits for the first event (the state stays loading until then).
    bool delivered = true;
    std::shared_ptr<StreamController<std::optional<UserEntity>>> controller =
        std::make_shared<StreamController<std::optional<UserEntity>>>();
};

class ScriptedAuthRepository final : public AuthRepository {
public:
    std::shared_ptr<SessionSource> session = std::make_shared<SessionSource>();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    QList<AppUserIdentity> identities;
    // Used for linking and unlinking alike.
    std::exception_ptr linkError;
    std::exception_ptr identitiesError;
    std::exception_ptr deleteError;

    // The test's own moves of the session write nothing to the journal, so it holds only what the
    // code under test asked for.
    void signIn(const QString& id) { session->set(user(id)); }
    void signOutNow() { session->set(std::nullopt); }

    QCoro::Task<std::optional<UserEntity>> getCurrentUser() override {
        journal->append(QStringLiteral("getCurrentUser"));
        std::optional<UserEntity> current = session->current;
        co_return current;
    }
    // Each call wraps the same source, so all watchers hear the same events.
    Stream<std::optional<UserEntity>> watchAuthState() override { return Stream<std::optional<UserEntity>>(session); }
    // Neither sign-in method changes the session; each returns the user the test has set, or none,
    // as after a cancelled sign-in.
    QCoro::Task<std::optional<UserEntity>> signInWithGoogle(bool corporateNetwork) override {
        journal->append(corporateNetwork ? QStringLiteral("google(corporate)") : QStringLiteral("google"));
        std::optional<UserEntity> current = session->current;
        co_return current;
    }
    QCoro::Task<std::optional<UserEntity>> signInWithApple() override {
        journal->append(QStringLiteral("apple"));
        std::optional<UserEntity> current = session->current;
        co_return current;
    }
    QCoro::Task<> signOut() override {
        journal->append(QStringLiteral("signOut"));
        signOutNow();
        co_return;
    }
    QCoro::Task<> deleteAccount() override {
        journal->append(QStringLiteral("deleteAccount"));
        // The error comes before the sign-out, so a failed deletion leaves the user signed in.
        if (deleteError) {
            std::rethrow_exception(deleteError);
        }
        signOutNow();
        co_return;
    }
    QCoro::Task<> linkIdentity(AppOAuthProvider provider) override {
        journal->append(QStringLiteral("link ") + providerName(provider));
        if (linkError) {
            std::rethrow_exception(linkError);
        }
        co_return;
    }
    QCoro::Task<> unlinkIdentity(AppUserIdentity identity) override {
        journal->append(QStringLiteral("unlink ") + identity.id);
        if (linkError) {
            std::rethrow_exception(linkError);
        }
        co_return;
    }
    QCoro::Task<QList<AppUserIdentity>> getUserIdentities() override {
        journal->append(QStringLiteral("identities"));
        if (identitiesError) {
            std::rethrow_exception(identitiesError);
        }
        QList<AppUserIdentity> list = identities;
        co_return list;
    }
    // There is no co_return here, so this is a plain function and throws at the call itself. The
    // coroutines above keep their exception in the task until it is awaited.
    QCoro::Task<> updateDisplayName(QString) override { throw std::logic_error("not faked"); }
};

// Records the calls in order; each may be given an action (run before the call completes) or a
// failure.
class RecordingSyncRepository final : public SyncRepository {
public:
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    // An empty function means that there is nothing to run.
    std::function<QCoro::Task<>(QString userId)> onMigrate;
    std::function<QCoro::Task<>()> onDifferential;
    std::exception_ptr fullSyncError;
    std::exception_ptr migrateError;

    QCoro::Task<> triggerDifferentialSync() override {
        journal->append(QStringLiteral("differentialSync"));
        // There is no preset error for this call; an action that throws takes its place, since its
        // exception passes through the co_await.
        if (onDifferential) {
            co_await onDifferential();
        }
    }
    QCoro::Task<> triggerFullSync() override {
        journal->append(QStringLiteral("fullSync"));
        if (fullSyncError) {
            std::rethrow_exception(fullSyncError);
        }
        co_return;
    }
    Stream<SyncStatusEntity> watchSyncStatus() override { return {}; }
    // Answers as if offline and leaves no line in the journal.
    QCoro::Task<bool> pushLinkToRemoteIfOnline(QString) override { co_return false; }
    QCoro::Task<> migrateGuestData(QString userId) override {
        journal->append(QStringLiteral("migrate ") + userId);
        // The error is checked before the action, so a failed migration changes nothing in the
        // test's database.
        if (migrateError) {
            std::rethrow_exception(migrateError);
        }
        if (onMigrate) {
            co_await onMigrate(userId);
        }
    }
    QCoro::Task<> resolveConflict(QString, QString) override { throw std::logic_error("not faked"); }
    QCoro::Task<QList<SyncConflictEntity>> getUnresolvedConflicts() override { throw std::logic_error("not faked"); }
};

} // namespace qn::test
