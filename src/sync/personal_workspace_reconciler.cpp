/*
 * Settles which workspace id a user's own rows are synced under, and erases a workspace's rows and
 * files once access to it is revoked. The id is looked for in secure storage first, then in the
 * local workspaces table, and last by the server probe; the first usable answer ends the search.
 * An id from the first two sources leads to a repair of rows still filed under the user id, while
 * a probed id leads to a remap that also carries media paths and the sync cursor. Each batch of
 * row changes runs in one transaction, and the id is cached only after the rows have moved. The
 * purge shares no state with the reconciler beyond the database.
 */
#include "sync/personal_workspace_reconciler.h"

#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/workspaces_dao.h"
#include "sync/link_removal.h"
#include "services/secure_storage/secure_storage_service.h"

namespace qn {

namespace {

const QString kReconcilerTag = QStringLiteral("PersonalWorkspaceReconciler");
const QString kPurgeTag = QStringLiteral("WorkspacePurge");
const QString kKindTeam = QStringLiteral("team");
const QString kKindPersonal = QStringLiteral("personal");

void personalWorkspaceReconcilerLog(const QString& message) { AppLogger::log(message, kReconcilerTag); }

// Stored media paths that begin with "<from>/" get "<to>/" in front instead. The prefix is compared
// as plain text: an id is never read as a pattern (LIKE would take "%" and "_" in it as wildcards and
// match other cases of letters).
void moveMediaPathPrefix(db::DbConnection& c, const QString& from, const QString& to) {
    // The slash is part of the match, so moving "u1" leaves "u10/a.jpg" alone: its first three
    // characters are "u10", not "u1/".
    const QString oldPrefix = from + QLatin1Char('/');
    // SQLite's substr counts from 1, hence the + 1. With from "u1" and to "w9", "u1/a.jpg" matches
    // on three characters, the rest from position 4 is "a.jpg", and the result is "w9/a.jpg". A
    // null path compares as null and is left as it is.
    c.executeUpdate(QStringLiteral("UPDATE links SET remote_media_path = ? || substr(remote_media_path, length(?) + 1) "
                                   "WHERE substr(remote_media_path, 1, length(?)) = ?"),
                    {to + QLatin1Char('/'), oldPrefix, oldPrefix, oldPrefix}, {QStringLiteral("links")});
}

} // namespace

PersonalWorkspaceReconciler::PersonalWorkspaceReconciler(AppDatabase& database,
                                                         std::shared_ptr<SecureStorageService> storage,
                                                         ProbePersonalWorkspaceId probe, std::shared_ptr<Clock> clock)
    : m_db(database), m_storage(std::move(storage)), m_probe(std::move(probe)),
      m_clock(requireClock(clock, "PersonalWorkspaceReconciler")) {
    if (!m_storage || !m_probe) {
        throw std::invalid_argument("PersonalWorkspaceReconciler needs secure storage and the server probe");
    }
}

// The key holds the user id, so accounts that share a device keep separate cached ids.
QString PersonalWorkspaceReconciler::storageKey(const QString& userId) {
    return QString::fromLatin1(SecureStorageKeys::kPersonalWorkspaceIdPrefix) + userId;
}

QCoro::Task<QString> PersonalWorkspaceReconciler::reconcileIfNeeded(QString userId, QString deviceId) {
    const QString key = storageKey(userId);
    const std::optional<QString> cached = co_await m_storage->read(key);
    // A cached value equal to the user id is the legacy form and settles nothing, so it is passed
    // over like a missing one.
    if (cached && !cached->isEmpty() && *cached != userId) {
        const std::optional<WorkspaceEntry> row = co_await m_db.workspacesDao().getById(*cached);
        // A missing row does not discredit the cached id: only a row that says team does. The
        // repair runs on every such call, so legacy rows written since the last run are picked up
        // too.
        if (!row || row->kind != kKindTeam) {
            co_await repairLegacyWorkspaceRows(*cached, userId);
            if (!row) {
                co_await ensurePersonalWorkspaceRow(*cached, userId);
            }
            const QString id = *cached;
            co_return id;
        }
        // With the key gone, this run carries on with the table and the probe, and later runs do
        // not meet the team id again.
        co_await m_storage->remove(key);
        personalWorkspaceReconcilerLog(QStringLiteral("Cleared personal_workspace_id cache pointing at team ") + *cached);
    }

    const std::optional<WorkspaceEntry> personalRow = co_await m_db.workspacesDao().getPersonalByOwnerId(userId);
    // Without a personal row the user id stands in, which marks the real id as still unknown and
    // lets the probe run.
    const QString local = personalRow ? personalRow->id : userId;
    if (local != userId) {
        co_await repairLegacyWorkspaceRows(local, userId);
        co_await m_storage->write(key, local);
        co_return local;
    }

    const std::optional<QString> probed = co_await m_probe();
    // The user id is returned without being cached, so the next run probes again.
    if (!probed || probed->isEmpty() || *probed == local) {
        co_return userId;
    }
    const std::optional<WorkspaceEntry> probedRow = co_await m_db.workspacesDao().getById(*probed);
    if (probedRow && probedRow->kind == kKindTeam) {
        personalWorkspaceReconcilerLog(QStringLiteral("Ignoring probed workspace ") + *probed + QStringLiteral(" — kind=team"));
        co_return userId;
    }
    // The remap must come before the cache write. If the id were cached and the remap then failed,
    // the next run would take the cached path, whose repair moves neither media paths nor the sync
    // cursor. If only the write fails, the next run finds the new personal row in the table and
    // caches its id then.
    co_await remapLocalPersonalWorkspace(deviceId, personalRow, *probed, local, userId);
    co_await m_storage->write(key, *probed);
    personalWorkspaceReconcilerLog(QStringLiteral("Personal workspace reconciled ") + local + QStringLiteral(" → ") + *probed);
    const QString id = *probed;
    co_return id;
}

QCoro::Task<> PersonalWorkspaceReconciler::repairLegacyWorkspaceRows(QString personalId, QString userId) {
    const QVariant count =
        co_await m_db.customSelectValue(QStringLiteral("SELECT COUNT(*) AS c FROM links WHERE workspace_id = ?"), {userId});
    const qint64 n = count.toLongLong();
    // The count decides only the log line. The updates below run regardless, since categories or
    // tags can carry the legacy id when no link does.
    if (n > 0) {
        personalWorkspaceReconcilerLog(QStringLiteral("Repairing %1 link(s) with legacy workspace_id=%2 → %3").arg(n).arg(userId, personalId));
    }
    // Clearing synced_at makes every repaired link count as changed, so the next pass sends it with
    // its new workspace id.
    auto job = [personalId, userId](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("UPDATE links SET workspace_id = ?, synced_at = NULL WHERE workspace_id = ?"),
                        {personalId, userId}, {QStringLiteral("links")});
        c.executeUpdate(QStringLiteral("UPDATE categories SET workspace_id = ? WHERE workspace_id = ?"),
                        {personalId, userId}, {QStringLiteral("categories")});
        c.executeUpdate(QStringLiteral("UPDATE tags SET workspace_id = ? WHERE workspace_id = ?"), {personalId, userId},
                        {QStringLiteral("tags")});
    };
    co_await m_db.transaction(std::move(job));
}

