/*
 * Keeps teams and their members in the local database and brings them up to date from the remote
 * source. Reads and watches are answered from the database; refreshes write the server's lists
 * into it, and open watches pick the changes up from there. Roles, member counts, names and labels
 * are also held in memory, in one shared state, and are laid over the rows as these are mapped.
 * Removing a member or deleting a team goes to the server first and touches local data only after
 * it has succeeded.
 */
#include "services/repositories/workspace_repository_impl.h"

#include "core/errors/app_exception.h"
#include "core/utils/task_scope.h"
#include "database/daos/team_members_dao.h"
#include "database/daos/workspaces_dao.h"
#include "services/models/entity_mappers.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "services/repositories/repository_errors.h"
#include "services/repositories/watch_stream.h"
#include "core/domain/repositories/auth_repository.h"

#include <QHash>

namespace qn {

// Held by shared pointer so that refreshes and open streams, which keep a copy of the pointer, can
// go on after the repository object is destroyed. The constructor fills it by position, so the
// order of the fields matters. The two access objects are references and must outlive those
// holders.
struct WorkspaceRepositoryImpl::Shared {
    WorkspacesDao& workspaces;
    TeamMembersDao& members;
    std::shared_ptr<MobileWorkspaceRemoteSource> remote;
    std::shared_ptr<AuthRepository> auth;
    std::shared_ptr<Clock> clock;
    // The background refreshes run here.
    std::shared_ptr<TaskScope> tasks;

    // By workspace id: the signed-in user's role and the member count, from the last team list.
    QHash<QString, QString> roles;
    QHash<QString, int> memberCounts;
    // By workspace id, then user id: the members' display names and second texts, trimmed.
    QHash<QString, QHash<QString, QString>> displayNames;
    QHash<QString, QHash<QString, QString>> secondaryLabels;

    // A workspace that is not in the tables gets an absent role or count, not an empty or zero
    // one, so callers can tell unknown from none.
    WorkspaceEntity toEntity(const WorkspaceEntry& row) const {
        const auto role = roles.constFind(row.id);
        const auto count = memberCounts.constFind(row.id);
        return WorkspaceMapper::fromEntry(row, role == roles.cend() ? std::nullopt : std::optional<QString>(*role),
                                          count == memberCounts.cend() ? std::nullopt : std::optional<int>(*count));
    }

    TeamMemberEntity toEntity(const TeamMemberEntry& row) const {
        TeamMemberEntity member = TeamMemberMapper::fromEntry(row);
        // For unknown ids value() gives an empty hash and then an empty string without adding an
        // entry, so a workspace whose members were never fetched leaves the mapped row as it was.
        const QString name = displayNames.value(row.workspaceId).value(row.userId);
        const QString label = secondaryLabels.value(row.workspaceId).value(row.userId);
        if (!name.isEmpty()) {
            member.displayName = name;
        }
        if (!label.isEmpty()) {
            member.secondaryLabel = label;
        }
        return member;
    }

