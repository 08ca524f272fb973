#pragma once

#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/workspace_entity.h"
#include "core/domain/repositories/stream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class WorkspaceRepository {
public:
    virtual ~WorkspaceRepository() = default;

    // Stores the server's team list locally; server errors are swallowed. bypassCache skips the
    // short-lived team-list cache.
    virtual QCoro::Task<> refreshFromRemote(bool bypassCache = false) = 0;
    // Starts a refresh from the server in the background.
    virtual Stream<QList<WorkspaceEntity>> watchTeams() = 0;
    virtual Stream<std::optional<WorkspaceEntity>> watchWorkspace(QString workspaceId) = 0;
    virtual Stream<std::optional<WorkspaceEntity>> watchPersonalWorkspace(QString userId) = 0;
    virtual QCoro::Task<std::optional<WorkspaceEntity>> getWorkspace(QString workspaceId) = 0;
    virtual QCoro::Task<std::optional<WorkspaceEntity>> getPersonalWorkspace(QString userId) = 0;
    // Starts a member refresh in the background.
    virtual Stream<QList<TeamMemberEntity>> watchMembers(QString workspaceId) = 0;
    // The signed-in user becomes the new team's "owner" member.
    virtual QCoro::Task<WorkspaceEntity> createTeam(QString name) = 0;
    // Removing oneself means leaving the team.
    virtual QCoro::Task<> removeMember(QString workspaceId, QString userId) = 0;
    virtual QCoro::Task<> deleteTeam(QString workspaceId) = 0;
    virtual QCoro::Task<WorkspaceDissolveProgress> dissolveTeam(QString workspaceId) = 0;
};

} // namespace qn