QCoro::Task<> PersonalWorkspaceReconciler::ensurePersonalWorkspaceRow(QString workspaceId, QString userId) {
    const QDateTime now = m_clock->now().toUTC();
    WorkspacesCompanion row = WorkspacesCompanion::insert(kKindPersonal, userId);
    row.id = workspaceId;
    row.createdAt = now;
    row.updatedAt = now;
    // A row that appeared under this id since the caller's lookup is kept rather than overwritten.
    co_await m_db.insert(row, InsertMode::InsertOrIgnore);
    personalWorkspaceReconcilerLog(QStringLiteral("Seeded missing personal workspaces row ") + workspaceId +
        QStringLiteral(" (keychain cache, fresh DB)"));
}

QCoro::Task<> PersonalWorkspaceReconciler::remapLocalPersonalWorkspace(QString deviceId,
                                                                      std::optional<WorkspaceEntry> former,
                                                                      QString newId, QString oldId, QString userId) {
    const QDateTime now = m_clock->now().toUTC();
    auto job = [deviceId, former, newId, oldId, userId, now](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("UPDATE links SET workspace_id = ? WHERE workspace_id = ?"), {newId, oldId},
                        {QStringLiteral("links")});
        moveMediaPathPrefix(c, oldId, newId);
        if (userId != oldId) {
            moveMediaPathPrefix(c, userId, newId);
        }
        c.executeUpdate(QStringLiteral("UPDATE categories SET workspace_id = ? WHERE workspace_id = ?"), {newId, oldId},
                        {QStringLiteral("categories")});
        c.executeUpdate(QStringLiteral("UPDATE tags SET workspace_id = ? WHERE workspace_id = ?"), {newId, oldId},
                        {QStringLiteral("tags")});
        // The cursor moves with the workspace, so the next run stays differential.
        const std::optional<SyncMetaData> meta = c.selectSingleRow<SyncMetaData>(
            QStringLiteral("SELECT * FROM sync_meta WHERE device_id = ? AND user_id = ? AND workspace_id = ?"),
            {deviceId, userId, oldId});
        if (meta) {
            // The old row is deleted below, so a sync_meta column that is not copied here is lost
            // in the move.
            SyncMetaCompanion moved;
            moved.deviceId = deviceId;
            moved.userId = userId;
            moved.workspaceId = newId;
            moved.lastSyncAt = meta->lastSyncAt;
            moved.lastFullSyncAt = meta->lastFullSyncAt;
            moved.lastSyncStatus = meta->lastSyncStatus;
            moved.lastSyncRunAt = meta->lastSyncRunAt;
            moved.lastSyncStartedAt = meta->lastSyncStartedAt;
            c.upsert(moved);
            c.deleteWhere(SyncMetaTable::info(), QStringLiteral("device_id = ? AND user_id = ? AND workspace_id = ?"),
                          {deviceId, userId, oldId});
        }
        c.deleteWhere(WorkspacesTable::info(), QStringLiteral("id = ?"), {oldId});
        WorkspacesCompanion row = WorkspacesCompanion::insert(kKindPersonal, userId);
        row.id = newId;
        // The personal workspace keeps its creation time and version under the new id; with no
        // former row it starts now, at version 1.
        row.createdAt = former ? former->createdAt : now;
        row.updatedAt = now;
        row.version = former ? former->version : 1;
        // Replaces a row already stored under the new id, which the caller lets through when its
        // kind is not team.
        c.insert(row, InsertMode::InsertOrReplace);
    };
    co_await m_db.transaction(std::move(job));
}

