/*
 * Connects the processing service to the repositories: each callback is a coroutine over one
 * shared, read-only set of dependencies. In a run the service reads the entry, pushes its row,
 * marks the entry as processing, may save extracted text, applies the server's answer and then
 * writes the final state. The callbacks that write load the link anew, because it may have changed
 * while the run was waiting. The title lock keeps what the user set from being overwritten, and
 * the reprocess lock keeps a requested re-run forced until a final state is written.
 */
#include "services/processing/content_processing_bindings.h"

#include "core/errors/app_exception.h"
#include "core/models/processing_response.h"
#include "services/processing/enrichment_merge.h"
#include "services/processing/title_edit_lock.h"
#include "services/processing/reprocess_request_lock.h"
#include "core/utils/app_logger.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/category_repository.h"
#include "core/domain/repositories/link_repository.h"
#include "core/domain/repositories/tag_repository.h"
#include "core/domain/usecases/resolve_category_id.h"
#include "core/domain/usecases/resolve_tag_ids.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kContentProcessingBindingsTag = QStringLiteral("Enrichment");

using ProcessingBindingsDepsPtr = std::shared_ptr<const ContentProcessingBindingsDeps>;

// For log lines only; an absent text shows as "null", so it can be told from an empty one.
QString contentProcessingBindingsDescribe(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
qsizetype length(const std::optional<QString>& text) { return text ? text->size() : 0; }

QCoro::Task<std::optional<ProcessingEntityData>> getEntityData(ProcessingBindingsDepsPtr d, QString linkId) {
    // Read once and used for both queries, so that a change of user between the two awaits cannot
    // mix two owners.
    const QString owner = d->ownerId();
    const std::optional<LinkEntity> link = co_await d->links->getLinkById(linkId, owner);
    if (!link) {
        co_return std::nullopt;
    }
    ProcessingEntityData data;
    data.userId = link->userId;
    data.url = link->url;
    data.title = link->title;
    data.description = link->description;
    data.sourceType = link->sourceType;
    // The path comes from the repository's own lookup, not from link->localMediaPath.
    // ContentProcessingService::_buildRequest uses it both to detect the call type and as the
    // request's media path.
    data.localMediaPath = co_await d->links->getOptimizedMediaPath(linkId, owner);
    data.rawInformation = link->rawInformation;
    data.contentHash = link->contentHash;
    // A re-run asked here stays forced after a failed call or a reset of a stale "processing" entry
    // moved the state on: the server would otherwise answer with the run the user asked to replace.
    data.forceReprocess = link->aiProcessingState == u"pending_reprocess" ||
                          (d->reprocessRequests && d->reprocessRequests->isSet(linkId));
    data.isPrivate = link->isPrivate;
    co_return data;
}

QCoro::Task<bool> pushBeforeProcessing(ProcessingBindingsDepsPtr d, QString linkId) {
    const QString owner = d->ownerId();
    // A guest's row is not pushed; true lets the run go on as if the push had worked.
    if (owner.isEmpty() || owner == kGuestUserId) {
        co_return true;
    }
    // Each failed try is followed by its wait, the last one too. With three failures the waits are
    // 200, 400 and 600 ms, so false comes back after at least 1200 ms. A success on the second try
    // returns after the first 200 ms wait.
    for (const std::chrono::milliseconds wait : kPushBeforeProcessingWaits) {
        bool pushed = false;
        try {
            pushed = co_await d->pushLink(linkId);
        } catch (...) {
            // A push that throws is one more failed try.
        }
        if (pushed) {
            co_return true;
        }
        // The wait stands outside the handler because C++ does not allow co_await inside a catch
        // block. It is reached both when the push returned false and when it threw.
        co_await d->clock->delay(wait);
    }
    std::exception_ptr failure;
    try {
        // The remote event is optional and only informs: without a logger, or if logging fails,
        // the result is still false.
        if (d->logSyncEvent) {
            co_await d->logSyncEvent(owner, QStringLiteral("process_push_failed"), QStringLiteral("error"),
                                     Json{{"link_id", toStdString(linkId)}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The stored exception is reported here and goes no further, so the caller sees a failed push
    // and not a logging error. ContentProcessingService::run answers that with
    // "retry:remote_push_failed".
    if (failure) {
        AppLogger::log(QStringLiteral("Could not emit process_push_failed for %1: %2").arg(linkId, describeError(failure)),
                       kContentProcessingBindingsTag);
    }
    co_return false;
}

QCoro::Task<> updateProcessingState(ProcessingBindingsDepsPtr d, QString linkId, QString state, std::optional<QString> error) {
    AppLogger::log(QStringLiteral("State update: %1 → %2 (error=%3)")
                       .arg(linkId, state, error ? QStringLiteral("true") : QStringLiteral("false")),
                   kContentProcessingBindingsTag);
    // Loaded afresh for each state change, so copyWith starts from the current row and not from
    // the one the run began with. If the link is gone, nothing is written and a held reprocess
    // request is not released.
    const std::optional<LinkEntity> link = co_await d->links->getLinkById(linkId, d->ownerId());
    if (!link) {
        co_return;
    }
    co_await d->links->updateLink(
        link->copyWith({.updatedAt = d->clock->now(), .aiProcessingState = state, .aiProcessingError = error}));
    // "completed" and "none" are written only from the server's answer to the call: the answer is
    // the run started after the request, written now, so the request is done. A call refused for
    // good ("noretry:") is never made again: its request ends unanswered. Released after the write,
    // so that no pass finds the entry unfinished and unheld in between.
    const bool refusedForGood =
        state == u"failed" && error && error->startsWith(QLatin1String("noretry:"), Qt::CaseInsensitive);
    // Only a final outcome ends the request. "processing" and "failed" with an error such as
    // "retry:remote_push_failed" keep it, so the next getEntityData still sets forceReprocess.
    if (d->reprocessRequests && (state == u"completed" || state == u"none" || refusedForGood)) {
        d->reprocessRequests->release(linkId);
    }
}

// Despite its name this writes the description; rawInformation is left alone. It replaces whatever
// description is there, so the caller decides when the present one is short enough to give up.
QCoro::Task<> persistRawInformation(ProcessingBindingsDepsPtr d, QString linkId, QString text) {
    const std::optional<LinkEntity> link = co_await d->links->getLinkById(linkId, d->ownerId());
    if (!link) {
        co_return;
    }
    // The lock is read after the link was loaded and without a further await before the write
    // starts, so a lock set while the link was loading still counts. Without a titleLock nothing
    // is held back.
    if (d->titleLock && d->titleLock->isSet(UserSetField::description, linkId)) {
        // The description is the user's, a cleared one too: the extracted text goes with the
        // request only.
        co_return;
    }
    co_await d->links->updateLink(
        link->copyWith({.description = std::optional<QString>(text), .updatedAt = d->clock->now()}));
    AppLogger::log(QStringLiteral("Saved extracted content to description for %1 (%2 chars)")
                       .arg(linkId, QString::number(text.size())),
                   kContentProcessingBindingsTag);
}

// Returns true when the answer has been dealt with: the merged link was written, or the server
// skipped a private link. False covers a failed answer, a missing link and a write that did not
// succeed, which ContentProcessingService::run then tells apart by the response. Tags are stored
// before the link itself, and their failure does not change the result.
QCoro::Task<bool> applyEnrichment(ProcessingBindingsDepsPtr d, QString linkId, ProcessingResponse response) {
    if (!response.isSuccess()) {
        AppLogger::log(QStringLiteral("Backend returned non-success state: %1 — %2")
                           .arg(response.state, contentProcessingBindingsDescribe(response.stateMessage)),
                       kContentProcessingBindingsTag);
        co_return false;
    }
    // This case comes before any read or write, so a private link keeps its title, category, tags
    // and description. run then sets the state "none".
    if (response.stateMessage == u"private_link_no_processing") {
        AppLogger::log(QStringLiteral("Skipping enrichment apply (private link server skip)"), kContentProcessingBindingsTag);
        co_return true;
    }
    const std::optional<LinkEntity> found = co_await d->links->getLinkById(linkId, d->ownerId());
    if (!found) {
        AppLogger::error(QStringLiteral("Entity %1 not found for enrichment").arg(linkId), kContentProcessingBindingsTag);
        co_return false;
    }
    const LinkEntity& link = *found;
    // Asked for after the server has answered, so a title, category or description the user set
    // during the call is respected as well.
    const UserSetOutputs userSet = d->titleLock ? d->titleLock->outputsOf(linkId) : UserSetOutputs{};
    // The present title stays if the user set it or the server suggested none. With the title
    // "example.com" and the suggestion "Pasta recipes", an unlocked entry gets "Pasta recipes" and
    // a locked one keeps "example.com".
    const QString title = userSet.title || !response.suggestedTitle ? link.title : *response.suggestedTitle;
    // Built by joining, not by arg(): titles are user text and may hold "%1"-like markers.
    AppLogger::log(QStringLiteral("Applying enrichment to ") + linkId + QStringLiteral(": title \"") + link.title +
                       QStringLiteral("\" → \"") + title + QStringLiteral("\", description ") +
                       QString::number(length(link.description)) + QStringLiteral(" → ") +
                       QString::number(length(response.contentDescription)) + QStringLiteral(" chars, summary ") +
                       QString::number(length(response.contentSummary)) + QStringLiteral(" chars, category=") +
                       contentProcessingBindingsDescribe(response.suggestedCategoryName) + QStringLiteral(", tags=") +
                       (response.suggestedTagNames ? response.suggestedTagNames->join(QStringLiteral(", "))
                                                   : QStringLiteral("null")) +
                       QStringLiteral(", model=") + contentProcessingBindingsDescribe(response.aiModelUsed),
                   kContentProcessingBindingsTag);

    std::optional<QString> categoryId = co_await resolveEnrichmentCategoryId(
        d->categories, response.suggestedCategoryName, response.categoryId, link.userId);
    // The link's present category is the fallback, so an answer without a usable category does not
    // clear it. The suggestion is resolved even when the user has set the category; its result is
    // then dropped here.
    if (!categoryId || userSet.category) {
        categoryId = link.categoryId;
    }

    int tagCount = 0;
    // With no suggested tags the link's tags stay as they are, because setTagsForLink is not
    // reached; the same holds when resolving gives no ids.
    if (response.suggestedTagNames && !response.suggestedTagNames->isEmpty()) {
        std::exception_ptr tagFailure;
        try {
            const QStringList tagIds = co_await resolveOrCreateTagIds(
                d->tags, link.userId, link.workspaceId, *response.suggestedTagNames,
                includeLegacyNullTags(link.workspaceId, link.userId), d->clock);
            if (!tagIds.isEmpty()) {
                co_await d->tags->setTagsForLink(linkId, tagIds);
                tagCount = static_cast<int>(tagIds.size());
                AppLogger::log(QStringLiteral("Linked %1 tags to %2 (workspace=%3)")
                                   .arg(QString::number(tagCount), linkId, contentProcessingBindingsDescribe(link.workspaceId)),
                               kContentProcessingBindingsTag);
            }
        } catch (...) {
            // Kept for after the handler and then only logged: the title, summary and category are
            // still worth writing when the tags fail. tagCount stays 0 if setTagsForLink threw,
            // and it is used for the log alone.
            tagFailure = std::current_exception();
        }
        if (tagFailure) {
            AppLogger::error(QStringLiteral("Tag resolution failed (non-fatal)"), kContentProcessingBindingsTag, tagFailure);
        }
    }

    // A description the user typed or cleared stays as it is (no change is made to it).
    const std::optional<QString> description =
        userSet.description ? std::nullopt : buildFinalDescription(link.description, response.contentDescription, link.url);
    const LinkEntity merged =
        mergeEnrichmentIntoLink(link, response, categoryId, description, d->clock->now(), title);
    // The result decides what the service records: true leads to "completed", false to
    // "retry:enrichment_write_failed".
    const bool written = co_await d->links->updateLink(merged);
    AppLogger::log(QStringLiteral("Enrichment write for %1: success=%2 (categoryId=%3, tagCount=%4)")
                       .arg(linkId, written ? QStringLiteral("true") : QStringLiteral("false"), contentProcessingBindingsDescribe(categoryId),
                            QString::number(tagCount)),
                   kContentProcessingBindingsTag);
    co_return written;
}

} // namespace

// Checks the dependencies once, up front, so the callbacks can use the required ones without a
// test. The title lock, reprocess lock, event logger and language preference may be missing; each
// place that uses one tests it first.
ContentProcessingCallbacks makeContentProcessingCallbacks(ContentProcessingBindingsDeps deps) {
    if (!deps.links || !deps.categories || !deps.tags || !deps.ownerId || !deps.pushLink || !deps.clock) {
        throw std::invalid_argument("The processing callbacks need the repositories, the owner, the push and a clock");
    }
    const ProcessingBindingsDepsPtr d = std::make_shared<const ContentProcessingBindingsDeps>(std::move(deps));
    ContentProcessingCallbacks callbacks;
    // These lambdas are no coroutines themselves: they pass d and the arguments by value into one,
    // whose frame then owns them. A started task therefore stays valid even if the callbacks
    // object is destroyed while it is suspended.
    callbacks.getEntityData = [d](QString linkId) { return getEntityData(d, std::move(linkId)); };
    callbacks.pushLinkBeforeProcessing = [d](QString linkId) { return pushBeforeProcessing(d, std::move(linkId)); };
    callbacks.updateProcessingState = [d](QString linkId, QString state, std::optional<QString> error) {
        return updateProcessingState(d, std::move(linkId), std::move(state), std::move(error));
    };
    callbacks.persistRawInformation = [d](QString linkId, QString text) {
        return persistRawInformation(d, std::move(linkId), std::move(text));
    };
    callbacks.applyEnrichment = [d](QString linkId, ProcessingResponse response) {
        return applyEnrichment(d, std::move(linkId), std::move(response));
    };
    // The preference is read on each call, so a changed language applies from the next request on.
    // Without a stored preference processAppLanguage has only the device locale to go by.
    callbacks.appLanguage = [d]() {
        return processAppLanguage(d->languagePreference ? d->languagePreference() : std::nullopt, d->deviceLocale);
    };
    return callbacks;
}

} // namespace qn
