/*
 * Awaits the acceptance before refreshing the teams, so when acceptByToken throws, the refresh is
 * skipped and the caller gets the exception.
 */
#include "core/domain/usecases/accept_invite.h"

namespace qn {

AcceptInvite::AcceptInvite(std::shared_ptr<InviteRepository> invites, std::shared_ptr<WorkspaceRepository> workspaces)
    : m_invites(std::move(invites)), m_workspaces(std::move(workspaces)) {}

QCoro::Task<AcceptInviteResult> AcceptInvite::call(QString token) {
    AcceptInviteResult result = co_await m_invites->acceptByToken(token);
    co_await m_workspaces->refreshFromRemote(true);
    co_return result;
}

} // namespace qn
