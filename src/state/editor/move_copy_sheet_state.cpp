/*
 * Combines the session's workspaces, the user's choice and the map of blocked workspaces into one
 * preferred target, and carries out the move or copy to it. When the record or the team list
 * changes, refreshBlocked() derives a content key and spawns a lookup that fills m_blocked, which
 * maps a workspace id to the id of the entry already there. submit() picks its target by the same
 * rule as the display, may wait for answerConfirm(), awaits the controller and turns the outcome
 * into a notice. Resumed code tests a QPointer and m_closed before it touches the sheet again.
 */
#include "state/editor/move_copy_sheet_state.h"

#include "core/constants/app_constants.h"
#include "core/domain/repositories/link_repository.h"
#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/capture_content_hash.h"
#include "core/utils/task_scope.h"
#include "state/detail/link_detail.h"
#include "state/editor/link_move_copy_controller.h"
#include "state/common/qml_action.h"
#include "state/common/session_scope.h"
#include "state/workspace/workspace_rules.h"

#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <QPromise>

#include <stdexcept>

namespace qn {

namespace {

const QString kMoveCopySheetStateTag = QStringLiteral("MoveCopySheet");

// The backend's answer inside a failure, thrown directly or as the cause of a network failure.
const QuorvelinApiException* apiErrorOf(const std::exception_ptr& error, std::exception_ptr& keep) {
    try {
        std::rethrow_exception(error);
    } catch (const QuorvelinApiException& api) {
        // The returned pointer refers to the exception object, so the caller must hold `keep` for
        // as long as it reads from the pointer.
        keep = error;
        return &api;
    } catch (const AppException& app) {
        // Just one level of cause is opened; a cause of another type ends in nullptr, like an
        // unrelated failure.
        if (app.cause()) {
            try {
                std::rethrow_exception(app.cause());
            } catch (const QuorvelinApiException& api) {
                keep = app.cause();
                return &api;
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return nullptr;
}

} // namespace

// m_keepOutOfAi is initialised from m_fileCapture, so it must stay declared after it in the class.
// A captured file therefore starts with the choice switched on, and other entries start with it
// off.
MoveCopySheetState::MoveCopySheetState(Deps deps, QString linkId, QString sourceWorkspaceId, bool copy, bool isPrivate,
                                       QString sourceType, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_linkId(std::move(linkId)),
      m_sourceWorkspaceId(std::move(sourceWorkspaceId)), m_copy(copy), m_private(isPrivate),
      m_fileCapture(AppConstants::isFileCapture(sourceType)), m_keepOutOfAi(m_fileCapture) {
    if (!m_deps.session || !m_deps.detail || !m_deps.controller || !m_deps.links || !m_deps.tasks || !m_deps.nowUtc ||
        !m_deps.invalidateDetail || !m_deps.reloadLinkList || !m_deps.triggerSync) {
        throw std::invalid_argument("MoveCopySheetState needs all of its collaborators");
    }
    connect(m_deps.session, &SessionScope::teamWorkspacesChanged, this, [this] {
        refreshBlocked();
        emit changed();
    });
    connect(m_deps.session, &SessionScope::personalWorkspaceChanged, this, &MoveCopySheetState::changed);
    connect(m_deps.session, &SessionScope::userIdChanged, this, &MoveCopySheetState::changed);
    connect(m_deps.detail, &LinkDetail::stateChanged, this, &MoveCopySheetState::refreshBlocked);
    connect(m_deps.controller, &LinkMoveCopyController::stateChanged, this, &MoveCopySheetState::changed);
    // The record and the teams may have been loaded before the connections existed, in which case
    // no signal would start the first lookup.
    refreshBlocked();
}

MoveCopySheetState::~MoveCopySheetState() {
    // A QPointer to the sheet is cleared only later, in the QObject destructor, so the flag tells
    // waiting code already now that the sheet is finished.
    m_closed = true;
    // An open confirmation is answered with no, so that a submit() waiting for it can end.
    if (auto pending = std::move(m_pendingConfirm)) {
        pending->addResult(false);
        pending->finish();
    }
}

bool MoveCopySheetState::isGuest() const { return m_deps.session->isGuest(); }

bool MoveCopySheetState::teamsLoading() const { return !m_deps.session->teamWorkspaces().has_value(); }

QList<WorkspaceEntity> MoveCopySheetState::destinationOptions() const {
    return workspaceDestinationOptions(m_deps.session->personalWorkspace(),
                                       m_deps.session->teamWorkspaces().value_or(QList<WorkspaceEntity>()),
                                       m_deps.session->userId(), m_deps.nowUtc());
}

QVariantMap MoveCopySheetState::toMap(const WorkspaceEntity& w) {
    return {{QStringLiteral("id"), w.id}, {QStringLiteral("name"), w.name.value_or(QString())},
            {QStringLiteral("kind"), w.kind}};
}

QVariantList MoveCopySheetState::options() const {
    QVariantList list;
    for (const WorkspaceEntity& w : destinationOptions()) {
        list.append(toMap(w));
    }
    return list;
}

std::optional<QString> MoveCopySheetState::preferredTarget(const QList<WorkspaceEntity>& options,
                                                           const std::optional<QString>& chosen,
                                                           const QString& source,
                                                           const QHash<QString, QString>& blocked) {
    // Example with the source P and the options P, A and B: if A is chosen but blocked, the second
    // pass gives B. If A and B are both blocked, the last pass gives A, so the sheet can still
    // show where the entry already is. With P alone there is no target.
    if (chosen && *chosen != source && !blocked.contains(*chosen)) {
        for (const WorkspaceEntity& w : options) {
            if (w.id == *chosen) {
                return chosen;
            }
        }
    }
    for (const WorkspaceEntity& w : options) {
        if (w.id != source && !blocked.contains(w.id)) {
            return w.id;
        }
    }
    for (const WorkspaceEntity& w : options) {
        if (w.id != source) {
            return w.id;
        }
    }
    return std::nullopt;
}

QString MoveCopySheetState::preferredTargetId() const {
    return preferredTarget(destinationOptions(), m_chosen, m_sourceWorkspaceId, m_blocked).value_or(QString());
}

bool MoveCopySheetState::selectedTargetBlocked() const {
    const QString target = preferredTargetId();
    // Having no target counts as blocked too, in line with submit(), which refuses both cases.
    return target.isEmpty() || m_blocked.contains(target);
}

QVariantMap MoveCopySheetState::alreadyIn() const {
    const QString target = preferredTargetId();
    if (target.isEmpty() || !m_blocked.contains(target)) {
        return {};
    }
    for (const WorkspaceEntity& w : destinationOptions()) {
        if (w.id == target) {
            return toMap(w);
        }
    }
    return {};
}

void MoveCopySheetState::setKeepOutOfAi(bool keep) {
    // The choice is fixed while a request runs, since submit() has already read it; a refused
    // change emits nothing.
    if (keep != m_keepOutOfAi && !busy()) {
        m_keepOutOfAi = keep;
        emit changed();
    }
}

bool MoveCopySheetState::busy() const { return m_deps.controller->busy(); }

void MoveCopySheetState::chooseTarget(const QString& workspaceId) {
    m_chosen = workspaceId;
    emit changed();
}

void MoveCopySheetState::refreshBlocked() {
    // Nothing is recorded while the teams load, so the same key is still looked up when
    // teamWorkspacesChanged arrives.
    if (teamsLoading()) {
        return;
    }
    const std::optional<LinkEntity> link = m_deps.detail->entity();
    const std::optional<QString> key =
        link ? contentHashForMoveCheck(link->contentHash, link->url) : std::optional<QString>();
    if (!key) {
        // Without a key nothing can be matched, so the old blocks go. Clearing the remembered key
        // also makes a lookup that is still running discard its answer, and lets the same key be
        // looked up again later.
        m_lastCheckedKey.reset();
        if (!m_blocked.isEmpty()) {
            m_blocked.clear();
            emit changed();
        }
        return;
    }
    if (key == m_lastCheckedKey) {
        return;
    }
    // Set before the task is spawned, because the lookup compares its own key with this one when
    // it ends, and another signal in the meantime must not start a second lookup.
    m_lastCheckedKey = key;
    // The lookup is static and gets copies of what it needs, so its loop runs on without reading
    // the sheet, which may be destroyed meanwhile.
    m_deps.tasks->spawn(lookUpBlocked(QPointer(this), m_deps.links, *key, m_linkId, m_deps.session->userId(),
                                      m_sourceWorkspaceId, destinationOptions()),
                        kMoveCopySheetStateTag, QStringLiteral("look up the workspaces that hold the entry"));
}

QCoro::Task<> MoveCopySheetState::lookUpBlocked(QPointer<MoveCopySheetState> self,
                                                std::shared_ptr<LinkRepository> links, QString key, QString linkId,
                                                QString userId, QString source, QList<WorkspaceEntity> options) {
    QHash<QString, QString> blocked;
    try {
        for (const WorkspaceEntity& w : options) {
            if (w.id == source) {
                continue;
            }
            const std::optional<LinkEntity> found = co_await links->findByContentHash(key, userId, w.id);
            // A match that is the entry itself is no duplicate and does not block the workspace.
            if (found && found->id != linkId) {
                blocked.insert(w.id, found->id);
            }
        }
    } catch (...) {
        // One failed query drops the partial answer, and m_blocked keeps its earlier content. A
        // duplicate missed this way is still reported by the backend in submit().
        AppLogger::error(QStringLiteral("Blocked-target lookup failed"), kMoveCopySheetStateTag, std::current_exception());
        co_return;
    }
    // Drops an outdated answer: if the record changes from key k1 to k2 during the lookup, the
    // answer for k1 finds k2 here and must not overwrite the blocks of the new content.
    if (!self || self->m_closed || self->m_lastCheckedKey != key) {
        co_return;
    }
    self->m_blocked = std::move(blocked);
    emit self->changed();
}

void MoveCopySheetState::answerConfirm(bool proceed) {
    // Moving the promise out leaves the member null, so a confirmation is answered once and later
    // calls do nothing.
    if (auto pending = std::move(m_pendingConfirm)) {
        pending->addResult(proceed);
        pending->finish();
    }
}

void MoveCopySheetState::cancel() {
    if (busy()) {
        m_deps.controller->cancelActive();
    }
    // Set before the confirmation is answered, so that a submit() which resumes from it sees a
    // closed sheet.
    m_closed = true;
    answerConfirm(false);
}

QCoro::QmlTask MoveCopySheetState::submitAsync() { return qmlAction(this, submit()); }

QCoro::Task<bool> MoveCopySheetState::submit() {
    QPointer<MoveCopySheetState> self(this);
    const QList<WorkspaceEntity> options = destinationOptions();
    const std::optional<QString> target = preferredTarget(options, m_chosen, m_sourceWorkspaceId, m_blocked);
    // preferredTarget() can fall back to a blocked workspace for display, so the block has to be
    // tested again here.
    if (!target || m_blocked.contains(*target) || busy()) {
        co_return false;
    }
    std::optional<WorkspaceEntity> workspace;
    for (const WorkspaceEntity& w : options) {
        if (w.id == *target) {
            workspace = w;
        }
    }
    if (!workspace) {
        co_return false;
    }
    const QVariantMap targetMap = toMap(*workspace);
    // Asked just when a private entry that is no captured file goes to a team; a captured file
    // goes on without the question and carries its keep-out-of-AI choice instead.
    if (!m_fileCapture && m_private && workspace->kind == QLatin1String("team")) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> answer = promise->future();
        // Stored before the signal is emitted, because a handler may call answerConfirm() at once
        // and must find the promise.
        m_pendingConfirm = promise;
        emit confirmRequested(targetMap);
        co_await answer;
        // An answer that finished without a result counts as no.
        const bool proceed = answer.resultCount() > 0 && answer.result();
        if (!proceed || !self || self->m_closed) {
            co_return false;
        }
    }
    // The choice applies to captured files; other entries send false whatever the member holds.
    const bool keep = m_fileCapture ? m_keepOutOfAi : false;
    LinkMoveCopyController* controller = m_deps.controller;
    // Copied into the coroutine frame, so the steps after the await use the values the request
    // started with.
    const Deps deps = m_deps;
    const QString linkId = m_linkId;
    const bool copy = m_copy;
    std::optional<QString> result;
    try {
        // One awaited call per branch: a co_await on each side of ?: is not something to rely on.
        QCoro::Task<std::optional<QString>> request =
            copy ? controller->copyLink(linkId, *target, keep) : controller->moveLink(linkId, *target, keep);
        result = co_await std::move(request);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self || self->m_closed) {
            co_return false;
        }
        std::exception_ptr kept;
        const QuorvelinApiException* api = apiErrorOf(error, kept);
        if (api && api->code() == QStringLiteral("link_already_in_workspace")) {
            const QString existing = api->existingLinkId().value_or(QString());
            if (!existing.isEmpty()) {
                // The backend knew of a duplicate that the lookup had not found. Recording it
                // blocks this target, so the preferred target moves on to another free workspace
                // if there is one.
                self->m_blocked.insert(*target, existing);
                emit self->changed();
            }
            // An empty id means that the backend named no existing entry; the target is then not
            // added to the blocked ones.
            emit self->notice(Notice::Already, targetMap, existing);
        } else {
            AppLogger::error(copy ? QStringLiteral("Copy failed") : QStringLiteral("Move failed"), kMoveCopySheetStateTag, error);
            emit self->notice(Notice::Failed, targetMap, QString());
        }
        co_return false;
    }
    if (!self || self->m_closed) {
        co_return false;
    }
    if (!result) {
        // No result means refused or cancelled. Being offline is the one case reported here; a
        // guest refusal or a cancel ends without a notice.
        if (controller->blockReason() == LinkMoveCopyBlockReason::moveRequiresOnline) {
            emit self->notice(Notice::Offline, targetMap, QString());
        }
        co_return false;
    }
    deps.invalidateDetail(linkId);
    // A copy leaves two entries to refresh, the original and the new one; a move has just the one.
    if (copy) {
        deps.invalidateDetail(*result);
    }
    deps.reloadLinkList();
    deps.triggerSync();
    // The local result has been used by now, so the controller's state can be reset; otherwise it
    // would still hold this outcome for its next reader.
    controller->clearResult();
    emit self->notice(copy ? Notice::Copied : Notice::Moved, targetMap, QString());
    // A handler of the notice may have closed or destroyed the sheet, so both are tested again
    // before the last signal. The caller gets true either way, because the request succeeded.
    if (self && !self->m_closed) {
        emit self->succeeded();
    }
    co_return true;
}

} // namespace qn
