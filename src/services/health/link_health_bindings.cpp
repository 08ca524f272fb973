/*
 * Connects the link and tag repositories to the callbacks that a health check batch runs on.
 * makeLinkHealthCallbacks moves the dependencies into one shared State, and the callbacks that
 * reach a repository capture it by shared pointer, so the repositories live as long as such a
 * callback does. The owner is asked for again when due links, the tag id or a record is wanted, so
 * a change of user takes effect without building new callbacks.
 */
#include "services/health/link_health_bindings.h"

#include "core/utils/app_logger.h"
#include "core/domain/entities/tag_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/domain/repositories/tag_repository.h"

#include <QHash>
#include <QUuid>

#include <stdexcept>

namespace qn {

namespace {

const QString kInvalidLinkTag = QStringLiteral("invalid-link");

struct State {
    LinkHealthBindingsDeps deps;
    // By owner: the tag of one user is never put on another user's links (after a change of user
    // the former user's rows may even be gone).
    QHash<QString, QString> invalidLinkTagIds;
};

using StatePtr = std::shared_ptr<State>;

// Takes the state by value so that the coroutine frame holds it while suspended, even if the
// callback that started it is gone.
QCoro::Task<QList<HealthCheckCandidate>> dueLinks(StatePtr s) {
    HealthCheckBatchLimits limits;
    limits.failedRecheckAfter = std::chrono::hours(24 * 3);
    limits.okRecheckAfter = std::chrono::hours(24 * 7);
    limits.maxLinks = 10;
    const QList<LinkEntity> links = co_await s->deps.links->getLinksNeedingHealthCheck(s->deps.ownerId(), limits);
    QList<HealthCheckCandidate> candidates;
    for (const LinkEntity& link : links) {
        // Entries without an address are dropped after the repository has answered, so ten entries
        // of which two have none give eight candidates.
        if (link.url && !link.url->isEmpty()) {
            candidates.append(HealthCheckCandidate{link.id, *link.url});
        }
    }
    co_return candidates;
}

QCoro::Task<QString> invalidLinkTagId(StatePtr s) {
    // Read once, before the first suspension: lookup, creation and cache entry then all belong to
    // the same owner, even if the user changes meanwhile.
    const QString owner = s->deps.ownerId();
    if (const auto cached = s->invalidLinkTagIds.constFind(owner); cached != s->invalidLinkTagIds.constEnd()) {
        // A copy: co_return of a stored value would move it out of the cache.
        const QString id = *cached;
        co_return id;
    }
    const std::optional<TagEntity> existing = co_await s->deps.tags->findByName(kInvalidLinkTag, owner);
    QString id;
    if (existing) {
        id = existing->id;
    } else {
        TagEntity tag;
        tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tag.userId = owner;
        tag.name = kInvalidLinkTag;
        tag.createdAt = s->deps.clock->now();
        // The id that save returns is the one kept, not the one generated above.
        id = co_await s->deps.tags->save(tag);
        AppLogger::log(QStringLiteral("Created system tag: invalid-link"), QStringLiteral("LinkHealthProvider"));
    }
    // A batch that ran meanwhile may have found it first; the first id found stays.
    if (!s->invalidLinkTagIds.contains(owner)) {
        s->invalidLinkTagIds.insert(owner, id);
    }
    // Read back from the cache, not taken from id: if an overlapping call stored A while this one
    // got B, both return A.
    const QString first = s->invalidLinkTagIds.value(owner);
    co_return first;
}

} // namespace

LinkHealthCallbacks makeLinkHealthCallbacks(LinkHealthBindingsDeps deps) {
    // isOnline is not required here: an empty function is passed on as it is, and the batch then
    // counts the device as online.
    if (!deps.links || !deps.tags || !deps.ownerId || !deps.clock) {
        throw std::invalid_argument("The health callbacks need the link and tag repositories, the owner and a clock");
    }
    const StatePtr s = std::make_shared<State>(State{std::move(deps), {}});
    LinkHealthCallbacks callbacks;
    callbacks.getDueLinks = [s]() { return dueLinks(s); };
    callbacks.recordCheck = [s](QString linkId, QDateTime checkedAt, std::optional<int> statusCode) {
        return s->deps.links->updateHealthCheck(std::move(linkId), s->deps.ownerId(), std::move(checkedAt),
                                                statusCode);
    };
    callbacks.getInvalidLinkTagId = [s]() { return invalidLinkTagId(s); };
    callbacks.addTag = [s](QString linkId, QString tagId) {
        return s->deps.tags->addTagToLink(std::move(linkId), std::move(tagId));
    };
    callbacks.removeTag = [s](QString linkId, QString tagId) {
        return s->deps.tags->removeTagFromLink(std::move(linkId), std::move(tagId));
    };
    callbacks.hasTag = [s](QString linkId, QString tagId) {
        return s->deps.tags->linkHasTag(std::move(linkId), std::move(tagId));
    };
    callbacks.isOnline = s->deps.isOnline;
    return callbacks;
}

} // namespace qn