    void forget(const QString& workspaceId, bool secondaryLabelsToo) {
        roles.remove(workspaceId);
        memberCounts.remove(workspaceId);
        displayNames.remove(workspaceId);
        if (secondaryLabelsToo) {
            secondaryLabels.remove(workspaceId);
        }
    }
};

namespace {

using WorkspaceRepositoryImplShared = WorkspaceRepositoryImpl::Shared;
const QString kWorkspaceRepositoryImplTag = QStringLiteral("WorkspaceRepository");

// A refresh ends quietly on any failure of the exchange or the database; only a programming error
// gets through.
void swallowUnlessProgrammingError(const std::exception_ptr& error) {
    if (isProgrammingError(error)) {
        std::rethrow_exception(error);
    }
}

// Stores the server's team list over the local rows one team at a time, so a failure at the third
// team leaves the first two stored. Taking the pointer by value keeps the state alive while the
// coroutine is suspended.
QCoro::Task<> refreshTeams(std::shared_ptr<WorkspaceRepositoryImplShared> s, bool bypassCache) {
    const std::optional<UserEntity> user = co_await s->auth->getCurrentUser();
    if (!user) {
        co_return;
    }
    try {
        const std::vector<WorkspaceEntity> teams = co_await s->remote->listTeams(bypassCache, user->id);
        for (const WorkspaceEntity& team : teams) {
            const std::optional<WorkspaceEntry> stored = co_await s->workspaces.getById(team.id);
            WorkspaceEntity row = team;
            // The server still lists this team, so a row marked deleted on this device earlier is
            // brought back.
            row.isDeleted = false;
            // The list names the owner only when it is the user; otherwise keep what we knew.
            if (team.role != QStringLiteral("owner")) {
                // With stored owner "u7" and role "member" the row keeps "u7"; a team not stored
                // yet gets an empty owner. An absent role also takes this branch, because it
                // compares unequal to "owner".
                row.ownerId = stored ? stored->ownerId : QString();
            } else {
                row.ownerId = user->id;
            }
            // The stored time and version are carried over, so a refresh alone does not make a row
            // look edited. A team seen for the first time starts at its creation time with version
            // 1.
            row.updatedAt = stored ? stored->updatedAt : team.createdAt;
            row.version = stored ? static_cast<int>(stored->version) : 1;
            co_await s->workspaces.upsertWorkspace(WorkspaceMapper::toCompanion(row));
            // An absent role or count leaves the earlier table entry in place instead of clearing
            // it.
            if (team.role) {
                s->roles.insert(team.id, *team.role);
            }
            if (team.memberCount) {
                s->memberCounts.insert(team.id, *team.memberCount);
            }
        }
    } catch (...) {
        swallowUnlessProgrammingError(std::current_exception());
    }
}

// Splits the server's member list into rows for the database and name tables for display. A name
// of only spaces is trimmed to empty and left out, so toEntity does not put a blank over what the
// row gives.
QCoro::Task<> refreshMembers(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId) {
    try {
        const std::vector<TeamMemberEntity> members = co_await s->remote->listMembers(workspaceId);
        QHash<QString, QString> names;
        QHash<QString, QString> labels;
        std::vector<TeamMembersCompanion> rows;
        rows.reserve(members.size());
        for (const TeamMemberEntity& member : members) {
            const QString name = member.displayName.value_or(QString()).trimmed();
            const QString label = member.secondaryLabel.value_or(QString()).trimmed();
            if (!name.isEmpty()) {
                names.insert(member.userId, name);
            }
            if (!label.isEmpty()) {
                labels.insert(member.userId, label);
            }
            rows.push_back(TeamMemberMapper::toCompanion(member));
        }
        // Filled before the rows are written: the member watch reads these tables as it maps its
        // result, so a run set off by the write already finds the new names. The insert replaces
        // the workspace's whole table, which drops names the server no longer sends.
        s->displayNames.insert(workspaceId, names);
        s->secondaryLabels.insert(workspaceId, labels);
        co_await s->members.upsertMembers(std::move(rows));
        // The length of the list is the count: a list of two members stores 2 over a 3 kept from
        // before. It is set only once the rows are written.
        s->memberCounts.insert(workspaceId, static_cast<int>(members.size()));
    } catch (...) {
        swallowUnlessProgrammingError(std::current_exception());
    }
}

void refreshTeamsInBackground(const std::shared_ptr<WorkspaceRepositoryImplShared>& s) {
    s->tasks->spawn(refreshTeams(s, false), kWorkspaceRepositoryImplTag, QStringLiteral("team refresh"));
}

void refreshMembersInBackground(const std::shared_ptr<WorkspaceRepositoryImplShared>& s, const QString& workspaceId) {
    s->tasks->spawn(refreshMembers(s, workspaceId), kWorkspaceRepositoryImplTag, QStringLiteral("member refresh"));
}

QCoro::Task<WorkspaceEntity> createTeamImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString name) {
    // Stands outside the try, so an error from the sign-in check reaches the caller as it is and
    // not as "Failed to create team".
    const UserEntity user = co_await requireSignedInUser(s->auth);
    try {
        WorkspaceEntity team = co_await s->remote->createTeam(name, user.id);
        co_await s->workspaces.upsertWorkspace(WorkspaceMapper::toCompanion(team));
        // The creator's own member row is written here, so a member watch on the new team has its
        // owner without waiting for a member refresh. The join time is this device's clock in UTC.
        TeamMembersCompanion owner;
        owner.workspaceId = team.id;
        owner.userId = user.id;
        owner.role = QStringLiteral("owner");
        owner.joinedAt = s->clock->now().toUTC();
        co_await s->members.upsertMember(std::move(owner));
        if (team.role) {
            s->roles.insert(team.id, *team.role);
        }
        if (team.memberCount) {
            s->memberCounts.insert(team.id, *team.memberCount);
        }
        co_return team;
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to create team"));
    }
}

// The team is gone for this device: its row is marked deleted and its members removed.
QCoro::Task<> dropTeamLocally(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId) {
    co_await s->workspaces.markDeleted(workspaceId, s->clock->now().toUTC());
    co_await s->members.removeAllForWorkspace(workspaceId);
}

QCoro::Task<> removeMemberImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId, QString userId) {
    try {
        // The server goes first: if this call throws, the local steps are skipped and the member
        // stays in the database.
        co_await s->remote->removeMember(workspaceId, userId);
        co_await s->members.removeMember(workspaceId, userId);
        const std::optional<UserEntity> current = co_await s->auth->getCurrentUser();
        // Removing oneself means leaving the team, so the whole team goes from this device. For
        // anyone else the team stays, and a member refresh brings the names and the count up to
        // date.
        if (current && current->id == userId) {
            co_await dropTeamLocally(s, workspaceId);
            s->forget(workspaceId, true);
        } else {
            refreshMembersInBackground(s, workspaceId);
        }
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to remove team member"));
    }
}

