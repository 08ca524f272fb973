#pragma once

#include "core/utils/clock.h"
#include "core/domain/repositories/workspace_repository.h"

#include <memory>

namespace qn {

class AuthRepository;
class MobileWorkspaceRemoteSource;
class TaskScope;
class TeamMembersDao;
class WorkspacesDao;

// The user's workspaces and team members: the local tables kept in step with the server's team
// list, and the team operations that change the server. What the tables have no column for (the
// user's role in each team, the member count, the members' display texts) is kept in memory from
// the server's last answers.
class WorkspaceRepositoryImpl final : public WorkspaceRepository {
public:
    WorkspaceRepositoryImpl(WorkspacesDao& workspaces, TeamMembersDao& members,
                            std::shared_ptr<MobileWorkspaceRemoteSource> remote, std::shared_ptr<AuthRepository> auth,
                            std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks);
    ~WorkspaceRepositoryImpl() override;

    // Server and database failures end the refresh quietly (teams written so far stay).
    QCoro::Task<> refreshFromRemote(bool bypassCache = false) override;
    Stream<QList<WorkspaceEntity>> watchTeams() override;
    Stream<std::optional<WorkspaceEntity>> watchWorkspace(QString workspaceId) override;
    Stream<std::optional<WorkspaceEntity>> watchPersonalWorkspace(QString userId) override;
    QCoro::Task<std::optional<WorkspaceEntity>> getWorkspace(QString workspaceId) override;
    QCoro::Task<std::optional<WorkspaceEntity>> getPersonalWorkspace(QString userId) override;
    Stream<QList<TeamMemberEntity>> watchMembers(QString workspaceId) override;
    QCoro::Task<WorkspaceEntity> createTeam(QString name) override;
    QCoro::Task<> removeMember(QString workspaceId, QString userId) override;
    QCoro::Task<> deleteTeam(QString workspaceId) override;
    QCoro::Task<WorkspaceDissolveProgress> dissolveTeam(QString workspaceId) override;

    struct Shared;

private:
    // Shared with the background refreshes and the streams, which may outlive the repository.
    std::shared_ptr<Shared> m_shared;
};

} // namespace qn
