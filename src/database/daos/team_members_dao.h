#pragma once

#include "database/app_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace qn {

// The cached members of team workspaces. Hands out rows, catches nothing.
class TeamMembersDao {
public:
    explicit TeamMembersDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // The workspace's members, earliest joined first; also re-run when workspaces rows are deleted.
    WatchPtr<std::vector<TeamMemberEntry>> watchMembers(QString workspaceId);
    // Insert, or on (workspace_id, user_id) rewrite the carried columns.
    QCoro::Task<qint64> upsertMember(TeamMembersCompanion companion);
    // All in one transaction: every row is written or none.
    QCoro::Task<> upsertMembers(std::vector<TeamMembersCompanion> companions);
    QCoro::Task<int> removeMember(QString workspaceId, QString userId);
    QCoro::Task<int> removeAllForWorkspace(QString workspaceId);

private:
    AppDatabase& m_db;
};

} // namespace qn
