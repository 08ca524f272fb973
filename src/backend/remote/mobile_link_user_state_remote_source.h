#pragma once

#include "backend/network/mobile_api_client.h"
#include "backend/remote/remote_sync_page.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

// The calling user's read flags of links. Failures are not wrapped.
class MobileLinkUserStateRemoteSource {
public:
    virtual ~MobileLinkUserStateRemoteSource() = default;
    // Sends the state maps in slices of 500; returns the sum of "upserted".
    virtual QCoro::Task<std::int64_t> upsertBatch(std::vector<Json> states, QString workspaceId) = 0;
    virtual QCoro::Task<RemoteSyncPage<>> fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) = 0;
};

class MobileLinkUserStateRemoteSourceImpl : public MobileLinkUserStateRemoteSource {
public:
    explicit MobileLinkUserStateRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);

    QCoro::Task<std::int64_t> upsertBatch(std::vector<Json> states, QString workspaceId) override;
    QCoro::Task<RemoteSyncPage<>> fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