// ---- revoked-workspace purge ----------------------------------------------------------------------------

WorkspaceRevokedPurge::WorkspaceRevokedPurge(AppDatabase& database, DocumentsFolder documentsFolder)
    : m_db(database), m_documentsFolder(std::move(documentsFolder)) {
    if (!m_documentsFolder) {
        throw std::invalid_argument("WorkspaceRevokedPurge needs the documents folder");
    }
}

QCoro::Task<> WorkspaceRevokedPurge::purge(QString workspaceId) {
    AppLogger::log(QStringLiteral("Purging local data for revoked workspace ") + workspaceId, kPurgeTag);
    const QString documents = co_await m_documentsFolder();
    // An empty folder path skips only the file step; the rows are still deleted.
    if (documents.isEmpty()) {
        AppLogger::log(QStringLiteral("Skip on-disk media purge — no local filesystem (web/PWA)"), kPurgeTag);
    }
    // Rows first, files after the commit: a purge that fails leaves rows and files together.
    auto job = [workspaceId](db::DbConnection& c) {
        QStringList ids;
        for (const SqlRow& row : c.select(QStringLiteral("SELECT id FROM links WHERE workspace_id = ?"), {workspaceId})) {
            ids << row.at(0).toString();
        }
        // The file paths have to be collected while the link rows are being removed, as nothing
        // can look them up afterwards.
        const QStringList files = LinksDao::removeLinksForGood(c, ids);
        c.deleteWhere(CategoriesTable::info(), QStringLiteral("workspace_id = ?"), {workspaceId});
        // The workspace's tags go with every pairing naming them (a link of another workspace included).
        c.deleteWhere(LinkTagsTable::info(),
                      QStringLiteral("tag_id IN (SELECT id FROM tags WHERE workspace_id = ?)"), {workspaceId});
        // Has to follow the pairing delete, whose subquery finds this workspace's tag ids in the
        // tags table.
        c.deleteWhere(TagsTable::info(), QStringLiteral("workspace_id = ?"), {workspaceId});
        // Matches on the workspace alone, so the cursors of every device and user stored for it
        // go.
        c.deleteWhere(SyncMetaTable::info(), QStringLiteral("workspace_id = ?"), {workspaceId});
        c.deleteWhere(TeamMembersTable::info(), QStringLiteral("workspace_id = ?"), {workspaceId});
        c.deleteWhere(WorkspacesTable::info(), QStringLiteral("id = ?"), {workspaceId});
        return files;
    };
    const QStringList files = co_await m_db.transaction(std::move(job));
    if (!documents.isEmpty()) {
        co_await deleteOwnedFiles(documents, files, kPurgeTag);
    }
    AppLogger::log(QStringLiteral("Workspace purge complete for ") + workspaceId, kPurgeTag);
}

} // namespace qn
