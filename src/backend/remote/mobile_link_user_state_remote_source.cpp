/*
 * Uploads the user's link states in slices and reads changed ones back as a sync page. Both
 * directions work on JSON maps, and failures of the client reach the caller as they are.
 */
#include "backend/remote/mobile_link_user_state_remote_source.h"

#include "backend/remote/remote_source_support.h"

namespace qn {

MobileLinkUserStateRemoteSourceImpl::MobileLinkUserStateRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<std::int64_t> MobileLinkUserStateRemoteSourceImpl::upsertBatch(std::vector<Json> states,
                                                                          QString workspaceId) {
    // Nothing to send gives 0 without a request.
    if (states.empty()) {
        co_return 0;
    }
    std::int64_t total = 0;
    // Slices go out one after another, so 501 states make two requests, of 500 and 1. A failure
    // skips the remaining slices and loses the running total, though earlier slices were already
    // sent.
    for (std::vector<Json>& slice : remote::slices(std::move(states))) {
        const MobileLinkUserStateBatchResponse answer =
            co_await m_client->batchUpsertLinkUserState(std::move(slice), workspaceId);
        total += answer.upserted;
    }
    co_return total;
}

QCoro::Task<RemoteSyncPage<>> MobileLinkUserStateRemoteSourceImpl::fetchChangesSinceWithMeta(QDateTime since,
                                                                                            QString workspaceId) {
    const MobileLinkUserStatePage page =
        co_await m_client->getLinkUserStateUpdatedAfter(remote::sinceText(since), workspaceId);
    // Only records and serverTime are filled; the link text fields keep their defaults.
    RemoteSyncPage<> out;
    for (const MobileLinkUserStateRecord& record : page.records) {
        // The map the sync passes read is the record's own JSON form.
        out.records.push_back(record.toJson());
    }
    out.serverTime = page.serverTime;
    co_return out;
}

} // namespace qn
