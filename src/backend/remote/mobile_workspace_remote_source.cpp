/*
 * Lists, creates and removes team workspaces and lists their members through the API client. Only
 * the team list is cached: listTeams answers from the cache, joins a running request, or starts
 * fetchTeams, which converts the records and stores the result. Creating, deleting or dissolving a
 * team and removing a member each clear the cached list once the server has answered. Cached teams
 * and running requests are tied to the user id passed to listTeams, which must match before they
 * are reused.
 */
#include "backend/remote/mobile_workspace_remote_source.h"

#include "backend/remote/remote_source_support.h"

namespace qn {

MobileWorkspaceRemoteSourceImpl::MobileWorkspaceRemoteSourceImpl(std::shared_ptr<MobileApiClient> client,
                                                                 std::shared_ptr<Clock> clock,
                                                                 std::shared_ptr<TaskScope> tasks)
    : m_client(std::move(client)), m_clock(requireClock(clock, "MobileWorkspaceRemoteSource")),
      m_tasks(std::move(tasks)), m_cache(std::make_shared<TeamCache>()) {
    // listTeams dereferences the scope to run each request, so a null one is refused here.
    if (!m_tasks) {
        throw std::invalid_argument("MobileWorkspaceRemoteSource needs a task scope");
    }
}

// The result depends on currentUserId as well as on the record, so an entity made for one user
// must not be handed to another.
WorkspaceEntity MobileWorkspaceRemoteSourceImpl::teamToEntity(const MobileTeamRecord& record,
                                                              const QString& currentUserId) {
    return WorkspaceEntity::fromTeamList(record.id, record.name, static_cast<int>(record.maxTeamSize), record.role,
                                         static_cast<int>(record.memberCount), record.createdAt, currentUserId);
}

// Static, with shared or copied arguments and a weak cache, so a fetch can finish after the source
// is destroyed; its teams are then returned but not stored. Forced and ordinary requests both come
// through here, so a forced one renews the cache too.
QCoro::Task<std::vector<WorkspaceEntity>> MobileWorkspaceRemoteSourceImpl::fetchTeams(
    std::shared_ptr<MobileApiClient> client, std::shared_ptr<Clock> clock, std::weak_ptr<TeamCache> cache,
    QString userId) {
    const std::vector<MobileTeamRecord> records = co_await client->listTeams();
    std::vector<WorkspaceEntity> teams;
    teams.reserve(records.size());
    for (const MobileTeamRecord& record : records) {
        teams.push_back(teamToEntity(record, userId));
    }
    if (auto state = cache.lock()) {
        state->userId = userId;
        state->teams = teams;
        state->fetchedAt = clock->now();
    }
    co_return teams;
}

QCoro::Task<std::vector<WorkspaceEntity>> MobileWorkspaceRemoteSourceImpl::listTeams(bool forceRefresh,
                                                                                     QString currentUserId) {
    TeamCache& cache = *m_cache;
    if (!forceRefresh) {
        // A list fetched at 12:00:00.000 is served up to 12:00:29.999; at 12:00:30.000 a new
        // request is made. Another user's list is passed over whatever its age.
        if (cache.fetchedAt && cache.userId == currentUserId &&
            cache.fetchedAt->msecsTo(m_clock->now()) < std::chrono::milliseconds(kCacheTtl).count()) {
            // co_return of an lvalue moves out of it: hand back a copy so the cache stays whole.
            std::vector<WorkspaceEntity> teams = cache.teams;
            co_return teams;
        }
        if (cache.inFlight && cache.inFlight->userId == currentUserId) {
            // Copied first, because the request's cleanup may reset inFlight during the wait.
            QFuture<std::vector<WorkspaceEntity>> joined = cache.inFlight->future;
            co_return co_await joined;
        }
    }
    auto request = remote::makeSharedRequest<std::vector<WorkspaceEntity>>();
    const quint64 id = cache.nextId++;
    if (!forceRefresh) {
        // A forced request is never joined; later callers keep joining the one recorded here.
        cache.inFlight = TeamCache::InFlight{id, currentUserId, request.future};
    }
    std::weak_ptr<TeamCache> weak = m_cache;
    remote::runShared(*m_tasks, request, fetchTeams(m_client, m_clock, weak, currentUserId), [weak, id] {
        // Only the request that made the entry may clear it. If ordinary request 5 is recorded and
        // forced request 6 ends first, 6 differs from 5 and the entry stays joinable.
        if (auto state = weak.lock(); state && state->inFlight && state->inFlight->id == id) {
            state->inFlight.reset();
        }
    });
    QFuture<std::vector<WorkspaceEntity>> future = request.future;
    co_return co_await future;
}

QCoro::Task<std::vector<TeamMemberEntity>> MobileWorkspaceRemoteSourceImpl::listMembers(QString workspaceId) {
    const std::vector<MobileMemberRecord> records = co_await m_client->listTeamMembers(workspaceId);
    std::vector<TeamMemberEntity> members;
    members.reserve(records.size());
    for (const MobileMemberRecord& record : records) {
        TeamMemberEntity member;
        // The workspace id comes from the argument and is set on each member alike; the other
        // fields come from the record.
        member.workspaceId = workspaceId;
        member.userId = record.userId;
        member.role = record.role;
        member.joinedAt = record.joinedAt;
        member.displayName = record.displayName;
        members.push_back(std::move(member));
    }
    co_return members;
}

QCoro::Task<WorkspaceEntity> MobileWorkspaceRemoteSourceImpl::createTeam(QString name, QString currentUserId) {
    const MobileTeamRecord record = co_await m_client->createTeam(name);
    WorkspaceEntity team = teamToEntity(record, currentUserId);
    // The creator owns the new team whatever role the answer names.
    team.ownerId = currentUserId;
    // Cleared so that the next listTeams doesn't serve a list without the new team. A failed call
    // throws before this point and leaves the cache alone.
    invalidateTeamsCache();
    co_return team;
}

// An empty fetchedAt is what makes listTeams pass over the cache; an empty team list alone would
// count as a valid answer.
void MobileWorkspaceRemoteSourceImpl::invalidateTeamsCache() {
    m_cache->userId.reset();
    m_cache->teams.clear();
    m_cache->fetchedAt.reset();
}

QCoro::Task<> MobileWorkspaceRemoteSourceImpl::removeMember(QString workspaceId, QString userId) {
    co_await m_client->removeTeamMember(workspaceId, userId);
    // Runs only after the server accepted the removal. The source must outlive the call, since its
    // cache is used after the wait.
    invalidateTeamsCache();
}

QCoro::Task<> MobileWorkspaceRemoteSourceImpl::deleteTeam(QString workspaceId) {
    co_await m_client->deleteTeam(workspaceId);
    invalidateTeamsCache();
}

QCoro::Task<MobileDissolveProgress> MobileWorkspaceRemoteSourceImpl::dissolveTeam(QString workspaceId) {
    MobileDissolveProgress progress = co_await m_client->dissolveTeam(workspaceId);
    // The cache is cleared for any progress the server returns, without looking at its content;
    // only a thrown failure skips this.
    invalidateTeamsCache();
    co_return progress;
}

} // namespace qn
