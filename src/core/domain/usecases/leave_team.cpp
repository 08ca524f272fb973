#include "core/domain/usecases/leave_team.h"

#include "core/errors/app_exception.h"

namespace qn {

LeaveTeam::LeaveTeam(std::shared_ptr<WorkspaceRepository> workspaces) : m_workspaces(std::move(workspaces)) {}

QCoro::Task<> LeaveTeam::call(QString teamId, QString userId) {
    if (teamId.trimmed().isEmpty() || userId.trimmed().isEmpty()) {
        throw ValidationException(QStringLiteral("Team and user id are required"));
    }
    co_await m_workspaces->removeMember(teamId, userId);
}

} // namespace qn
