#pragma once

#include "backend/network/cancel_token.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/mobile_link_models.h"
#include "backend/remote/remote_sync_page.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// The links of the server as the sync passes and the link repository need them. Failures are not
// wrapped: the client's QuorvelinApiException or a record's decode error reaches the caller.
class MobileLinkRemoteSource {
public:
    using CollisionCallback = std::function<void(const std::vector<MobileContentHashCollision>&)>;

    virtual ~MobileLinkRemoteSource() = default;

    // Sends the link maps in slices of 500, one after another; returns the sum of "upserted". The
    // content-hash collisions of all slices reach onDroppedCollisions once, after the last slice.
    virtual QCoro::Task<std::int64_t> upsertBatch(std::vector<Json> links, QString workspaceId,
                                                  CollisionCallback onDroppedCollisions = {}) = 0;
    virtual QCoro::Task<QStringList> fetchDeletedIds(QString workspaceId) = 0;
    virtual QCoro::Task<RemoteSyncPage<>> fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) = 0;
    virtual QCoro::Task<RemoteSyncPage<>> fetchAllWithMeta(QString workspaceId) = 0;
    // The ids whose delete the server confirmed, in the order confirmed.
    virtual QCoro::Task<QStringList> softDeleteBatch(QStringList ids, QString workspaceId) = 0;
    virtual QCoro::Task<> softDelete(QString linkId) = 0;
    // True when more than 1000 links of the workspace changed after since.
    virtual QCoro::Task<bool> remoteLinkDiffExceeds(QDateTime since, QString workspaceId) = 0;
    virtual QCoro::Task<Json> requestTranslation(QString linkId, QString locale) = 0;
    virtual QCoro::Task<MobileLinkRecord> copyLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                                   bool preservePrivate, QString targetWorkspaceId) = 0;
    virtual QCoro::Task<MobileLinkRecord> moveLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                                   bool preservePrivate, QString targetWorkspaceId) = 0;
    virtual QCoro::Task<> setContentLanguage(QString linkId, std::optional<QString> contentLanguage) = 0;
};

class MobileLinkRemoteSourceImpl : public MobileLinkRemoteSource {
public:
    explicit MobileLinkRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);

    QCoro::Task<std::int64_t> upsertBatch(std::vector<Json> links, QString workspaceId,
                                          CollisionCallback onDroppedCollisions = {}) override;
    QCoro::Task<QStringList> fetchDeletedIds(QString workspaceId) override;
    QCoro::Task<RemoteSyncPage<>> fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) override;
    QCoro::Task<RemoteSyncPage<>> fetchAllWithMeta(QString workspaceId) override;
    QCoro::Task<QStringList> softDeleteBatch(QStringList ids, QString workspaceId) override;
    QCoro::Task<> softDelete(QString linkId) override;
    QCoro::Task<bool> remoteLinkDiffExceeds(QDateTime since, QString workspaceId) override;
    QCoro::Task<Json> requestTranslation(QString linkId, QString locale) override;
    QCoro::Task<MobileLinkRecord> copyLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                           bool preservePrivate, QString targetWorkspaceId) override;
    QCoro::Task<MobileLinkRecord> moveLink(QString linkId, std::shared_ptr<CancelToken> cancelToken,
                                           bool preservePrivate, QString targetWorkspaceId) override;
    QCoro::Task<> setContentLanguage(QString linkId, std::optional<QString> contentLanguage) override;

private:
    static RemoteSyncPage<> toPage(MobileLinkWirePage page);

    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
