#pragma once

// Deletions between this device and the backend, one workspace at a time. A user's delete only
// marks a row; the push sends the marks and removes a row for good once the server confirmed its
// delete. The pull removes the rows the server reports deleted. Links and tags go both ways;
// categories are only removed when a delta page names them.

#include "sync/sync_ports.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class AppDatabase;
class MobileLinkRemoteSource;
class MobileTagRemoteSource;

class SoftDeleteSync final : public RemoteDeletedIdsApplier {
public:
    // The application documents folder (empty: no local files), where removed links' files live.
    using DocumentsFolder = std::function<QCoro::Task<QString>()>;

    SoftDeleteSync(AppDatabase& database, std::shared_ptr<MobileLinkRemoteSource> linkRemote,
                   std::shared_ptr<MobileTagRemoteSource> tagRemote, DocumentsFolder documentsFolder);

    // Sends the workspace's soft-deleted links, then tags, and removes the confirmed rows. Fails
    // only with WorkspaceAccessRevokedException; anything else is logged and the step ends.
    QCoro::Task<> pushLocalDeletes(QString userId, QString workspaceId);
    // Removes the rows the server reports deleted: links, then tags. Fails only with
    // WorkspaceAccessRevokedException.
    QCoro::Task<> pullRemoteDeletes(QString workspaceId);

    // A delta page's deleted ids: links, then categories, then tags. Failures reach the caller.
    QCoro::Task<> applyRemoteDeletedIds(QStringList categoryIds, QStringList linkIds, QStringList tagIds) override;
    // Links go for good with their tag pairings and (when no other entry names it) their file.
    QCoro::Task<> applyDeletedLinks(QStringList ids);
    QCoro::Task<> applyDeletedTags(QStringList ids);
    // Workspace categories only: a global catalogue entry is never removed here.
    QCoro::Task<> applyDeletedCategories(QStringList ids);

private:
    struct TableOps;
    // Each logs under the table's name ("links" or "tags").
    QCoro::Task<> pushTableDeletes(QString workspaceId, TableOps ops);
    QCoro::Task<> pullTableDeletes(QString workspaceId, TableOps ops);
    TableOps linkOps();
    TableOps tagOps();

    AppDatabase& m_db;
    std::shared_ptr<MobileLinkRemoteSource> m_linkRemote;
    std::shared_ptr<MobileTagRemoteSource> m_tagRemote;
    DocumentsFolder m_documentsFolder;
};

} // namespace qn
