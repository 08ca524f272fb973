#pragma once

#include "services/connectivity/network_interface_monitor.h"
#include "core/utils/task_scope.h"
#include "core/utils/clock.h"
#include "core/domain/repositories/stream.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qn {

enum class AppConnectivityState { online, offline };

// "AppConnectivityState.online" / "AppConnectivityState.offline"
QString toString(AppConnectivityState state);

// Decides whether the application counts as online, from the platform's interface monitor, a
// reachability probe of the own backend every 15 s and the backend clients' reports of requests
// that did or did not reach the server. Starts offline, so the first online result of a run counts
// as a reconnect and runs the reconnect hooks (which start the first sync). A transport report
// decides at once and discards every check still being resolved (a generation counter); a check
// that found the backend although a failure report overtook it asks again, so a change of
// interfaces always ends in a decision of its own.
//
// Own it through std::shared_ptr (create()); its timer and subscriptions hold it weakly, a check in
// flight keeps it until it ends. Logs under "ConnectivityService".
class ConnectivityService : public std::enable_shared_from_this<ConnectivityService> {
public:
    // True when the backend answered.
    using Probe = std::function<QCoro::Task<bool>()>;
    using ReconnectHook = std::function<void()>;

    static constexpr std::chrono::milliseconds kCheckInterval{15000};

    // The probe may be empty (every check then resolves offline when interfaces are up).
    static std::shared_ptr<ConnectivityService> create(std::shared_ptr<NetworkInterfaceMonitor> monitor, Probe probe,
                                                       std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks);
    ~ConnectivityService();
    ConnectivityService(const ConnectivityService&) = delete;
    ConnectivityService& operator=(const ConnectivityService&) = delete;

    AppConnectivityState currentState() const { return m_state; }

    // Every change of state (never a repeated value). Starts listening on first use.
    Stream<AppConnectivityState> stateStream();

    // Checks now; returns the state held when the check ends, whether or not this check decided it.
    QCoro::Task<AppConnectivityState> checkConnectivity();

    // A backend request got an answer (true) or could not reach the server (false). Decides at once
    // and wins over every check that started before it.
    void reportTransport(bool reachable);

    // Appends a hook that runs on every change from offline to online, starts listening, and
    // returns a function that removes the hook again.
    std::function<void()> onReconnect(ReconnectHook hook);

    // Stops the timer and the monitor subscription, closes the state stream, forgets the hooks and
    // discards every check in flight. A later stateStream() starts over.
    void dispose();

private:
    ConnectivityService(std::shared_ptr<NetworkInterfaceMonitor> monitor, Probe probe, std::shared_ptr<Clock> clock,
                        std::shared_ptr<TaskScope> tasks);

    void startListening();
    void armTimer();
    void spawnCheck(QString what);
    QCoro::Task<> resolveAndEmit(NetworkInterfaceList interfaces, std::uint64_t generation);
    QCoro::Task<AppConnectivityState> resolve(NetworkInterfaceList interfaces);
    void emitState(AppConnectivityState state);

    std::shared_ptr<NetworkInterfaceMonitor> m_monitor;
    Probe m_probe;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;

    AppConnectivityState m_state = AppConnectivityState::offline;
    std::uint64_t m_generation = 0;
    std::vector<std::pair<std::uint64_t, ReconnectHook>> m_hooks;
    std::uint64_t m_nextHookId = 0;
    std::shared_ptr<StreamController<AppConnectivityState>> m_controller;
    StreamSubscription m_monitorSubscription;
    ScopedTimer m_timer;
    bool m_listening = false;
};

} // namespace qn
