#pragma once

// What the sync status card stands on: the run's sync status and connectivity, the clock its ages
// are read against, and the forced full sync of its button.

#include "core/domain/entities/sync_status_entity.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace qn {

class Clock;
class ConnectivityState;
class SyncActions;
class SyncStatusState;
class TaskScope;

struct SyncStatusCardStateDeps {
    SyncStatusState* status = nullptr;
    ConnectivityState* connectivity = nullptr;
    SyncActions* sync = nullptr;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

class SyncStatusCardState : public QObject {
    Q_OBJECT

public:
    explicit SyncStatusCardState(SyncStatusCardStateDeps deps, QObject* parent = nullptr);

    // The last status read (an empty one before the first).
    SyncStatusEntity status() const;
    bool online() const;
    const Clock& clock() const { return *m_clock; }

    // Asks for a forced full sync (nothing for the guest or nobody); not awaited.
    void startFullSync();

signals:
    // The status or the connectivity changed.
    void changed();

private:
    QPointer<SyncStatusState> m_status;
    QPointer<ConnectivityState> m_connectivity;
    QPointer<SyncActions> m_sync;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
