// Connectivity, application mode, the AI processing pipeline and link health: the background
// services of the composition root, each built on first use, and the state objects over them.

#include "shell/services_wiring.h"

#include "backend/network/network_access.h"
#include "backend/api/api_client.h"
#include "backend/api/backend_health_probe.h"
#include "services/connectivity/app_mode_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/health/link_health_bindings.h"
#include "services/health/link_health_service.h"
#include "services/processing/content_processing_bindings.h"
#include "services/processing/content_processing_service.h"
#include "services/processing/entry_creation_service.h"
#include "services/processing/processing_link_poll_merger.h"
#include "services/processing/processing_queue_service.h"
#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "sync/processing_state_reconciler.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_ports.h"
#include "core/domain/repositories/sync_repository.h"
#include "services/connectivity/qt_network_interface_monitor.h"
#include "services/device/unified_device_service.h"
#include "state/sync_status/connectivity_state.h"
#include "state/account/current_user.h"
#include "state/settings/preference_notifiers.h"
#include "state/sync_status/processing_queue_state.h"
#include "state/files/share_return_pending.h"
#include "state/sync_status/sync_trigger_notifier.h"

namespace qn {

namespace {

// Wires up the connection watcher, content processing and its queue, the application mode, entry
// creation and the link checks, with thin state objects over some of them. Each accessor hands a
// builder lambda to onFirstUse, and a builder calls the accessors it depends on, so asking for the
// application mode pulls in connectivity, the queue, content processing and the sync engine. Work
// that arrives later runs through callbacks that look up the owner, the consent and the mode when
// called, not when wired. Where a service needs tearing down, WithRelease pairs it with a closure
// that detaches any hooks first and then disposes it.
const QString kQueueTag = QStringLiteral("ProcessingQueue");

// ---- the callbacks, each a coroutine of its own with everything by value --------------------------

QCoro::Task<bool> pushBeforeProcessing(AppServices::Ref root, QString linkId) {
    // The local shared pointer lives in the coroutine frame, so the repository stays alive until
    // the push has finished, even if the task is suspended for long.
    const std::shared_ptr<SyncRepository> repository = root->syncRepository();
    co_return co_await repository->pushLinkToRemoteIfOnline(std::move(linkId));
}

// Waits for the device id before asking the root for the event log, so the log is looked up only
// once there is something to write. The strings and the payload are owned by the coroutine frame
// and can be moved on after that wait. A failure in either step reaches whoever awaits the task.
QCoro::Task<> logProcessingEvent(AppServices::Ref root, QString userId, QString eventType, QString severity,
                                 Json eventData) {
    const std::shared_ptr<UnifiedDeviceService> device = root->unifiedDeviceService();
    const QString deviceId = co_await device->deviceIdForHeaders();
    const std::shared_ptr<SyncEventLog> eventLog = root->syncEventLog();
    co_await eventLog->logSyncEvent(deviceId, std::move(eventType), std::move(userId), std::move(eventData), false,
                                    std::move(severity));
}

// While AI processing is not granted every run of the queue finds nothing to do, whoever starts it.
QCoro::Task<QStringList> pendingIdsWithConsent(AppServices::Ref root) {
    // Consent is read at the start of each run, so granting or withdrawing it takes effect on the
    // next run without rebuilding the queue. An empty list is the answer for "not granted"; it is
    // not an error.
    if (!root->aiConsentGranted()) {
        co_return QStringList();
    }
    const std::shared_ptr<LinkRepositoryImpl> links = root->linkRepository();
    co_return co_await links->getPendingProcessingIds(root->ownerUserId());
}

// Heals entries stuck waiting for AI results once the application is back online; a failure is
// the next reconnect's to retry.
QCoro::Task<> reconcileWhenBackOnline(AppServices::Ref root) {
    // Nothing thrown in here leaves the coroutine, so the application mode service that starts it
    // needs no error handling of its own. Cancellation is caught first because it is an expected
    // way to end and should not be logged as a failure.
    try {
        const std::optional<QString> user = root->currentUserId();
        // This guard has to come before the dereference of user further down: without an account
        // user the optional may be empty, and there is no server state to reconcile with.
        if (!isAccountUser(user)) {
            co_return;
        }
        const std::shared_ptr<UnifiedDeviceService> device = root->unifiedDeviceService();
        const QString deviceId = co_await device->deviceIdForHeaders();
        const std::shared_ptr<ProcessingStateReconciler> reconciler = root->processingStateReconciler();
        co_await reconciler->reconcile(deviceId, *user);
    } catch (const OperationCancelled&) {
        // The run is ending: the next start reconciles.
    } catch (...) {
        // std::current_exception() is valid here because the handler is still active;
        // describeError has to be called inside the catch block, not after it.
        AppLogger::log(QStringLiteral("Reconciling processing states after reconnect failed: ") +
                           describeError(std::current_exception()),
                       QStringLiteral("ProcessingReconciler"));
    }
}

// Right after a new entry was processed the server may still be working on it: a signed-in user's
// entry gets the server's result merged as soon as it is there.
QCoro::Task<> pollAfterProcessing(AppServices::Ref root, QString linkId) {
    // The user is read once and the same value is used for the poll at the end, so a change of
    // account in between cannot mix two users within this call.
    const std::optional<QString> user = root->currentUserId();
    if (!isAccountUser(user)) {
        co_return;
    }
    ProcessingPollDeps deps;
    deps.api = root->mobileApi();
    deps.links = root->linkRepository();
    // The callback below holds the database weakly and locks it just for the duration of one load,
    // so a long poll does not keep a closed database alive. If the lock fails, the load throws
    // OperationCancelled, which marks it as an interruption and not as an empty set of categories.
    std::weak_ptr<AppDatabase> database = root->database();
    deps.knownCategoryIds = [database]() -> QCoro::Task<CategoryWorkspaces> {
        const std::shared_ptr<AppDatabase> db = database.lock();
        if (!db) {
            throw OperationCancelled("The database was closed");
        }
        co_return co_await loadKnownCategoryIds(*db);
    };
    // Passed as a function because the number of full syncs changes while the poll is running; a
    // plain number would be frozen at the value it had here.
    deps.activeFullSyncCount = [root]() { return root->activeFullSyncCount(); };
    deps.titleLock = root->titleEditLock();
    deps.reprocessRequests = root->reprocessRequests();
    deps.mergeGuard = root->mergeGuard();
    deps.clock = root->clock();
    // The merger is a local of the coroutine and so survives every suspension of the poll awaited
    // below. Returning the poll's task from an ordinary function instead would destroy the merger
    // while the poll still used it.
    const ProcessingLinkPollMerger merger(std::move(deps));
    co_await merger.pollRemoteAiStateIfNeeded(std::move(linkId), *user);
}

// A released network layer counts as "not reachable" and gives false, so a probe that comes late
// during shutdown ends quietly instead of throwing. While the probe runs, the local pointer keeps
// the layer alive.
QCoro::Task<bool> probeBackend(QString baseUrl, std::weak_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock) {
    const std::shared_ptr<NetworkAccess> access = network.lock();
    if (!access) {
        co_return false;
    }
    co_return co_await probeQuorvelinHealth(std::move(baseUrl), access, std::move(clock));
}

} // namespace

// ---- connectivity and the transport hook ---------------------------------------------------------

const std::shared_ptr<ConnectivityService>& AppServices::connectivityService() {
    return onFirstUse(m_connectivity, "connectivity", [&] {
        std::shared_ptr<NetworkInterfaceMonitor> monitor =
            m_config.networkMonitor ? m_config.networkMonitor : std::make_shared<QtNetworkInterfaceMonitor>();
        // Held weakly by both the probe and the release closure, so neither prolongs the life of
        // the network layer. Each has to lock it and cope with a null result.
        std::weak_ptr<NetworkAccess> network = m_network;
        const QString baseUrl = m_config.apiBaseUrl;
        std::shared_ptr<Clock> clock = m_clock;
        // The probe lambda passes copies of its captures to a separate coroutine. The running
        // probe therefore owns its arguments and does not depend on the lambda object still
        // existing.
        auto service = ConnectivityService::create(
            std::move(monitor), [baseUrl, network, clock]() { return probeBackend(baseUrl, network, clock); },
            m_clock, m_tasks);
        // Every backend client of the run reports through this one slot from now on.
        std::weak_ptr<ConnectivityService> weak = service;
        // The raw pointer serves as the identity under which the reporter is registered and
        // cleared, and the release closure also calls dispose() through it. That closure must
        // therefore run while the service still exists; it does not keep it alive itself.
        ConnectivityService* owner = service.get();
        m_network->reachability().setReporter(
            [weak](bool reachable) {
                if (const std::shared_ptr<ConnectivityService> strong = weak.lock()) {
                    strong->reportTransport(reachable);
                }
            },
            owner);
        // The reporter is taken out before the service is disposed, so no transport result can
        // travel through this slot into a service that has already shut down.
        return WithRelease<std::shared_ptr<ConnectivityService>>{service, [network, owner]() {
                                                                      // Only while the slot is still ours.
                                                                      if (auto access = network.lock()) {
                                                                          access->reachability().clearReporter(owner);
                                                                      }
                                                                      owner->dispose();
                                                                  }};
    });
}

// Calls connectivityService() inside the builder, so the first request for the state also starts
// up the service behind it. The root keeps ownership; callers get a plain pointer and must not
// delete it.
ConnectivityState* AppServices::connectivityState() {
    return onFirstUse(m_connectivityState, "the connectivity state",
                      [&] { return std::make_unique<ConnectivityState>(connectivityService()); })
        .get();
}

// ---- the processing pipeline ---------------------------------------------------------------------

const std::shared_ptr<VideoMetadataService>& AppServices::videoMetadataService() {
    return onFirstUse(m_video, "the video metadata service", [&] {
        return std::make_shared<VideoMetadataService>(m_config.videoMetadata, m_network, m_clock);
    });
}

const std::shared_ptr<ContentProcessingService>& AppServices::contentProcessingService() {
    return onFirstUse(m_processing, "content processing", [&] {
        // The sync repository it pushes through comes with the engine, whose reconnect hook is then
        // registered before the queue's: a return online syncs first, then resumes the queue.
        syncEngine();
        // The callbacks below capture this handle and not the raw this pointer. They go through it
        // to read the owner, the preferences and the repositories at the time of the call.
        const Ref root = ref();
        ContentProcessingBindingsDeps deps;
        deps.links = linkRepository();
        deps.categories = categoryRepository();
        deps.tags = tagRepository();
        deps.ownerId = [root]() { return root->ownerUserId(); };
        deps.pushLink = [root](QString linkId) { return pushBeforeProcessing(root, std::move(linkId)); };
        deps.logSyncEvent = [root](QString userId, QString eventType, QString severity, Json eventData) {
            return logProcessingEvent(root, std::move(userId), std::move(eventType), std::move(severity),
                                      std::move(eventData));
        };
        // With no preferences the callback yields nullopt, which is distinct from any language
        // code. Otherwise the language is read from the notifier on every call, so a change in the
        // settings applies without rebuilding the service.
        deps.languagePreference = [root]() -> std::optional<QString> {
            if (!root->preferences()) {
                return std::nullopt;
            }
            return appLanguageCode(root->appLanguageNotifier()->language());
        };
        // Evaluated once, when the service is built. Unlike the language preference above, a later
        // change of the device's locale is not picked up by this service.
        deps.deviceLocale = m_config.deviceLocale();
        // The same lock object goes to the callbacks here and to the service itself below. Two
        // separate locks would not exclude one another, so keep both places on m_titleLock.
        deps.titleLock = m_titleLock;
        deps.reprocessRequests = m_reprocessRequests;
        deps.clock = m_clock;
        return ContentProcessingService::create(m_processingApi, makeContentProcessingCallbacks(std::move(deps)),
                                                videoMetadataService(), m_titleLock);
    });
}

const std::shared_ptr<ProcessingQueueService>& AppServices::processingQueueService() {
    return onFirstUse(m_queue, "the processing queue", [&] {
        // Fetched before the reconnect hook is registered further down. Building content
        // processing builds the sync engine, and that is what puts the engine's hook ahead of the
        // queue's; moving this line below onReconnect could reverse the two.
        const std::shared_ptr<ContentProcessingService> processing = contentProcessingService();
        const std::shared_ptr<LinkRepositoryImpl> links = linkRepository();
        const Ref root = ref();
        // The lambdas given to the queue hold the processing service and the link repository
        // strongly, so both live at least as long as the queue does. The owner id is asked for on
        // each call and follows a change of user.
        auto queue = ProcessingQueueService::create(
            [root]() { return pendingIdsWithConsent(root); },
            [processing](QString linkId) { return processing->processEntry(std::move(linkId)); });
        queue->setGetEntryState(
            [links, root](QString linkId) { return links->getProcessingState(std::move(linkId), root->ownerUserId()); });
        queue->setResetStaleEntries([links, root]() { return links->resetStaleProcessingEntries(root->ownerUserId()); });
        queue->setMarkPermanentlyFailed([links, root](QString linkId) {
            return links->markProcessingPermanentlyFailed(std::move(linkId), root->ownerUserId());
        });

        // The reconnect hook is stored by the connectivity service, so it refers to the queue
        // weakly; a strong pointer there would keep the queue alive for as long as the hook stays
        // registered.
        std::weak_ptr<ProcessingQueueService> weakQueue = queue;
        std::shared_ptr<TaskScope> tasks = m_tasks;
        std::function<void()> unregister = connectivityService()->onReconnect([root, weakQueue, tasks]() {
            const std::shared_ptr<ProcessingQueueService> strong = weakQueue.lock();
            if (!strong) {
                return;
            }
            // pendingIdsWithConsent would return an empty list anyway. Stopping here saves
            // starting a run for nothing and leaves a line in the log that tells why the queue
            // stayed quiet.
            if (!root->aiConsentGranted()) {
                AppLogger::log(QStringLiteral("Connectivity restored but AI consent not granted \u2014 skipping queue "
                                              "retrigger"),
                               kQueueTag);
                return;
            }
            AppLogger::log(QStringLiteral("Connectivity restored \u2014 checking processing queue for pending work"),
                           kQueueTag);
            tasks->spawn(strong->triggerIfIdle(), kQueueTag, QStringLiteral("Queue retrigger failed"));
        });

        // A run that enriched something is pulled back with the next (debounced) sync.
        auto progress = std::make_shared<StreamSubscription>(queue->progressStream().listen([root](const QueueProgress& p) {
            // Lets through just the moment when the queue has come to rest with work done. Idle
            // with 3 processed triggers a sync; any other state with 3 processed does not, since
            // the run is still under way, and idle with 0 does not, since there is nothing new to
            // pull.
            if (p.state != QueueState::idle || p.processedCount <= 0) {
                return;
            }
            AppLogger::log(QStringLiteral("Queue finished (%1 processed). Triggering sync to pull enriched data "
                                          "(M12-P4-T3).")
                               .arg(p.processedCount),
                           kQueueTag);
            root->syncTrigger()->triggerSync();
        }));
        ProcessingQueueService* raw = queue.get();
        // Both sources of calls are cut before the queue is disposed: first the reconnect hook,
        // then the progress subscription. In the reverse order a reconnect or a last progress
        // event could still meet a disposed queue. The subscription sits behind a shared pointer
        // so that copies of this closure cancel the same one.
        return WithRelease<std::shared_ptr<ProcessingQueueService>>{queue, [unregister, progress, raw]() {
                                                                         unregister();
                                                                         progress->cancel();
                                                                         raw->dispose();
                                                                     }};
    });
}

// The state is built over the queue service, so a first call here also builds the queue with its
// reconnect hook and progress subscription. The root owns the returned object.
ProcessingQueue* AppServices::processingQueue() {
    return onFirstUse(m_queueState, "the processing queue state",
                      [&] { return std::make_unique<ProcessingQueue>(processingQueueService()); })
        .get();
}

const std::shared_ptr<AppModeService>& AppServices::appModeService() {
    return onFirstUse(m_appMode, "the application mode", [&] {
        const std::shared_ptr<ConnectivityService> connectivity = connectivityService();
        const std::shared_ptr<ProcessingQueueService> queue = processingQueueService();
        // Called for its effect alone: the reconciler is built now, so that
        // reconcileWhenBackOnline finds it ready and does not construct it in the middle of a
        // reconnect.
        processingStateReconciler();
        const Ref root = ref();
        auto service = AppModeService::create(
            connectivity, [root]() { return reconcileWhenBackOnline(root); }, queue,
            [root]() { return root->aiConsentGranted(); }, m_tasks);
        AppModeService* raw = service.get();
        // The mode service has no hooks registered from here, so disposing it is the whole
        // release. The raw pointer does not own it and must still be valid when the closure runs.
        return WithRelease<std::shared_ptr<AppModeService>>{service, [raw]() { raw->dispose(); }};
    });
}

AppModeState* AppServices::appModeState() {
    return onFirstUse(m_appModeState, "the application mode state",
                      [&] { return std::make_unique<AppModeState>(appModeService()); })
        .get();
}

// Combines three steps for a new entry: ask for the current mode, process the entry, then poll for
// the server's result. The mode service is held weakly and the processing service strongly, so
// processing cannot vanish under an entry being created, while a missing mode service reads as
// offline.
const std::shared_ptr<EntryCreationService>& AppServices::entryCreationService() {
    return onFirstUse(m_entryCreation, "entry creation", [&] {
        std::weak_ptr<AppModeService> modes = appModeService();
        const std::shared_ptr<ContentProcessingService> processing = contentProcessingService();
        const Ref root = ref();
        return std::make_shared<EntryCreationService>(
            [modes]() {
                const std::shared_ptr<AppModeService> strong = modes.lock();
                return strong ? strong->currentMode() : AppMode::offline;
            },
            [processing](QString linkId) { return processing->processEntry(std::move(linkId)); },
            [root](QString linkId) { return pollAfterProcessing(root, std::move(linkId)); },
            [root]() { return root->aiConsentGranted(); }, m_tasks);
    });
}

// ---- link health ---------------------------------------------------------------------------------

const std::shared_ptr<LinkHealthService>& AppServices::linkHealthService() {
    return onFirstUse(m_health, "link health", [&] {
        const Ref root = ref();
        // Offline, every check would fail to resolve its host and mark the link broken.
        LinkHealthBindingsDeps deps{linkRepository(), tagRepository(), [root]() { return root->ownerUserId(); },
                                    m_clock, [root]() {
                                        // Asks for the connection state at the time of a check, so
                                        // a link health service built while offline starts
                                        // checking once the state turns online, without being
                                        // rebuilt. Any state other than online counts as "do not
                                        // check".
                                        return root->connectivityService()->currentState() ==
                                               AppConnectivityState::online;
                                    }};
        return LinkHealthService::create(makeLinkHealthCallbacks(std::move(deps)), m_network, m_clock);
    });
}

// Has no dependencies, hence the empty capture. Everyone in the run who asks gets the same flag
// object, which is what lets one part set it and another read it.
ShareReturnPending* AppServices::shareReturnPending() {
    return onFirstUse(m_shareReturn, "the share-return flag", [] { return std::make_unique<ShareReturnPending>(); })
        .get();
}

} // namespace qn
