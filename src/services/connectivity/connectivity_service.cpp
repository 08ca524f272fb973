#include "services/connectivity/connectivity_service.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qn {

namespace {

const QString kConnectivityServiceTag = QStringLiteral("ConnectivityService");

bool noInterface(const NetworkInterfaceList& interfaces) {
    return std::all_of(interfaces.begin(), interfaces.end(),
                       [](NetworkInterfaceKind kind) { return kind == NetworkInterfaceKind::none; });
}

} // namespace

QString networkInterfaceKindName(NetworkInterfaceKind kind) {
    switch (kind) {
    case NetworkInterfaceKind::wifi: return QStringLiteral("wifi");
    case NetworkInterfaceKind::ethernet: return QStringLiteral("ethernet");
    case NetworkInterfaceKind::mobile: return QStringLiteral("mobile");
    case NetworkInterfaceKind::vpn: return QStringLiteral("vpn");
    case NetworkInterfaceKind::bluetooth: return QStringLiteral("bluetooth");
    case NetworkInterfaceKind::other: return QStringLiteral("other");
    case NetworkInterfaceKind::none: return QStringLiteral("none");
    }
    return QStringLiteral("other");
}

QString toString(AppConnectivityState state) {
    return state == AppConnectivityState::online ? QStringLiteral("AppConnectivityState.online")
                                                 : QStringLiteral("AppConnectivityState.offline");
}

std::shared_ptr<ConnectivityService> ConnectivityService::create(std::shared_ptr<NetworkInterfaceMonitor> monitor,
                                                                 Probe probe, std::shared_ptr<Clock> clock,
                                                                 std::shared_ptr<TaskScope> tasks) {
    return std::shared_ptr<ConnectivityService>(
        new ConnectivityService(std::move(monitor), std::move(probe), std::move(clock), std::move(tasks)));
}

ConnectivityService::ConnectivityService(std::shared_ptr<NetworkInterfaceMonitor> monitor, Probe probe,
                                         std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks)
    : m_monitor(std::move(monitor)), m_probe(std::move(probe)), m_clock(requireClock(clock, "ConnectivityService")),
      m_tasks(std::move(tasks)) {
    if (!m_monitor || !m_tasks) {
        throw std::invalid_argument("ConnectivityService needs a monitor and a task scope");
    }
}

ConnectivityService::~ConnectivityService() {
    if (m_controller) {
        m_controller->close();
    }
}

Stream<AppConnectivityState> ConnectivityService::stateStream() {
    if (!m_controller) {
        m_controller = std::make_shared<StreamController<AppConnectivityState>>();
    }
    startListening();
    return m_controller->stream();
}

void ConnectivityService::startListening() {
    if (m_listening) {
        return;
    }
    m_listening = true;
    std::weak_ptr<ConnectivityService> weak = weak_from_this();
    m_monitorSubscription = m_monitor->changes().listen(
        [weak](const NetworkInterfaceList& interfaces) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_tasks->spawn(self->resolveAndEmit(interfaces, self->m_generation), kConnectivityServiceTag,
                          QStringLiteral("Connectivity event failed"));
        },
        [weak](std::exception_ptr error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            AppLogger::log(QStringLiteral("Connectivity error: ") + describeError(error), kConnectivityServiceTag);
            self->emitState(AppConnectivityState::offline);
        });
    spawnCheck(QStringLiteral("Connectivity check failed"));
    if (!m_timer.active()) {
        armTimer();
    }
}

void ConnectivityService::armTimer() {
    std::weak_ptr<ConnectivityService> weak = weak_from_this();
    m_timer = ScopedTimer(m_clock, kCheckInterval, [weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A fired timer is spent; arming the next one first keeps the period whatever the check does.
        self->m_timer = ScopedTimer();
        self->armTimer();
        self->spawnCheck(QStringLiteral("Periodic connectivity check failed"));
    });
}

void ConnectivityService::spawnCheck(QString what) {
    auto check = [](std::shared_ptr<ConnectivityService> self) -> QCoro::Task<> {
        co_await self->checkConnectivity();
    };
    m_tasks->spawn(check(shared_from_this()), kConnectivityServiceTag, std::move(what));
}

