/*
 * Lists and creates workspace invites for a signed-in user and keeps the last failure and the last
 * created invite for display. Guests get an empty result without a call to the repository. Both
 * calls go through recordingFailure(), so a failure is both kept here and thrown to the caller.
 */
#include "state/invite_flow_controller.h"

#include "core/domain/repositories/invite_repository.h"
#include "state/auth_state_notifier.h"
#include "state/state_errors.h"

#include <stdexcept>

namespace qn {

InviteFlowController::InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState,
                                           QObject* parent)
    : QObject(parent), m_invites(std::move(invites)), m_authState(authState) {
    if (!m_invites || !authState) {
        throw std::invalid_argument("InviteFlowController: a collaborator is missing");
    }
}

QString InviteFlowController::errorText() const { return m_error ? stateErrorMessage(m_error) : QString(); }

QString InviteFlowController::lastInviteDeepLink() const {
    return m_lastCreatedInvite ? m_lastCreatedInvite->deepLink.value_or(QString()) : QString();
}

// A missing auth state counts as a guest.
bool InviteFlowController::isGuest() const { return !m_authState || m_authState->isGuest(); }

void InviteFlowController::setError(std::exception_ptr error) {
    if (m_error == error) {
        return;
    }
    m_error = std::move(error);
    emit stateChanged();
}

QCoro::Task<QList<TeamInviteEntity>> InviteFlowController::listInvites(QString workspaceId) {
    if (isGuest()) {
        co_return QList<TeamInviteEntity>{};
    }
    co_return co_await recordingFailure(m_invites->listInvites(workspaceId));
}

QCoro::Task<std::optional<TeamInviteEntity>> InviteFlowController::createInvite(QString workspaceId, QString role) {
    if (isGuest()) {
        co_return std::nullopt;
    }
    // The controller may be destroyed during the wait: the invite is then still returned, but
    // nothing is stored or signalled.
    QPointer<InviteFlowController> self(this);
    const TeamInviteEntity created = co_await recordingFailure(m_invites->createInvite(workspaceId, role));
    if (self) {
        self->m_lastCreatedInvite = created;
        emit self->stateChanged();
    }
    co_return created;
}

// Clears the previous failure before waiting, so an old message does not outlast a new attempt.
// The outcome is settled first, which lets the error be recorded, if the controller still exists,
// before it is rethrown.
template <typename T>
QCoro::Task<T> InviteFlowController::recordingFailure(QCoro::Task<T> call) {
    QPointer<InviteFlowController> self(this);
    setError(nullptr);
    Outcome<T> outcome = co_await settle(std::move(call));
    if (outcome.error) {
        if (self) {
            self->setError(outcome.error);
        }
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

} // namespace qn
