/*
 * Keeps one sync_meta row per device, user and workspace, saying when and how the last
 * synchronisation went, and reads it back. Each recorder fills a companion with the three key
 * values, adds just the columns its event concerns and hands it to one shared upsert. A column
 * left unset keeps what the row already holds.
 */
#include "database/daos/sync_meta_dao.h"

namespace qn {

SyncMetaDao& AppDatabase::syncMetaDao() { return dao<SyncMetaDao>(); }

namespace {
SyncMetaCompanion keyed(QString deviceId, QString userId, QString workspaceId) {
    SyncMetaCompanion c;
    c.deviceId = std::move(deviceId);
    c.userId = std::move(userId);
    c.workspaceId = std::move(workspaceId);
    return c;
}
} // namespace

QCoro::Task<std::optional<SyncMetaData>> SyncMetaDao::getSyncMeta(QString deviceId, QString userId, QString workspaceId) {
    return m_db.selectSingleRow<SyncMetaData>(
        QStringLiteral("SELECT * FROM sync_meta WHERE device_id = ? AND user_id = ? AND workspace_id = ?"),
        {deviceId, userId, workspaceId});
}

// Takes the companion by value so that it lives in the coroutine; the recorders are plain
// functions whose locals end as soon as they return this task.
QCoro::Task<> SyncMetaDao::upsertKeyed(SyncMetaCompanion companion) {
    // The upsert writes the carried columns on a conflict and nothing else.
    co_await m_db.upsert(std::move(companion));
}

QCoro::Task<> SyncMetaDao::upsertSyncMeta(SyncMetaCompanion companion) { return upsertKeyed(std::move(companion)); }

QCoro::Task<> SyncMetaDao::recordFullSyncSuccess(QString deviceId, QString userId, QDateTime time, QString workspaceId,
                                                 std::optional<QDateTime> passStartedAt) {
    SyncMetaCompanion c = keyed(std::move(deviceId), std::move(userId), std::move(workspaceId));
    // Without a start time the column is not carried, so an earlier last_sync_started_at survives
    // instead of being cleared.
    if (passStartedAt) {
        c.lastSyncStartedAt = passStartedAt;
    }
    c.lastSyncAt = std::optional<QDateTime>(time);
    c.lastFullSyncAt = std::optional<QDateTime>(time);
    c.lastSyncStatus = QStringLiteral("full");
    return upsertKeyed(std::move(c));
}

QCoro::Task<> SyncMetaDao::recordDifferentialSyncSuccess(QString deviceId, QString userId, QDateTime time,
                                                         QString workspaceId, std::optional<QDateTime> passStartedAt) {
    SyncMetaCompanion c = keyed(std::move(deviceId), std::move(userId), std::move(workspaceId));
    if (passStartedAt) {
        c.lastSyncStartedAt = passStartedAt;
    }
    // After a full pass at 10:00 and a differential one at 11:00, last_sync_at is 11:00 and
    // last_full_sync_at still 10:00.
    c.lastSyncAt = std::optional<QDateTime>(time);
    c.lastSyncStatus = QStringLiteral("differential");
    return upsertKeyed(std::move(c));
}

QCoro::Task<> SyncMetaDao::recordSyncRunCompleted(QString deviceId, QString userId, QDateTime time, QString workspaceId) {
    SyncMetaCompanion c = keyed(std::move(deviceId), std::move(userId), std::move(workspaceId));
    c.lastSyncRunAt = std::optional<QDateTime>(time);
    return upsertKeyed(std::move(c));
}

} // namespace qn
