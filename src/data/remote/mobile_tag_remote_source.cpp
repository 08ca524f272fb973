#include "data/remote/mobile_tag_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/network/mobile_api_json.h"
#include "data/remote/remote_source_support.h"

namespace qn {

MobileTagRemoteSource::MobileTagRemoteSource(std::shared_ptr<MobileApiClient> client) : m_client(std::move(client)) {}

Json MobileTagRemoteSource::tagMap(const MobileTagRecord& record) {
    Json map = Json::object();
    map["id"] = toJson(record.id);
    map["user_id"] = toJson(record.userId);
    map["name"] = toJson(record.name);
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
    for (const MobileTagRecord& record : page.data) {
        out.records.push_back(tagMap(record));
    }
    out.serverTime = page.serverTime;
    return out;
}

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

QCoro::Task<std::int64_t> MobileTagRemoteSource::upsertBatch(std::vector<Json> tags, QString workspaceId) {
    if (tags.empty()) {
        co_return 0;
    }
    std::exception_ptr failure;
    std::int64_t total = 0;
    try {
        for (std::vector<Json>& slice : remote::slices(tags)) {
            const MobileBatchUpsertResponse answer = co_await m_client->batchUpsertTags(std::move(slice), workspaceId);
            total += answer.upserted;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure, QStringLiteral("Upsert tag batch"));
    }
    co_return total;
}

QCoro::Task<QStringList> MobileTagRemoteSource::fetchDeletedIds(QString workspaceId) {
    std::exception_ptr failure;
    QStringList ids;
    try {
        const MobileIdRecordsPage page = co_await m_client->getDeletedTagIds(workspaceId);
        for (const MobileIdRecord& record : page.data) {
            ids.append(record.id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure, QStringLiteral("Fetch deleted tag IDs"));
    }
    co_return ids;
}

QCoro::Task<RemoteSyncPage<>> MobileTagRemoteSource::fetchChangesSinceWithMeta(QDateTime since, QString workspaceId) {
    std::exception_ptr failure;
    RemoteSyncPage<> page;
    try {
        page = toPage(co_await m_client->getTagsUpdatedAfter(remote::sinceText(since), workspaceId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure, QStringLiteral("Fetch tag changes"));
    }
    co_return page;
}

QCoro::Task<RemoteSyncPage<>> MobileTagRemoteSource::fetchAllWithMeta(QString workspaceId) {
    std::exception_ptr failure;
    RemoteSyncPage<> page;
    try {
        page = toPage(co_await m_client->getTags(workspaceId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure, QStringLiteral("Fetch all tags"));
    }
    co_return page;
}

QCoro::Task<QStringList> MobileTagRemoteSource::softDeleteBatch(QStringList ids, QString workspaceId) {
    QStringList confirmed;
    if (ids.isEmpty()) {
        co_return confirmed;
    }
    for (const QStringList& slice : remote::slices(ids)) {
        bool allConfirmed = false;
        try {
            const MobileBatchSoftDeleteResponse answer = co_await m_client->batchSoftDeleteTags(slice, workspaceId);
            allConfirmed = answer.softDeleted == answer.requested;
        } catch (const QuorvelinApiException&) {
            // The batch endpoint refused; the single deletes below decide id by id.
        }
        if (allConfirmed) {
            confirmed.append(slice);
            continue;
        }
        for (const QString& id : slice) {
            bool deleted = false;
            try {
                co_await softDelete(id);
                deleted = true;
            } catch (const std::exception&) {
                // softDelete already wrapped the failure; the id stays unconfirmed. A fault of
                // this code base still surfaces.
                if (remote::isProgrammingError(std::current_exception())) {
                    throw;
                }
            }
            if (deleted) {
                confirmed.append(id);
            }
        }
    }
    co_return confirmed;
}

QCoro::Task<> MobileTagRemoteSource::softDelete(QString tagId) {
    std::exception_ptr failure;
    try {
        co_await m_client->softDeleteTag(tagId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure, QStringLiteral("Soft delete tag"));
    }
}

} // namespace qn
