#pragma once

// Every user has one personal workspace on the server whose id the client does not know in
// advance. Rows written before the client learnt it carry the user's own id as their workspace (the
// legacy form, which migrated guest rows also take), and a fresh database may lack the workspaces
// row. The reconciler finds the id at the start of every sync run, keeps it in secure storage and
// moves the local rows onto it. The purge removes everything the device holds of a workspace the
// server no longer lets the user reach.

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;
class Clock;
class SecureStorageService;
struct WorkspaceEntry;

class PersonalWorkspaceReconciler {
public:
    // The workspace id of the user's own records on the server, or none (API failures included).
    using ProbePersonalWorkspaceId = std::function<QCoro::Task<std::optional<QString>>()>;

    PersonalWorkspaceReconciler(AppDatabase& database, std::shared_ptr<SecureStorageService> storage,
                                ProbePersonalWorkspaceId probe, std::shared_ptr<Clock> clock);

    // "personal_workspace_id_" followed by the user id.
    static QString storageKey(const QString& userId);

    // The personal workspace id to sync with, after any local repair or remap. Fails when secure
    // storage, the database or a non-API failure of the probe fails.
    QCoro::Task<QString> reconcileIfNeeded(QString userId, QString deviceId);

private:
    QCoro::Task<> repairLegacyWorkspaceRows(QString personalId, QString userId);
    QCoro::Task<> ensurePersonalWorkspaceRow(QString workspaceId, QString userId);
    QCoro::Task<> remapLocalPersonalWorkspace(QString deviceId, std::optional<WorkspaceEntry> former, QString newId,
                                              QString oldId, QString userId);

    AppDatabase& m_db;
    std::shared_ptr<SecureStorageService> m_storage;
    ProbePersonalWorkspaceId m_probe;
    std::shared_ptr<Clock> m_clock;
};

class WorkspaceRevokedPurge {
public:
    using DocumentsFolder = std::function<QCoro::Task<QString>()>;

    WorkspaceRevokedPurge(AppDatabase& database, DocumentsFolder documentsFolder);

    // Deletes the workspace's links (deleted ones included, with their pairings), categories, tags,
    // bookkeeping, members and its workspaces row in one transaction, then the links' files inside
    // the documents folder. Nothing is sent to the server.
    QCoro::Task<> purge(QString workspaceId);

private:
    AppDatabase& m_db;
    DocumentsFolder m_documentsFolder;
};

} // namespace qn
