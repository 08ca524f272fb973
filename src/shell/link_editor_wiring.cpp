// The link editor's state, made for the screen that asks: `AppState.linkEditor(screen, route)`.
// Everything it reaches of the run is handed in here.

#include "shell/app_screen_state_factory.h"
#include "shell/app_services.h"

#include "backend/network/network_access.h"
#include "core/domain/repositories/sync_repository.h"
#include "core/utils/app_logger.h"
#include "core/utils/web_page_title.h"
#include "core/utils/web_url_policy.h"
#include "services/files/local_file_service.h"
#include "services/processing/entry_creation_service.h"
#include "services/processing/processing_queue_service.h"
#include "services/processing/title_edit_lock.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "services/connectivity/connectivity_service.h"
#include "shell/services_wiring.h"
#include "state/detail/link_detail.h"
#include "state/editor/link_editor_controller.h"
#include "state/home/link_list_model.h"
#include "state/editor/link_move_copy_controller.h"
#include "state/editor/move_copy_sheet_state.h"
#include "state/settings/preference_notifiers.h"
#include "state/common/session_scope.h"
#include "state/files/share_return_pending.h"
#include "state/sync_status/sync_trigger_notifier.h"
#include "state/team/team_members_model.h"
#include "state/workspace/active_workspace.h"
#include "state/account/auth_state_notifier.h"
#include "state/filter/tag_list_model.h"

