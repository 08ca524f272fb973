/*
 * Builds a complete device from the bottom up: database and secure store, then device identity and
 * API client, then the remote sources, then the sync layer, and last the link repository, which
 * needs the layer's tag rebinder and pusher. The layer and the repository share one clock, one
 * task scope, one remote source for links and one record of re-runs asked, so what a test does
 * through one is seen by the other. Tests steer a running device through its public fields, which
 * the layer's callbacks read at each call. On the way out the tasks are stopped before the layer
 * is destroyed.
 */
#pragma once

// The whole sync layer of one installation against a backend address: its own documents folder and
// database, the real mobile client, remote sources, workspace repository, secure storage and device
// identity, a signed-in fake user, and the link repository connected to the layer's tag rebinding
// and single-link push. No test framework here: the crash test's child process is one of these.

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "core/domain/fakes/fake_auth_repository.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/sync_meta_dao.h"
#include "database/daos/tags_dao.h"
#include "database/daos/workspaces_dao.h"
#include "services/device/unified_device_service.h"
#include "services/files/local_file_service.h"
#include "services/processing/reprocess_request_lock.h"
#include "services/processing/title_edit_lock.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "services/secure_storage/secure_storage_service.h"
#include "support/await.h"
#include "sync/media_sync_service.h"
#include "sync/sync_engine.h"
#include "sync/sync_layer.h"
#include "sync/sync_repository_impl.h"
#include "sync_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace qn::test {

// Callbacks given to the layer and the file service capture this, so the object must stay at one
// address. It can be neither copied nor moved: the unique_ptr members rule out a copy, and the
// declared destructor leaves it without a move.
class LayerDevice {
public:
    // folder: the documents folder (a fresh temporary one when empty).
    LayerDevice(const QString& apiBase, std::shared_ptr<Clock> clock, QString deviceId, QString userId = kUser,
                QString token = kToken, QString folder = {})
        : clock(std::move(clock)), deviceId(std::move(deviceId)), userId(userId) {
        // The temporary folder goes away with this object, while a folder passed in stays, so a
        // second device can be opened on the same files and database.
        documents = folder.isEmpty() ? dir.path() : folder;
        // Held weakly so that the stop hook does not itself keep the network object alive.
        std::weak_ptr<NetworkAccess> requests = network;
        // Stopping the scope also aborts the open requests, so a task awaiting an answer need not
        // sit out the shutdown's time limit.
        tasks->onStop([requests] {
            if (auto strong = requests.lock()) {
                strong->abortAll();
            }
        });
        // Inside this constructor the plain name clock means the parameter, which has been moved
        // from and is empty. The member has to be reached through this->, here and below; the same
        // goes for deviceId.
        db = std::make_unique<AppDatabase>(documents, this->clock);
        store = std::make_shared<InMemorySecureStore>();
        storage = std::make_shared<SecureStorageService>(store);
        // Stored before the device service is built on this storage, so the test's id is already
        // there to be found. The store is new and in memory for each object: reopening a folder as
        // the same device means passing the same id again.
        awaitTask(storage->write(QString::fromLatin1(SecureStorageKeys::kDeviceId), this->deviceId));
        device = std::make_shared<UnifiedDeviceService>(storage, std::make_shared<InstallationDeviceIdCache>(), tasks,
                                                        nullptr, db.get());
        MobileApiClientDeps deps;
        deps.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        // The callback holds its own share of the service and does not reach it through this.
        std::shared_ptr<UnifiedDeviceService> ids = device;
        deps.deviceId = [ids]() { return ids->deviceIdForHeaders(); };
        deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("de"); };
        deps.developerLog = [](const QString&, int) {};
        deps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
        client = std::make_shared<MobileApiClient>(apiBase, network, this->clock, std::move(deps));
        // userId was copied and not moved into its member, so the parameter can still be used
        // here.
        auth = FakeAuthRepository::signedIn(userId);
        workspaces = std::make_shared<WorkspaceRepositoryImpl>(
            db->workspacesDao(), db->teamMembersDao(),
            std::make_shared<MobileWorkspaceRemoteSourceImpl>(client, this->clock, tasks), auth, this->clock, tasks);
        linkRemote = std::make_shared<MobileLinkRemoteSourceImpl>(client);
        mediaRemote = std::make_shared<MobileMediaRemoteSource>(client, network, this->clock);

