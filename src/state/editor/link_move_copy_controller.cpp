/*
 * Runs moves and copies through one coroutine, submit(), and publishes each step by replacing the
 * state and emitting stateChanged(). A request passes the guest check, then the connectivity
 * check, is marked as submitting, awaits the repository and ends in a recorded result or failure.
 * m_active holds the cancel handle of the newest request, which cancelActive() uses. The
 * controller may be destroyed during either await, so the coroutine holds its own references to
 * the services and tests a QPointer before it touches the controller again.
 */
#include "state/editor/link_move_copy_controller.h"

#include "core/errors/app_exception.h"
#include "services/connectivity/connectivity_service.h"
#include "core/domain/entities/request_cancel.h"
#include "core/domain/repositories/link_repository.h"
#include "state/common/session_scope.h"

#include <stdexcept>

namespace qn {

LinkMoveCopyController::LinkMoveCopyController(Deps deps, QObject* parent)
    : QObject(parent),
      m_session(deps.session),
      m_connectivity(std::move(deps.connectivity)),
      m_links(std::move(deps.links)) {
    // The two shared pointers were moved out of deps above, so the members are tested here; the
    // raw session pointer still has its value in deps.
    if (!deps.session || !m_connectivity || !m_links) {
        throw std::invalid_argument("LinkMoveCopyController needs the session, the connectivity service and the link "
                                    "repository");
    }
}

QCoro::Task<std::optional<QString>> LinkMoveCopyController::moveLink(QString linkId, QString targetWorkspaceId,
                                                                     bool keepOutOfAi) {
    return submit(false, std::move(linkId), std::move(targetWorkspaceId), keepOutOfAi);
}

QCoro::Task<std::optional<QString>> LinkMoveCopyController::copyLink(QString linkId, QString targetWorkspaceId,
                                                                     bool keepOutOfAi) {
    return submit(true, std::move(linkId), std::move(targetWorkspaceId), keepOutOfAi);
}

void LinkMoveCopyController::setState(LinkMoveCopyState state) {
    m_state = std::move(state);
    emit stateChanged();
}

void LinkMoveCopyController::forget(const std::shared_ptr<RequestCancel>& cancel) {
    // A newer request may have replaced the handle in the meantime; its handle must stay, or
    // cancelActive() could no longer reach it.
    if (m_active == cancel) {
        m_active.reset();
    }
}

QCoro::Task<std::optional<QString>> LinkMoveCopyController::submit(bool copy, QString linkId,
                                                                   QString targetWorkspaceId, bool keepOutOfAi) {
    QPointer<LinkMoveCopyController> self(this);
    std::shared_ptr<ConnectivityService> connectivity = m_connectivity;
    std::shared_ptr<LinkRepository> links = m_links;

    if (!m_session || m_session->isGuest()) {
        // Starting from a copy of the current state keeps isSubmitting and the last result as they
        // were; a refusal changes just the block reason and the error.
        LinkMoveCopyState refused = m_state;
        refused.blockReason = LinkMoveCopyBlockReason::guest;
        refused.error = nullptr;
        refused.errorText.clear();
        setState(std::move(refused));
        co_return std::nullopt;
    }
    co_await connectivity->checkConnectivity();
    if (!self) {
        co_return std::nullopt;
    }
    // Read after the awaited check, so that the refusal rests on its outcome.
    if (connectivity->currentState() != AppConnectivityState::online) {
        LinkMoveCopyState refused = self->m_state;
        refused.blockReason = LinkMoveCopyBlockReason::moveRequiresOnline;
        refused.error = nullptr;
        refused.errorText.clear();
        self->setState(std::move(refused));
        co_return std::nullopt;
    }

    // An earlier request is not cancelled: it only stops being the one the sheet tracks.
    auto cancel = std::make_shared<RequestCancel>();
    self->m_active = cancel;
    LinkMoveCopyState submitting = self->m_state;
    submitting.isSubmitting = true;
    submitting.error = nullptr;
    submitting.errorText.clear();
    submitting.blockReason = LinkMoveCopyBlockReason::none;
    self->setState(std::move(submitting));

    QString resultId;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> operation = copy ? links->copyLink(linkId, targetWorkspaceId, cancel, keepOutOfAi)
                                              : links->moveLink(linkId, targetWorkspaceId, cancel, keepOutOfAi);
        resultId = co_await std::move(operation);
    } catch (...) {
        // The failure is stored and handled below, so that success and failure both pass the test
        // for a destroyed controller and the call to forget().
        failure = std::current_exception();
    }
    if (!self) {
        // With the controller gone there is no state to record in: a failure becomes none, while a
        // finished move or copy still gives its id to the caller.
        co_return failure ? std::nullopt : std::optional<QString>(resultId);
    }
    self->forget(cancel);
    if (failure) {
        // No state change is needed here, because cancelActive() clears isSubmitting itself.
        if (cancel->isCancelled()) {
            // Aborted at the user's request: nothing to report.
            co_return std::nullopt;
        }
        LinkMoveCopyState failed = self->m_state;
        failed.isSubmitting = false;
        failed.error = failure;
        failed.errorText = describeError(failure);
        self->setState(std::move(failed));
        // The state is set before the throw, so listeners already see the error text when the
        // awaiting caller gets the exception.
        std::rethrow_exception(failure);
    }
    // Also after a cancel: the server has done it.
    LinkMoveCopyState done = self->m_state;
    done.isSubmitting = false;
    done.error = nullptr;
    done.errorText.clear();
    done.blockReason = LinkMoveCopyBlockReason::none;
    done.lastLinkId = resultId;
    done.wasCopy = copy;
    self->setState(std::move(done));
    co_return resultId;
}

void LinkMoveCopyController::cancelActive() {
    // m_active is emptied before cancel() runs, so a second call finds no handle and does not
    // cancel twice.
    if (std::shared_ptr<RequestCancel> active = std::exchange(m_active, nullptr)) {
        active->cancel();
    }
    if (m_state.isSubmitting) {
        LinkMoveCopyState cancelled = m_state;
        cancelled.isSubmitting = false;
        cancelled.error = nullptr;
        cancelled.errorText.clear();
        setState(std::move(cancelled));
    }
}

} // namespace qn
