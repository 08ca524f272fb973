/*
 * Derives the application mode from two event streams, connectivity and queue progress, and starts
 * catch-up work as that mode changes. create() builds the service, subscribes to both streams and
 * spawns a first connectivity check. Mode changes go through setMode(), which logs and publishes
 * them, while m_hasBeenOnline separates a return online from the first time. Long work is spawned
 * on the shared task scope, so the event handlers do not wait for it.
 */
#include "services/connectivity/app_mode_service.h"

#include "services/connectivity/connectivity_service.h"
#include "services/processing/processing_queue_service.h"
#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kAppModeServiceTag = QStringLiteral("AppModeService");

} // namespace

QString toString(AppMode mode) {
    switch (mode) {
    case AppMode::offline: return QStringLiteral("AppMode.offline");
    case AppMode::online: return QStringLiteral("AppMode.online");
    case AppMode::syncing: return QStringLiteral("AppMode.syncing");
    }
    return QStringLiteral("AppMode.offline");
}

std::shared_ptr<AppModeService> AppModeService::create(std::shared_ptr<ConnectivityService> connectivity,
                                                       OnlineCallback onOnline,
                                                       std::shared_ptr<ProcessingQueueService> queue,
                                                       ConsentTest isAiConsentGranted,
                                                       std::shared_ptr<TaskScope> tasks) {
    std::shared_ptr<AppModeService> service(new AppModeService(std::move(connectivity), std::move(onOnline),
                                                               std::move(queue), std::move(isAiConsentGranted),
                                                               std::move(tasks)));
    // Kept out of the constructor because weak_from_this() yields a usable pointer only once a
    // shared_ptr owns the object.
    service->init();
    return service;
}

AppModeService::AppModeService(std::shared_ptr<ConnectivityService> connectivity, OnlineCallback onOnline,
                               std::shared_ptr<ProcessingQueueService> queue, ConsentTest isAiConsentGranted,
                               std::shared_ptr<TaskScope> tasks)
    : m_connectivity(std::move(connectivity)), m_onOnline(std::move(onOnline)), m_queue(std::move(queue)),
      m_isAiConsentGranted(std::move(isAiConsentGranted)), m_tasks(std::move(tasks)),
      m_controller(std::make_shared<StreamController<AppMode>>()) {
    // onOnline is not required: runOnlineCallback() does nothing when it is empty.
    if (!m_connectivity || !m_queue || !m_isAiConsentGranted || !m_tasks) {
        throw std::invalid_argument("AppModeService needs connectivity, the queue, the consent test and a task scope");
    }
}

AppModeService::~AppModeService() {
    m_controller->close();
}

void AppModeService::init() {
    // The listeners hold a weak pointer, so the subscriptions do not keep the service alive.
    std::weak_ptr<AppModeService> weak = weak_from_this();
    m_connectivitySubscription = m_connectivity->stateStream().listen([weak](const AppConnectivityState& state) {
        if (auto self = weak.lock()) {
            self->onConnectivityChanged(state);
        }
    });
    m_queueSubscription = m_queue->progressStream().listen([weak](const QueueProgress& progress) {
        if (auto self = weak.lock()) {
            self->onQueueProgressChanged(progress);
        }
    });
    m_tasks->spawn(firstCheck(), kAppModeServiceTag, QStringLiteral("Initial connectivity check failed"));
}

QCoro::Task<> AppModeService::firstCheck() {
    // Keeps the service alive while the coroutine is suspended, since members are used after the
    // await.
    auto self = shared_from_this();
    const std::shared_ptr<ConnectivityService> connectivity = m_connectivity;
    const AppConnectivityState state = co_await connectivity->checkConnectivity();
    if (state == AppConnectivityState::offline) {
        setMode(AppMode::offline);
        co_return;
    }
    setMode(AppMode::online);
    m_hasBeenOnline = true;
    m_tasks->spawn(recoverAndProcess(), kAppModeServiceTag, QStringLiteral("Recovery after going online failed"));
}

QCoro::Task<> AppModeService::recoverAndProcess() {
    auto self = shared_from_this();
    const std::shared_ptr<ProcessingQueueService> queue = m_queue;
    // Awaited before the queue starts, so stale entries are dealt with first. Consent is asked for
    // after the wait and so reflects the answer at that moment; the online callback runs with or
    // without it.
    co_await queue->recoverStaleEntries();
    if (m_isAiConsentGranted()) {
        startQueue();
    }
    runOnlineCallback();
}

void AppModeService::onConnectivityChanged(AppConnectivityState state) {
    if (state == AppConnectivityState::offline) {
        // The mode changes before the pause, so an idle report caused by pausing is not taken for
        // a finished sync, which counts only while syncing.
        setMode(AppMode::offline);
        m_queue->pauseProcessing();
        return;
    }
    // A repeated online event while already online or syncing enters neither branch, so it starts
    // no second catch-up.
    if (m_mode == AppMode::offline && m_hasBeenOnline) {
        if (m_isAiConsentGranted()) {
            // Set before the queue starts: an idle report arriving in the other order would be
            // ignored, and the mode could stay at syncing.
            setMode(AppMode::syncing);
            startQueue();
        } else {
            // The queue is not started without consent, so no idle report could be relied on to
            // end a syncing mode.
            setMode(AppMode::online);
        }
        runOnlineCallback();
    } else if (!m_hasBeenOnline) {
        setMode(AppMode::online);
    }
    m_hasBeenOnline = true;
}

void AppModeService::onQueueProgressChanged(const QueueProgress& progress) {
    if (m_mode == AppMode::syncing && progress.state == QueueState::idle) {
        setMode(AppMode::online);
    }
}

void AppModeService::setMode(AppMode mode) {
    // The stream carries real changes only; a first check that finds the application offline
    // publishes nothing, because offline is the initial mode.
    if (mode == m_mode) {
        return;
    }
    AppLogger::log(QStringLiteral("Mode transition: ") + toString(m_mode) + QStringLiteral(" → ") + toString(mode),
                   kAppModeServiceTag);
    // Stored before publishing, so a listener that calls currentMode() sees the new mode.
    m_mode = mode;
    m_controller->add(mode);
}

void AppModeService::startQueue() {
    m_tasks->spawn(m_queue->startProcessing(), kAppModeServiceTag, QStringLiteral("Processing queue start failed"));
}

void AppModeService::runOnlineCallback() {
    if (!m_onOnline) {
        return;
    }
    // The callback is a parameter, not a capture, so the coroutine frame owns its copy; a capture
    // would die with the lambda object when this method returns.
    auto run = [](OnlineCallback callback) -> QCoro::Task<> { co_await callback(); };
    m_tasks->spawn(run(m_onOnline), kAppModeServiceTag, QStringLiteral("Online callback failed"));
}

void AppModeService::dispose() {
    // Both subscriptions end before the stream closes, so that no further event publishes a mode
    // on a closed stream.
    m_connectivitySubscription.cancel();
    m_queueSubscription.cancel();
    m_controller->close();
}

} // namespace qn
