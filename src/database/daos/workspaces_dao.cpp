/*
 * Every query here reads one table, workspaces, and comes in two forms: a one-time read through
 * m_db and a watch registered under that table's name. Both forms use the same SQL constant, so a
 * list and its watch agree on filter and order. Writes go through upsertWorkspace and markDeleted;
 * the latter names the table it touched itself, because its statement is plain text.
 */
#include "database/daos/workspaces_dao.h"

namespace qn {

WorkspacesDao& AppDatabase::workspacesDao() { return dao<WorkspacesDao>(); }

namespace {

const QString kWorkspaces = QStringLiteral("workspaces");
const QString kKindTeam = QStringLiteral("team");
const QString kKindPersonal = QStringLiteral("personal");

const QString kById = QStringLiteral("SELECT * FROM workspaces WHERE id = ?");
const QString kTeams = QStringLiteral("SELECT * FROM workspaces WHERE kind = ? AND is_deleted = 0 ORDER BY name ASC");
// Two live personal workspaces of one owner can meet (a personal workspace moved to the backend's id
// while another device still wrote the old one): answer the newest, with the insertion order breaking
// ties, instead of failing every read of the owner's workspace.
const QString kPersonal = QStringLiteral("SELECT * FROM workspaces WHERE kind = ? AND owner_id = ? AND is_deleted = 0 "
                                         "ORDER BY created_at DESC, rowid DESC LIMIT 1");

// sql and args are captured by value: the query can run again long after this call and its
// parameters are gone.
WatchPtr<std::optional<WorkspaceEntry>> watchSingle(AppDatabase& db, QString sql, SqlArgs args) {
    std::function<std::optional<WorkspaceEntry>(db::DbConnection&)> query =
        [sql, args](db::DbConnection& c) -> std::optional<WorkspaceEntry> {
        // selectSingle throws on a second row, so the SQL passed in must match at most one: kById
        // looks up one id, kPersonal ends in LIMIT 1.
        auto row = c.selectSingle(sql, args);
        if (!row) {
            return std::nullopt;
        }
        return db::mapRow<WorkspaceEntry>(*row);
    };
    return db.watch<std::optional<WorkspaceEntry>>({kWorkspaces}, std::move(query));
}

} // namespace

QCoro::Task<std::optional<WorkspaceEntry>> WorkspacesDao::getById(QString workspaceId) {
    return m_db.selectSingleRow<WorkspaceEntry>(kById, {workspaceId});
}

WatchPtr<std::optional<WorkspaceEntry>> WorkspacesDao::watchById(QString workspaceId) {
    return watchSingle(m_db, kById, {workspaceId});
}

QCoro::Task<std::vector<WorkspaceEntry>> WorkspacesDao::getAllTeams() {
    return m_db.selectRows<WorkspaceEntry>(kTeams, {kKindTeam});
}

WatchPtr<std::vector<WorkspaceEntry>> WorkspacesDao::watchTeams() {
    std::function<std::vector<WorkspaceEntry>(db::DbConnection&)> query = [](db::DbConnection& c) {
        return c.selectRows<WorkspaceEntry>(kTeams, {kKindTeam});
    };
    return m_db.watch<std::vector<WorkspaceEntry>>({kWorkspaces}, std::move(query));
}

QCoro::Task<std::optional<WorkspaceEntry>> WorkspacesDao::getPersonalByOwnerId(QString ownerId) {
    return m_db.selectSingleRow<WorkspaceEntry>(kPersonal, {kKindPersonal, ownerId});
}

WatchPtr<std::optional<WorkspaceEntry>> WorkspacesDao::watchPersonalByOwnerId(QString ownerId) {
    return watchSingle(m_db, kPersonal, {kKindPersonal, ownerId});
}

QCoro::Task<qint64> WorkspacesDao::upsertWorkspace(WorkspacesCompanion companion) {
    return m_db.upsert(std::move(companion));
}

// The row stays in the table, so getById still finds it, while the is_deleted = 0 filters drop it
// from the team and personal queries.
QCoro::Task<int> WorkspacesDao::markDeleted(QString workspaceId, QDateTime time) {
    return m_db.customUpdate(
        QStringLiteral("UPDATE workspaces SET is_deleted = 1, deleted_at = ?, updated_at = ? WHERE id = ?"),
        {time, time, workspaceId}, {kWorkspaces});
}

} // namespace qn
