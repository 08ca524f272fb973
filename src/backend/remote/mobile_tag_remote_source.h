#pragma once

#include "backend/network/mobile_api_client.h"
#include "backend/network/mobile_link_models.h"
#include "backend/remote/remote_source_support.h"
#include "backend/remote/remote_sync_page.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <memory>

namespace qn {

// The tags of the server. Every operation but the batched soft delete reports its failures as
// NetworkException "<operation> failed" with the original failure as cause.
class MobileTagRemoteSource {
public:
    explicit MobileTagRemoteSource(std::shared_ptr<MobileApiClient> client);
    virtual ~MobileTagRemoteSource() = default;

    virtual QCoro::Task<std::int64_t> upsertBatch(std::vector<Json> tags, QString workspaceId);
    virtual QCoro::Task<QStringList> fetchDeletedIds(QString workspaceId);
    virtual QCoro::Task<RemoteSyncPage<>> fetchChangesSinceWithMeta(QDateTime since, QString workspaceId);
    virtual QCoro::Task<RemoteSyncPage<>> fetchAllWithMeta(QString workspaceId);
    virtual QCoro::Task<QStringList> softDeleteBatch(QStringList ids, QString workspaceId);
    virtual QCoro::Task<> softDelete(QString tagId);

    // The tag as the sync passes read it: id, user_id, name, workspace_id and created_by_device_id
    // (each only when present), is_deleted, deleted_at (always, may be null), created_at,
    // updated_at, version.
    static Json tagMap(const MobileTagRecord& record);

private:
    static RemoteSyncPage<> toPage(const MobileTagsPage& page);
    // toPage on the thread pool: a workspace's changed tags may be thousands, each made into a record.
    static QCoro::Task<RemoteSyncPage<>> toPageOffThread(MobileTagsPage page);
    // A NetworkException passes unchanged, a decode or programming fault too; any other failure
    // becomes NetworkException "<operation> failed" with it as cause.
    [[noreturn]] static void rethrowMapped(std::exception_ptr error, const QString& operation);
    static remote::FailureMapper wrapAs(const QString& operation);
    static QCoro::Task<std::int64_t> sumUpserts(std::shared_ptr<MobileApiClient> client, std::vector<Json> tags,
                                                QString workspaceId);

    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
