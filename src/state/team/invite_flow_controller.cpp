/*
 * Lists and creates a team's invites and keeps the one to hand out. Both repository calls run
 * through recordingFailure(), so the stored error and the exception the caller gets are the same.
 * On top of them, refreshInvites() picks the active invite from the list, while ensureInviteLink()
 * reuses it or creates another. stateChanged announces the error and the last created invite;
 * inviteChanged announces the active invite, the role choice and the loading flag.
 */
#include "state/team/invite_flow_controller.h"

#include "core/domain/repositories/invite_repository.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"
#include "state/team/team_rules.h"

#include <stdexcept>

namespace qn {

InviteFlowController::InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState,
                                           QObject* parent)
    : QObject(parent), m_invites(std::move(invites)), m_authState(authState) {
    if (!m_invites || !authState) {
        throw std::invalid_argument("InviteFlowController: a collaborator is missing");
    }
}

InviteFlowController::InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState,
                                           QString workspaceId, std::shared_ptr<Clock> clock,
                                           std::shared_ptr<TaskScope> tasks, QObject* parent)
    : InviteFlowController(std::move(invites), authState, parent) {
    // These may be empty, as they are after the shorter constructor. The methods that need them
    // check for themselves: inviteDaysLeft() gives 0, loadInvitesOnce() does nothing and
    // ensureInviteLink() throws.
    m_workspaceId = std::move(workspaceId);
    m_clock = std::move(clock);
    m_tasks = std::move(tasks);
}

QString InviteFlowController::errorText() const { return m_error ? stateErrorMessage(m_error) : QString(); }

QString InviteFlowController::lastInviteDeepLink() const {
    return m_lastCreatedInvite ? m_lastCreatedInvite->deepLink.value_or(QString()) : QString();
}

bool InviteFlowController::isGuest() const { return !m_authState || m_authState->isGuest(); }

void InviteFlowController::setError(std::exception_ptr error) {
    // Exception pointers are equal only when they refer to the same exception object, so a second
    // failure with the same text still emits. Clearing an error that isn't there emits nothing.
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
    QPointer<InviteFlowController> self(this);
    const TeamInviteEntity created = co_await recordingFailure(m_invites->createInvite(workspaceId, role));
    // Only the bookkeeping depends on the controller being alive; the created invite is returned
    // either way.
    if (self) {
        self->m_lastCreatedInvite = created;
        emit self->stateChanged();
    }
    co_return created;
}

template <typename T>
QCoro::Task<T> InviteFlowController::recordingFailure(QCoro::Task<T> call) {
    QPointer<InviteFlowController> self(this);
    setError(nullptr);
    // The failure is taken as a value so that it can be recorded before it is thrown on. The
    // rethrow happens even when the controller has gone, so the caller always learns of it.
    Outcome<T> outcome = co_await settle(std::move(call));
    if (outcome.error) {
        if (self) {
            self->setError(outcome.error);
        }
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

// ---- the team's invite to hand out ---------------------------------------------------------------

void InviteFlowController::setInviteAsCoOwner(bool coOwner) {
    // Setting the same choice again must not drop the active invite.
    if (coOwner == m_inviteAsCoOwner) {
        return;
    }
    m_inviteAsCoOwner = coOwner;
    ++m_inviteGeneration;
    m_activeInvite.reset();
    emit inviteChanged();
}

int InviteFlowController::inviteDaysLeft() const {
    // An invite without an expiry date also gives 0, so 0 alone doesn't mean that the invite has
    // expired.
    if (!m_activeInvite || !m_activeInvite->expiresAt || !m_clock) {
        return 0;
    }
    return team_rules::daysUntil(*m_activeInvite->expiresAt, m_clock->now());
}

void InviteFlowController::setActiveInvite(std::optional<TeamInviteEntity> invite) {
    m_activeInvite = std::move(invite);
    emit inviteChanged();
}

void InviteFlowController::loadInvitesOnce() {
    if (m_invitesRequested || !m_tasks || m_workspaceId.isEmpty()) {
        return;
    }
    // Set before the task is spawned, so a second call during the listing starts nothing. It stays
    // set after a failure; refreshInvites() can still be called directly to list again.
    m_invitesRequested = true;
    m_tasks->spawn(refreshInvites(), QStringLiteral("TeamSettings"), QStringLiteral("list the team's invites"));
}

QCoro::Task<> InviteFlowController::refreshInvites() {
    QPointer<InviteFlowController> self(this);
    if (isGuest()) {
        co_return;
    }
    const QString workspaceId = m_workspaceId;
    m_inviteLoading = true;
    emit inviteChanged();
    std::optional<TeamInviteEntity> found;
    try {
        // Swallowing the exception below doesn't hide the failure: listInvites() has already
        // recorded it, so errorText() still reports it.
        found = team_rules::firstUsableInvite(co_await listInvites(workspaceId));
    } catch (...) {
        // No active invite then: the meta line stays hidden.
    }
    if (!self) {
        co_return;
    }
    self->m_inviteLoading = false;
    // Replaces whatever was active, also with nothing when no usable invite was found.
    self->setActiveInvite(std::move(found));
}

QCoro::Task<QString> InviteFlowController::ensureInviteLink() {
    QPointer<InviteFlowController> self(this);
    if (!m_clock) {
        throw std::runtime_error("No run");
    }
    const QDateTime now = m_clock->now();
    // An expired invite is shown (with 0 days) but never handed out again: it would not work.
    if (m_activeInvite && team_rules::inviteIsShareable(*m_activeInvite, now)) {
        // The dereference relies on inviteIsShareable() accepting only an invite that has a link.
        co_return *team_rules::inviteLinkOf(*m_activeInvite);
    }
    // The generation and the role are read together before the await, so they describe the same
    // choice even if the switch changes while the request runs.
    const quint64 generation = m_inviteGeneration;
    const QString role = m_inviteAsCoOwner ? QStringLiteral("owner") : QStringLiteral("member");
    const std::optional<TeamInviteEntity> made = co_await createInvite(m_workspaceId, role);
    // createInvite() answers a guest with no invite, which a share can't use, so it becomes a
    // failure here.
    if (!made) {
        throw std::runtime_error("No invite");
    }
    // Say the request starts at generation 0 as "member" and the switch is flipped meanwhile,
    // making it 1: the new invite isn't kept as the active one, but this caller still gets its
    // link.
    if (self && self->m_inviteGeneration == generation) {
        self->setActiveInvite(made);
    }
    const std::optional<QString> link = team_rules::inviteLinkOf(*made);
    if (!link) {
        throw std::runtime_error("The invite has no link");
    }
    co_return *link;
}

} // namespace qn
