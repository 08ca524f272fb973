/*
 * Carries link traffic between the sync passes or link repository and the API client. Uploads and
 * batch deletes go out in slices, full and incremental reads both come back through toPage as the
 * same kind of sync page, and the calls on one link are mostly passed straight on. The client is
 * the only state the methods share.
 */
#include "backend/remote/mobile_link_remote_source.h"

#include "core/errors/exception_type.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/remote_source_support.h"

namespace qn {

MobileLinkRemoteSourceImpl::MobileLinkRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

// Takes the page by value so that its records and text lists can be moved out instead of copied.
RemoteSyncPage<> MobileLinkRemoteSourceImpl::toPage(MobileLinkWirePage page) {
    RemoteSyncPage<> out;
    out.records = std::move(page.records);
    out.serverTime = page.serverTime;
    out.linkLocaleTexts = std::move(page.linkLocaleText);
    out.clearedLinkLocaleTexts = std::move(page.clearedLinkLocaleText);
    return out;
}

QCoro::Task<std::int64_t> MobileLinkRemoteSourceImpl::upsertBatch(std::vector<Json> links, QString workspaceId,
                                                                  CollisionCallback onDroppedCollisions) {
    // No links means no request, and the collision callback is not called.
    if (links.empty()) {
        co_return 0;
    }
    std::int64_t total = 0;
    std::vector<MobileContentHashCollision> collisions;
    // Each slice is awaited before the next is sent: 1200 links make requests of 500, 500 and 200.
    // If one fails, the exception ends the loop; the slices before it have already been sent, but
    // the caller gets neither their total nor their collisions.
    for (std::vector<Json>& slice : remote::slices(std::move(links))) {
        const MobileBatchUpsertResponse answer = co_await m_client->batchUpsertLinks(std::move(slice), workspaceId);
        // Adds what the server reports as upserted, which need not equal the number of links sent.
        total += answer.upserted;
        collisions.insert(collisions.end(), answer.contentHashCollisions.begin(), answer.contentHashCollisions.end());
    }
    // The callback defaults to an empty function, and calling that would throw
    // std::bad_function_call.
    if (!collisions.empty() && onDroppedCollisions) {
        onDroppedCollisions(collisions);
    }
    co_return total;
}

QCoro::Task<QStringList> MobileLinkRemoteSourceImpl::fetchDeletedIds(QString workspaceId) {
    const MobileIdRecordsPage page = co_await m_client->getDeletedLinkIds(workspaceId);
    QStringList ids;
    for (const MobileIdRecord& record : page.data) {
        ids.append(record.id);
    }
    co_return ids;
}

QCoro::Task<RemoteSyncPage<>> MobileLinkRemoteSourceImpl::fetchChangesSinceWithMeta(QDateTime since,
                                                                                   QString workspaceId) {
    co_return toPage(co_await m_client->getLinkWireRecordsUpdatedAfter(remote::sinceText(since), workspaceId));
}

QCoro::Task<RemoteSyncPage<>> MobileLinkRemoteSourceImpl::fetchAllWithMeta(QString workspaceId) {
    co_return toPage(co_await m_client->getLinkWireRecords(workspaceId));
}

QCoro::Task<QStringList> MobileLinkRemoteSourceImpl::softDeleteBatch(QStringList ids, QString workspaceId) {
    // The lambdas below hold their own reference to the client, so they don't depend on this
    // object while the delete runs.
    const std::shared_ptr<MobileApiClient> client = m_client;
    remote::SoftDeleteCalls calls;
    // The batch call names the workspace; the single call identifies the link by its id alone.
    calls.batch = [client, workspaceId](QStringList slice) { return client->batchSoftDeleteLinks(slice, workspaceId); };
    calls.single = [client](QString id) { return client->softDeleteLink(id); };
    // The server refusing one link leaves it unconfirmed; anything else ends the delete.
    calls.skipSingle = [](const std::exception_ptr& failure) { return isExceptionOf<QuorvelinApiException>(failure); };
    co_return co_await remote::softDeleteWithFallback(std::move(ids), std::move(calls));
}

QCoro::Task<> MobileLinkRemoteSourceImpl::softDelete(QString linkId) {
    // Unlike in softDeleteBatch, a refusal by the server reaches the caller as an exception.
    co_await m_client->softDeleteLink(linkId);
}

QCoro::Task<bool> MobileLinkRemoteSourceImpl::remoteLinkDiffExceeds(QDateTime since, QString workspaceId) {
    const int count = co_await m_client->countLinksUpdatedAfterCapped(remote::sinceText(since), workspaceId);
    // The comparison is strict: 1000 changed links give false and 1001 give true. This works only
    // while the client's capped count can go at least one past kCountCap.
    co_return count > MobileApiClient::kCountCap;
}

QCoro::Task<Json> MobileLinkRemoteSourceImpl::requestTranslation(QString linkId, QString locale) {
    co_return co_await m_client->postLinkTranslation(linkId, locale);
}

QCoro::Task<MobileLinkRecord> MobileLinkRemoteSourceImpl::copyLink(QString linkId,
                                                                   std::shared_ptr<CancelToken> cancelToken,
                                                                   bool preservePrivate, QString targetWorkspaceId) {
    // The token isn't checked here, only handed on to the client.
    co_return co_await m_client->copyLink(linkId, std::move(cancelToken), preservePrivate, targetWorkspaceId);
}

QCoro::Task<MobileLinkRecord> MobileLinkRemoteSourceImpl::moveLink(QString linkId,
                                                                   std::shared_ptr<CancelToken> cancelToken,
                                                                   bool preservePrivate, QString targetWorkspaceId) {
    co_return co_await m_client->moveLink(linkId, std::move(cancelToken), preservePrivate, targetWorkspaceId);
}

QCoro::Task<> MobileLinkRemoteSourceImpl::setContentLanguage(QString linkId, std::optional<QString> contentLanguage) {
    // A missing language is sent on as a null QString, so the client can't tell nullopt from a
    // null string given by the caller.
    co_await m_client->postLinkLanguage(linkId, contentLanguage.value_or(QString()));
}

} // namespace qn