QCoro::Task<> deleteTeamImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId) {
    try {
        co_await s->remote->deleteTeam(workspaceId);
        co_await dropTeamLocally(s, workspaceId);
        // Comes last, so the tables are cleared only after the server and both database steps have
        // succeeded. The secondary labels are kept here, unlike when the user leaves a team.
        s->forget(workspaceId, false);
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to delete team"));
    }
}

// Reports how far the server has got and changes nothing locally: the rows and tables stay, even
// if the progress says 5 of 5.
QCoro::Task<WorkspaceDissolveProgress> dissolveTeamImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId) {
    try {
        const MobileDissolveProgress progress = co_await s->remote->dissolveTeam(workspaceId);
        co_return WorkspaceDissolveProgress{progress.status, static_cast<int>(progress.done),
                                            static_cast<int>(progress.total)};
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to dissolve team"));
    }
}

QCoro::Task<std::optional<WorkspaceEntity>> getWorkspaceImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString workspaceId) {
    const std::optional<WorkspaceEntry> row = co_await s->workspaces.getById(workspaceId);
    if (!row) {
        co_return std::nullopt;
    }
    co_return s->toEntity(*row);
}

QCoro::Task<std::optional<WorkspaceEntity>> getPersonalImpl(std::shared_ptr<WorkspaceRepositoryImplShared> s, QString userId) {
    const std::optional<WorkspaceEntry> row = co_await s->workspaces.getPersonalByOwnerId(userId);
    if (!row) {
        co_return std::nullopt;
    }
    // Mapped without the role and count tables, unlike toEntity. watchPersonalWorkspace does the
    // same, so both give the same picture of a row.
    co_return WorkspaceMapper::fromEntry(*row);
}

} // namespace

WorkspaceRepositoryImpl::WorkspaceRepositoryImpl(WorkspacesDao& workspaces, TeamMembersDao& members,
                                                 std::shared_ptr<MobileWorkspaceRemoteSource> remote,
                                                 std::shared_ptr<AuthRepository> auth, std::shared_ptr<Clock> clock,
                                                 std::shared_ptr<TaskScope> tasks)
    : m_shared(std::make_shared<WorkspaceRepositoryImplShared>(WorkspaceRepositoryImplShared{workspaces, members, std::move(remote), std::move(auth),
                                               std::move(clock), std::move(tasks), {}, {}, {}, {}})) {
    if (!m_shared->remote || !m_shared->auth || !m_shared->clock || !m_shared->tasks) {
        throw std::invalid_argument(
            "WorkspaceRepositoryImpl: remote source, authentication, clock and task scope are required");
    }
}

WorkspaceRepositoryImpl::~WorkspaceRepositoryImpl() = default;

QCoro::Task<> WorkspaceRepositoryImpl::refreshFromRemote(bool bypassCache) {
    return refreshTeams(m_shared, bypassCache);
}

