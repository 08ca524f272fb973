/*
 * Runs link checks on a timer for as long as shouldRunLocalLinkHealth holds. Changes of sync
 * status and user both lead to syncTimerToPolicy, which starts or stops the periodic timer and
 * schedules a first batch; both timers end in runQuietly, which tests the condition again and
 * spawns the batch. The callbacks hold a QPointer, since they may fire after the scheduler is
 * gone.
 */
#include "state/sync_status/link_health_scheduler.h"

#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "state/account/current_user.h"
#include "state/sync_status/sync_status_state.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

const QString kLinkHealthSchedulerTag = QStringLiteral("LinkHealthProvider");

QCoro::Task<> runBatchQuietly(LinkHealthScheduler::RunBatch runBatch, QPointer<LinkHealthScheduler> scheduler,
                              std::function<void(int)> addChecked) {
    // The scheduler is tested after the wait because addChecked dereferences it unchecked. A count
    // of 0 emits no signal, and a failure is logged here.
    try {
        const int checked = co_await runBatch();
        if (scheduler && checked > 0) {
            addChecked(checked);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Scheduled health check failed"), kLinkHealthSchedulerTag, std::current_exception());
    }
}

} // namespace

LinkHealthScheduler::LinkHealthScheduler(RunBatch runBatch, SyncStatusState* syncStatus,
                                         std::function<std::optional<QString>()> currentUserId,
                                         Stream<std::optional<UserEntity>> userChanges, std::shared_ptr<Clock> clock,
                                         std::shared_ptr<TaskScope> tasks, QObject* parent)
    : QObject(parent), m_runBatch(std::move(runBatch)), m_syncStatus(syncStatus),
      m_currentUserId(std::move(currentUserId)), m_clock(requireClock(clock, "LinkHealthScheduler")),
      m_tasks(std::move(tasks)) {
    if (!m_runBatch || !m_syncStatus || !m_currentUserId || !m_tasks) {
        throw std::invalid_argument(
            "LinkHealthScheduler needs the batch, the sync status, the current user and a task scope");
    }
    connect(m_syncStatus, &SyncStatusState::statusChanged, this, &LinkHealthScheduler::syncTimerToPolicy);
    QPointer<LinkHealthScheduler> self(this);
    m_users = userChanges.listen([self](const std::optional<UserEntity>&) {
        if (self) {
            self->syncTimerToPolicy();
        }
    });
    syncTimerToPolicy();
}

LinkHealthScheduler::~LinkHealthScheduler() {
    // Fired batches have already erased their ids, so these are the ones still waiting.
    for (const Clock::TimerId id : m_firstBatches) {
        m_clock->cancel(id);
    }
}

bool LinkHealthScheduler::shouldRunLocalLinkHealth() const {
    if (!isAccountUser(m_currentUserId())) {
        return true;
    }
    // A status that is loading or failed counts as "not synced yet".
    const AsyncValue<SyncStatusEntity>& status = m_syncStatus->status();
    if (status.status() != AsyncValue<SyncStatusEntity>::Status::data) {
        return true;
    }
    return !status.value()->lastSyncAt;
}

// Safe to repeat: an active timer means the policy is already applied, so further notifications
// add no second first batch. If the condition holds at 0 s, stops at 5 s and holds again at 10 s,
// first batches fire at 15 s and 25 s, hence a set of ids.
void LinkHealthScheduler::syncTimerToPolicy() {
    if (!shouldRunLocalLinkHealth()) {
        m_periodic.cancel();
        return;
    }
    if (m_periodic.active()) {
        return;
    }
    armPeriodic();
    QPointer<LinkHealthScheduler> self(this);
    // The callback needs its own id, which schedule returns only after the lambda is built; the
    // shared slot carries it in.
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = m_clock->schedule(kFirstBatchAfter, [self, id]() {
        if (self) {
            self->m_firstBatches.erase(*id);
            self->runQuietly();
        }
    });
    m_firstBatches.insert(*id);
}

void LinkHealthScheduler::armPeriodic() {
    QPointer<LinkHealthScheduler> self(this);
    m_periodic = ScopedTimer(m_clock, kInterval, [self]() {
        if (self) {
            // Re-armed before the batch starts, so the interval runs from one firing to the next,
            // however long a batch takes.
            self->armPeriodic();
            self->runQuietly();
        }
    });
}

void LinkHealthScheduler::runQuietly() {
    if (!shouldRunLocalLinkHealth()) {
        return;
    }
    QPointer<LinkHealthScheduler> self(this);
    auto addChecked = [self](int checked) {
        self->m_checked += checked;
        emit self->checkedCountChanged();
    };
    m_tasks->spawn(runBatchQuietly(m_runBatch, self, addChecked), kLinkHealthSchedulerTag, QStringLiteral("Scheduled health check failed"));
}

} // namespace qn
