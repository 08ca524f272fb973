/*
 * Carries an invite from its token to a joined team. load() fetches the preview for a signed-in
 * user; accept() sends the acceptance, then uses up the parked invite, switches the active
 * workspace and starts a sync. For a guest the invite is parked instead and signedOut is emitted.
 * The screen may close while a request runs, so the coroutines hold the flow through a QPointer
 * and check it after each wait before touching its members. The state, token and auto-join flag
 * must be set before load().
 */
#include "screens/team/invite_acceptance_flow.h"

#include "core/domain/usecases/accept_invite.h"
#include "core/utils/task_scope.h"
#include "screens/window/app_state.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "shell/app_services.h"
#include "state/qml_action.h"
#include "state/sync_trigger_notifier.h"

namespace qn {

namespace {

// The helpers here are free functions taking their arguments by value: the task keeps its own
// token and guarded pointer and does not need the flow to stay alive.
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

InviteAcceptanceFlow::InviteAcceptanceFlow(QObject* parent) : QObject(parent) {}

InviteAcceptanceFlow::~InviteAcceptanceFlow() = default;

void InviteAcceptanceFlow::setAppState(AppState* state) {
    m_appState = state;
    emit changed();
}

void InviteAcceptanceFlow::setToken(const QString& token) {
    m_token = token;
    emit changed();
}

void InviteAcceptanceFlow::setAutoJoin(bool autoJoin) {
    m_autoJoin = autoJoin;
    emit changed();
}

// A missing state or auth notifier counts as a guest, so nothing is sent while the user is
// unknown.
bool InviteAcceptanceFlow::isGuest() const {
    AuthStateNotifier* auth = m_appState ? m_appState->auth() : nullptr;
    return !auth || auth->isGuest();
}

void InviteAcceptanceFlow::load() {
    if (m_requested || !m_appState || !m_appState->services()) {
        return;
    }
    // Set only once state and services are there: a call made too early leaves no mark and can be
    // repeated, while a later one does nothing, even if the token has changed since.
    m_requested = true;
    if (isGuest()) {
        if (m_autoJoin) {
            // Run in the services' task scope and not awaited, so signedOut goes out without
            // waiting for the parking to finish.
            m_appState->services()->tasks()->spawn(parkInvite(m_appState->pendingInvite(), m_token, true),
                                                   QStringLiteral("InviteAcceptance"),
                                                   QStringLiteral("park the invite"));
            emit signedOut();
        }
        m_loading = false;
        emit changed();
        return;
    }
    m_appState->services()->tasks()->spawn(loadPreview(), QStringLiteral("InviteAcceptance"),
                                           QStringLiteral("load the invite's preview"));
}

QCoro::Task<> InviteAcceptanceFlow::loadPreview() {
    QPointer<InviteAcceptanceFlow> self(this);
    // The local shared pointer keeps the repository alive during the request, even if the flow is
    // destroyed meanwhile.
    std::shared_ptr<InviteRepository> invites = m_appState->services()->inviteRepository();
    m_loading = true;
    m_hasPreview = false;
    emit changed();
    Outcome<InvitePreviewEntity> outcome = co_await settle(invites->previewByToken(m_token));
    if (!self) {
        co_return;
    }
    self->m_loading = false;
    // An outcome without a value ends the loading with hasPreview still false, which is how the
    // screen can tell that there is nothing to show.
    if (outcome.value) {
        self->m_hasPreview = true;
        self->m_teamName = outcome.value->teamName;
        self->m_inviterName = outcome.value->inviterDisplayName.value_or(QString()).trimmed();
        self->m_memberCount = outcome.value->memberCount;
        self->m_full = outcome.value->isFull;
    }
    emit self->changed();
}

QCoro::Task<bool> InviteAcceptanceFlow::accept() {
    QPointer<InviteAcceptanceFlow> self(this);
    if (!m_appState || !m_appState->services()) {
        co_return false;
    }
    if (isGuest()) {
        QPointer<PendingInvite> pending = m_appState->pendingInvite();
        co_await parkInvite(pending, m_token, m_autoJoin);
        if (self) {
            emit self->signedOut();
        }
        co_return false;
    }
    // m_accepting stops a second tap from sending the acceptance twice. m_full is false until a
    // preview says otherwise, so accepting does not depend on the preview having loaded.
    if (m_full || m_accepting) {
        co_return false;
    }
    m_accepting = true;
    emit changed();
    // Everything needed after the first wait is fetched into locals now: the acceptance runs to
    // its end even if the flow is gone by then.
    AppServices* services = m_appState->services();
    QPointer<PendingInvite> pending = m_appState->pendingInvite();
    QPointer<ActiveWorkspace> active = m_appState->activeWorkspace();
    QPointer<SyncActions> sync = services->syncActions();
    std::shared_ptr<TaskScope> tasks = services->tasks();
    AcceptInvite acceptInvite(services->inviteRepository(), services->workspaceRepository());
    try {
        const AcceptInviteResult result = co_await acceptInvite.call(m_token);
        // The order matters: a failed acceptance throws above, so the parked invite is kept and
        // the active workspace stays unchanged.
        if (pending) {
            co_await pending->consume();
        }
        if (!result.workspaceId.isEmpty() && active) {
            co_await active->switchWorkspace(result.workspaceId);
        }
        // Started but not awaited, so the answer does not wait for the sync.
        tasks->spawn(fullSync(sync), QStringLiteral("InviteAcceptance"), QStringLiteral("sync the joined team"));
    } catch (...) {
        // The flag is released before the error goes on to the caller; otherwise each further
        // attempt would be refused.
        if (self) {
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

QCoro::QmlTask InviteAcceptanceFlow::acceptAsync() { return qmlAction(this, accept()); }

void InviteAcceptanceFlow::decline() {
    if (m_appState && m_appState->services()) {
        m_appState->services()->tasks()->spawn(clearParkedInvite(m_appState->pendingInvite()),
                                               QStringLiteral("InviteAcceptance"),
                                               QStringLiteral("forget the parked invite"));
    }
}

} // namespace qn
