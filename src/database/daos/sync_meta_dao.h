#pragma once

#include "database/app_database.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// Per device, user and workspace: when and how this installation last synchronised. Every record
// operation is one upsert on the key, so two of them on one key never lose each other's columns.
class SyncMetaDao {
public:
    explicit SyncMetaDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    QCoro::Task<std::optional<SyncMetaData>> getSyncMeta(QString deviceId, QString userId, QString workspaceId);
    // Insert; on an existing key every carried value is written and the others stay.
    QCoro::Task<> upsertSyncMeta(SyncMetaCompanion companion);
    // last_sync_at, last_full_sync_at and last_sync_status "full"; last_sync_run_at stays. With
    // passStartedAt (this device's clock when the pass began), last_sync_started_at too: the time
    // rows edited here are weighed against, since last_sync_at is a time of the server's clock.
    QCoro::Task<> recordFullSyncSuccess(QString deviceId, QString userId, QDateTime time, QString workspaceId,
                                        std::optional<QDateTime> passStartedAt = std::nullopt);
    // last_sync_at and last_sync_status "differential" (and last_sync_started_at, as above);
    // last_full_sync_at stays.
    QCoro::Task<> recordDifferentialSyncSuccess(QString deviceId, QString userId, QDateTime time, QString workspaceId,
                                                std::optional<QDateTime> passStartedAt = std::nullopt);
    // last_sync_run_at only; a new row's status is "none".
    QCoro::Task<> recordSyncRunCompleted(QString deviceId, QString userId, QDateTime time, QString workspaceId);

private:
    QCoro::Task<> upsertKeyed(SyncMetaCompanion companion);

    AppDatabase& m_db;
};

} // namespace qn
