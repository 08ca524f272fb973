// The screens' state: who is signed in, the workspaces, the synchronised settings, the add-link
// session and the lists, each built on first use from what it needs and kept for the run.

#include "shell/services_wiring.h"
#include "services/repositories/link_list_source_impl.h"

#include "backend/network/mobile_api_client.h"
#include "backend/remote/mobile_account_link_remote_source.h"
#include "core/domain/repositories/sync_repository.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "database/daos/tags_dao.h"
#include "services/device/unified_device_service.h"
#include "services/files/local_file_service.h"
#include "services/identity_service.h"
#include "services/processing/reprocess_request_lock.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/user_settings_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/account/account_merge_controller.h"
#include "state/account/auth_migration_observer.h"
#include "state/account/auth_state_notifier.h"
#include "state/categories/category_list_model.h"
#include "state/common/session_scope.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/detail/link_detail.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/filter/link_filter_notifier.h"
#include "state/filter/tag_list_model.h"
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/settings/user_settings_notifier.h"
#include "state/sync_status/sync_trigger_notifier.h"
#include "state/team/pending_invite.h"
#include "state/workspace/active_workspace.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/workspace/personal_workspace.h"
#include "state/workspace/workspace_rules.h"
#include "state/workspace/workspaces_model.h"

namespace qn {

namespace {

// The accessors form a dependency graph: asking for one first builds what it names directly, so
// the sign-in state and repositories come before the workspace states, those before
// sessionScope(), and the scope before the lists. Changes then travel the same way by signals,
// from the four sources through the scope to the models that were given it. Closures with a root
// handle look up their service only when they run, which keeps that service out of the building
// order. The pointers handed out do not own anything; the root does.
const QString kAppServicesStateTag = QStringLiteral("AppServices");

// The file service and the path are taken by value, so both live in the coroutine's frame until
// the deletion ends, even if the session that asked for it has gone.
QCoro::Task<> discardPrefillMedia(std::shared_ptr<LocalFileService> files, QString relativePath) {
    co_await files->deleteFile(std::move(relativePath));
}

// Looks the merge controller up when it runs, so the sign-in observer can be built without it.
QCoro::Task<> completePendingLink(AppServices::Ref root) {
    co_await root->accountMerge()->completePendingLinkIfNeeded();
}

} // namespace

AuthStateNotifier* AppServices::authState() {
    // onFirstUse gives access to the kept owner and get() lends out the object. Callers must not
    // delete it, and the same holds for the other accessors here that end in get().
    return onFirstUse(m_authState, "the authentication state",
                      [&] { return std::make_unique<AuthStateNotifier>(authRepository()); })
        .get();
}

AccountMergeController* AppServices::accountMerge() {
    return onFirstUse(m_accountMerge, "the account merge", [&] {
        AccountMergeControllerDeps deps;
        deps.remote = m_accountLinkRemote;
        deps.storage = m_secureStorage;
        deps.identity = identityService();
        deps.clock = m_clock;
        return std::make_unique<AccountMergeController>(std::move(deps));
    }).get();
}

// Ties a change of account to its consequences: completing a pending account link and dropping
// re-run requests. Both are passed as closures, so the observer needs to know neither the merge
// controller nor the lock.
AuthMigrationObserver* AppServices::authMigrationObserver() {
    return onFirstUse(m_authMigration, "the sign-in observer", [&] {
        AuthMigrationObserverDeps deps;
        deps.authState = authState();
        deps.preferences = m_config.preferences;
        deps.database = m_database;
        deps.device = m_device;
        deps.api = m_mobileApi;
        // Asking for the repository also brings up the sync layer, and with it the engine's hook
        // for network reconnects.
        deps.sync = syncRepository();
        const Ref root = ref();
        deps.completePendingAccountLink = [root]() { return completePendingLink(root); };
        deps.tasks = m_tasks;
        // A re-run asked for the account that left is answered for it no more.
        std::weak_ptr<ReprocessRequestLock> requests = m_reprocessRequests;
        deps.accountLeft = [requests]() {
            if (const std::shared_ptr<ReprocessRequestLock> lock = requests.lock()) {
                lock->releaseAll();
            }
        };
        return std::make_unique<AuthMigrationObserver>(std::move(deps));
    }).get();
}

PendingInvite* AppServices::pendingInvite() {
    return onFirstUse(m_pendingInvite, "the pending invite",
                      [&] { return std::make_unique<PendingInvite>(m_secureStorage, m_tasks); })
        .get();
}

ActiveWorkspace* AppServices::activeWorkspace() {
    return onFirstUse(m_activeWorkspace, "the active workspace", [&] {
        ActiveWorkspaceDeps deps;
        deps.authState = authState();
        deps.preferences = m_config.preferences;
        deps.workspaces = workspaceRepository();
        const Ref root = ref();
        // The trigger is looked up at the time of the call and its task is handed back, so the
        // active workspace can await the background sync without holding a pointer to the trigger.
        deps.triggerBackgroundSync = [root]() { return root->syncTrigger()->triggerBackgroundSync(); };
        deps.clock = m_clock;
        deps.tasks = m_tasks;
        return std::make_unique<ActiveWorkspace>(std::move(deps));
    }).get();
}

PersonalWorkspace* AppServices::personalWorkspace() {
    return onFirstUse(m_personalWorkspace, "the personal workspace", [&] {
        return std::make_unique<PersonalWorkspace>(authState(), workspaceRepository(), m_clock);
    }).get();
}

WorkspacesModel* AppServices::workspaces() {
    return onFirstUse(m_workspacesModel, "the team workspaces",
                      [&] { return std::make_unique<WorkspacesModel>(authState(), workspaceRepository()); })
        .get();
}

// Supplies just one of the four inputs from which screenCaptureState() works out where a new entry
// is saved.
DefaultSaveWorkspaceNotifier* AppServices::defaultSaveWorkspace() {
    return onFirstUse(m_defaultSave, "the default save workspace", [&] {
        return std::make_unique<DefaultSaveWorkspaceNotifier>(authState(), m_config.preferences);
    }).get();
}

// Gathers the user and the three workspace sources into one object, so that the models need to
// follow only the scope and not each source.
SessionScope* AppServices::sessionScope() {
    return onFirstUse(m_session, "the session scope", [&] {
        // The four sources are fetched before the scope is made because the closures below keep
        // plain pointers to them, which must stay valid for as long as the scope's connections
        // exist.
        AuthStateNotifier* auth = authState();
        ActiveWorkspace* active = activeWorkspace();
        PersonalWorkspace* personal = personalWorkspace();
        WorkspacesModel* teams = workspaces();
        auto scope = std::make_unique<SessionScope>();
        // Returning the unique pointer moves only the ownership, so this address stays right for
        // the closures after the scope has been handed to the root.
        SessionScope* raw = scope.get();
        // Each source hands its latest value in; the scope says when the lists must follow. The
        // connections go with the scope, which is released before its sources.
        auto feedUser = [raw, auth]() { raw->setCurrentUser(auth->currentUser()); };
        auto feedActive = [raw, active]() { raw->setActiveWorkspace(active->workspace()); };
        auto feedPersonal = [raw, personal]() { raw->setPersonalWorkspace(personal->workspace()); };
        auto feedTeams = [raw, teams]() {
            // Keeps "not known yet" apart from "no teams": before the first load the scope gets
            // nullopt, after a load that found none it gets an empty list. The error flag travels
            // beside the value, so a failure is not mistaken for either.
            raw->setTeamWorkspaces(teams->state().hasValue() ? std::optional(teams->items()) : std::nullopt,
                                   teams->hasError());
        };
        // Naming the scope as the context object makes Qt drop the connection when the scope is
        // destroyed, so the captured plain pointer is not used after that.
        QObject::connect(auth, &AuthStateNotifier::currentUserChanged, raw, feedUser);
        QObject::connect(active, &ActiveWorkspace::stateChanged, raw, feedActive);
        QObject::connect(personal, &PersonalWorkspace::stateChanged, raw, feedPersonal);
        QObject::connect(teams, &WorkspacesModel::stateChanged, raw, feedTeams);
        // The signals report only later changes, while the sources may already hold values.
        // Without these four calls the scope would stay unfilled until something next changed.
        feedUser();
        feedActive();
        feedPersonal();
        feedTeams();
        return scope;
    }).get();
}

UserSettingsNotifier* AppServices::userSettings() {
    return onFirstUse(m_userSettingsState, "the user settings", [&] {
        UserSettingsNotifierDeps deps;
        deps.authState = authState();
        deps.preferences = m_config.preferences;
        deps.repository = userSettingsRepository();
        deps.clock = m_clock;
        deps.tasks = m_tasks;
        return std::make_unique<UserSettingsNotifier>(std::move(deps));
    }).get();
}

// The session is given a single function for throwing a file away, so it needs to know neither the
// documents folder nor how background work is run.
AddLinkSessionNotifier* AppServices::addLinkSession() {
    return onFirstUse(m_addLinkSession, "the add-link session", [&] {
        auto files = std::make_shared<LocalFileService>(documentsFolderOf(m_config.documentsFolder));
        std::weak_ptr<TaskScope> tasks = m_tasks;
        // The prefill's file is the share's own copy, named relative to the documents folder; the
        // file service refuses any path that would leave it.
        auto discard = [files, tasks](const QString& mediaPath) {
            // Discarding is fire and forget: the caller does not wait, and a failure is reported
            // under the texts given here. If the task scope has already gone, no deletion is
            // started and the file stays where it is.
            if (auto scope = tasks.lock()) {
                scope->spawn(discardPrefillMedia(files, mediaPath), QStringLiteral("AddLinkSession"),
                             QStringLiteral("Discarding a prefill's file failed"));
            }
        };
        return std::make_unique<AddLinkSessionNotifier>(std::move(discard));
    }).get();
}

LinkFilterNotifier* AppServices::linkFilter() {
    return onFirstUse(m_linkFilter, "the list filter", [] { return std::make_unique<LinkFilterNotifier>(); }).get();
}

LinkSortNotifier* AppServices::linkSort() {
    return onFirstUse(m_linkSort, "the list order", [] { return std::make_unique<LinkSortNotifier>(); }).get();
}

// The link list and the search results are given this same object, so flipping the switch affects
// both. The files-only switch below is shared in the same way.
PrivateLinksFilterNotifier* AppServices::privateLinksFilter() {
    return onFirstUse(m_privateOnly, "the private-only switch",
                      [&] { return std::make_unique<PrivateLinksFilterNotifier>(m_config.preferences); })
        .get();
}

FileLinksFilterNotifier* AppServices::fileLinksFilter() {
    return onFirstUse(m_filesOnly, "the files-only switch",
                      [&] { return std::make_unique<FileLinksFilterNotifier>(m_config.preferences); })
        .get();
}

SearchQueryNotifier* AppServices::searchQuery() {
    return onFirstUse(m_searchQuery, "the search query", [] { return std::make_unique<SearchQueryNotifier>(); }).get();
}

// Hands the model its five inputs as shared objects, so a change made through linkFilter() or
// linkSort() elsewhere reaches this list without further wiring.
LinkListModel* AppServices::linkList() {
    return onFirstUse(m_linkList, "the link list", [&] {
        LinkListModel::Deps deps;
        deps.session = sessionScope();
        deps.filter = linkFilter();
        deps.sort = linkSort();
        deps.privateOnly = privateLinksFilter();
        deps.filesOnly = fileLinksFilter();
        deps.tasks = m_tasks;
        deps.listSource = linkListSource();
        return std::make_unique<LinkListModel>(std::move(deps));
    }).get();
}

// Unlike its neighbours this keeps nothing: each call makes a new source, so the link list and the
// search results have one each.
std::shared_ptr<LinkListSource> AppServices::linkListSource() {
    LinkRepositoryDeps source;
    // The source receives plain addresses of objects reached through the database, so the database
    // has to outlive each source made here.
    source.linksDao = &m_database->linksDao();
    source.tagsDao = &m_database->tagsDao();
    source.preferences = m_config.preferences;
    source.clock = m_clock;
    source.tasks = m_tasks;
    // The locale is asked for at this point and handed over with the rest, so a later change does
    // not pass through this call again for a source that already exists.
    source.deviceLocale = m_config.deviceLocale();
    return makeDatabaseLinkListSource(std::move(source));
}

// Shares the session and the two switches with the link list but takes neither its filter nor its
// order; the query takes their place.
SearchResultsModel* AppServices::searchResults() {
    return onFirstUse(m_searchResults, "the search results", [&] {
        SearchResultsModel::Deps deps;
        deps.session = sessionScope();
        deps.query = searchQuery();
        deps.privateOnly = privateLinksFilter();
        deps.filesOnly = fileLinksFilter();
        deps.clock = m_clock;
        deps.tasks = m_tasks;
        deps.listSource = linkListSource();
        return std::make_unique<SearchResultsModel>(std::move(deps));
    }).get();
}

TagListModel* AppServices::tagList() {
    return onFirstUse(m_tagList, "the tag list", [&] {
        TagListModel::Deps deps;
        deps.session = sessionScope();
        deps.tags = tagRepository();
        // The number of link-tag assignments of each tag.
        std::weak_ptr<TagRepository> tags = deps.tags;
        deps.linkCounts = [tags]() -> QCoro::Task<QHash<QString, int>> {
            // A coroutine lambda reads its captures from the function object, not from its own
            // frame. The capture is therefore used only here, before the first suspension; from
            // then on the local strong pointer keeps the repository alive.
            const std::shared_ptr<TagRepository> repository = tags.lock();
            if (!repository) {
                // Thrown as a cancellation because an empty table would look like a real answer in
                // which no tag has any links.
                throw OperationCancelled("The tag repository was released");
            }
            co_return co_await repository->tagLinkCounts();
        };
        deps.tasks = m_tasks;
        return std::make_unique<TagListModel>(std::move(deps));
    }).get();
}

CategoryListModel* AppServices::categoryList() {
    return onFirstUse(m_categoryList, "the category list", [&] {
        CategoryListModel::Deps deps;
        deps.session = sessionScope();
        deps.categories = categoryRepository();
        deps.language = appLanguageNotifier();
        return std::make_unique<CategoryListModel>(std::move(deps));
    }).get();
}

SyncConflictsModel* AppServices::syncConflicts() {
    return onFirstUse(m_syncConflicts, "the sync conflicts", [&] {
        SyncConflictsModel::Deps deps;
        deps.session = sessionScope();
        // As with the sign-in observer, this line builds the sync layer if nothing has asked for
        // it before.
        deps.sync = syncRepository();
        deps.tasks = m_tasks;
        return std::make_unique<SyncConflictsModel>(std::move(deps));
    }).get();
}

LinkDetailFamilies* AppServices::linkDetails() {
    return onFirstUse(m_linkDetails, "the link details", [&] {
        LinkDetailFamilies::Deps deps;
        deps.session = sessionScope();
        deps.links = linkRepository();
        deps.clock = m_clock;
        deps.tasks = m_tasks;
        deps.processingQueue = processingQueueService();
        // The trigger is fetched now, not inside the closure, so it exists before the details that
        // keep a plain pointer to it.
        SyncTriggerNotifier* trigger = syncTrigger();
        // Wraps a plain call in a task to fit the expected type. Nothing is awaited, so a finished
        // task means that a sync was asked for, not that it is done.
        deps.triggerSync = [trigger]() -> QCoro::Task<> {
            trigger->triggerSync();
            co_return;
        };
        return std::make_unique<LinkDetailFamilies>(std::move(deps));
    }).get();
}

// Returns only two closures and builds none of the state they read. The link editor takes both of
// them from here, so its defaults come from the same rules as this state.
CaptureState AppServices::screenCaptureState() {
    const Ref root = ref();
    CaptureState state;
    state.saveWorkspaceId = [root]() {
        AppServices& services = *root;
        // The four inputs are passed as functions, so the resolver decides which of them to read,
        // and each is read fresh for every entry. The reference to the services is meant for this
        // one call; the captured root handle is what lasts.
        return resolveCaptureWorkspaceIdWith([&services]() { return services.activeWorkspace()->workspace(); },
                                             [&services]() { return services.defaultSaveWorkspace()->workspaceId(); },
                                             [&services]() { return services.workspaces()->items(); },
                                             [&services]() { return services.currentUserId(); });
    };
    state.initialIsPrivateFor = [root](const QString& sourceType) {
        // The first call may be the one that builds the user settings, since nothing here asks for
        // them earlier.
        return root->userSettings()->initialIsPrivateFor(sourceType);
    };
    return state;
}

} // namespace qn
