/*
 * Moves tags between the sync code and the API client: upserts, deleted ids, full or incremental
 * pages, and soft deletes. Fetched records become JSON maps through tagMap, with whole pages
 * converted on the thread pool. Failures run through wrapAs and rethrowMapped, which name the
 * operation in the exception. The batched soft delete differs: its batch call stays unwrapped and
 * a fallback retries id by id.
 */
#include "backend/remote/mobile_tag_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_api_json.h"
#include "backend/remote/remote_source_support.h"
#include "core/utils/run_in_pool.h"

namespace qn {

MobileTagRemoteSource::MobileTagRemoteSource(std::shared_ptr<MobileApiClient> client) : m_client(std::move(client)) {}

Json MobileTagRemoteSource::tagMap(const MobileTagRecord& record) {
    Json map = Json::object();
    map["id"] = toJson(record.id);
    map["user_id"] = toJson(record.userId);
    // A name that came as no text stays none: the passes refuse the record, as they do in a delta.
    map["name"] = record.nameIsText ? toJson(record.name) : Json();
    if (record.workspaceId) {
        map["workspace_id"] = toJson(*record.workspaceId);
    }
    if (record.createdByDeviceId) {
        map["created_by_device_id"] = toJson(*record.createdByDeviceId);
    }
    map["is_deleted"] = record.isDeleted;
    map["deleted_at"] = mobile_json::timeJson(record.deletedAt);
    map["created_at"] = mobile_json::timeJson(record.createdAt);
    map["updated_at"] = mobile_json::timeJson(record.updatedAt);
    map["version"] = record.version;
    return map;
}

RemoteSyncPage<> MobileTagRemoteSource::toPage(const MobileTagsPage& page) {
    RemoteSyncPage<> out;
    out.records.reserve(page.data.size());
    for (const MobileTagRecord& record : page.data) {
        out.records.push_back(tagMap(record));
    }
    out.serverTime = page.serverTime;
    return out;
}

// The page is taken by value and moved into the closure, so the worker owns the records it
// converts and needs nothing from the caller.
QCoro::Task<RemoteSyncPage<>> MobileTagRemoteSource::toPageOffThread(MobileTagsPage page) {
    // Shared, so that the records are not copied on their way back.
    auto convert = [page = std::move(page)]() { return std::make_shared<RemoteSyncPage<>>(toPage(page)); };
    const std::shared_ptr<RemoteSyncPage<>> converted = co_await runInPool(std::move(convert));
    co_return std::move(*converted);
}

// The order of the checks matters. NetworkException is caught first so that it isn't wrapped a
// second time, and programming errors (JsonTypeError or std::logic_error) leave with their own
// type. An exception not derived from std::exception matches neither handler and passes through
// unchanged.
void MobileTagRemoteSource::rethrowMapped(std::exception_ptr error, const QString& operation) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException&) {
        throw;
    } catch (const std::exception&) {
        if (remote::isProgrammingError(error)) {
            throw;
        }
        throw NetworkException(operation + QStringLiteral(" failed"), error);
    }
}

remote::FailureMapper MobileTagRemoteSource::wrapAs(const QString& operation) {
    return [operation](const std::exception_ptr& error) { rethrowMapped(error, operation); };
}

QCoro::Task<std::int64_t> MobileTagRemoteSource::upsertBatch(std::vector<Json> tags, QString workspaceId) {
    // An empty list costs no request.
    if (tags.empty()) {
        co_return 0;
    }
    // The mapping encloses the whole sum, so a failure in any slice is reported once, under the
    // batch's name.
    co_return co_await remote::mapFailures(sumUpserts(m_client, std::move(tags), workspaceId),
                                           wrapAs(QStringLiteral("Upsert tag batch")));
}

// Slices are sent one after another and their counts added: answers of 50 and 20 give 70. If a
// later slice fails, the exception replaces the total, although the server has already answered
// the earlier ones.
QCoro::Task<std::int64_t> MobileTagRemoteSource::sumUpserts(std::shared_ptr<MobileApiClient> client,
                                                            std::vector<Json> tags, QString workspaceId) {
    std::int64_t total = 0;
    for (std::vector<Json>& slice : remote::slices(std::move(tags))) {
        const MobileBatchUpsertResponse answer = co_await client->batchUpsertTags(std::move(slice), workspaceId);
        total += answer.upserted;
    }
    co_return total;
}

QCoro::Task<QStringList> MobileTagRemoteSource::fetchDeletedIds(QString workspaceId) {
    const MobileIdRecordsPage page = co_await remote::mapFailures(m_client->getDeletedTagIds(workspaceId),
                                                                  wrapAs(QStringLiteral("Fetch deleted tag IDs")));
    QStringList ids;
    for (const MobileIdRecord& record : page.data) {
        ids.append(record.id);
    }
    co_return ids;
}

QCoro::Task<RemoteSyncPage<>> MobileTagRemoteSource::fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) {
    MobileTagsPage page = co_await remote::mapFailures(
        m_client->getTagsUpdatedAfter(remote::sinceText(since), workspaceId), wrapAs(QStringLiteral("Fetch tag changes")));
    co_return co_await toPageOffThread(std::move(page));
}

QCoro::Task<RemoteSyncPage<>> MobileTagRemoteSource::fetchAllWithMeta(QString workspaceId) {
    MobileTagsPage page =
        co_await remote::mapFailures(m_client->getTags(workspaceId), wrapAs(QStringLiteral("Fetch all tags")));
    co_return co_await toPageOffThread(std::move(page));
}

// Returns the ids confirmed as deleted, which may be fewer than were passed in. For three ids, a
// batch answer of 2 deleted out of 3 requested doesn't tell which one is missing, so all three are
// then deleted singly; if one of those fails and is skipped, the other two are returned.
QCoro::Task<QStringList> MobileTagRemoteSource::softDeleteBatch(QStringList ids, QString workspaceId) {
    const std::shared_ptr<MobileApiClient> client = m_client;
    remote::SoftDeleteCalls calls;
    // Left unwrapped on purpose of the fallback: softDeleteWithFallback recognises a refused batch
    // by QuorvelinApiException, and wrapping could hide that type. Other batch failures end the
    // whole operation.
    calls.batch = [client, workspaceId](QStringList slice) { return client->batchSoftDeleteTags(slice, workspaceId); };
    // Wrapping keeps programming errors as they are, which lets skipSingle below tell them from
    // ordinary failures.
    calls.single = [client](QString id) {
        return remote::mapFailures(client->softDeleteTag(id), wrapAs(QStringLiteral("Soft delete tag")));
    };
    // The single call has already wrapped its failure: the tag stays unconfirmed. A fault of this
    // code base still surfaces.
    calls.skipSingle = [](const std::exception_ptr& failure) { return !remote::isProgrammingError(failure); };
    co_return co_await remote::softDeleteWithFallback(std::move(ids), std::move(calls));
}

// Unlike in the batch, a failure here reaches the caller.
QCoro::Task<> MobileTagRemoteSource::softDelete(QString tagId) {
    co_await remote::mapFailures(m_client->softDeleteTag(tagId), wrapAs(QStringLiteral("Soft delete tag")));
}

} // namespace qn
