#pragma once

#include "core/domain/entities/user_entity.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;
class AuthStateNotifier;
class MobileApiClient;
class PreferencesStore;
class SyncRepository;
class TaskScope;
class UnifiedDeviceService;

struct AuthMigrationObserverDeps {
    // Followed for the rest of the run; must outlive nothing in particular (held weakly).
    AuthStateNotifier* authState = nullptr;
    // "auth_last_synced_user_id".
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<UnifiedDeviceService> device;
    // The device resolve call.
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<SyncRepository> sync;
    // Completes an account link left pending by an account merge (may be empty).
    std::function<QCoro::Task<>()> completePendingAccountLink;
    // Where the transitions run.
    std::shared_ptr<TaskScope> tasks;
    // Told when a signed-in account signs out or another takes its place, before its clean-up: the
    // requests made for it end (may be empty).
    std::function<void()> accountLeft;
};

// The one place where the local database follows a change of account. Made once (by the root view,
// after its first frame), it follows the authentication state for the rest of the run; the state
// current when it is made runs nothing (a session restored at start-up keeps the device, rows and
// sync bookkeeping of the previous run). For each later change:
//  - a signed-in account signs out: its cached rows go (see prior_account_cache.h: rows with changes
//    the server has not seen stay, parked for the account's return) and "auth_last_synced_user_id"
//    is removed;
//  - nobody or the guest becomes a user: the rows of another account named by that preference go
//    first, the new id is stored, the user's parked rows return, then the device is resolved with
//    the account, the guest's rows move to the user and, only when the device was resolved, a full
//    sync runs and a pending account link is completed;
//  - one user becomes another: the former user's rows go, the new id is stored, its parked rows
//    return, then as above without the guest migration;
//  - a refreshed session of the same user does nothing.
// Transitions run one at a time, in the order of the changes; each step of one catches and logs its
// own failure (tag "AuthMigration") and the sequence goes on. Steps that act for the new user are
// skipped once that user is no longer the one signed in (a later transition is queued by then).
class AuthMigrationObserver : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLastSyncedUserIdKey = "auth_last_synced_user_id";

    // Throws std::invalid_argument when a collaborator is missing.
    explicit AuthMigrationObserver(AuthMigrationObserverDeps deps, QObject* parent = nullptr);
    ~AuthMigrationObserver() override;

    // Transitions queued or running.
    int pendingTransitions() const;

    // The account is being deleted on the server: its coming sign-out keeps none of its rows, since
    // nobody can ever push them. cancelAccountDeletion when the deletion failed.
    void expectAccountDeletion(const QString& userId);
    void cancelAccountDeletion(const QString& userId);

    struct Shared;

signals:
    // The queue ran empty.
    void transitionsFinished();

private:
    void onAuthStateChanged();
    void enqueue(QString what, std::function<QCoro::Task<>()> job);

    std::shared_ptr<Shared> m_shared;
    // Whether the state had a value to start from (else the first value is taken as the start).
    bool m_hasBaseline = false;
    std::optional<UserEntity> m_previous;
};

} // namespace qn