        SyncLayerDeps d;
        // A plain pointer: the database must outlive the layer, which the destructor ensures by
        // resetting the layer first.
        d.database = db.get();
        d.clock = this->clock;
        d.tasks = tasks;
        d.apiClient = client;
        d.linkRemote = linkRemote;
        d.tagRemote = std::make_shared<MobileTagRemoteSource>(client);
        d.categoryRemote = std::make_shared<MobileCategoryRemoteSourceImpl>(client);
        d.linkUserStateRemote = std::make_shared<MobileLinkUserStateRemoteSourceImpl>(client);
        d.deviceRemote = std::make_shared<MobileDeviceRemoteSourceImpl>(client);
        d.mediaRemote = mediaRemote;
        d.syncRemote = std::make_shared<MobileSyncRemoteSourceImpl>(client);
        d.auth = auth;
        d.workspaces = workspaces;
        d.secureStorage = storage;
        d.device = device;
        // Reads the field at each call, so a test can take the device offline after it was built,
        // even in the middle of a pass.
        d.isOnline = [this]() { return online; };
        d.documentsFolder = [this]() -> QCoro::Task<QString> {
            if (failDocumentsFolder) {
                // Thrown inside the coroutine, so the error reaches the layer when it awaits the
                // task and not at the call itself.
                throw std::runtime_error("documents folder unavailable");
            }
            const QString folder = documents;
            co_return folder;
        };
        d.catalogueLocale = []() { return QStringLiteral("de"); };
        d.titleLock = titleLock;
        d.mergeGuard = std::make_shared<MapMergeGuard>();
        // The same object goes to the repository below; with two separate ones the layer would not
        // know of the re-runs asked there.
        d.reprocessRequests = reprocessRequests;
        // Keeps each entry as "category: message" and drops the other two arguments.
        d.diagnostics = [this](const QString& category, const QString&, const QString& message, const QString&) {
            diagnostics << category + QStringLiteral(": ") + message;
        };
        // Looks the hook up each time a phase is about to write, so tests can set, replace or
        // clear it after construction.
        d.beforePhaseWrite = [this](QString phase) { return reachSeam(beforePhaseWrite, std::move(phase)); };
        layer = std::make_unique<SyncLayer>(std::move(d));

        // Has its own folder callback, which ignores failDocumentsFolder: that switch fails the
        // sync layer alone, and the repository's files stay reachable.
        files = std::make_shared<LocalFileService>([this]() -> QCoro::Task<QString> {
            const QString folder = documents;
            co_return folder;
        });
        LinkRepositoryDeps repo;
        repo.linksDao = &db->linksDao();
        repo.tagsDao = &db->tagsDao();
        repo.files = files;
        repo.remote = linkRemote;
        repo.auth = auth;
        // These two come from the layer, which is why the repository is put together after it.
        repo.tagRebinder = layer->tagRebinder();
        repo.pusher = layer->singleLinkPusher();
        repo.clock = this->clock;
        repo.reprocessRequests = reprocessRequests;
        repo.userSetFields = userSetFields;
        repo.tasks = tasks;
        links = std::make_shared<LinkRepositoryImpl>(std::move(repo));
    }

    // The order matters: running tasks may still use the layer, so they get up to ten seconds to
    // end before it is destroyed. The other members follow in reverse order of declaration.
    ~LayerDevice() {
        tasks->shutdown(std::chrono::seconds(10));
        layer.reset();
    }

    SyncEngine& engine() { return *layer->engine(); }
    SyncRepositoryImpl& repository() { return *layer->repository(); }

    // A file under the documents folder with the given bytes; answers the stored (relative) path.
    QString writeFile(const QString& relative, const QByteArray& bytes) {
        const QString path = documents + QLatin1Char('/') + relative;
        // QFile does not create missing folders, so a path such as "media/r.png" needs its folder
        // made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // Opening for writing alone empties an existing file, so a second call replaces the bytes.
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return relative;
    }
    bool hasFile(const QString& relative) const { return QFileInfo::exists(documents + QLatin1Char('/') + relative); }
    // An absent file and an empty one both give empty bytes; hasFile tells them apart.
    QByteArray fileBytes(const QString& relative) const {
        QFile f(documents + QLatin1Char('/') + relative);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Declared first and so destroyed last: the folder is removed only after the database member
    // is gone.
    QTemporaryDir dir;
    QString documents;
    std::shared_ptr<Clock> clock;
    QString deviceId;
    QString userId;
    // The entries whose title the user typed (the editor marks them).
    std::shared_ptr<SetTitleLock> titleLock = std::make_shared<SetTitleLock>();
    // The same fields as the repository asks them (a re-run asked keeps a description set here).
    std::shared_ptr<TitleEditLock> userSetFields = std::make_shared<TitleEditLock>();
    // The re-runs the user asked here (the repository records them).
    std::shared_ptr<ReprocessRequestLock> reprocessRequests = std::make_shared<ReprocessRequestLock>();
    // This and the network are made by their initialisers before the constructor's body runs,
    // which uses both at once.
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>(QStringLiteral("TestTasks"));
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::unique_ptr<AppDatabase> db;
    std::shared_ptr<InMemorySecureStore> store;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<UnifiedDeviceService> device;
    std::shared_ptr<MobileApiClient> client;
    std::shared_ptr<FakeAuthRepository> auth;
    std::shared_ptr<WorkspaceRepositoryImpl> workspaces;
    std::shared_ptr<MobileLinkRemoteSourceImpl> linkRemote;
    std::shared_ptr<MobileMediaRemoteSource> mediaRemote;
    std::unique_ptr<SyncLayer> layer;
    std::shared_ptr<LocalFileService> files;
    std::shared_ptr<LinkRepositoryImpl> links;
    bool online = true;
    bool failDocumentsFolder = false;
    QStringList diagnostics;
    // Awaited by the passes just before each phase's write, when set.
    std::function<QCoro::Task<>(QString phase)> beforePhaseWrite;

private:
    // The hook is copied into the frame: a test may replace it while a pass awaits it.
    static QCoro::Task<> reachSeam(std::function<QCoro::Task<>(QString)> hook, QString phase) {
        // With no hook set the task finishes at once and the pass goes straight on to its write.
        if (hook) {
            co_await hook(std::move(phase));
        }
    }
};

} // namespace qn::test
