/*
 * Gathers the sync status and the connectivity for a card and merges their change signals into
 * one. The sources are watched through QPointer, so one that is absent or destroyed reads as an
 * empty status or as offline.
 */
#include "state/account_tools/sync_status_card_state.h"

#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "state/sync_status/connectivity_state.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"

#include <stdexcept>

namespace qn {

SyncStatusCardState::SyncStatusCardState(SyncStatusCardStateDeps deps, QObject* parent)
    : QObject(parent), m_status(deps.status), m_connectivity(deps.connectivity), m_sync(deps.sync),
      m_clock(std::move(deps.clock)), m_tasks(std::move(deps.tasks)) {
    // The clock is the one required collaborator, because clock() dereferences it unchecked and
    // hands out a reference.
    if (!m_clock) {
        throw std::invalid_argument("SyncStatusCardState needs a clock");
    }
    if (m_status) {
        // Signal connected straight to signal: listeners get no hint which source changed and read
        // both again.
        connect(m_status, &SyncStatusState::statusChanged, this, &SyncStatusCardState::changed);
    }
    if (m_connectivity) {
        connect(m_connectivity, &ConnectivityState::stateChanged, this, &SyncStatusCardState::changed);
    }
}

SyncStatusEntity SyncStatusCardState::status() const {
    return m_status && m_status->status().hasValue() ? *m_status->status().value() : SyncStatusEntity();
}

bool SyncStatusCardState::online() const {
    return m_connectivity && m_connectivity->isOnline();
}

void SyncStatusCardState::startFullSync() {
    if (m_sync && m_tasks) {
        m_tasks->spawn(m_sync->triggerFullSync(), QStringLiteral("SyncStatusCard"),
                       QStringLiteral("the forced full sync"));
    }
}

} // namespace qn