Stream<QList<WorkspaceEntity>> WorkspaceRepositoryImpl::watchTeams() {
    // Runs at the call, while the database watch opens only with the first listener. Stored rows
    // can be shown without waiting for the server, and the refresh reaches the stream through the
    // rows it writes.
    refreshTeamsInBackground(m_shared);
    std::shared_ptr<WorkspaceRepositoryImplShared> s = m_shared;
    return WatchStream<std::vector<WorkspaceEntry>, QList<WorkspaceEntity>>::mapped(
        [s] { return s->workspaces.watchTeams(); },
        [s](const std::vector<WorkspaceEntry>& rows) {
            QList<WorkspaceEntity> teams;
            teams.reserve(static_cast<qsizetype>(rows.size()));
            for (const WorkspaceEntry& row : rows) {
                teams.append(s->toEntity(row));
            }
            return teams;
        });
}

Stream<std::optional<WorkspaceEntity>> WorkspaceRepositoryImpl::watchWorkspace(QString workspaceId) {
    refreshTeamsInBackground(m_shared);
    std::shared_ptr<WorkspaceRepositoryImplShared> s = m_shared;
    return WatchStream<std::optional<WorkspaceEntry>, std::optional<WorkspaceEntity>>::mapped(
        [s, workspaceId] { return s->workspaces.watchById(workspaceId); },
        [s](const std::optional<WorkspaceEntry>& row) -> std::optional<WorkspaceEntity> {
            if (!row) {
                return std::nullopt;
            }
            return s->toEntity(*row);
        });
}

Stream<std::optional<WorkspaceEntity>> WorkspaceRepositoryImpl::watchPersonalWorkspace(QString userId) {
    // No refresh is started here, unlike in watchTeams and watchWorkspace; the stream follows only
    // what the database holds.
    std::shared_ptr<WorkspaceRepositoryImplShared> s = m_shared;
    return WatchStream<std::optional<WorkspaceEntry>, std::optional<WorkspaceEntity>>::mapped(
        [s, userId] { return s->workspaces.watchPersonalByOwnerId(userId); },
        [](const std::optional<WorkspaceEntry>& row) -> std::optional<WorkspaceEntity> {
            if (!row) {
                return std::nullopt;
            }
            return WorkspaceMapper::fromEntry(*row);
        });
}

QCoro::Task<std::optional<WorkspaceEntity>> WorkspaceRepositoryImpl::getWorkspace(QString workspaceId) {
    return getWorkspaceImpl(m_shared, std::move(workspaceId));
}

QCoro::Task<std::optional<WorkspaceEntity>> WorkspaceRepositoryImpl::getPersonalWorkspace(QString userId) {
    return getPersonalImpl(m_shared, std::move(userId));
}

Stream<QList<TeamMemberEntity>> WorkspaceRepositoryImpl::watchMembers(QString workspaceId) {
    // Each call spawns its own refresh, so watching the same workspace twice asks the remote
    // source for its members twice.
    refreshMembersInBackground(m_shared, workspaceId);
    std::shared_ptr<WorkspaceRepositoryImplShared> s = m_shared;
    return WatchStream<std::vector<TeamMemberEntry>, QList<TeamMemberEntity>>::mapped(
        [s, workspaceId] { return s->members.watchMembers(workspaceId); },
        [s](const std::vector<TeamMemberEntry>& rows) {
            QList<TeamMemberEntity> members;
            members.reserve(static_cast<qsizetype>(rows.size()));
            for (const TeamMemberEntry& row : rows) {
                members.append(s->toEntity(row));
            }
            return members;
        });
}

QCoro::Task<WorkspaceEntity> WorkspaceRepositoryImpl::createTeam(QString name) {
    // The work runs in a free coroutine that holds the shared state; a member coroutine would
    // depend on this object staying alive until the server answers.
    return createTeamImpl(m_shared, std::move(name));
}

QCoro::Task<> WorkspaceRepositoryImpl::removeMember(QString workspaceId, QString userId) {
    return removeMemberImpl(m_shared, std::move(workspaceId), std::move(userId));
}

QCoro::Task<> WorkspaceRepositoryImpl::deleteTeam(QString workspaceId) {
    return deleteTeamImpl(m_shared, std::move(workspaceId));
}

QCoro::Task<WorkspaceDissolveProgress> WorkspaceRepositoryImpl::dissolveTeam(QString workspaceId) {
    return dissolveTeamImpl(m_shared, std::move(workspaceId));
}

} // namespace qn