namespace qn {

namespace {

// Makes the state behind the link editor and the move or copy sheet by turning the root's services
// into pointers and closures, so the controllers work without knowing AppServices. Unlike the
// root's accessors, both methods make a new object on each call. Repositories and other shared
// services are kept alive by the closures that hold them. Several Qt objects of the run are held
// through QPointer instead and tested on each use, so a screen that outlives one gets a neutral
// answer or does nothing. The session scope is a plain pointer and must outlive the screens.
const QString kLinkEditorWiringTag = QStringLiteral("LinkEditor");

// A failure ends here: it is logged and the task completes normally, so saving the entry goes on
// and the caller cannot tell that the tags were not set.
QCoro::Task<> setTagsQuietly(std::shared_ptr<TagRepository> tags, QString linkId, QStringList ids) {
    try {
        co_await tags->setTagsForLink(std::move(linkId), std::move(ids));
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to set tags for link"), kLinkEditorWiringTag, std::current_exception());
    }
}

// The local pointer keeps the repository alive while the push is suspended, and the push's answer
// is passed on to the editor.
QCoro::Task<bool> pushLink(AppServices::Ref root, QString linkId) {
    const std::shared_ptr<SyncRepository> sync = root->syncRepository();
    co_return co_await sync->pushLinkToRemoteIfOnline(std::move(linkId));
}

// The pointer is tested when the task starts. If the active workspace has already been destroyed,
// the task completes without switching and without an error; backgroundSync() below treats its
// trigger the same way.
QCoro::Task<> switchTo(QPointer<ActiveWorkspace> active, QString workspaceId) {
    if (active) {
        co_await active->switchWorkspace(std::move(workspaceId));
    }
}

QCoro::Task<> backgroundSync(QPointer<SyncTriggerNotifier> trigger) {
    if (trigger) {
        co_await trigger->triggerBackgroundSync();
    }
}

} // namespace

// The owner is used only for the link's detail. The controller itself gets no parent here, so
// whoever asked for it has to take it over.
LinkEditorController* AppScreenStateFactory::makeLinkEditor(QObject* owner, const QString& linkId,
                                                           const QVariant& prefill) {
    AppServices& root = *m_services;
    const AppServices::Ref ref = root.ref();
    LinkEditorController::Deps deps;
    deps.session = root.sessionScope();
    deps.addLinkSession = root.addLinkSession();
    // Without an id there is no stored entry to look up, so the detail keeps its default value.
    if (!linkId.isEmpty()) {
        deps.detail = root.linkDetails()->linkDetail(linkId, owner);
    }
    deps.links = root.linkRepository();
    deps.files = std::make_shared<LocalFileService>(documentsFolderOf(root.config().documentsFolder));
    deps.clock = root.clock();
    deps.tasks = root.tasks();
    const std::shared_ptr<TagRepository> tags = root.tagRepository();
    SessionScope* session = root.sessionScope();
    const std::shared_ptr<TaskScope> tasks = root.tasks();
    // Each call makes a separate catalogue for the given workspace and passes the parent on. The
    // link counts that tagList() supplies are left out here.
    deps.tagCatalog = [tags, session, tasks](QString workspaceId, bool unscoped, QObject* parent) {
        TagListModel::Deps tagDeps;
        tagDeps.session = session;
        tagDeps.tags = tags;
        tagDeps.tasks = tasks;
        return TagListModel::catalog(std::move(tagDeps), std::move(workspaceId), unscoped, parent);
    };
    // A local copy is enough: the two functions taken from it carry their own root handle and go
    // on working after this method returns.
    const CaptureState capture = root.screenCaptureState();
    deps.resolveCaptureWorkspaceId = capture.saveWorkspaceId;
    deps.initialIsPrivateFor = capture.initialIsPrivateFor;
    deps.personalWorkspace = [session]() { return session->personalWorkspace(); };
    deps.teamWorkspaces = [session]() { return session->teamWorkspaces(); };
    const QPointer<ActiveWorkspace> active = root.activeWorkspace();
    // An empty id stands for an active workspace that no longer exists.
    deps.activeWorkspaceId = [active]() { return active ? active->workspaceId() : QString(); };
    const QPointer<AiConsentNotifier> consent = root.aiConsentNotifier();
    // When the consent state is gone the answer is "denied", so its absence is not taken for
    // permission.
    deps.aiConsentStatus = [consent]() { return consent ? consent->statusName() : QStringLiteral("denied"); };
    deps.storeAiConsent = [consent](bool granted) -> QCoro::Task<> {
        if (!consent) {
            co_return;
        }
        // Both answers are recorded: refusing is a stored decision too, not merely the lack of a
        // grant. The task ends only after the chosen call has finished.
        if (granted) {
            co_await consent->grant();
        } else {
            co_await consent->deny();
        }
    };
    const std::shared_ptr<Clock> clock = root.clock();
    deps.fetchPageTitle = publicPageTitleFetch(root);
    // All names in one look-up: an entry may carry tens of thousands of tags.
    deps.resolveTagIds = [tags, clock](bool unscoped, QStringList names, QString userId, QString workspaceId) {
        // The clock is read once per call, so all names in the look-up are handled with the same
        // moment.
        return tags->resolveOrCreateByNames(std::move(names), std::move(userId),
                                            std::optional<QString>(std::move(workspaceId)), unscoped, clock->now());
    };
    deps.setTagsForLink = [tags](QString id, QStringList ids) { return setTagsQuietly(tags, std::move(id), std::move(ids)); };
    const std::shared_ptr<TitleEditLock> lock = root.titleEditLock();
    // A lock that cannot be stored fails the save: the user is told rather than left with a title,
    // description or category that AI processing or a finished run may overwrite.
    deps.markUserSet = [lock](QString id, UserSetOutputs fields) {
        if (fields.title) {
            lock->mark(UserSetField::title, id);
        }
        if (fields.description) {
            lock->mark(UserSetField::description, id);
        }
        if (fields.category) {
            lock->mark(UserSetField::category, id);
        }
    };
    const std::shared_ptr<EntryCreationService> creation = root.entryCreationService();
    deps.onEntryCreated = [creation](QString id) { return creation->onEntryCreated(std::move(id)); };
    // Captures the root handle and not the repository, so the sync layer is reached only when a
    // link is actually pushed.
    deps.pushLinkIfOnline = [ref](QString id) { return pushLink(ref, std::move(id)); };
    const QPointer<ShareReturnPending> shareReturn = root.shareReturnPending();
    deps.onPrefillDropped = [shareReturn](QString identityKey) {
        // The shared-item state may already be gone when an editor closes; the drop then needs no
        // record.
        if (shareReturn) {
            shareReturn->editorDropped(identityKey);
        }
    };
    const QPointer<SyncTriggerNotifier> trigger = root.syncTrigger();
    deps.triggerBackgroundSync = [trigger]() { return backgroundSync(trigger); };
    const std::shared_ptr<ProcessingQueueService> queue = root.processingQueueService();
    deps.triggerProcessingIfIdle = [queue]() { return queue->triggerIfIdle(); };
    const QPointer<LinkDetailFamilies> details = root.linkDetails();
    deps.invalidateDetail = [details](QString id) {
        if (details) {
            details->invalidate(id);
        }
    };
    deps.switchWorkspace = [active](QString id) { return switchTo(active, std::move(id)); };
    AuthStateNotifier* authState = root.authState();
    const std::shared_ptr<WorkspaceRepository> workspaces = root.workspaceRepository();
    deps.teamMembers = [authState, workspaces](QString workspaceId, QObject* parent) {
        // The model is made without a parent and attached afterwards. With a null parent it would
        // belong to the caller.
        auto* members = new TeamMembersModel(std::move(workspaceId), authState, workspaces);
        members->setParent(parent);
        return members;
    };

    return new LinkEditorController(std::move(deps), linkId, prefill);
}

// Builds two objects that depend on each other: the controller that does the move or copy, and the
// sheet state that drives it and ends up owning it.
MoveCopySheetState* AppScreenStateFactory::makeMoveCopySheet(QObject* owner, const QString& linkId,
                                                             const QString& sourceWorkspaceId, bool copy,
                                                             bool isPrivate, const QString& sourceType) {
    AppServices& root = *m_services;
    LinkMoveCopyController::Deps controllerDeps;
    controllerDeps.session = root.sessionScope();
    controllerDeps.connectivity = root.connectivityService();
    controllerDeps.links = root.linkRepository();
    auto* controller = new LinkMoveCopyController(std::move(controllerDeps));

    MoveCopySheetState::Deps deps;
    deps.session = root.sessionScope();
    // Unlike the editor, the sheet does not test the id first, so it expects that of an existing
    // entry.
    deps.detail = root.linkDetails()->linkDetail(linkId, owner);
    deps.controller = controller;
    deps.links = root.linkRepository();
    deps.tasks = root.tasks();
    const std::shared_ptr<Clock> clock = root.clock();
    // Converts the moment without shifting it: a clock showing 14:00 at two hours ahead of UTC
    // gives 12:00 UTC.
    deps.nowUtc = [clock]() { return clock->now().toUTC(); };
    const QPointer<LinkDetailFamilies> details = root.linkDetails();
    deps.invalidateDetail = [details](QString id) {
        if (details) {
            details->invalidate(id);
        }
    };
    // Asking for the list here builds it if no screen has done so yet. The closure then reloads it
    // only while it still exists.
    const QPointer<LinkListModel> list = root.linkList();
    deps.reloadLinkList = [list]() {
        if (list) {
            list->reload();
        }
    };
    const QPointer<SyncTriggerNotifier> trigger = root.syncTrigger();
    deps.triggerSync = [trigger]() {
        if (trigger) {
            trigger->triggerSync();
        }
    };
    auto* made = new MoveCopySheetState(std::move(deps), linkId, sourceWorkspaceId, copy, isPrivate, sourceType);
    // The parent can be set only now, because the sheet needs the controller in order to be
    // constructed. From here on the controller is deleted with the sheet, after the sheet's own
    // destructor body has run, so it is still usable there.
    controller->setParent(made);
    return made;
}

} // namespace qn
