#pragma once

#include "core/domain/repositories/workspace_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

// Removes a user from a team; for the signed-in user that means leaving it.
class LeaveTeam {
public:
    explicit LeaveTeam(std::shared_ptr<WorkspaceRepository> workspaces);

    // Both ids are required (ValidationException when blank) and passed on untrimmed.
    QCoro::Task<> call(QString teamId, QString userId);

private:
    std::shared_ptr<WorkspaceRepository> m_workspaces;
};

} // namespace qn
