/*
 * Coroutines that carry team requests from the screens to the workspace repository and the active
 * workspace. The Async variants wrap the plain ones through qmlAction for QML. Creating a team
 * also switches to it, and the busy flag covers both steps. Missing collaborators surface as
 * exceptions, except in startDissolve, which then does nothing.
 */
#include "state/team/team_actions.h"

#include "core/domain/usecases/create_team.h"
#include "core/domain/usecases/leave_team.h"
#include "core/utils/task_scope.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/workspace/active_workspace.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/qml_action.h"
#include "state/team/workspace_dissolve_controller.h"

#include <stdexcept>

namespace qn {

namespace {

// The weak pointer is tested when the task runs, because the controller may be destroyed between
// the spawn and that moment.
QCoro::Task<> teamActionsRunDissolve(QPointer<WorkspaceDissolveController> controller) {
    if (controller) {
        co_await controller->dissolve();
    }
}

} // namespace

TeamActions::TeamActions(TeamActionsDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

QCoro::Task<QVariantMap> TeamActions::createTeam(QString name) {
    // Either object may be destroyed while the coroutine is suspended. Members are therefore
    // touched after an await only through this pointer, and the active workspace is held in a
    // local weak pointer of its own.
    QPointer<TeamActions> self(this);
    if (m_busy) {
        throw std::runtime_error("A team is being created");
    }
    if (!m_deps.workspaces || !m_deps.auth || m_deps.auth->isGuest()) {
        throw std::runtime_error("Authentication required");
    }
    QPointer<ActiveWorkspace> active = m_deps.activeWorkspace;
    CreateTeam create(m_deps.workspaces);
    m_busy = true;
    emit busyChanged();
    QVariantMap made;
    try {
        const WorkspaceEntity team = co_await create.call(std::move(name));
        if (!active) {
            throw std::runtime_error("No active workspace");
        }
        co_await active->switchWorkspace(team.id);
        made.insert(QStringLiteral("id"), team.id);
        // A missing or empty name falls back to the id, so the name handed to QML is blank only if
        // the id is; the optional is dereferenced only once it is known to hold text.
        made.insert(QStringLiteral("name"), team.name.value_or(QString()).isEmpty() ? team.id : *team.name);
    } catch (...) {
        // The flag is released before the rethrow; otherwise one failed creation would make every
        // later call fail as busy.
        if (self) {
            self->m_busy = false;
            emit self->busyChanged();
        }
        throw;
    }
    if (self) {
        self->m_busy = false;
        emit self->busyChanged();
    }
    co_return made;
}

QCoro::QmlTask TeamActions::createTeamAsync(const QString& name) { return qmlAction(this, createTeam(name)); }

QCoro::Task<> TeamActions::switchWorkspace(QString workspaceId) {
    QPointer<ActiveWorkspace> active = m_deps.activeWorkspace;
    if (!active) {
        throw std::runtime_error("No active workspace");
    }
    co_await active->switchWorkspace(std::move(workspaceId));
}

QCoro::QmlTask TeamActions::switchWorkspaceAsync(const QString& workspaceId) {
    return qmlAction(this, switchWorkspace(workspaceId));
}

QCoro::Task<> TeamActions::removeMember(QString workspaceId, QString userId) {
    if (!m_deps.workspaces) {
        throw std::runtime_error("No run");
    }
    co_await m_deps.workspaces->removeMember(std::move(workspaceId), std::move(userId));
}

QCoro::Task<> TeamActions::deleteOrLeave(QString workspaceId, bool owner) {
    // The local copy keeps the repository alive across the awaits even if this object goes away.
    // Whether the viewer is the owner is taken from the caller and not checked here.
    const std::shared_ptr<WorkspaceRepository> workspaces = m_deps.workspaces;
    if (!workspaces) {
        throw std::runtime_error("No run");
    }
    if (owner) {
        co_await workspaces->deleteTeam(std::move(workspaceId));
        co_return;
    }
    const QString userId =
        m_deps.auth && m_deps.auth->isAuthenticated() ? m_deps.auth->currentUserId() : QString();
    if (userId.isEmpty()) {
        co_return;
    }
    LeaveTeam leave(workspaces);
    co_await leave.call(std::move(workspaceId), userId);
}

void TeamActions::startDissolve(WorkspaceDissolveController* controller) {
    if (!m_deps.tasks || !controller) {
        return;
    }
    m_deps.tasks->spawn(teamActionsRunDissolve(QPointer<WorkspaceDissolveController>(controller)),
                        QStringLiteral("TeamSettings"), QStringLiteral("dissolve the team"));
}

} // namespace qn