QCoro::Task<AppConnectivityState> ConnectivityService::checkConnectivity() {
    auto self = shared_from_this();
    const std::uint64_t generation = m_generation;
    const std::shared_ptr<NetworkInterfaceMonitor> monitor = m_monitor;
    NetworkInterfaceList interfaces;
    try {
        interfaces = co_await monitor->checkInterfaces();
    } catch (const std::exception& error) {
        // A monitor that cannot answer is treated like its error event.
        if (generation == m_generation) {
            AppLogger::log(QStringLiteral("Connectivity error: ") + describeError(error), kConnectivityServiceTag);
            emitState(AppConnectivityState::offline);
        }
        co_return m_state;
    }
    if (generation != m_generation) {
        co_return m_state;
    }
    co_await resolveAndEmit(std::move(interfaces), generation);
    co_return m_state;
}

QCoro::Task<> ConnectivityService::resolveAndEmit(NetworkInterfaceList interfaces, std::uint64_t generation) {
    auto self = shared_from_this();
    const AppConnectivityState state = co_await resolve(std::move(interfaces));
    if (generation == m_generation) {
        emitState(state);
        co_return;
    }
    // A transport report came in while this check ran and decided instead. When the report said
    // "unreachable" but this check, started later than the request behind the report may have
    // been, found the backend, the report can be stale: a request sent while the interfaces were
    // down fails after they came back. Left at that, the state would stay offline until the next
    // periodic check, so ask once more now; that check is decided by its own answer unless yet
    // another report overtakes it.
    if (state == AppConnectivityState::online && m_state == AppConnectivityState::offline && m_listening) {
        spawnCheck(QStringLiteral("Connectivity re-check failed"));
    }
}

QCoro::Task<AppConnectivityState> ConnectivityService::resolve(NetworkInterfaceList interfaces) {
    if (interfaces.isEmpty() || noInterface(interfaces)) {
        co_return AppConnectivityState::offline;
    }
    // Copied into this frame: the probe's captures must outlive the call even if we are dropped.
    const Probe probe = m_probe;
    if (!probe) {
        co_return AppConnectivityState::offline;
    }
    try {
        const bool reachable = co_await probe();
        co_return reachable ? AppConnectivityState::online : AppConnectivityState::offline;
    } catch (...) {
        // A probe that fails is an unreachable backend: that is the answer, and the next change
        // of interfaces or transport report asks again.
        co_return AppConnectivityState::offline;
    }
}

void ConnectivityService::reportTransport(bool reachable) {
    ++m_generation;
    emitState(reachable ? AppConnectivityState::online : AppConnectivityState::offline);
}

void ConnectivityService::emitState(AppConnectivityState state) {
    if (state == m_state) {
        return;
    }
    const AppConnectivityState previous = m_state;
    m_state = state;
    AppLogger::log(QStringLiteral("Connectivity changed: ") + toString(state), kConnectivityServiceTag);
    if (m_controller) {
        m_controller->add(state);
    }
    if (previous == AppConnectivityState::offline && state == AppConnectivityState::online) {
        // A copy: hooks added or removed while these run do not change this pass.
        const auto hooks = m_hooks;
        for (const auto& [id, hook] : hooks) {
            hook();
        }
    }
}

std::function<void()> ConnectivityService::onReconnect(ReconnectHook hook) {
    const std::uint64_t id = ++m_nextHookId;
    m_hooks.emplace_back(id, std::move(hook));
    startListening();
    std::weak_ptr<ConnectivityService> weak = weak_from_this();
    return [weak, id] {
        if (auto self = weak.lock()) {
            std::erase_if(self->m_hooks, [id](const auto& entry) { return entry.first == id; });
        }
    };
}

void ConnectivityService::dispose() {
    m_timer.cancel();
    m_monitorSubscription.cancel();
    if (m_controller) {
        m_controller->close();
        m_controller.reset();
    }
    m_hooks.clear();
    m_listening = false;
    // Checks still being resolved belong to the disposed run: their results are dropped.
    ++m_generation;
}

} // namespace qn
