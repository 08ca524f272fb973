// The repositories and identity services of the composition root, each built on first use.

#include "shell/services_wiring.h"

#include "backend/network/desktop_proxy_io.h"
#include "services/identity_service.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "backend/remote/mobile_invite_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "services/repositories/api_call_log_repository_impl.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/user_settings_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "sync/tag_sync_helpers.h"
#include "services/auth/apple_sign_in.h"
#include "services/files/local_file_service.h"
#include "backend/hosted/supabase_settings_remote_source.h"
#include "services/launcher/url_launcher.h"

namespace qn {

namespace {

// Wires the data layer of AppServices together: every accessor hands onFirstUse a member slot, a
// label and a builder lambda that gathers dependencies from shared members. The link, workspace
// and invite repositories and the identity service call authRepository() inside their builders, so
// asking for one of them first builds sign-in on the way. The auth builder calls none of the
// others, which keeps the dependency chain free of cycles. Database-backed repositories reach into
// m_database for their DAOs, so it has to be set before they are requested.
const QString kRepositoriesTag = QStringLiteral("RepositoryProviders");

} // namespace

// The entries' own files live under the documents folder, beside the database.
std::function<QCoro::Task<QString>()> documentsFolderOf(const QString& folder) {
    // The captured folder lives in the lambda object, not in the coroutine frame. That works
    // because a QCoro task starts running at once and this body never suspends, so folder is read
    // during the call itself. A co_await placed before the co_return would require the function
    // object to outlive the task.
    return [folder]() -> QCoro::Task<QString> { co_return folder; };
}

const std::shared_ptr<AuthRepositoryImpl>& AppServices::authRepository() {
    return onFirstUse(m_auth, "the auth repository", [&] {
        AuthRepositoryDeps deps;
        deps.hosted = m_hosted;
        deps.storage = m_secureStorage;
        // A launcher supplied in the configuration wins; the desktop one is created only when that
        // pointer is null.
        deps.launcher = m_config.urlLauncher ? m_config.urlLauncher : std::make_shared<DesktopUrlLauncher>();
        deps.apple = std::make_shared<UnavailableAppleSignIn>();
        // Without a proxy the hook keeps its default value, so no wrapper is installed that would
        // do nothing.
        if (m_proxy) {
            // Held weakly so that the hook stored in the repository does not prolong the proxy's
            // life.
            std::weak_ptr<DesktopProxy> proxy = m_proxy;
            deps.prepareProxyForSignIn = [proxy]() -> QCoro::Task<> {
                // The lock is taken before the first suspension, and strong sits in the coroutine
                // frame, so the proxy stays alive until prepareForSignIn finishes. If the proxy is
                // already gone, the task completes without doing anything.
                if (const std::shared_ptr<DesktopProxy> strong = proxy.lock()) {
                    co_await strong->prepareForSignIn();
                }
            };
        }
        deps.authCallbackUrl = m_config.authCallbackUrl;
        deps.clock = m_clock;
        return std::make_shared<AuthRepositoryImpl>(std::move(deps));
    });
}

const std::shared_ptr<LinkRepositoryImpl>& AppServices::linkRepository() {
    return onFirstUse(m_links, "the link repository", [&] {
        AppLogger::log(QStringLiteral("Creating LinkRepository"), kRepositoriesTag);
        LinkRepositoryDeps deps;
        // The DAOs are passed as plain addresses into the database, which therefore has to outlive
        // this repository.
        deps.linksDao = &m_database->linksDao();
        deps.tagsDao = &m_database->tagsDao();
        deps.files = std::make_shared<LocalFileService>(documentsFolderOf(m_config.documentsFolder));
        deps.remote = m_linkRemote;
        deps.auth = authRepository();
        // The rebinder works through the same tags DAO and clock that the repository itself
        // receives.
        deps.tagRebinder = std::make_shared<TagSyncRebinder>(m_database->tagsDao(), m_clock);
        deps.preferences = m_config.preferences;
        deps.clock = m_clock;
        deps.reprocessRequests = m_reprocessRequests;
        deps.userSetFields = m_titleLock;
        deps.tasks = m_tasks;
        // Called while the repository is being built, so it gets the result from that moment
        // rather than the function.
        deps.deviceLocale = m_config.deviceLocale();
        return std::make_shared<LinkRepositoryImpl>(std::move(deps));
    });
}

const std::shared_ptr<TagRepositoryImpl>& AppServices::tagRepository() {
    return onFirstUse(m_tags, "the tag repository", [&] {
        AppLogger::log(QStringLiteral("Creating TagRepository"), kRepositoriesTag);
        // Shares the m_tasks scope with the link and workspace repositories.
        return std::make_shared<TagRepositoryImpl>(m_database->tagsDao(), m_tasks);
    });
}

// Needs nothing but its DAO, as does the API call log, so requesting either does not bring up the
// auth repository.
const std::shared_ptr<CategoryRepositoryImpl>& AppServices::categoryRepository() {
    return onFirstUse(m_categories, "the category repository", [&] {
        AppLogger::log(QStringLiteral("Creating CategoryRepository"), kRepositoriesTag);
        return std::make_shared<CategoryRepositoryImpl>(m_database->categoriesDao());
    });
}

const std::shared_ptr<ApiCallLogRepositoryImpl>& AppServices::apiCallLogRepository() {
    return onFirstUse(m_apiCallLog, "the API call log", [&] {
        AppLogger::log(QStringLiteral("Creating ApiCallLogRepository"), kRepositoriesTag);
        return std::make_shared<ApiCallLogRepositoryImpl>(m_database->apiCallLogDao());
    });
}

const std::shared_ptr<WorkspaceRepositoryImpl>& AppServices::workspaceRepository() {
    return onFirstUse(m_workspaces, "the workspace repository", [&] {
        // authRepository() fills its own slot first if nobody has asked for it yet, while this
        // builder is still running.
        return std::make_shared<WorkspaceRepositoryImpl>(m_database->workspacesDao(), m_database->teamMembersDao(),
                                                         m_workspaceRemote, authRepository(), m_clock, m_tasks);
    });
}

// Takes no DAO: it is built from the remote source and the auth repository alone.
const std::shared_ptr<InviteRepositoryImpl>& AppServices::inviteRepository() {
    return onFirstUse(m_invites, "the invite repository",
                      [&] { return std::make_shared<InviteRepositoryImpl>(m_inviteRemote, authRepository()); });
}

const std::shared_ptr<IdentityService>& AppServices::identityService() {
    return onFirstUse(m_identity, "the identity service",
                      [&] { return std::make_shared<IdentityService>(authRepository()); });
}

const std::shared_ptr<UserSettingsRepositoryImpl>& AppServices::userSettingsRepository() {
    return onFirstUse(m_userSettings, "the user settings repository", [&] {
        // The feed is kept by the repository, so it holds the realtime source weakly and does not
        // extend its lifetime.
        std::weak_ptr<SupabaseSettingsRemoteSource> realtime = m_realtimeSettings;
        UserSettingsRepositoryImpl::SettingsFeed feed = [realtime](QString userId) -> Stream<Json> {
            const std::shared_ptr<SupabaseSettingsRemoteSource> source = realtime.lock();
            // Covers both a source that has been destroyed and one that was never set, since a
            // weak pointer made from null also locks to null. The subscriber then gets a
            // default-constructed stream.
            if (!source) {
                return Stream<Json>();
            }
            return source->subscribeToChanges(std::move(userId));
        };
        return std::make_shared<UserSettingsRepositoryImpl>(m_hosted, m_settingsRemote, std::move(feed), m_clock);
    });
}

} // namespace qn
