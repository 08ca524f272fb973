/*
 * Counts the entries of one fixed workspace asynchronously and publishes the result as loading,
 * value or error. Every count starts in refresh(), which raises a generation number and hands a
 * coroutine to the task scope. When the repository answers, the coroutine publishes only if its
 * number is still the latest, so overlapping counts can't overwrite each other out of order.
 */
#include "state/workspace/workspace_entry_count.h"

#include "core/utils/task_scope.h"
#include "core/domain/repositories/link_repository.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"

#include <stdexcept>

namespace qn {

WorkspaceEntryCount::WorkspaceEntryCount(QString workspaceId, bool legacy, AuthStateNotifier* authState,
                                         std::shared_ptr<LinkRepository> links, std::shared_ptr<TaskScope> tasks,
                                         QObject* parent)
    : QObject(parent),
      m_workspaceId(std::move(workspaceId)),
      m_legacy(legacy),
      m_authState(authState),
      m_links(std::move(links)),
      m_tasks(std::move(tasks)) {
    if (!authState || !m_links || !m_tasks) {
        throw std::invalid_argument("WorkspaceEntryCount: a collaborator is missing");
    }
    connect(authState, &AuthStateNotifier::currentUserChanged, this, &WorkspaceEntryCount::onUserChanged);
    refresh();
}

WorkspaceEntryCount::~WorkspaceEntryCount() = default;

void WorkspaceEntryCount::onUserChanged() {
    // The notifier may signal without a different user id; comparing with the id of the last count
    // avoids counting again for the same user.
    if (m_authState && m_userId != userIdOrGuest(m_authState->currentUser())) {
        refresh();
    }
}

void WorkspaceEntryCount::refresh() {
    const QString userId = m_authState ? userIdOrGuest(m_authState->currentUser()) : kGuestUserId;
    // Remembered at the start and not on completion, so a further signal for this user during the
    // count doesn't start a second one.
    m_userId = userId;
    const quint64 generation = ++m_generation;
    m_state = m_state.reloading();
    emit stateChanged();
    m_tasks->spawn(load(this, generation, userId), QStringLiteral("WorkspaceEntryCount"),
                   QStringLiteral("Counting workspace entries"));
}

QCoro::Task<> WorkspaceEntryCount::load(QPointer<WorkspaceEntryCount> self, quint64 generation, QString userId) {
    // Everything the query needs is copied while the object is known to exist, because it may be
    // destroyed while the coroutine is suspended.
    const std::shared_ptr<LinkRepository> links = self->m_links;
    const QString workspaceId = self->m_workspaceId;
    const bool legacy = self->m_legacy;
    AsyncValue<int> next;
    std::exception_ptr failure;
    int counted = 0;
    try {
        counted = co_await links->countLinksInWorkspace(userId, legacy, workspaceId);
    } catch (...) {
        // The failure is only kept here, so that the check below applies to failed counts as well
        // as to finished ones.
        failure = std::current_exception();
    }
    // For example, count 1 starts for the guest and a sign-in starts count 2: m_generation is then
    // 2, so the answer to count 1 is dropped whenever it arrives. The null check comes first
    // because m_generation can't be read from a destroyed object.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->m_state = failure ? self->m_state.withError(failure, stateErrorMessage(failure))
                            : self->m_state.withValue(counted);
    emit self->stateChanged();
}

} // namespace qn
