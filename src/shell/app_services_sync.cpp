// Synchronisation in the composition root: the sync layer with its engine registered for network
// reconnects, the sync triggers and status the screens use, and the link-health scheduler that
// runs only until account data has arrived.

#include "shell/services_wiring.h"

#include "core/diagnostics/local_dev_diag_log.h"
#include "backend/network/mobile_api_client.h"
#include "services/connectivity/connectivity_service.h"
#include "services/health/link_health_service.h"
#include "database/app_database.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "sync/sync_engine.h"
#include "sync/sync_layer.h"
#include "sync/sync_repository_impl.h"
#include "state/account/current_user.h"
#include "state/sync_status/link_health_scheduler.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"

namespace qn {

// Builds the sync layer once from the remote sources, repositories and locks the root holds; the
// accessors below take the engine, repository, event log and reconciler from it. Asking for any of
// those therefore brings up the whole layer, reconnect hook included. The layer's closures see
// connectivity and the diagnostic log through weak pointers, so they neither keep them alive nor
// break once they are gone. The trigger, actions, status and scheduler reach the repository and
// the user through a root handle at the time of each call.
SyncLayer& AppServices::syncLayer() {
    return *onFirstUse(m_sync, "the sync layer", [&] {
        const std::shared_ptr<ConnectivityService> connectivity = connectivityService();
        const Ref root = ref();
        SyncLayerDeps deps;
        // A plain pointer: the layer does not own the database, which must outlive it.
        deps.database = m_database.get();
        deps.clock = m_clock;
        deps.tasks = m_tasks;
        deps.apiClient = m_mobileApi;
        deps.linkRemote = m_linkRemote;
        deps.tagRemote = m_tagRemote;
        deps.categoryRemote = m_categoryRemote;
        deps.linkUserStateRemote = m_linkUserStateRemote;
        deps.deviceRemote = m_deviceRemote;
        deps.mediaRemote = m_mediaRemote;
        deps.syncRemote = m_syncRemote;
        deps.auth = authRepository();
        deps.workspaces = workspaceRepository();
        deps.secureStorage = m_secureStorage;
        deps.device = m_device;
        std::weak_ptr<ConnectivityService> weakConnectivity = connectivity;
        deps.isOnline = [weakConnectivity]() {
            const std::shared_ptr<ConnectivityService> strong = weakConnectivity.lock();
            // A connectivity service that has been released counts as offline, so the layer does
            // not start network work on its account.
            return strong && strong->currentState() == AppConnectivityState::online;
        };
        deps.documentsFolder = documentsFolderOf(m_config.documentsFolder);
        // Asked for on each use, so a change of the interface language applies without rebuilding
        // the layer.
        deps.catalogueLocale = [root]() { return root->catalogueLocale(); };
        deps.titleLock = SyncLayer::titleLockOf(m_titleLock);
        deps.mergeGuard = SyncLayer::mergeGuardOf(m_mergeGuard);
        deps.reprocessRequests = m_reprocessRequests;
        // Without a configured log the diagnostics function stays empty.
        if (m_config.diagnosticLog) {
            std::weak_ptr<LocalDevDiagLog> log = m_config.diagnosticLog;
            deps.diagnostics = [log](const QString& category, const QString& tag, const QString& message,
                                     const QString& detail) {
                if (const std::shared_ptr<LocalDevDiagLog> strong = log.lock()) {
                    // A category name that is not recognised is filed under sync, so the entry is
                    // kept and not dropped.
                    strong->add(devDiagCategoryFromName(category).value_or(DevDiagCategory::sync), tag, message,
                                detail, true);
                }
            };
        }
        auto layer = std::make_shared<SyncLayer>(std::move(deps));
        // On every return online the engine syncs; its hook goes in before the processing queue's.
        layer->engine()->startAutoSync(
            [weakConnectivity](std::function<void()> hook) -> std::function<void()> {
                const std::shared_ptr<ConnectivityService> strong = weakConnectivity.lock();
                if (!strong) {
                    // With no service to register with, a function that does nothing is returned.
                    // Calling an empty std::function would throw, so the engine can call what it
                    // gets without a test.
                    return [] {};
                }
                return strong->onReconnect(std::move(hook));
            });
        return layer;
    });
}

// The reference points into the layer and is valid only as long as the layer; copy the shared
// pointer to keep the engine longer. The reconciler below is returned in the same way.
const std::shared_ptr<SyncEngine>& AppServices::syncEngine() { return syncLayer().engine(); }

std::shared_ptr<SyncRepository> AppServices::syncRepository() { return syncLayer().repository(); }

std::shared_ptr<SyncEventLog> AppServices::syncEventLog() { return syncLayer().eventLog(); }

const std::shared_ptr<ProcessingStateReconciler>& AppServices::processingStateReconciler() {
    return syncLayer().processingReconciler();
}

int AppServices::activeFullSyncCount() { return syncLayer().fullSyncActivity()->activeFullSyncCount(); }

// The user and the repository are passed as functions, so one trigger serves the whole run: after
// a change of account the next call sees the new user.
SyncTriggerNotifier* AppServices::syncTrigger() {
    return onFirstUse(m_syncTrigger, "the sync trigger", [&] {
        const Ref root = ref();
        return std::make_unique<SyncTriggerNotifier>([root]() { return root->currentUserId(); },
                                                     [root]() { return root->syncRepository(); }, m_clock, m_tasks);
    }).get();
}

// Takes the same two look-ups as the trigger but no clock and no task scope.
SyncActions* AppServices::syncActions() {
    return onFirstUse(m_syncActions, "the sync actions", [&] {
        const Ref root = ref();
        return std::make_unique<SyncActions>([root]() { return root->currentUserId(); },
                                             [root]() { return root->syncRepository(); });
    }).get();
}

SyncStatusState* AppServices::syncStatus() {
    return onFirstUse(m_syncStatus, "the sync status", [&] {
        const Ref root = ref();
        // The sign-in states are handed over at once, while the repository is fetched through the
        // closure whenever the status needs it.
        return std::make_unique<SyncStatusState>(authStates(), [root]() { return root->syncRepository(); });
    }).get();
}

// Building the scheduler also builds the sync status, which it is given as a plain pointer and
// which therefore has to outlive it.
LinkHealthScheduler* AppServices::linkHealthScheduler() {
    return onFirstUse(m_healthScheduler, "the link-health scheduler", [&] {
        const Ref root = ref();
        return std::make_unique<LinkHealthScheduler>(
            [root]() {
                // The health service is looked up for each batch, so the scheduler holds no
                // pointer to it, and the batch's own task is returned for the scheduler to follow.
                const std::shared_ptr<LinkHealthService> service = root->linkHealthService();
                return service->runBatch();
            },
            syncStatus(), [root]() { return root->currentUserId(); }, authStates(), m_clock, m_tasks);
    }).get();
}

} // namespace qn
