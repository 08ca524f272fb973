#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/workspace_entity.h"

#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

// Team workspaces and their members. Failures are not wrapped.
class MobileWorkspaceRemoteSource {
public:
    virtual ~MobileWorkspaceRemoteSource() = default;

    // The user's teams; answered from a 30 s cache (unless forced), and callers that ask while a
    // request is under way share it.
    virtual QCoro::Task<std::vector<WorkspaceEntity>> listTeams(bool forceRefresh, QString currentUserId) = 0;
    virtual QCoro::Task<std::vector<TeamMemberEntity>> listMembers(QString workspaceId) = 0;
    virtual QCoro::Task<WorkspaceEntity> createTeam(QString name, QString currentUserId) = 0;
    virtual void invalidateTeamsCache() = 0;
    virtual QCoro::Task<> removeMember(QString workspaceId, QString userId) = 0;
    virtual QCoro::Task<> deleteTeam(QString workspaceId) = 0;
    virtual QCoro::Task<MobileDissolveProgress> dissolveTeam(QString workspaceId) = 0;
};

class MobileWorkspaceRemoteSourceImpl : public MobileWorkspaceRemoteSource {
public:
    static constexpr std::chrono::seconds kCacheTtl{30};

    MobileWorkspaceRemoteSourceImpl(std::shared_ptr<MobileApiClient> client, std::shared_ptr<Clock> clock,
                                    std::shared_ptr<TaskScope> tasks);

    QCoro::Task<std::vector<WorkspaceEntity>> listTeams(bool forceRefresh, QString currentUserId) override;
    QCoro::Task<std::vector<TeamMemberEntity>> listMembers(QString workspaceId) override;
    QCoro::Task<WorkspaceEntity> createTeam(QString name, QString currentUserId) override;
    void invalidateTeamsCache() override;
    QCoro::Task<> removeMember(QString workspaceId, QString userId) override;
    QCoro::Task<> deleteTeam(QString workspaceId) override;
    QCoro::Task<MobileDissolveProgress> dissolveTeam(QString workspaceId) override;

    // The owner is known only when the signed-in user owns the team.
    static WorkspaceEntity teamToEntity(const MobileTeamRecord& record, const QString& currentUserId);

private:
    // The cached list belongs to the user it was fetched for: the owner ids in it are derived from
    // that user, and after an account switch the former user's teams must never be served.
    struct TeamCache {
        std::optional<QString> userId;
        std::vector<WorkspaceEntity> teams;
        std::optional<QDateTime> fetchedAt;

        struct InFlight {
            quint64 id = 0;
            QString userId;
            QFuture<std::vector<WorkspaceEntity>> future;
        };
        std::optional<InFlight> inFlight;
        quint64 nextId = 1;
    };

    static QCoro::Task<std::vector<WorkspaceEntity>> fetchTeams(std::shared_ptr<MobileApiClient> client,
                                                                std::shared_ptr<Clock> clock,
                                                                std::weak_ptr<TeamCache> cache, QString userId);

    std::shared_ptr<MobileApiClient> m_client;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<TeamCache> m_cache;
};

} // namespace qn
