/*
 * Runs a team's dissolve as one coroutine: check the connection, send the request, then repeat it
 * through the poll loop until the answer says done or a request fails. Each step reports through
 * publish(), which drops updates after release and those that change nothing. Coroutines may
 * outlast the controller, so they hold the shared Life flag and look at it after a wait before
 * touching members.
 */
#include "state/team/workspace_dissolve_controller.h"

#include "state/common/poll_loop.h"

#include "services/connectivity/connectivity_service.h"
#include "core/domain/repositories/workspace_repository.h"
#include "state/common/state_errors.h"

#include <stdexcept>

namespace qn {

WorkspaceDissolveController::WorkspaceDissolveController(WorkspaceDissolveControllerDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_pollTimer(m_deps.clock) {
    if (!m_deps.workspaces || !m_deps.connectivity) {
        throw std::invalid_argument("WorkspaceDissolveController: a collaborator is missing");
    }
}

WorkspaceDissolveController::~WorkspaceDissolveController() { release(); }

void WorkspaceDissolveController::release() {
    // The flag is set before the timer is cancelled, so a coroutine woken by the cancel already
    // finds it.
    m_life->released = true;
    m_pollTimer.cancel();
}

void WorkspaceDissolveController::publish(WorkspaceDissolveState next) {
    if (m_life->released || next == m_state) {
        return;
    }
    m_state = std::move(next);
    emit stateChanged();
}

void WorkspaceDissolveController::publishFailure(const std::exception_ptr& failure) {
    // Starts from the current state, so the last counts stay beside the error.
    WorkspaceDissolveState next = m_state;
    next.stage = WorkspaceDissolveStage::failed;
    next.error = stateErrorMessage(failure);
    publish(std::move(next));
}

void WorkspaceDissolveController::publishProgress(const WorkspaceDissolveProgress& progress) {
    WorkspaceDissolveState next = m_state;
    next.done = progress.done;
    next.total = progress.total;
    // With any other status the stage is left alone: an answer of 3 out of 10 while dissolving
    // stays dissolving, with 3 and 10 shown.
    if (progress.status == QLatin1String("done")) {
        next.stage = WorkspaceDissolveStage::done;
    }
    publish(std::move(next));
}

QCoro::Task<bool> WorkspaceDissolveController::dissolve() {
    // Local copies keep the flag and the services alive across the waits, even if the controller
    // is destroyed meanwhile.
    const std::shared_ptr<Life> life = m_life;
    const auto workspaces = m_deps.workspaces;
    const auto connectivity = m_deps.connectivity;
    const QString workspaceId = m_deps.workspaceId;

    const AppConnectivityState connection = co_await connectivity->checkConnectivity();
    if (life->released) {
        co_return false;
    }
    if (connection != AppConnectivityState::online) {
        WorkspaceDissolveState next = m_state;
        next.stage = WorkspaceDissolveStage::offline;
        next.error.reset();
        publish(std::move(next));
        co_return false;
    }
    m_pollTimer.cancel();
    publish(WorkspaceDissolveState{WorkspaceDissolveStage::dissolving, 0, 0, std::nullopt});

    // settle() hands a failure back as a value, so the release check comes before the failure is
    // published.
    const Outcome<WorkspaceDissolveProgress> first = co_await settle(workspaces->dissolveTeam(workspaceId));
    if (life->released) {
        co_return false;
    }
    if (first.error) {
        publishFailure(first.error);
        std::rethrow_exception(first.error);
    }
    publishProgress(*first.value);
    if (m_state.stage == WorkspaceDissolveStage::done) {
        co_return true;
    }
    // The loop returns no result, so the outcome is read from the stage it left: done gives true,
    // failed gives false.
    co_await pollLoop();
    if (life->released) {
        co_return false;
    }
    co_return m_state.stage == WorkspaceDissolveStage::done;
}

QCoro::Task<> WorkspaceDissolveController::pollLoop() {
    const std::shared_ptr<Life> life = m_life;
    const auto workspaces = m_deps.workspaces;
    const QString workspaceId = m_deps.workspaceId;
    co_await pollLongJob<WorkspaceDissolveProgress>(
        m_pollTimer, [life] { return life->released; },
        // The repeated request reports the progress of the running job.
        [workspaces, workspaceId] { return workspaces->dissolveTeam(workspaceId); },
        [this](Outcome<WorkspaceDissolveProgress> answer) -> QCoro::Task<bool> {
            if (answer.error) {
                publishFailure(answer.error);
                // True ends the polling, for a failure just as for a finished job.
                co_return true;
            }
            publishProgress(*answer.value);
            co_return m_state.stage == WorkspaceDissolveStage::done;
        });
}

} // namespace qn
