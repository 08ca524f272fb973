/*
 * Takes one invite from its preview to the joined team. For a signed-in user, load() fetches the
 * preview, and accept() sends the acceptance, consumes the parked token, switches the workspace
 * and spawns a full sync, in that order. A guest is told to sign in instead, with the token
 * parked. The controller can go while a call is waiting, so its coroutines copy the collaborators
 * they need before the first await and afterwards reach their own members only through a QPointer.
 */
#include "state/team/invite_acceptance_controller.h"

#include "core/domain/usecases/accept_invite.h"
#include "core/utils/task_scope.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/workspace/active_workspace.h"
#include "state/account/auth_state_notifier.h"
#include "state/team/pending_invite.h"
#include "state/common/qml_action.h"
#include "state/sync_status/sync_trigger_notifier.h"

namespace qn {

namespace {

// This helper and the two below are free functions that take their arguments by value, so a
// spawned task doesn't depend on the controller. If the target object has gone, they do nothing.
QCoro::Task<> parkInvite(QPointer<PendingInvite> pending, QString token, bool autoJoin) {
    if (pending) {
        co_await pending->park(std::move(token), autoJoin);
    }
}

QCoro::Task<> clearParkedInvite(QPointer<PendingInvite> pending) {
    if (pending) {
        co_await pending->clear();
    }
}

QCoro::Task<> fullSync(QPointer<SyncActions> sync) {
    if (sync) {
        co_await sync->triggerFullSync();
    }
}

} // namespace

InviteAcceptanceController::InviteAcceptanceController(InviteAcceptanceControllerDeps deps, QString token,
                                                       bool autoJoin, QObject* parent)
        : QObject(parent), m_deps(std::move(deps)), m_token(std::move(token)), m_autoJoin(autoJoin) {}

InviteAcceptanceController::~InviteAcceptanceController() = default;

bool InviteAcceptanceController::isGuest() const {
    // A missing sign-in state counts as a guest, so no request is made without a known user.
    return !m_deps.auth || m_deps.auth->isGuest();
}

void InviteAcceptanceController::load() {
    if (m_requested || !m_deps.tasks) {
        return;
    }
    // Never reset, so a preview that failed isn't fetched again by this controller.
    m_requested = true;
    if (isGuest()) {
        if (m_autoJoin) {
            m_deps.tasks->spawn(parkInvite(m_deps.pendingInvite, m_token, true), QStringLiteral("InviteAcceptance"),
                                QStringLiteral("park the invite"));
            // Emitted without waiting for the storage write, which is left to the task scope.
            emit signedOut();
        }
        // m_loading starts out true, so the guest's path must drop it or the screen would stay in
        // its loading state.
        m_loading = false;
        emit changed();
        return;
    }
    m_deps.tasks->spawn(loadPreview(), QStringLiteral("InviteAcceptance"),
                        QStringLiteral("load the invite's preview"));
}

QCoro::Task<> InviteAcceptanceController::loadPreview() {
    QPointer<InviteAcceptanceController> self(this);
    std::shared_ptr<InviteRepository> invites = m_deps.invites;
    m_loading = true;
    m_hasPreview = false;
    emit changed();
    // settle() hands a failure back in the outcome instead of throwing. A failed preview then
    // shows as loading false with hasValue false; the error itself isn't kept.
    Outcome<InvitePreviewEntity> outcome = co_await settle(invites->previewByToken(m_token));
    if (!self) {
        co_return;
    }
    self->m_loading = false;
    if (outcome.value) {
        self->m_hasPreview = true;
        self->m_teamName = outcome.value->teamName;
        self->m_inviterName = outcome.value->inviterDisplayName.value_or(QString()).trimmed();
        self->m_memberCount = outcome.value->memberCount;
        self->m_full = outcome.value->isFull;
    }
    emit self->changed();
}

QCoro::Task<bool> InviteAcceptanceController::accept() {
    QPointer<InviteAcceptanceController> self(this);
    if (!m_deps.tasks) {
        co_return false;
    }
    if (isGuest()) {
        QPointer<PendingInvite> pending = m_deps.pendingInvite;
        co_await parkInvite(pending, m_token, m_autoJoin);
        if (self) {
            emit self->signedOut();
        }
        co_return false;
    }
    // m_full is false until a preview says otherwise, so accepting without a loaded preview is
    // allowed. m_accepting turns away a second tap while the first is being sent.
    if (m_full || m_accepting) {
        co_return false;
    }
    m_accepting = true;
    emit changed();
    QPointer<PendingInvite> pending = m_deps.pendingInvite;
    QPointer<ActiveWorkspace> active = m_deps.activeWorkspace;
    QPointer<SyncActions> sync = m_deps.sync;
    std::shared_ptr<TaskScope> tasks = m_deps.tasks;
    AcceptInvite acceptInvite(m_deps.invites, m_deps.workspaces);
    try {
        const AcceptInviteResult result = co_await acceptInvite.call(m_token);
        if (pending) {
            // Consumed only once the acceptance has succeeded: after a failed one the token stays
            // parked for another try.
            co_await pending->consume();
        }
        if (!result.workspaceId.isEmpty() && active) {
            co_await active->switchWorkspace(result.workspaceId);
        }
        // Spawned after the switch and not awaited, so accept() can finish before the sync does,
        // and a failing sync doesn't make the join look failed.
        tasks->spawn(fullSync(sync), QStringLiteral("InviteAcceptance"), QStringLiteral("sync the joined team"));
    } catch (...) {
        if (self) {
            // Dropped on failure too, or the check at the top would refuse every later attempt.
            self->m_accepting = false;
            emit self->changed();
        }
        throw;
    }
    if (self) {
        self->m_accepting = false;
        emit self->changed();
    }
    co_return true;
}

QCoro::QmlTask InviteAcceptanceController::acceptAsync() { return qmlAction(this, accept()); }

void InviteAcceptanceController::decline() {
    if (m_deps.tasks) {
        m_deps.tasks->spawn(clearParkedInvite(m_deps.pendingInvite), QStringLiteral("InviteAcceptance"),
                            QStringLiteral("forget the parked invite"));
    }
}

} // namespace qn
