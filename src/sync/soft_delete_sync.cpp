/*
 * Carries deletions between the local links and tags tables and their remote sources, and applies
 * deleted ids handed in from a delta page. Push and pull each run one generic routine per table,
 * fed with a TableOps bundle that supplies the table name, the two remote calls and the local
 * removal. Both directions end in the same removal methods, so a row leaves the same way whether
 * its delete began here or on the server. The table routines absorb ordinary failures, so trouble
 * with links does not keep tags from being handled, while a revoked workspace is thrown to the
 * caller and ends the step.
 */
#include "sync/soft_delete_sync.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "database/app_database.h"
#include "database/daos/dao_support.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "sync/link_removal.h"
#include "sync/workspace_scope.h"

namespace qn {

namespace {

const QString kSoftDeleteSyncTag = QStringLiteral("SoftDelete");

void softDeleteSyncLog(const QString& message) { AppLogger::log(message, kSoftDeleteSyncTag); }

// Long lists go in slices, well below SQLite's limit on bound parameters.
void deleteIdsInSlices(db::DbConnection& c, const db::TableInfo& table, const QStringList& ids) {
    // With 1,200 ids this issues three statements, of 500, 500 and 200 ids. Each has as many
    // placeholders as its slice has arguments. The slices are not atomic by themselves; the caller
    // provides the transaction.
    daos::forEachSlice(ids, 500, [&](const QStringList& slice) {
        c.deleteWhere(table, QStringLiteral("id IN (") + daos::placeholders(slice.size()) + QLatin1Char(')'),
                      daos::toArgs(slice));
    });
}

// The strings are taken by value so that they live in the coroutine frame while the query is
// pending. A table name cannot be a bound parameter, hence the concatenation; the workspace id is
// bound.
QCoro::Task<QStringList> pendingDeletes(AppDatabase& db, QString table, QString workspaceId) {
    // The table name is one of ours, never outside input.
    const std::vector<SqlRow> rows = co_await db.customSelect(
        QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE workspace_id = ? AND is_deleted = 1"),
        {workspaceId});
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(rows.size()));
    for (const SqlRow& row : rows) {
        ids << row.at(0).toString();
    }
    co_return ids;
}

} // namespace

// What differs between links and tags, gathered so that the push and pull routines need no branch
// on the table. The routines take it by value, which keeps the callables alive in their frame
// across each co_await.
struct SoftDeleteSync::TableOps {
    QString table;
    std::function<QCoro::Task<QStringList>(QStringList ids, QString workspaceId)> softDeleteBatch;
    std::function<QCoro::Task<QStringList>(QString workspaceId)> fetchDeletedIds;
    std::function<QCoro::Task<>(QStringList ids)> applyDeleted;
};

SoftDeleteSync::SoftDeleteSync(AppDatabase& database, std::shared_ptr<MobileLinkRemoteSource> linkRemote,
                               std::shared_ptr<MobileTagRemoteSource> tagRemote, DocumentsFolder documentsFolder)
    : m_db(database), m_linkRemote(std::move(linkRemote)), m_tagRemote(std::move(tagRemote)),
      m_documentsFolder(std::move(documentsFolder)) {
    // Tests the members, because the parameters were already moved from in the initializer list.
    if (!m_linkRemote || !m_tagRemote || !m_documentsFolder) {
        throw std::invalid_argument("SoftDeleteSync needs both remote sources and the documents folder");
    }
}

namespace {

// The operations of one table over its remote source (links and tags share their shape).
template <typename Remote>
void bindRemote(std::function<QCoro::Task<QStringList>(QStringList, QString)>& softDeleteBatch,
                std::function<QCoro::Task<QStringList>(QString)>& fetchDeletedIds, std::shared_ptr<Remote> remote) {
    // The shared pointer is captured by value, so the bundle itself keeps the remote source alive
    // while one of its tasks runs.
    softDeleteBatch = [remote](QStringList ids, QString workspaceId) {
        return remote->softDeleteBatch(std::move(ids), std::move(workspaceId));
    };
    fetchDeletedIds = [remote](QString workspaceId) { return remote->fetchDeletedIds(std::move(workspaceId)); };
}

} // namespace

SoftDeleteSync::TableOps SoftDeleteSync::linkOps() {
    TableOps ops;
    ops.table = QStringLiteral("links");
    bindRemote(ops.softDeleteBatch, ops.fetchDeletedIds, m_linkRemote);
    // Captures a plain pointer to this object, which must therefore outlive a running push or
    // pull.
    ops.applyDeleted = [this](QStringList ids) { return applyDeletedLinks(std::move(ids)); };
    return ops;
}

SoftDeleteSync::TableOps SoftDeleteSync::tagOps() {
    TableOps ops;
    ops.table = QStringLiteral("tags");
    bindRemote(ops.softDeleteBatch, ops.fetchDeletedIds, m_tagRemote);
    ops.applyDeleted = [this](QStringList ids) { return applyDeletedTags(std::move(ids)); };
    return ops;
}

QCoro::Task<> SoftDeleteSync::pushLocalDeletes(QString userId, QString workspaceId) {
    softDeleteSyncLog(QStringLiteral("Pushing local soft-deletes for user ") + userId + QStringLiteral(" workspace ") + workspaceId);
    // Links come first; if they reveal a revoked workspace, the exception leaves here and tags are
    // not tried.
    co_await pushTableDeletes(workspaceId, linkOps());
    co_await pushTableDeletes(workspaceId, tagOps());
    softDeleteSyncLog(QStringLiteral("Local soft-delete push completed for workspace ") + workspaceId);
}

