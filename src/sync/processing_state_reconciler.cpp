#include "sync/processing_state_reconciler.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_api_client.h"
#include "core/utils/app_logger.h"
#include "core/utils/remote_times.h"
#include "database/daos/links_dao.h"
#include "services/processing/reprocess_request_lock.h"
#include "sync/conflict_resolver.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_pass_support.h"
#include "sync/sync_ports.h"

#include <algorithm>

namespace qn {

namespace {

const QString kProcessingStateReconcilerTag = QStringLiteral("ProcessingReconcile");

template <typename T>
std::optional<T> orStored(const std::optional<T>& remote, const std::optional<T>& stored) {
    return remote ? remote : stored;
}

} // namespace

Json ProcessingReconcileStats::toEventData() const {
    Json data = Json::object();
    data["checked"] = checked;
    data["healed"] = healed;
    data["still_pending"] = stillPending;
    data["errors"] = errors;
    return data;
}

ProcessingStateReconciler::ProcessingStateReconciler(std::shared_ptr<MobileApiClient> client, AppDatabase& database,
                                                     std::shared_ptr<SyncEventLog> eventLog,
                                                     std::shared_ptr<TitleEditLockQuery> titleLock,
                                                     std::shared_ptr<TerminalMergeGuard> mergeGuard,
                                                     std::shared_ptr<Clock> clock, int limit,
                                                     std::shared_ptr<const ReprocessRequestLock> reprocessRequests)
    : m_client(std::move(client)), m_db(database), m_eventLog(std::move(eventLog)), m_titleLock(std::move(titleLock)),
      m_mergeGuard(std::move(mergeGuard)), m_clock(std::move(clock)), m_limit(limit),
      m_reprocessRequests(std::move(reprocessRequests)) {}

QCoro::Task<ProcessingReconcileStats> ProcessingStateReconciler::reconcile(QString deviceId, QString userId) {
    LinksDao& links = m_db.linksDao();
    const QStringList waiting = co_await links.getAwaitingAiProcessingIds(userId);
    const QStringList failed = co_await links.getFailedProcessingIds(userId);
    const QSet<QString> failedIds(failed.begin(), failed.end());
    const QStringList candidates = waiting + failed;
    ProcessingReconcileStats stats;
    if (candidates.isEmpty()) {
        co_return stats;
    }
    const QStringList checked = candidates.mid(0, m_limit);
    stats.checked = static_cast<int>(checked.size());
    int notHealed = 0;
    for (const QString& id : checked) {
        // A link in both lists cannot happen (one state per row); a failed one only goes on to a
        // successful server result, a waiting one to any finished state.
        const bool isFailed = failedIds.contains(id) && !waiting.contains(id);
        bool healed = false;
        if (m_reprocessRequests && m_reprocessRequests->isSet(id)) {
            // Whatever the server reports finished is the run the asked re-run replaces.
            ++notHealed;
            continue;
        }
        std::exception_ptr failure;
        try {
            const MobileLinkStatus status = co_await m_client->getLinkStatus(id);
            const QString serverState = status.aiProcessingState.trimmed().toLower();
            const bool goOn = isFailed ? isSuccessfulAiProcessingState(serverState)
                                       : isTerminalAiProcessingState(serverState);
            if (goOn) {
                MobileLinkRecord record = co_await m_client->getLinkById(id);
                healed = co_await mergeRemote(userId, std::move(record));
            }
        } catch (const QuorvelinApiException&) {
            failure = std::current_exception();
        } catch (const MobileApiException&) {
            failure = std::current_exception();
        } catch (const AppException&) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::error(QStringLiteral("Processing reconcile failed for ") + id, kProcessingStateReconcilerTag, failure,
                             QStringLiteral("processing"));
            ++stats.errors;
            ++notHealed;
            continue;
        }
        if (healed) {
            ++stats.healed;
        } else {
            ++notHealed;
        }
    }
    stats.stillPending = static_cast<int>(candidates.size() - checked.size()) + notHealed;
    const bool warn = stats.errors > 0 || notHealed > 0;
    co_await m_eventLog->logSyncEvent(deviceId, QStringLiteral("client_processing_reconcile"), userId,
                                      stats.toEventData(), false,
                                      warn ? QStringLiteral("warning") : QStringLiteral("info"));
    AppLogger::log(QStringLiteral("Processing reconcile: checked=%1 healed=%2 still_pending=%3 errors=%4")
                       .arg(stats.checked)
                       .arg(stats.healed)
                       .arg(stats.stillPending)
                       .arg(stats.errors),
                   kProcessingStateReconcilerTag);
    co_return stats;
}

