#pragma once

#include "core/utils/clock.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace qn {

class SyncStatusState;
class TaskScope;

// Checks saved web links on this device while no account data has come from the backend: for the
// guest, or for a signed-in user before the first completed sync (and while the sync status is
// still loading or failed). While that holds, one batch runs 15 s after it began to hold and then
// one every 4 h; when it stops holding the periodic timer stops. Its value is the number of links
// checked by its batches since it was made. Follows the sync status and the sign-in state on its
// own. Logs under "LinkHealthProvider".
class LinkHealthScheduler : public QObject {
    Q_OBJECT
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY checkedCountChanged)
public:
    static constexpr std::chrono::seconds kFirstBatchAfter{15};
    static constexpr std::chrono::seconds kInterval{14400};

    // One batch of the link-health service: how many links it checked (0 when one runs already,
    // nothing is due or it failed).
    using RunBatch = std::function<QCoro::Task<int>()>;

    // Applies the policy at once.
    LinkHealthScheduler(RunBatch runBatch, SyncStatusState* syncStatus,
                        std::function<std::optional<QString>()> currentUserId,
                        Stream<std::optional<UserEntity>> userChanges, std::shared_ptr<Clock> clock,
                        std::shared_ptr<TaskScope> tasks, QObject* parent = nullptr);
    ~LinkHealthScheduler() override;

    int checkedCount() const { return m_checked; }
    // Whether the periodic timer runs.
    bool isActive() const { return m_periodic.active(); }
    // The condition, evaluated now.
    bool shouldRunLocalLinkHealth() const;

signals:
    void checkedCountChanged();

private:
    void syncTimerToPolicy();
    void armPeriodic();
    void runQuietly();

    RunBatch m_runBatch;
    SyncStatusState* m_syncStatus;
    std::function<std::optional<QString>()> m_currentUserId;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    StreamSubscription m_users;
    ScopedTimer m_periodic;
    // First batches already scheduled: one is never withdrawn, it tests the condition when it fires.
    std::set<Clock::TimerId> m_firstBatches;
    int m_checked = 0;
};

} // namespace qn
