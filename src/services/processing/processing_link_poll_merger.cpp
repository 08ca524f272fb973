/*
 * Follows an entry whose AI processing runs on the server and copies the outcome into the local
 * row. poll reads the local state first: a finished entry is at most completed from the server's
 * full record, an unfinished one goes through repeated pollTick calls. A tick merges the short
 * status answer, and once that is terminal also fetches and merges the full record. Both merges
 * read the local row, stand back when a re-run was asked here, settle the category and then write
 * through the link repository. The pure merge functions keep outputs the user has set.
 */
#include "services/processing/processing_link_poll_merger.h"
#include "services/processing/reprocess_request_lock.h"

#include "backend/network/mobile_api_client.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/title_edit_lock.h"
#include "core/utils/app_logger.h"
#include "core/utils/remote_times.h"
#include "core/domain/repositories/link_repository.h"

#include <exception>
#include <stdexcept>

namespace qn {

namespace {

const QString kProcessingLinkPollMergerTag = QStringLiteral("ProcessingPoll");

bool isSuccessState(const QString& state) { return state == u"completed" || state == u"partial"; }

bool usableTitle(const std::optional<QString>& title) { return title && !title->trimmed().isEmpty(); }

} // namespace

// Held through a shared pointer that the coroutines below take by value, so a poll under way keeps
// its dependencies even if the merger object is destroyed. It is const because concurrent polls
// share it.
struct ProcessingLinkPollMerger::Shared {
    ProcessingPollDeps deps;
};

using SharedPtr = std::shared_ptr<const ProcessingLinkPollMerger::Shared>;

bool ProcessingLinkPollMerger::isTerminalState(const QString& state) {
    return state == u"completed" || state == u"failed" || state == u"partial" || state == u"none";
}

bool ProcessingLinkPollMerger::isUnfinishedState(const QString& state) {
    return state == u"pending" || state == u"processing" || state == u"pending_reprocess";
}

// A row that was never synced counts as changed. Equal times count as in step: updated at 10:00
// and synced at 10:00 gives false, updated at 10:01 gives true.
bool ProcessingLinkPollMerger::hasUnsyncedLocalChanges(const LinkEntity& link) {
    return !link.syncedAt || link.updatedAt > *link.syncedAt;
}

// Gives the category to store, falling back to the existing one whenever the server's cannot be
// used. If the entry has "a" and the server says "b", the result is "b" only when "b" fits the
// entry's workspace, else "a". An absent server value also gives "a", so this path does not clear
// a category.
std::optional<QString> ProcessingLinkPollMerger::_categoryIdOrExisting(const std::optional<QString>& remote,
                                                                       const std::optional<QString>& existing,
                                                                       const CategoryWorkspaces& known,
                                                                       const QString& linkId,
                                                                       const std::optional<QString>& linkWorkspaceId) {
    if (!remote || remote == existing) {
        return existing;
    }
    // A category this device lacks is never set: the row would point at nothing. One of another
    // workspace is none of the entry's: it would be filed where its own workspace has no such category.
    if (CategoriesDao::categoryFitsWorkspace(known, *remote, linkWorkspaceId)) {
        return remote;
    }
    // Only a category known under another workspace is logged; one this device does not know at
    // all is passed over silently.
    if (const auto owner = known.constFind(*remote); owner != known.constEnd()) {
        AppLogger::log(QStringLiteral("Link %1: category_id %2 is a category of workspace %3 — taken as no category")
                           .arg(linkId, *remote, *owner),
                       kProcessingLinkPollMergerTag);
    }
    return existing;
}

// Works on values alone and returns a changed copy; the caller must have resolved categoryId
// through _categoryIdOrExisting, since it is written here unchecked. Fields missing from the
// answer keep the entry's value, and the processing state is always taken over.
LinkEntity ProcessingLinkPollMerger::mergeStatus(const LinkEntity& link, const MobileLinkStatus& status,
                                                 const std::optional<QString>& categoryId,
                                                 const UserSetOutputs& userSet, const QDateTime& now) {
    LinkEntityChanges changes;
    if (!userSet.title && usableTitle(status.suggestedTitle)) {
        changes.title = *status.suggestedTitle;
    }
    // Unlike the title, a description that is present but empty is accepted.
    if (status.suggestedDescription && !userSet.description) {
        changes.description = status.suggestedDescription;
    }
    if (!userSet.category) {
        changes.categoryId = categoryId;
    }
    if (status.contentLanguage) {
        changes.contentLanguage = status.contentLanguage;
    }
    changes.aiProcessingState = status.aiProcessingState;
    if (status.aiProcessedAt) {
        changes.aiProcessedAt = status.aiProcessedAt;
    }
    // Here an empty tag list means nothing to report and keeps the stored tags.
    if (!status.suggestedTagNames.isEmpty()) {
        changes.aiTags = std::optional<QString>(status.suggestedTagNames.join(QLatin1Char(',')));
    }
    // Assigning an empty optional is itself a change: it clears the error, whereas leaving the
    // field unassigned would keep it. For "failed" or "none" the stored error stays.
    if (isSuccessState(status.aiProcessingState)) {
        changes.aiProcessingError = std::optional<QString>();
    }
    // Moving the sync time forward over an unpushed local change would make updatedAt look older
    // than syncedAt, and the change would no longer be seen as waiting for a push.
    if (!hasUnsyncedLocalChanges(link)) {
        changes.syncedAt = std::optional<QDateTime>(now);
    }
    return link.copyWith(changes);
}

// The counterpart of mergeStatus for the full record, with the same rules for user-set outputs,
// tags, error and sync time. It adds fields the status answer does not supply here, such as
// summary, format, access, model and body hash.
LinkEntity ProcessingLinkPollMerger::mergeRecord(const LinkEntity& link, const MobileLinkRecord& record,
                                                 const std::optional<QString>& categoryId,
                                                 const UserSetOutputs& userSet, const QDateTime& now) {
    LinkEntityChanges changes;
    if (!userSet.title && usableTitle(record.title)) {
        changes.title = *record.title;
    }
    // Leaves the change unassigned when the record has no value, because assigning none would
    // erase what the entry holds.
    const auto takePresent = [](Value<std::optional<QString>>& change, const std::optional<QString>& value) {
        if (value) {
            change = value;
        }
    };
    if (!userSet.description) {
        takePresent(changes.description, record.description);
    }
    takePresent(changes.contentSummary, record.contentSummary);
    takePresent(changes.contentLanguage, record.contentLanguage);
    takePresent(changes.contentFormat, record.contentFormat);
    takePresent(changes.contentAccess, record.contentAccess);
    takePresent(changes.aiModelUsed, record.aiModelUsed);
    takePresent(changes.bodyHash, record.bodyHash);
    if (record.aiProcessedAt) {
        changes.aiProcessedAt = record.aiProcessedAt;
    }
    if (!userSet.category) {
        changes.categoryId = categoryId;
    }
    changes.aiProcessingState = record.aiProcessingState;
    if (!record.aiTags.isEmpty()) {
        changes.aiTags = std::optional<QString>(record.aiTags.join(QLatin1Char(',')));
    }
    if (isSuccessState(record.aiProcessingState)) {
        changes.aiProcessingError = std::optional<QString>();
    }
    // The favourite flag, source type, hash and update time are the entry's own: a change of them
    // on this device that is not pushed yet must reach the server, not be replaced by its copy.
    if (!hasUnsyncedLocalChanges(link)) {
        changes.syncedAt = std::optional<QDateTime>(now);
    }
    return link.copyWith(changes);
}

namespace {

// Without a lock object nothing counts as set by the user, so the merge may replace title,
// description and category.
UserSetOutputs userSetOf(const SharedPtr& s, const QString& linkId) {
    return s->deps.titleLock ? s->deps.titleLock->outputsOf(linkId) : UserSetOutputs{};
}

// While a re-run asked on this device is outstanding, the server still reports the earlier run.
// Merging that would overwrite the waiting state with an old result.
bool rerunAsked(const SharedPtr& s, const QString& linkId) {
    if (!s->deps.reprocessRequests || !s->deps.reprocessRequests->isSet(linkId)) {
        return false;
    }
    AppLogger::log(QStringLiteral("Processing poll: %1 awaits the re-run asked here — the server's run is not merged")
                       .arg(linkId),
                   kProcessingLinkPollMergerTag);
    return true;
}

// With no reader configured the map is empty, meaning that no category is known on this device.
QCoro::Task<CategoryWorkspaces> knownCategories(SharedPtr s) {
    if (!s->deps.knownCategoryIds) {
        co_return CategoryWorkspaces();
    }
    const auto read = s->deps.knownCategoryIds;
    co_return co_await read();
}

// Writes one status answer into the local row. The id in the answer wins over the requested one,
// and a row that is not found for this user is left out without an error.
QCoro::Task<> mergeFromStatus(SharedPtr s, MobileLinkStatus status, QString linkId, QString userId) {
    const QString id = status.id.isEmpty() ? linkId : status.id;
    // A single answer carries no server time: this device's clock bounds the time instead (a day
    // is far more than the clocks run apart).
    status.aiProcessedAt = remote_times::usableOrNone(status.aiProcessedAt, s->deps.clock->now(), id, "ai_processed_at",
                                                      kProcessingLinkPollMergerTag);
    const std::optional<LinkEntity> link = co_await s->deps.links->getLinkById(id, userId);
    if (!link || rerunAsked(s, id)) {
        co_return;
    }
    // Categories are read afresh for this merge, so one that arrived since the previous tick can
    // already be accepted.
    const CategoryWorkspaces known = co_await knownCategories(s);
    const std::optional<QString> categoryId = ProcessingLinkPollMerger::_categoryIdOrExisting(
        status.categoryId, link->categoryId, known, id, link->workspaceId);
    co_await s->deps.links->updateLink(ProcessingLinkPollMerger::mergeStatus(*link, status, categoryId,
                                                                             userSetOf(s, id), s->deps.clock->now()));
    AppLogger::log(QStringLiteral("Processing poll merged status state=%1 for %2").arg(status.aiProcessingState, id),
                   kProcessingLinkPollMergerTag);
}

QCoro::Task<> mergeRemote(SharedPtr s, MobileLinkRecord record, QString userId) {
    // The same check as the passes' (remote_times), bounded by this device's clock for want of the
    // server's: a hostile time is no value, a record without a usable updated_at is not merged.
    const QDateTime reference = s->deps.clock->now();
    if (!remote_times::usable(record.updatedAt, reference)) {
        remote_times::logRefused(record.id, kProcessingLinkPollMergerTag);
        co_return;
    }
    // Only this field is dropped when its time is unusable; the rest of the record is still
    // merged, and mergeRecord then keeps the entry's own processing time.
    record.aiProcessedAt =
        remote_times::usableOrNone(record.aiProcessedAt, reference, record.id, "ai_processed_at", kProcessingLinkPollMergerTag);
    const std::optional<LinkEntity> link = co_await s->deps.links->getLinkById(record.id, userId);
    if (!link || rerunAsked(s, record.id)) {
        co_return;
    }
    const CategoryWorkspaces known = co_await knownCategories(s);
    const std::optional<QString> categoryId = ProcessingLinkPollMerger::_categoryIdOrExisting(
        record.categoryId, link->categoryId, known, record.id, link->workspaceId);
    co_await s->deps.links->updateLink(ProcessingLinkPollMerger::mergeRecord(*link, record, categoryId,
                                                                             userSetOf(s, record.id), s->deps.clock->now()));
    // Registered only after the write has succeeded. If updateLink throws, the guard knows nothing
    // of the row and the next differential pass still applies it.
    if (s->deps.mergeGuard) {
        s->deps.mergeGuard->registerTerminalFullMerge(record.id, record.updatedAt);
    }
    AppLogger::log(QStringLiteral("Processing poll merged remote state=%1 for %2").arg(record.aiProcessingState, record.id),
                   kProcessingLinkPollMergerTag);
}

// Turns a failed request into a logged none, so callers handle an error and a missing record
// alike.
QCoro::Task<std::optional<MobileLinkRecord>> fetchLink(SharedPtr s, QString linkId) {
    try {
        co_return co_await s->deps.api->getLinkById(linkId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Processing poll: GET link failed for ") + linkId, kProcessingLinkPollMergerTag,
                         std::current_exception());
    }
    co_return std::nullopt;
}

// One poll step; true when the polling ends here.
QCoro::Task<bool> pollTick(SharedPtr s, QString linkId, QString userId) {
    std::optional<MobileLinkStatus> status;
    try {
        status = co_await s->deps.api->getLinkStatus(linkId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Processing poll: GET link status failed for ") + linkId, kProcessingLinkPollMergerTag,
                         std::current_exception());
        // A failed request ends this poll instead of being retried on the next round.
        co_return true;
    }
    // The status is merged before the full record is asked for, so the row already has the final
    // state if that second request fails.
    co_await mergeFromStatus(s, *status, linkId, userId);
    if (!ProcessingLinkPollMerger::isTerminalState(status->aiProcessingState)) {
        co_return false;
    }
    if (const std::optional<MobileLinkRecord> record = co_await fetchLink(s, linkId)) {
        co_await mergeRemote(s, *record, userId);
    }
    // The end of polling depends on the status alone; it also ends when the record could not be
    // fetched.
    co_return true;
}

// Repairs an entry that is finished locally but lacks its language or category, for instance when
// an earlier poll merged the status and then failed to fetch the record. "failed" and "none" are
// left out, as those states bring no enrichment to fetch.
QCoro::Task<> mergeIfEnrichmentMissing(SharedPtr s, QString linkId, QString userId) {
    const std::optional<LinkEntity> link = co_await s->deps.links->getLinkById(linkId, userId);
    if (!link || link->aiProcessingState == u"failed" || link->aiProcessingState == u"none") {
        co_return;
    }
    const bool missingLanguage = !link->contentLanguage || link->contentLanguage->isEmpty();
    // Both must be present to skip the request; a language without a category still leads to a
    // fetch.
    if (!missingLanguage && link->categoryId) {
        co_return;
    }
    const std::optional<MobileLinkRecord> record = co_await fetchLink(s, linkId);
    // The server may be running the entry again, and merging a record in that condition would turn
    // a finished row back into an unfinished one.
    if (record && ProcessingLinkPollMerger::isTerminalState(record->aiProcessingState)) {
        co_await mergeRemote(s, *record, userId);
    }
}

QCoro::Task<> poll(SharedPtr s, QString linkId, QString userId) {
    // Polling stands aside while a full sync is running. Without a counter this check is skipped.
    if (s->deps.activeFullSyncCount && s->deps.activeFullSyncCount() > 0) {
        co_return;
    }
    const std::optional<QString> state = co_await s->deps.links->getProcessingState(linkId, userId);
    if (!state) {
        co_return;
    }
    if (ProcessingLinkPollMerger::isTerminalState(*state)) {
        co_await mergeIfEnrichmentMissing(s, linkId, userId);
        co_return;
    }
    if (!ProcessingLinkPollMerger::isUnfinishedState(*state)) {
        co_return;
    }
    // Taken before the first tick, so the time spent in requests counts towards the switch to the
    // slower pause.
    const QDateTime start = s->deps.clock->now();
    if (co_await pollTick(s, linkId, userId)) {
        co_return;
    }
    // Starts at 1 because the tick above was the first; a limit of 3 would give that tick and two
    // more here.
    for (int round = 1; round < ProcessingLinkPollMerger::kMaxPolls; ++round) {
        const qint64 elapsed = start.msecsTo(s->deps.clock->now());
        // The pause is chosen from the time elapsed before waiting: below kSlowAfter it is kPause,
        // from exactly kSlowAfter onwards kSlowPause.
        co_await s->deps.clock->delay(elapsed >= ProcessingLinkPollMerger::kSlowAfter.count()
                                          ? ProcessingLinkPollMerger::kSlowPause
                                          : ProcessingLinkPollMerger::kPause);
        // Something else may have finished the entry during the pause; reading the local state
        // again saves the request and avoids merging over that result.
        const std::optional<QString> now = co_await s->deps.links->getProcessingState(linkId, userId);
        if (now && ProcessingLinkPollMerger::isTerminalState(*now)) {
            co_return;
        }
        if (co_await pollTick(s, linkId, userId)) {
            co_return;
        }
    }
}

} // namespace

// Only these three are required. The lock, re-run requests, guard, category reader and sync
// counter may be empty, and are tested where they are used.
ProcessingLinkPollMerger::ProcessingLinkPollMerger(ProcessingPollDeps deps) {
    if (!deps.api || !deps.links || !deps.clock) {
        throw std::invalid_argument("ProcessingLinkPollMerger needs the mobile API client, the links and a clock");
    }
    m_shared = std::make_shared<const Shared>(Shared{std::move(deps)});
}

// Not a coroutine itself: it passes the shared state by value into poll, so the returned task does
// not refer to this object.
QCoro::Task<> ProcessingLinkPollMerger::pollRemoteAiStateIfNeeded(QString linkId, QString userId) const {
    return poll(m_shared, std::move(linkId), std::move(userId));
}

} // namespace qn
