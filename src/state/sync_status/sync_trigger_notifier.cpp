/*
 * Starts syncs on the repository for an account user and does nothing for anyone else. The two
 * differential triggers share one coroutine that logs a failure and ends normally: the debounced
 * trigger hands it to the task scope when its timer fires, the immediate one awaits it. The full
 * sync has no such catch, so its failure reaches the caller. The user id and the repository come
 * from functions called at each use, so neither is cached here.
 */
#include "state/sync_status/sync_trigger_notifier.h"

#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/sync_repository.h"
#include "state/account/current_user.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

const QString kSyncTriggerNotifierTag = QStringLiteral("SyncTrigger");

// Everything by value: the trigger may go while the sync runs.
QCoro::Task<> runDifferentialSync(std::function<std::shared_ptr<SyncRepository>()> syncRepository,
                                  QString failureMessage) {
    // The try also covers fetching the repository, so a failure there is logged like a failed
    // sync.
    try {
        const std::shared_ptr<SyncRepository> repository = syncRepository();
        co_await repository->triggerDifferentialSync();
    } catch (...) {
        AppLogger::error(failureMessage, kSyncTriggerNotifierTag, std::current_exception());
    }
}

} // namespace

SyncTriggerNotifier::SyncTriggerNotifier(std::function<std::optional<QString>()> currentUserId,
                                         std::function<std::shared_ptr<SyncRepository>()> syncRepository,
                                         std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks,
                                         QObject* parent)
    : QObject(parent), m_currentUserId(std::move(currentUserId)), m_syncRepository(std::move(syncRepository)),
      m_clock(requireClock(clock, "SyncTriggerNotifier")), m_tasks(std::move(tasks)) {
    // The members are tested because the parameters have already been moved from. The clock isn't
    // in the list, since it goes through requireClock() above.
    if (!m_currentUserId || !m_syncRepository || !m_tasks) {
        throw std::invalid_argument("SyncTriggerNotifier needs the current user, the sync repository and a task scope");
    }
}

void SyncTriggerNotifier::triggerSync() {
    if (!isAccountUser(m_currentUserId())) {
        AppLogger::log(QStringLiteral("Skipping sync: no authenticated user"), kSyncTriggerNotifierTag);
        return;
    }
    AppLogger::log(QStringLiteral("Sync trigger received (debounce window: 30s)"), kSyncTriggerNotifierTag);
    QPointer<SyncTriggerNotifier> self(this);
    // Replacing the timer cancels the pending one.
    m_debounce = ScopedTimer(m_clock, kDebounceWindow, [self]() {
        if (self) {
            self->onWindowExpired();
        }
    });
}

void SyncTriggerNotifier::onWindowExpired() {
    // Dropping the expired timer keeps hasPendingSync() about a waiting window, not about the sync
    // that starts now. A trigger during that sync opens a new window.
    m_debounce = ScopedTimer();
    AppLogger::log(QStringLiteral("Debounce window expired. Triggering differential sync."), kSyncTriggerNotifierTag);
    m_tasks->spawn(runDifferentialSync(m_syncRepository, QStringLiteral("Error during debounced sync")), kSyncTriggerNotifierTag,
                   QStringLiteral("Error during debounced sync"));
}

QCoro::Task<> SyncTriggerNotifier::triggerBackgroundSync() {
    if (!isAccountUser(m_currentUserId())) {
        co_return;
    }
    AppLogger::log(QStringLiteral("App resumed. Triggering background sync (no debounce)."), kSyncTriggerNotifierTag);
    // Awaited rather than spawned, so the caller can wait for the end of the sync, which looks the
    // same whether it worked or failed.
    co_await runDifferentialSync(m_syncRepository, QStringLiteral("Error during background sync"));
}

SyncActions::SyncActions(std::function<std::optional<QString>()> currentUserId,
                         std::function<std::shared_ptr<SyncRepository>()> syncRepository, QObject* parent)
    : QObject(parent), m_currentUserId(std::move(currentUserId)), m_syncRepository(std::move(syncRepository)) {
    if (!m_currentUserId || !m_syncRepository) {
        throw std::invalid_argument("SyncActions needs the current user and the sync repository");
    }
}

QCoro::Task<> SyncActions::triggerFullSync() {
    if (!isAccountUser(m_currentUserId())) {
        co_return;
    }
    const std::shared_ptr<SyncRepository> repository = m_syncRepository();
    co_await repository->triggerFullSync();
}

} // namespace qn
