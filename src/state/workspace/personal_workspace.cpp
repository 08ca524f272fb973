/*
 * Keeps the personal workspace of the current user up to date by listening to the repository's
 * stream for that user. Each change of user ends the old subscription before a new state is
 * published, and a guest gets a ready value with no subscription at all. Every state goes through
 * one publishing step, which stores it and then signals.
 */
#include "state/workspace/personal_workspace.h"

#include "core/utils/clock.h"
#include "core/domain/repositories/workspace_repository.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"
#include "state/workspace/workspace_rules.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

PersonalWorkspace::PersonalWorkspace(AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_authState(authState), m_workspaces(std::move(workspaces)), m_clock(std::move(clock)) {
    if (!m_authState || !m_workspaces || !m_clock) {
        throw std::invalid_argument("PersonalWorkspace: a collaborator is missing");
    }
    connect(m_authState, &AuthStateNotifier::currentUserChanged, this, &PersonalWorkspace::follow);
    follow();
}

PersonalWorkspace::~PersonalWorkspace() = default;

void PersonalWorkspace::follow() {
    // A false result ends the call with the running subscription untouched; past this point
    // m_followed holds the user to follow.
    if (!followCurrentUser(m_followed, *m_authState)) {
        return;
    }
    // Cancelled before anything else, also on the way to guest, so that events for the previous
    // user can't overwrite the new user's state.
    m_subscription.cancel();
    // A guest's personal workspace is that of the guest id.
    const QString userId = m_followed->id;
    if (!m_followed->authenticated) {
        publish(AsyncValue<WorkspaceEntity>::data(personalWorkspaceEntity(userId, m_clock->now().toUTC())));
        return;
    }
    // Published ahead of listen(), so an event delivered during that call would replace the
    // reloading state and not be overwritten by it.
    publish(m_state.reloading());
    QPointer<PersonalWorkspace> self(this);
    // The callbacks may run later, so they hold a guarded pointer and their own copy of the user
    // id. An event without a stored workspace becomes the synthetic one, stamped with the time of
    // that event.
    m_subscription = m_workspaces->watchPersonalWorkspace(userId).listen(
        [self, userId](const std::optional<WorkspaceEntity>& stored) {
            if (self) {
                self->publish(self->m_state.withValue(
                    stored.value_or(personalWorkspaceEntity(userId, self->m_clock->now().toUTC()))));
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->publish(self->m_state.withError(error, stateErrorMessage(error)));
            }
        });
}

void PersonalWorkspace::publish(AsyncValue<WorkspaceEntity> next) {
    m_state = std::move(next);
    emit stateChanged();
}

} // namespace qn
