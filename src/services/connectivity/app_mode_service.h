#pragma once

#include "core/utils/task_scope.h"
#include "core/domain/repositories/stream.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class ConnectivityService;
class ProcessingQueueService;
enum class AppConnectivityState;
struct QueueProgress;

// In this order.
enum class AppMode { offline, online, syncing };

// "AppMode.offline" and so on.
QString toString(AppMode mode);

// Turns connectivity and the processing queue's progress into the one application mode the rest of
// the system reads (offline, online, or syncing: back online with the queue catching up), and does
// the catch-up work when the application comes online: on the first online check of the run it
// resets entries left in "processing", starts the queue (with AI consent) and runs the online
// callback; on every later return online it starts the queue (with consent) and runs the callback.
//
// Own it through std::shared_ptr (create(), which also starts it). Logs under "AppModeService".
class AppModeService : public std::enable_shared_from_this<AppModeService> {
public:
    // The state layer's reconcile of processing states with the server; runs unawaited.
    using OnlineCallback = std::function<QCoro::Task<>()>;
    // True when the user has granted AI processing.
    using ConsentTest = std::function<bool()>;

    static std::shared_ptr<AppModeService> create(std::shared_ptr<ConnectivityService> connectivity,
                                                  OnlineCallback onOnline,
                                                  std::shared_ptr<ProcessingQueueService> queue,
                                                  ConsentTest isAiConsentGranted, std::shared_ptr<TaskScope> tasks);
    ~AppModeService();
    AppModeService(const AppModeService&) = delete;
    AppModeService& operator=(const AppModeService&) = delete;

    AppMode currentMode() const { return m_mode; }
    // Every change of mode.
    Stream<AppMode> modeStream() { return m_controller->stream(); }

    // Stops following connectivity and the queue, and closes the mode stream.
    void dispose();

private:
    AppModeService(std::shared_ptr<ConnectivityService> connectivity, OnlineCallback onOnline,
                   std::shared_ptr<ProcessingQueueService> queue, ConsentTest isAiConsentGranted,
                   std::shared_ptr<TaskScope> tasks);

    void init();
    QCoro::Task<> firstCheck();
    QCoro::Task<> recoverAndProcess();
    void onConnectivityChanged(AppConnectivityState state);
    void onQueueProgressChanged(const QueueProgress& progress);
    void setMode(AppMode mode);
    void startQueue();
    void runOnlineCallback();

    std::shared_ptr<ConnectivityService> m_connectivity;
    OnlineCallback m_onOnline;
    std::shared_ptr<ProcessingQueueService> m_queue;
    ConsentTest m_isAiConsentGranted;
    std::shared_ptr<TaskScope> m_tasks;

    AppMode m_mode = AppMode::offline;
    bool m_hasBeenOnline = false;
    std::shared_ptr<StreamController<AppMode>> m_controller;
    StreamSubscription m_connectivitySubscription;
    StreamSubscription m_queueSubscription;
};

} // namespace qn
