#pragma once

#include "core/domain/entities/team_invite_entity.h"
#include "core/domain/repositories/invite_repository.h"
#include "core/domain/repositories/workspace_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// Accepts a team invite and refreshes the team list past its cache so the new team shows at once.
class AcceptInvite {
public:
    AcceptInvite(std::shared_ptr<InviteRepository> invites, std::shared_ptr<WorkspaceRepository> workspaces);

    QCoro::Task<AcceptInviteResult> call(QString token);

private:
    std::shared_ptr<InviteRepository> m_invites;
    std::shared_ptr<WorkspaceRepository> m_workspaces;
};

} // namespace qn
