/*
 * Turns a change of the signed-in user into one queued job that cleans, restores and syncs the
 * local database. onAuthStateChanged compares the new user with m_previous, picks logoutCleanup,
 * guestToUser or accountSwitch and hands it to enqueue; drain then awaits the jobs one after
 * another. Jobs and observer share one Shared block through a shared_ptr, so a suspended job keeps
 * its data when the observer is destroyed. The steps log their failures instead of throwing, so
 * later steps still get their turn.
 */
#include "state/account/auth_migration_observer.h"

#include "core/errors/app_exception.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "core/domain/repositories/sync_repository.h"
#include "services/device/unified_device_service.h"
#include "state/account/auth_state_notifier.h"
#include "state/account/prior_account_cache.h"

#include <QSet>

#include <deque>
#include <stdexcept>
#include <utility>

namespace qn {

// State owned jointly by the observer and its coroutines. The state notifier and the owner are
// weak pointers because either can go while a job is suspended. Each queue entry pairs a name for
// the log with its job, and the front entry is the one now running. The deleting set holds the ids
// whose next sign-out follows an account deletion.
struct AuthMigrationObserver::Shared {
    AuthMigrationObserverDeps deps;
    QPointer<AuthStateNotifier> authState;
    QPointer<AuthMigrationObserver> owner;
    std::deque<std::pair<QString, std::function<QCoro::Task<>()>>> queue;
    bool running = false;
    QSet<QString> deleting;
};

namespace {

using SharedPtr = std::shared_ptr<AuthMigrationObserver::Shared>;
const QString kAuthMigrationObserverTag = QStringLiteral("AuthMigration");

// Shortens an id for the log: "a1b2c3d4-e5f6" becomes "a1b2c3d4" and an ellipsis. An id of 8
// characters or fewer stays whole but still gets the ellipsis.
QString shortId(const QString& id) { return id.left(8) + QStringLiteral("\u2026"); }

void logFailure(const QString& what, const std::exception_ptr& error) {
    AppLogger::error(what + describeError(error), kAuthMigrationObserverTag);
}

// ---- the last-synced user id: none of these lets a failure escape --------------------------------

std::optional<QString> readLastSyncedUserId(const SharedPtr& s) {
    try {
        return s->deps.preferences->getString(QString::fromLatin1(AuthMigrationObserver::kLastSyncedUserIdKey));
    } catch (...) {
        logFailure(QStringLiteral("Failed to read last-synced user id: "), std::current_exception());
        // A failed read counts as no stored id, so purgeStaleDeviceCacheIfNeeded clears nothing
        // and goes on to store the new one.
        return std::nullopt;
    }
}

void writeLastSyncedUserId(const SharedPtr& s, const QString& userId) {
    try {
        s->deps.preferences->setString(QString::fromLatin1(AuthMigrationObserver::kLastSyncedUserIdKey), userId);
    } catch (...) {
        logFailure(QStringLiteral("Failed to persist last-synced user id: "), std::current_exception());
    }
}

void clearLastSyncedUserId(const SharedPtr& s) {
    try {
        s->deps.preferences->remove(QString::fromLatin1(AuthMigrationObserver::kLastSyncedUserIdKey));
    } catch (...) {
        logFailure(QStringLiteral("Failed to clear last-synced user id: "), std::current_exception());
    }
}

// Whether the user a sequence acts for is still the one signed in; a later transition is queued
// otherwise, and acting for a gone account would only move rows into it.
bool stillSignedInAs(const SharedPtr& s, const QString& userId) {
    // A requested stop, or a state notifier that is gone, ends the sequence without a log line;
    // only a change of user is logged below.
    if (!s->authState || s->deps.tasks->stopRequested()) {
        return false;
    }
    const std::optional<UserEntity> user = s->authState->currentUser();
    if (isAuthenticatedUser(user) && user->id == userId) {
        return true;
    }
    AppLogger::log(QStringLiteral("User ") + shortId(userId) +
                       QStringLiteral(" is no longer signed in \u2014 stopping its post-auth sequence."),
                   kAuthMigrationObserverTag);
    return false;
}

// ---- the steps ------------------------------------------------------------------------------------

QCoro::Task<> clearPriorAccount(SharedPtr s, QString userId, bool keepNothing) {
    try {
        const PriorAccountCacheResult result =
            co_await clearPriorAccountLocalCache(*s->deps.database, userId, keepNothing);
        AppLogger::log(QStringLiteral("Cleared local cache for prior user ") + shortId(userId), kAuthMigrationObserverTag);
        if (result.keptLinks > 0 || result.keptTags > 0) {
            AppLogger::log(QStringLiteral("Kept %1 entries and %2 tags of prior user %3 with changes not yet on the "
                                          "server, hidden until that account signs in again.")
                               .arg(result.keptLinks)
                               .arg(result.keptTags)
                               .arg(shortId(userId)),
                           kAuthMigrationObserverTag);
        }
    } catch (...) {
        logFailure(QStringLiteral("Prior-account cache clear failed: "), std::current_exception());
    }
}

QCoro::Task<> restoreHeldRows(SharedPtr s, QString userId) {
    try {
        const int restored = co_await restoreHeldAccountRows(*s->deps.database, userId);
        if (restored > 0) {
            AppLogger::log(QStringLiteral("Returned %1 held entries of user %2 to their workspaces.")
                               .arg(restored)
                               .arg(shortId(userId)),
                           kAuthMigrationObserverTag);
        }
    } catch (...) {
        logFailure(QStringLiteral("Returning held entries failed: "), std::current_exception());
    }
}

// Catches rows left by an account that this run never saw signing out. With "A" stored and "B"
// coming in, the rows of A are cleared and B is stored; with "B" or nothing stored, only the write
// happens.
QCoro::Task<> purgeStaleDeviceCacheIfNeeded(SharedPtr s, QString incomingUserId) {
    const std::optional<QString> stored = readLastSyncedUserId(s);
    if (stored && !stored->isEmpty() && *stored != incomingUserId) {
        AppLogger::log(QStringLiteral("Persisted last-synced user (") + shortId(*stored) +
                           QStringLiteral(") differs from incoming sign-in (") + shortId(incomingUserId) +
                           QStringLiteral(") \u2014 purging stale device cache before sync."),
                       kAuthMigrationObserverTag);
        co_await clearPriorAccount(s, *stored, false);
    }
    // Written after the purge, so a run that ends halfway leaves the former id in place and the
    // next sign-in from guest finds it again.
    writeLastSyncedUserId(s, incomingUserId);
}

// A named coroutine rather than a coroutine lambda: its own frame holds the client and the texts
// while the request runs, whatever happens to the lambda that called it.
QCoro::Task<DeviceResolveResponse> resolveDevice(std::shared_ptr<MobileApiClient> api, QString platform,
                                                 QString existingDeviceId, QString deviceName) {
    co_return co_await api->postDevicesResolve(deviceName, existingDeviceId, platform);
}

// Resolves the device, then moves the guest's rows if asked, then syncs and completes a pending
// link. Each await can outlast the session, so stillSignedInAs is asked again before each further
// step. If A signs out during the device resolve, the sequence for A stops at the next check and
// the queued clean-up follows.
QCoro::Task<> runPostAuthSequence(SharedPtr s, QString userId, bool migrateGuest) {
    if (!stillSignedInAs(s, userId)) {
        co_return;
    }
    bool resolved = false;
    try {
        std::shared_ptr<MobileApiClient> api = s->deps.api;
        UnifiedDeviceService::Resolve resolve = [api](QString platform, QString existing, QString name) {
            return resolveDevice(api, std::move(platform), std::move(existing), std::move(name));
        };
        co_await s->deps.device->resolveWithAccount(std::move(resolve));
        // Reached only when the resolve did not throw. A failure still lets the guest migration
        // run, but ends the sequence before the full sync.
        resolved = true;
    } catch (...) {
        logFailure(QStringLiteral("Device resolve failed during post-auth sequence: "), std::current_exception());
    }

    if (migrateGuest) {
        if (!stillSignedInAs(s, userId)) {
            co_return;
        }
        try {
            co_await s->deps.sync->migrateGuestData(userId);
        } catch (...) {
            logFailure(QStringLiteral("Guest data migration failed: "), std::current_exception());
        }
    }

    if (!resolved) {
        // No sync bookkeeping may be written under a device id the backend has not bound to the
        // account; the next trigger syncs.
        AppLogger::log(QStringLiteral("Skipping post-auth full sync \u2014 device resolve failed (avoids sync_meta / "
                                      "header device split)."),
                       kAuthMigrationObserverTag);
        co_return;
    }
    if (!stillSignedInAs(s, userId)) {
        co_return;
    }
    try {
        co_await s->deps.sync->triggerFullSync();
    } catch (...) {
        logFailure(QStringLiteral("Full sync failed during post-auth sequence: "), std::current_exception());
    }
    // Also reached after a failed full sync, since its failure was caught above.
    if (s->deps.completePendingAccountLink && stillSignedInAs(s, userId)) {
        try {
            co_await s->deps.completePendingAccountLink();
        } catch (...) {
            logFailure(QStringLiteral("Pending account-link completion failed during post-auth sequence: "),
                       std::current_exception());
        }
    }
}

// ---- the transitions ------------------------------------------------------------------------------

QCoro::Task<> logoutCleanup(SharedPtr s, QString previousUserId, bool keepNothing) {
    co_await clearPriorAccount(s, previousUserId, keepNothing);
    // Removed last, so if the run ends during the clean-up, the preference still names this
    // account and a later sign-in by another one purges its rows.
    clearLastSyncedUserId(s);
}

QCoro::Task<> guestToUser(SharedPtr s, QString userId) {
    co_await purgeStaleDeviceCacheIfNeeded(s, userId);
    // Parked rows return before the sequence starts, so they are back in place when its full sync
    // runs.
    co_await restoreHeldRows(s, userId);
    co_await runPostAuthSequence(s, userId, true);
}

QCoro::Task<> accountSwitch(SharedPtr s, QString previousUserId, QString userId) {
    // The former id comes from the observed change, not from the preference, which is therefore
    // overwritten without being compared.
    co_await clearPriorAccount(s, previousUserId, false);
    writeLastSyncedUserId(s, userId);
    co_await restoreHeldRows(s, userId);
    co_await runPostAuthSequence(s, userId, false);
}

// Runs the queue to its end. Jobs added during an await are picked up by the same loop, so no
// second drain is needed and no two transitions overlap.
QCoro::Task<> drain(SharedPtr s) {
    while (!s->queue.empty() && !s->deps.tasks->stopRequested()) {
        // Only the callable is moved out. The entry stays at the front until the job ends, so
        // pendingTransitions still counts it and its name is there for the failure log.
        std::function<QCoro::Task<>()> job = std::move(s->queue.front().second);
        try {
            co_await job();
        } catch (const OperationCancelled&) {
            // A cancellation ends the whole loop, and the jobs still waiting are dropped by the
            // clear below.
            break;
        } catch (...) {
            logFailure(s->queue.front().first + QStringLiteral(" failed: "), std::current_exception());
        }
        s->queue.pop_front();
    }
    s->queue.clear();
    // Reset before the signal, so a slot that causes a new transition makes enqueue start a fresh
    // drain.
    s->running = false;
    if (s->owner) {
        emit s->owner->transitionsFinished();
    }
}

} // namespace

AuthMigrationObserver::AuthMigrationObserver(AuthMigrationObserverDeps deps, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    // The two callbacks, completePendingAccountLink and accountLeft, are not checked here because
    // they may be empty; they are tested where they are called.
    if (!deps.authState || !deps.preferences || !deps.database || !deps.device || !deps.api || !deps.sync ||
        !deps.tasks) {
        throw std::invalid_argument("AuthMigrationObserver: a collaborator is missing");
    }
    m_shared->authState = deps.authState;
    m_shared->owner = this;
    m_shared->deps = std::move(deps);

    AuthStateNotifier* authState = m_shared->authState;
    // With a value already present, the current user becomes the starting point for comparison.
    // Without one, the first value to arrive takes that role in onAuthStateChanged.
    if (authState->state().hasValue()) {
        m_hasBaseline = true;
        m_previous = authState->currentUser();
        if (isAuthenticatedUser(m_previous)) {
            // A restored session runs no transition; rows it parked before a crash come back.
            SharedPtr s = m_shared;
            const QString id = m_previous->id;
            enqueue(QStringLiteral("Returning held entries"), [s, id]() { return restoreHeldRows(s, id); });
        }
    }
    connect(authState, &AuthStateNotifier::stateChanged, this, &AuthMigrationObserver::onAuthStateChanged);
}

// Drops only the link back to this object. A drain that is still running keeps Shared alive and
// finishes without emitting the signal.
AuthMigrationObserver::~AuthMigrationObserver() { m_shared->owner = nullptr; }

int AuthMigrationObserver::pendingTransitions() const { return static_cast<int>(m_shared->queue.size()); }

void AuthMigrationObserver::expectAccountDeletion(const QString& userId) { m_shared->deleting.insert(userId); }

void AuthMigrationObserver::cancelAccountDeletion(const QString& userId) { m_shared->deleting.remove(userId); }

void AuthMigrationObserver::onAuthStateChanged() {
    AuthStateNotifier* authState = m_shared->authState;
    if (!authState) {
        return;
    }
    const std::optional<UserEntity> next = authState->currentUser();
    if (!m_hasBaseline) {
        // Made while the state was still loading: its first value is the session the run started
        // with, not a sign-in.
        if (!authState->state().hasValue()) {
            return;
        }
        m_hasBaseline = true;
        m_previous = next;
        return;
    }
    // The new user is stored before any callback or job runs, so a further change raised by one of
    // them is compared with the latest user.
    const std::optional<UserEntity> previous = std::exchange(m_previous, next);
    SharedPtr s = m_shared;

    if (isAuthenticatedUser(previous) && !isAuthenticatedUser(next)) {
        const QString id = previous->id;
        AppLogger::log(QStringLiteral("Auth transition detected: ") + id +
                           QStringLiteral(" -> signed out. Clearing last-account local cache."),
                       kAuthMigrationObserverTag);
        // remove returns whether the id was in the set, so the deletion mark is read and used up
        // in one step and cannot affect a later sign-out of the same id.
        const bool keepNothing = s->deleting.remove(id);
        // Called before enqueue, which may start the clean-up at once.
        if (s->deps.accountLeft) {
            s->deps.accountLeft();
        }
        enqueue(QStringLiteral("Sign-out clean-up"),
                [s, id, keepNothing]() { return logoutCleanup(s, id, keepNothing); });
        return;
    }
    // Changes between nobody and the guest need no work.
    if (!isAuthenticatedUser(next)) {
        return;
    }
    const QString id = next->id;
    if (!previous || previous->isGuest()) {
        AppLogger::log(QStringLiteral("Auth transition detected: Guest/null -> ") + id +
                           QStringLiteral(". Resolving device, migrating data, and triggering full sync."),
                       kAuthMigrationObserverTag);
        enqueue(QStringLiteral("Sign-in sequence"), [s, id]() { return guestToUser(s, id); });
        return;
    }
    // An equal id means a refreshed session or changed profile texts, and nothing is queued.
    if (previous->id != id) {
        const QString previousId = previous->id;
        if (s->deps.accountLeft) {
            s->deps.accountLeft();
        }
        AppLogger::log(QStringLiteral("Auth transition detected: user changed (") + previousId + QStringLiteral(" -> ") +
                           id + QStringLiteral("). Clearing prior-account cache, then resolving device and full sync."),
                       kAuthMigrationObserverTag);
        enqueue(QStringLiteral("Account switch"), [s, previousId, id]() { return accountSwitch(s, previousId, id); });
    }
}

void AuthMigrationObserver::enqueue(QString what, std::function<QCoro::Task<>()> job) {
    m_shared->queue.emplace_back(std::move(what), std::move(job));
    if (m_shared->running) {
        return;
    }
    // Set before drain is called: a QCoro task starts running at the call, so a job that never
    // suspends could finish the drain and reset the flag before spawn is even entered.
    m_shared->running = true;
    m_shared->deps.tasks->spawn(drain(m_shared), kAuthMigrationObserverTag, QStringLiteral("Sign-in transitions"));
}

} // namespace qn
