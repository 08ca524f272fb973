#pragma once

#include "core/domain/entities/workspace_entity.h"
#include "core/domain/repositories/workspace_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class CreateTeam {
public:
    explicit CreateTeam(std::shared_ptr<WorkspaceRepository> workspaces);

    // The name is trimmed; a blank name raises ValidationException and creates nothing.
    QCoro::Task<WorkspaceEntity> call(QString name);

private:
    std::shared_ptr<WorkspaceRepository> m_workspaces;
};

} // namespace qn