QCoro::Task<> SoftDeleteSync::pushTableDeletes(QString workspaceId, TableOps ops) {
    const QString label = ops.table;
    // The handlers only record the error; it is classified after the try block. The flag below
    // affects nothing but the wording of the log line.
    std::exception_ptr failure;
    bool apiFailure = false;
    try {
        const QStringList ids = co_await pendingDeletes(m_db, ops.table, workspaceId);
        // Nothing is marked deleted, so the server is not contacted.
        if (ids.isEmpty()) {
            co_return;
        }
        // If a, b and c are sent and the server confirms a and c, those two go on to local
        // removal. Row b keeps its is_deleted mark and is selected again by the next push.
        const QStringList confirmed = co_await ops.softDeleteBatch(ids, workspaceId);
        // Only what the server confirmed goes; the rest stays pending for the next push.
        co_await ops.applyDeleted(confirmed);
    } catch (const QuorvelinApiException&) {
        failure = std::current_exception();
        apiFailure = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // Checked before the logging branches and for both kinds of failure, since a revocation must
    // reach the caller. The new exception carries the workspace id, which the caller uses to
    // decide what to purge.
    if (isWorkspaceAccessRevoked(failure)) {
        throw WorkspaceAccessRevokedException(workspaceId);
    }
    if (apiFailure) {
        softDeleteSyncLog(QStringLiteral("Failed to push local ") + label + QStringLiteral(" soft-delete batch: ") +
            describeError(failure));
    } else {
        softDeleteSyncLog(QStringLiteral("Failed to iterate local ") + label + QStringLiteral(" deletes: ") + describeError(failure));
    }
}

QCoro::Task<> SoftDeleteSync::pullRemoteDeletes(QString workspaceId) {
    softDeleteSyncLog(QStringLiteral("Pulling remote soft-deletes for workspace ") + workspaceId);
    co_await pullTableDeletes(workspaceId, linkOps());
    co_await pullTableDeletes(workspaceId, tagOps());
    softDeleteSyncLog(QStringLiteral("Remote soft-delete pull completed for workspace ") + workspaceId);
}

QCoro::Task<> SoftDeleteSync::pullTableDeletes(QString workspaceId, TableOps ops) {
    const QString label = ops.table;
    std::exception_ptr failure;
    try {
        // An empty answer needs no test here, because both removal methods return at once on an
        // empty list.
        const QStringList ids = co_await ops.fetchDeletedIds(workspaceId);
        co_await ops.applyDeleted(ids);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (isWorkspaceAccessRevoked(failure)) {
        throw WorkspaceAccessRevokedException(workspaceId);
    }
    softDeleteSyncLog(QStringLiteral("Failed to pull ") + label + QStringLiteral(" deletes: ") + describeError(failure));
}

QCoro::Task<> SoftDeleteSync::applyRemoteDeletedIds(QStringList categoryIds, QStringList linkIds, QStringList tagIds) {
    // Each step does its own database work, so if a later one throws, the removals of the earlier
    // ones stay and the remaining lists are not applied.
    co_await applyDeletedLinks(std::move(linkIds));
    co_await applyDeletedCategories(std::move(categoryIds));
    co_await applyDeletedTags(std::move(tagIds));
}

QCoro::Task<> SoftDeleteSync::applyDeletedLinks(QStringList ids) {
    if (ids.isEmpty()) {
        co_return;
    }
    // Asked for before any row is removed: if this lookup throws, the links and the files they
    // name are both still there.
    const QString documents = co_await m_documentsFolder();
    // Every id here is a delete the server reports; a row edited here since its last push keeps its
    // edit (checked in the same transaction as the removal), and the next push sends it.
    auto job = [ids](db::DbConnection& c) {
        // Filtering and removal share one transaction, so no edit can slip in between them. The
        // result lists the files of the removed links.
        return c.transaction([&](db::DbConnection& tx) { return LinksDao::removeLinksForGood(tx, withoutUnsentLinkEdits(tx, ids)); });
    };
    QStringList files = co_await m_db.run(std::move(job));
    // Runs after the removal has returned. If the transaction fails, the exception leaves earlier
    // and no file is touched.
    co_await deleteOwnedFiles(documents, std::move(files), kSoftDeleteSyncTag);
}

QCoro::Task<> SoftDeleteSync::applyDeletedTags(QStringList ids) {
    if (ids.isEmpty()) {
        co_return;
    }
    // A removed tag takes its pairings with it, in the same transaction.
    auto job = [ids](db::DbConnection& c) { TagsDao::removeTagsWithPairings(c, ids); };
    co_await m_db.transaction(std::move(job));
}

QCoro::Task<> SoftDeleteSync::applyDeletedCategories(QStringList ids) {
    if (ids.isEmpty()) {
        co_return;
    }
    // A null workspace_id marks a global catalogue row. These ids are gathered first so that they
    // can be taken out of the request.
    const std::vector<SqlRow> globals =
        co_await m_db.customSelect(QStringLiteral("SELECT id FROM categories WHERE workspace_id IS NULL"));
    QSet<QString> global;
    for (const SqlRow& row : globals) {
        global.insert(row.at(0).toString());
    }
    // Given c1 and c2 with c2 global, only c1 is kept. If every requested id is global, the method
    // ends without opening a transaction.
    QStringList kept;
    for (const QString& id : ids) {
        if (!global.contains(id)) {
            kept << id;
        }
    }
    if (kept.isEmpty()) {
        co_return;
    }
    // All slices run inside one transaction, so a failure in a later slice also undoes the earlier
    // ones.
    auto job = [kept](db::DbConnection& c) { deleteIdsInSlices(c, CategoriesTable::info(), kept); };
    co_await m_db.transaction(std::move(job));
}

} // namespace qn
