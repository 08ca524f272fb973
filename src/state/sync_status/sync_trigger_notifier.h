#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class SyncRepository;
class TaskScope;

// Turns local edits into synchronisation. The debounced trigger runs one differential sync 30 s
// after the last of a burst of edits (favourite, read, delete, content language, move or copy, a
// processing run that enriched something); the immediate trigger runs one at once (resume, pull
// to refresh, workspace switch, an editor save with an attachment). Both only for a signed-in
// user; their failures are logged, never passed on. Kept for the whole run once used, so a pending
// window always ends in its sync. Logs under "SyncTrigger".
class SyncTriggerNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDebounceWindow{30};

    // The signed-in user's id now (none when nobody is), and the sync repository, both read when
    // used.
    SyncTriggerNotifier(std::function<std::optional<QString>()> currentUserId,
                        std::function<std::shared_ptr<SyncRepository>()> syncRepository, std::shared_ptr<Clock> clock,
                        std::shared_ptr<TaskScope> tasks, QObject* parent = nullptr);

    // (Re)starts the 30 s window; nothing for the guest or nobody.
    Q_INVOKABLE void triggerSync();
    // A differential sync now; a pending window is left alone and still ends in its own sync.
    QCoro::Task<> triggerBackgroundSync();

    bool hasPendingSync() const { return m_debounce.active(); }

private:
    void onWindowExpired();

    std::function<std::optional<QString>()> m_currentUserId;
    std::function<std::shared_ptr<SyncRepository>()> m_syncRepository;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    ScopedTimer m_debounce;
};

// The forced full sync of the profile's sync button, the list-text-mode setting and an accepted
// invite: for a signed-in user only.
class SyncActions : public QObject {
    Q_OBJECT
public:
    SyncActions(std::function<std::optional<QString>()> currentUserId,
                std::function<std::shared_ptr<SyncRepository>()> syncRepository, QObject* parent = nullptr);

    QCoro::Task<> triggerFullSync();

private:
    std::function<std::optional<QString>()> m_currentUserId;
    std::function<std::shared_ptr<SyncRepository>()> m_syncRepository;
};

} // namespace qn
