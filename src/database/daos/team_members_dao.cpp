/*
 * Keeps the members of workspaces in team_members: a watched list in order of joining, upserts of
 * one or many, and deletes of one member or a whole workspace. Each method hands its statement to
 * m_db, and only the batch upsert needs a transaction.
 */
#include "database/daos/team_members_dao.h"

namespace qn {

TeamMembersDao& AppDatabase::teamMembersDao() { return dao<TeamMembersDao>(); }

WatchPtr<std::vector<TeamMemberEntry>> TeamMembersDao::watchMembers(QString workspaceId) {
    const QString sql = QStringLiteral("SELECT * FROM team_members WHERE workspace_id = ? ORDER BY joined_at ASC");
    const SqlArgs args{workspaceId};
    std::function<std::vector<TeamMemberEntry>(db::DbConnection&)> query = [sql, args](db::DbConnection& c) {
        return c.selectRows<TeamMemberEntry>(sql, args);
    };
    // A delete of workspaces rows is reported as a change of team_members too.
    return m_db.watch<std::vector<TeamMemberEntry>>({QStringLiteral("team_members")}, std::move(query));
}

QCoro::Task<qint64> TeamMembersDao::upsertMember(TeamMembersCompanion companion) {
    return m_db.upsert(std::move(companion));
}

QCoro::Task<> TeamMembersDao::upsertMembers(std::vector<TeamMembersCompanion> companions) {
    // An empty batch ends before a transaction is opened.
    if (companions.empty()) {
        co_return;
    }
    // All rows share one transaction, so if one member fails, none of the batch is stored.
    auto work = [companions](db::DbConnection& c) {
        for (const auto& member : companions) {
            c.upsert(member);
        }
    };
    co_await m_db.transaction(std::move(work));
}

QCoro::Task<int> TeamMembersDao::removeMember(QString workspaceId, QString userId) {
    // The workspace id in the condition leaves the user's memberships of other workspaces alone.
    return m_db.deleteWhere(TeamMembersTable::info(), QStringLiteral("workspace_id = ? AND user_id = ?"),
                            {workspaceId, userId});
}

QCoro::Task<int> TeamMembersDao::removeAllForWorkspace(QString workspaceId) {
    return m_db.deleteWhere(TeamMembersTable::info(), QStringLiteral("workspace_id = ?"), {workspaceId});
}

} // namespace qn
