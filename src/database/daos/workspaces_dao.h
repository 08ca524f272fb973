#pragma once

#include "database/app_database.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace qn {

// The cached workspaces. Hands out rows, catches nothing.
class WorkspacesDao {
public:
    explicit WorkspacesDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // Deleted rows included.
    QCoro::Task<std::optional<WorkspaceEntry>> getById(QString workspaceId);
    WatchPtr<std::optional<WorkspaceEntry>> watchById(QString workspaceId);
    // Team workspaces that are not deleted, by name.
    QCoro::Task<std::vector<WorkspaceEntry>> getAllTeams();
    WatchPtr<std::vector<WorkspaceEntry>> watchTeams();
    // The owner's personal workspace that is not deleted; of two such rows the newest.
    QCoro::Task<std::optional<WorkspaceEntry>> getPersonalByOwnerId(QString ownerId);
    WatchPtr<std::optional<WorkspaceEntry>> watchPersonalByOwnerId(QString ownerId);

    // Inserts the row, or gives an existing one every value the companion carries.
    QCoro::Task<qint64> upsertWorkspace(WorkspacesCompanion companion);
    // Deleted or not: is_deleted, deleted_at and updated_at; version and the rest unchanged.
    QCoro::Task<int> markDeleted(QString workspaceId, QDateTime time);

private:
    AppDatabase& m_db;
};

} // namespace qn
