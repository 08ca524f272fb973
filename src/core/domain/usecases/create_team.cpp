#include "core/domain/usecases/create_team.h"

#include "core/errors/app_exception.h"

namespace qn {

CreateTeam::CreateTeam(std::shared_ptr<WorkspaceRepository> workspaces) : m_workspaces(std::move(workspaces)) {}

QCoro::Task<WorkspaceEntity> CreateTeam::call(QString name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        throw ValidationException(QStringLiteral("Team name must not be empty"));
    }
    co_return co_await m_workspaces->createTeam(trimmed);
}

} // namespace qn