QCoro::Task<bool> ProcessingStateReconciler::mergeRemote(QString userId, MobileLinkRecord record) {
    // The passes' check of a server record's times (remote_times), bounded by this device's clock
    // for want of the server's time in a single answer: a hostile time is no value, and a record
    // without a usable updated_at is not merged (the row waits for the next run).
    const QDateTime reference = m_clock->now();
    if (!remote_times::usable(record.updatedAt, reference)) {
        remote_times::logRefused(record.id, kProcessingStateReconcilerTag);
        co_return false;
    }
    record.aiProcessedAt = remote_times::usableOrNone(record.aiProcessedAt, reference, record.id, "ai_processed_at",
                                                      kProcessingStateReconcilerTag);
    // The merge is made of the row as read and written only over that row: an edit, or a local run
    // that finished, landing meanwhile sends it back to read the row afresh.
    for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
        const std::optional<LinkEntry> row = co_await m_db.linksDao().getLinkRowById(record.id);
        if (!row || row->userId != userId) {
            co_return false;
        }
        if (m_reprocessRequests && m_reprocessRequests->isSet(record.id)) {
            // A re-run was asked here since the status was read.
            co_return false;
        }
        if (!isNonTerminalAiProcessingState(row->aiProcessingState) &&
            !shouldHealFailedLocalFromRemote(row->aiProcessingState, record.aiProcessingState)) {
            // The row finished meanwhile; the server already has what it holds.
            co_return true;
        }
        const UserSetOutputs userSet = co_await m_titleLock->outputsSet(record.id);
        const CategoryWorkspaces knownCategories = co_await loadKnownCategoryIds(m_db);
        const LinksCompanion values = mergedValues(*row, record, userSet, knownCategories);
        auto job = [values, id = record.id, read = sync_pass::LinkChangeMark::of(*row),
                    state = row->aiProcessingState](db::DbConnection& c) {
            const std::optional<LinkEntry> now = LinksDao::linkRowById(c, id);
            if (!now || !read.sameAs(*now) || now->aiProcessingState != state) {
                return false;
            }
            c.update(values, QStringLiteral("id = ?"), {id});
            return true;
        };
        if (co_await m_db.run(std::move(job))) {
            // A row changed here took the run's results only: the pass that meets the server's record
            // merges the rest field by field, so it must not skip it as merged.
            if (!sync_pass::changedSinceLastPush(*row)) {
                m_mergeGuard->registerTerminalFullMerge(record.id, record.updatedAt);
            }
            co_return true;
        }
    }
    AppLogger::log(QStringLiteral("Processing reconcile: %1 kept changing here — merged on a later run").arg(record.id),
                   kProcessingStateReconcilerTag);
    co_return true;
}

LinksCompanion ProcessingStateReconciler::mergedValues(const LinkEntry& row, const MobileLinkRecord& record,
                                                       const UserSetOutputs& userSet,
                                                       const CategoryWorkspaces& knownCategories) const {
    // What the user set here stands, a cleared description included; every other output is the
    // run's where it gave one (as a pass's overlay of a finished run). No edit time decides.
    LinksCompanion values;
    values.title =
        !userSet.title && record.title && !record.title->trimmed().isEmpty() ? *record.title : row.title;
    values.description = userSet.description ? row.description : orStored(record.description, row.description);
    values.contentSummary = orStored(record.contentSummary, row.contentSummary);
    values.aiProcessedAt = orStored(record.aiProcessedAt, row.aiProcessedAt);
    values.contentHash = orStored(record.contentHash, row.contentHash);
    values.contentLanguage = orStored(record.contentLanguage, row.contentLanguage);
    // The rest of the run's results come too: the next pass skips this server row as merged, so a
    // result left behind here would stay missing.
    values.contentFormat = orStored(record.contentFormat, row.contentFormat);
    values.contentAccess = orStored(record.contentAccess, row.contentAccess);
    values.aiModelUsed = orStored(record.aiModelUsed, row.aiModelUsed);
    // The run's category only where this device may file the entry under it (one of another
    // workspace is none) and the user did not pick one here; otherwise the entry keeps its own.
    const std::optional<QString> runCategory =
        userSet.category ? std::nullopt : categoryForEntry(record.categoryId, row.id, row.workspaceId, knownCategories);
    values.categoryId = runCategory ? runCategory : row.categoryId;
    values.aiProcessingState = record.aiProcessingState;
    values.aiTags = record.aiTags.isEmpty() ? row.aiTags : std::optional<QString>(record.aiTags.join(QLatin1Char(',')));
    values.aiProcessingError = record.aiProcessingState == QStringLiteral("completed") ||
                                       record.aiProcessingState == QStringLiteral("partial")
                                   ? std::optional<QString>()
                                   : row.aiProcessingError;
    if (sync_pass::changedSinceLastPush(row)) {
        // The row holds a change made here that the server has not seen: only what the processing
        // brought goes in, and the row stays unsent (its updated_at and synced_at as they are), so
        // that the next pass of its workspace sends the change together with the result.
        values.contentHash = row.contentHash;
        return values;
    }
    // A row with no change made here takes the whole record: the pass skips it as merged, so a field
    // another device changed and left here would stay behind (and go back up with the next push).
    values.sourceType = record.sourceType;
    values.isFavorite = record.isFavorite;
    values.isPrivate = record.isPrivate;
    values.remoteMediaPath = record.remoteMediaPath;
    values.rawInformation = record.rawInformation;
    const QDateTime now = m_clock->now().toUTC();
    values.updatedAt = remote_times::writtenUpdatedAt(record.updatedAt, now);
    // What the user set here and the server's record does not hold goes up with the next pass of
    // the entry's workspace: the row stays unsent, one version past the record (the pass that
    // meets this record skips it as merged, and a finished row no longer asks the user's set).
    const bool descriptionDiffers = userSet.description && values.description.value() != record.description;
    const bool categoryDiffers = userSet.category && values.categoryId.value() != record.categoryId;
    if (descriptionDiffers || categoryDiffers) {
        // A change made here, by this device's clock: the pass weighs it against its last start.
        values.version = std::max<qint64>(row.version, record.version + 1);
        values.updatedAt = now;
        values.syncedAt = std::optional<QDateTime>();
        return values;
    }
    values.syncedAt = std::optional<QDateTime>(now);
    return values;
}

} // namespace qn
