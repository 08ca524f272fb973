/*
 * Turns a share request into a stored entry in three steps: a look-up by content hash, an awaited
 * save and a spawned hand-over. A duplicate ends the call before anything is written. After the
 * save, the privacy flag and the presence of a hook decide whether the entry is offered to the
 * hook first or goes straight to the push callback. The result is returned without awaiting that
 * last step, so it says nothing about whether the push succeeded.
 */
#include "core/domain/usecases/create_link_from_share.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

#include <QUuid>

namespace qn {

namespace {

const QString kTag = QStringLiteral("CreateLinkFromShare");

// Callback and id are taken by value because the coroutine may still run after call() has
// returned; an empty callback makes it do nothing.
QCoro::Task<> pushLink(CreateLinkFromShare::PushCallback push, QString linkId) {
    if (push) {
        co_await push(linkId);
    }
}

// The entry goes to the backend only when processing did not take it: the pipeline pushes the
// processed entry itself.
QCoro::Task<> handOver(CreateLinkFromShare::EntryCreatedHook onEntryCreated, CreateLinkFromShare::PushCallback push,
                       QString linkId) {
    bool taken = false;
    try {
        taken = co_await onEntryCreated(linkId);
    } catch (...) {
        // The hook is not supposed to fail; if it does, the entry still has to reach the backend.
        AppLogger::error(QStringLiteral("Entry-created hook failed for ") + linkId, kTag, std::current_exception());
    }
    if (!taken) {
        co_await pushLink(std::move(push), linkId);
    }
}

} // namespace

CreateLinkFromShare::CreateLinkFromShare(std::shared_ptr<LinkRepository> links, PushCallback push,
                                         EntryCreatedHook onEntryCreated, std::shared_ptr<Clock> clock,
                                         std::shared_ptr<TaskScope> tasks)
    : m_links(std::move(links)), m_push(std::move(push)), m_onEntryCreated(std::move(onEntryCreated)),
      m_clock(requireClock(clock, "CreateLinkFromShare")), m_tasks(std::move(tasks)) {
    // Refused at construction, because call() uses the scope only after the entry has been saved.
    if (!m_tasks) {
        throw std::invalid_argument("CreateLinkFromShare needs a task scope");
    }
}

QCoro::Task<std::optional<LinkEntity>> CreateLinkFromShare::findDuplicate(std::optional<QString> contentHash,
                                                                          QString userId,
                                                                          std::optional<QString> workspaceId) {
    if (!contentHash) {
        co_return std::nullopt;
    }
    // The local copy keeps the repository alive across the await, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<LinkRepository> links = m_links;
    try {
        co_return co_await links->findByContentHash(*contentHash, userId, workspaceId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Hash duplicate check failed (non-fatal)"), kTag, std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<CreateLinkFromShareResult> CreateLinkFromShare::call(CreateLinkFromShareRequest request) {
    if (std::optional<LinkEntity> existing =
            co_await findDuplicate(request.contentHash, request.userId, request.workspaceId)) {
        co_return CreateLinkDuplicate{std::move(*existing)};
    }

    const QDateTime now = m_clock->now();
    LinkEntity link;
    link.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    link.userId = request.userId;
    link.workspaceId = request.workspaceId;
    link.url = request.url;
    link.title = request.title;
    link.description = request.description;
    link.sourceType = request.sourceType;
    link.localMediaPath = request.localMediaPath;
    link.contentHash = request.contentHash;
    link.isPrivate = request.isPrivate;
    link.isFavorite = false;
    link.isRead = false;
    link.createdAt = now;
    link.updatedAt = now;
    link.aiProcessingState = QStringLiteral("pending");

    // Copied before link is moved from, as both the spawned task and the result need the id.
    const QString id = link.id;
    // Awaited before anything is spawned, so hook and push get the id of a saved entry; if the
    // save throws, neither runs.
    co_await m_links->saveLink(std::move(link));

    // A private entry skips the hook, and with it AI processing, but is still pushed.
    if (request.isPrivate || !m_onEntryCreated) {
        m_tasks->spawn(pushLink(m_push, id), kTag, QStringLiteral("push new entry"));
    } else {
        m_tasks->spawn(handOver(m_onEntryCreated, m_push, id), kTag, QStringLiteral("hand over new entry"));
    }
    co_return CreateLinkSaved{id, request.title};
}

} // namespace qn
