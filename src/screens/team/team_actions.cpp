/*
 * Creates teams and switches the active workspace for the screens, and reports how far the team
 * list has loaded. createTeam() makes the team, switches to it and answers its id and label;
 * m_busy lets one creation run at a time. Failures are thrown to the caller, and the busy flag is
 * released first if this object still exists.
 */
#include "screens/team/team_actions.h"

#include "core/domain/usecases/create_team.h"
#include "screens/window/app_state.h"
#include "services/repositories/workspace_repository_impl.h"
#include "shell/app_services.h"
#include "state/qml_action.h"

#include <stdexcept>

namespace qn {

void TeamActions::setAppState(AppState* state) {
    m_appState = state;
    // Drops the link to the previous state's list, which would otherwise go on emitting
    // teamsChanged here.
    QObject::disconnect(m_teams);
    if (WorkspacesModel* teams = state ? state->workspaces() : nullptr) {
        m_teams = connect(teams, &WorkspacesModel::stateChanged, this, &TeamActions::teamsChanged);
    }
    emit appStateChanged();
    emit teamsChanged();
}

bool TeamActions::teamsLoaded() const {
    WorkspacesModel* teams = m_appState ? m_appState->workspaces() : nullptr;
    return teams && teams->hasValue();
}

// Loading means neither a value nor an error yet; with no list at all, both this and teamsLoaded()
// are false.
bool TeamActions::teamsLoading() const {
    WorkspacesModel* teams = m_appState ? m_appState->workspaces() : nullptr;
    return teams && !teams->hasValue() && !teams->hasError();
}

QCoro::Task<QVariantMap> TeamActions::createTeam(QString name) {
    QPointer<TeamActions> self(this);
    if (m_busy) {
        throw std::runtime_error("A team is being created");
    }
    // Checked before the busy flag is set, so a refused call leaves nothing to undo.
    if (!m_appState || !m_appState->services() || !m_appState->auth() || m_appState->auth()->isGuest()) {
        throw std::runtime_error("Authentication required");
    }
    QPointer<ActiveWorkspace> active = m_appState->activeWorkspace();
    CreateTeam create(m_appState->services()->workspaceRepository());
    m_busy = true;
    emit busyChanged();
    QVariantMap made;
    try {
        const WorkspaceEntity team = co_await create.call(std::move(name));
        // Checked after the request, as the active workspace can be destroyed while it runs; by
        // now the team has been created.
        if (!active) {
            throw std::runtime_error("No active workspace");
        }
        co_await active->switchWorkspace(team.id);
        made.insert(QStringLiteral("id"), team.id);
        // A missing or empty name is replaced by the id; the test also ensures that the optional
        // holds a value before it is dereferenced.
        made.insert(QStringLiteral("name"), team.name.value_or(QString()).isEmpty() ? team.id : *team.name);
    } catch (...) {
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
    QPointer<ActiveWorkspace> active = m_appState ? m_appState->activeWorkspace() : nullptr;
    if (!active) {
        throw std::runtime_error("No active workspace");
    }
    co_await active->switchWorkspace(std::move(workspaceId));
}

QCoro::QmlTask TeamActions::switchWorkspaceAsync(const QString& workspaceId) {
    return qmlAction(this, switchWorkspace(workspaceId));
}

} // namespace qn
