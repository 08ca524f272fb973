/*
 * Pins down how connectivity is decided from three sources: the interface monitor, a probe of the
 * backend, and reports about other requests. The service is idle until something listens to its
 * stream or registers a reconnect hook; then it checks at once and again on a timer. Without an
 * interface the probe is not asked, and a report beats a probe already running. The fake clock
 * moves the timer while probes finish on the event loop, so tests both advance and pump. The gate
 * holds a probe in mid-flight for the cases about order.
 */
#include "services/connectivity/connectivity_service.h"

#include "core/errors/app_exception.h"
#include "backend/network/network_access.h"
#include "backend/network/mobile_api_client.h"
#include "backend/api/backend_health_probe.h"
#include "services/services_test_support.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <vector>

namespace qn {
namespace {

using test::awaitTask;
using test::pumpUntil;
using State = AppConnectivityState;

class ConnectivityServiceTest : public ::testing::Test {
protected:
    // The service is not built here, so that a test can supply a probe of its own instead of
    // calling build().
    void SetUp() override {
        clock = std::make_shared<test::FakeClock>();
        monitor = std::make_shared<test::FakeNetworkMonitor>();
        tasks = std::make_shared<TaskScope>();
    }
    void TearDown() override {
        // Disposing first stops the timer and the monitor subscription, so no new check starts
        // while the running ones drain.
        if (service) {
            service->dispose();
        }
        // Checks still on their way refer to this fixture: let them end first.
        EXPECT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
        EXPECT_FALSE(log.contains(QStringLiteral("ERROR"))) << log.lines().join(QLatin1Char('\n')).toStdString();
    }

    // A probe that answers `probeAnswer`, optionally held at the gate until the test opens it.
    void build() {
        service = ConnectivityService::create(
            monitor,
            [this]() -> QCoro::Task<bool> {
                ++probeCalls;
                // Read when the probe starts, so clearing the flag later does not release a probe
                // that is already waiting.
                if (holdProbe) {
                    co_await gate.wait();
                } else {
                    // Answers on a later turn of the event loop, as the network does.
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                }
                // Read after the wait, so a test can still choose the answer while the probe is
                // held.
                co_return probeAnswer;
            },
            clock, tasks);
    }

    void listen() {
        // Subscribing is what starts an idle service, so this call also begins the first check.
        subscription = service->stateStream().listen([this](const State& s) { seen.push_back(s); });
    }

    test::LogLines log;
    std::shared_ptr<test::FakeClock> clock;
    // Used only by the last test, which runs the real health probe and API client.
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeNetworkMonitor> monitor;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<ConnectivityService> service;
    StreamSubscription subscription;
    std::vector<State> seen;
    test::Gate gate;
    bool holdProbe = false;
    bool probeAnswer = true;
    int probeCalls = 0;
};

TEST_F(ConnectivityServiceTest, StartsOfflineAndIdleThenChecksAtOnceAndEveryFifteenSeconds) {
    build();
    EXPECT_EQ(service->currentState(), State::offline);
    // Building alone must arm no timer and ask no probe.
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(probeCalls, 0);

    listen();
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online; }));
    EXPECT_EQ(probeCalls, 1);
    EXPECT_EQ(seen, std::vector<State>{State::online});
    EXPECT_TRUE(log.contains(QStringLiteral("[ConnectivityService] Connectivity changed: AppConnectivityState.online")));

    // The interval has to be armed before the clock moves, or the advance would find nothing to
    // fire.
    ASSERT_TRUE(clock->armed(ConnectivityService::kCheckInterval));
    probeAnswer = false;
    clock->advance(ConnectivityService::kCheckInterval);
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::offline; }));
    EXPECT_EQ(probeCalls, 2);
    ASSERT_TRUE(clock->armed(ConnectivityService::kCheckInterval));
    clock->advance(ConnectivityService::kCheckInterval);
    // The third probe also says no, so there is no change of state to wait for; the probe count is
    // awaited instead.
    ASSERT_TRUE(pumpUntil([&] { return probeCalls == 3; }));
    // Only changes are carried, never a repeated value.
    EXPECT_EQ(seen, (std::vector<State>{State::online, State::offline}));
}

TEST_F(ConnectivityServiceTest, TransportReportWinsOverAProbeStillInFlight) {
    holdProbe = true;
    probeAnswer = false;
    build();
    listen();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));

    // The held probe is going to say no, but it began before this report. Its answer must be
    // dropped when the gate opens, or a reachable backend would be shown as offline.
    service->reportTransport(true);
    EXPECT_EQ(service->currentState(), State::online);
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 0 && tasks->runningCount() == 0; }));
    EXPECT_EQ(service->currentState(), State::online);
    EXPECT_EQ(seen, std::vector<State>{State::online});
}

// The interfaces come back and their check asks the backend; a report about another request
// overtakes that check. A failure report (a request sent while the interfaces were down) must not
// leave the state offline until the next periodic check when the check found the backend: the
// service asks again at once. Any other report simply stands.
struct OvertakenCheckCase {
    const char* name;
    bool reportReachable;
    // The answer given by the held probe and by any repeat of it.
    bool probeAnswer;
    State expected;
    // Probes expected beyond the held one.
    int extraProbes;
};

class ConnectivityOvertakenCheck : public ConnectivityServiceTest,
                                   public ::testing::WithParamInterface<OvertakenCheckCase> {};

TEST_P(ConnectivityOvertakenCheck, AChangeOfInterfacesEndsInADecisionWithoutThePeriodicCheck) {
    const OvertakenCheckCase& c = GetParam();
    build();
    listen();
    // Waiting for the scope to empty as well leaves no earlier check running that could disturb
    // the probe count taken below.
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online && tasks->runningCount() == 0; }));
    monitor->sendChange({NetworkInterfaceKind::none});
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::offline && tasks->runningCount() == 0; }));
    const int before = probeCalls;

    holdProbe = true;
    monitor->sendChange({NetworkInterfaceKind::wifi});
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    service->reportTransport(c.reportReachable);
    // Both are set before the gate opens: the held probe reads its answer on waking, and with
    // holdProbe off a repeated probe finishes without the gate.
    probeAnswer = c.probeAnswer;
    holdProbe = false;
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 0 && tasks->runningCount() == 0; }));

    EXPECT_EQ(service->currentState(), c.expected);
    EXPECT_EQ(probeCalls, before + 1 + c.extraProbes);
    // Decided without the clock moving: only the periodic timer is armed.
    EXPECT_EQ(clock->pendingCount(), 1);
}

// In the first case the report says false and the held probe true; they disagree, so a second
// probe is asked, says true, and the state ends online with one extra probe. In the second both
// say no and offline stands. In the last two the report says true, which settles the matter
// whatever the held probe answers, so nothing is asked again.
INSTANTIATE_TEST_SUITE_P(
    Reports, ConnectivityOvertakenCheck,
    ::testing::Values(OvertakenCheckCase{"StaleFailureThenBackendFound", false, true, State::online, 1},
                      OvertakenCheckCase{"FailureAndNoBackend", false, false, State::offline, 0},
                      OvertakenCheckCase{"AnswerWinsOverAProbeSayingNo", true, false, State::online, 0},
                      OvertakenCheckCase{"AnswerAndBackendFound", true, true, State::online, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectivityServiceTest, CheckReturnsTheHeldStateWhenItsOwnResultWasDiscarded) {
    holdProbe = true;
    probeAnswer = false;
    build();
    // Not listening: this check is the only one.
    auto check = [](std::shared_ptr<ConnectivityService> s) -> QCoro::Task<State> { co_return co_await s->checkConnectivity(); };
    std::optional<State> result;
    // The captures live in the runner object and not in the coroutine, so runner and result must
    // outlive the task.
    auto runner = [&](QCoro::Task<State> task) -> QCoro::Task<> { result = co_await std::move(task); };
    auto running = runner(check(service));
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    // The check's own probe says no, but this report overtakes it. The caller must get the online
    // state now held, not the discarded answer.
    service->reportTransport(true);
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, State::online);
}

TEST_F(ConnectivityServiceTest, ReconnectHooksRunOnceInRegistrationOrderOnEachReturnOnline) {
    build();
    std::vector<int> calls;
    service->onReconnect([&] { calls.push_back(1); });
    service->onReconnect([&] { calls.push_back(2); });
    service->onReconnect([&] { calls.push_back(3); });
    // Listening started with the first hook: its check finds the backend and reconnects.
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online; }));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

    // The state is already online, so this is no return and runs no hook.
    service->reportTransport(true);
    EXPECT_EQ(calls.size(), 3u);

    service->reportTransport(false);
    service->reportTransport(true);
    // Hooks run inside reportTransport, so the list is complete without pumping.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(ConnectivityServiceTest, HookRemovedOrAddedDuringAPassDoesNotChangeThatPass) {
    // With a probe that says no, the check started by the first hook reconnects nothing, and the
    // first pass is the one reported below.
    probeAnswer = false;
    build();
    std::vector<QString> calls;
    // Declared ahead of the hooks because the first one captures both by reference. This one is
    // assigned before any pass can run, as nothing pumps in between.
    std::function<void()> removeSecond;
    std::function<void()> removeLate;
    service->onReconnect([&] {
        calls.push_back(QStringLiteral("first"));
        removeSecond();
        removeLate = service->onReconnect([&] { calls.push_back(QStringLiteral("late")); });
    });
    removeSecond = service->onReconnect([&] { calls.push_back(QStringLiteral("second")); });
    ASSERT_TRUE(pumpUntil([&] { return probeCalls == 1 && tasks->runningCount() == 0; }));

    service->reportTransport(true);
    // A pass works on the hooks as they stood when it began: the second still runs although the
    // first has just removed it, and the late one is left out.
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    calls.clear();
    // Takes out the late hook of the first pass. The second pass adds another, which again does
    // not run, and calls removeSecond once more, so a remover must tolerate repeated calls.
    removeLate();
    service->reportTransport(false);
    service->reportTransport(true);
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("first")});
}

TEST_F(ConnectivityServiceTest, NoInterfaceIsOfflineWithoutAskingTheProbe) {
    build();
    listen();
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online; }));
    const int before = probeCalls;

    monitor->sendChange({NetworkInterfaceKind::none});
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::offline; }));
    EXPECT_EQ(probeCalls, before);

    // An empty list counts as no interface too. The state is already offline, so the wait is for
    // the check to end.
    monitor->sendChange({});
    ASSERT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
    EXPECT_EQ(probeCalls, before);

    monitor->sendChange({NetworkInterfaceKind::ethernet});
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online; }));
    EXPECT_EQ(probeCalls, before + 1);
}

TEST_F(ConnectivityServiceTest, MonitorFailuresCountAsOffline) {
    build();
    listen();
    ASSERT_TRUE(pumpUntil([&] { return service->currentState() == State::online; }));

    // The stream error takes effect before sendError returns, and its text goes to the log.
    monitor->sendError(std::make_exception_ptr(std::runtime_error("netlink gone")));
    EXPECT_EQ(service->currentState(), State::offline);
    EXPECT_TRUE(log.contains(QStringLiteral("[ConnectivityService] Connectivity error: netlink gone")));

    // Puts the state back online, so that the offline result below comes from the failing
    // interface check and is not left over.
    service->reportTransport(true);
    monitor->checkError = std::make_exception_ptr(std::runtime_error("no answer"));
    const State state = awaitTask(service->checkConnectivity());
    EXPECT_EQ(state, State::offline);
}

TEST_F(ConnectivityServiceTest, FailingOrMissingProbeCountsAsOffline) {
    // This lambda has no co_return, so it is a plain function that throws when called, before any
    // task exists. The service has to catch that and count it as a no.
    service = ConnectivityService::create(
        monitor, []() -> QCoro::Task<bool> { throw NetworkException(QStringLiteral("refused")); }, clock,
        tasks);
    // The state begins offline, so without this report the expected result would prove nothing.
    service->reportTransport(true);
    EXPECT_EQ(awaitTask(service->checkConnectivity()), State::offline);
    service->dispose();

    // Here the probe is an empty function. With nothing to ask, the check must end offline even
    // though the monitor reports an interface.
    service = ConnectivityService::create(monitor, {}, clock, tasks);
    service->reportTransport(true);
    EXPECT_EQ(awaitTask(service->checkConnectivity()), State::offline);
}

TEST_F(ConnectivityServiceTest, DisposeStopsTheTimerEndsTheStreamAndForgetsHooks) {
    build();
    int hookCalls = 0;
    service->onReconnect([&] { ++hookCalls; });
    bool done = false;
    subscription = service->stateStream().listen([](const State&) {}, {}, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return hookCalls == 1; }));
    ASSERT_TRUE(clock->armed(ConnectivityService::kCheckInterval));

    service->dispose();
    EXPECT_TRUE(done);
    EXPECT_FALSE(monitor->listened());
    EXPECT_FALSE(clock->hasPending(ConnectivityService::kCheckInterval));
    // A return to online like this would run the hook again if dispose had kept it.
    service->reportTransport(false);
    service->reportTransport(true);
    EXPECT_EQ(hookCalls, 1);

    // A later access starts over.
    listen();
    // Dispose is not final: a new listener subscribes to the monitor and arms the timer again.
    // TearDown then disposes of this second round.
    EXPECT_TRUE(monitor->listened());
    EXPECT_TRUE(clock->hasPending(ConnectivityService::kCheckInterval));
}

// The backend clients report through the reachability hook: an answer of the mobile API proves the
// backend reachable although the health probe said no.
TEST_F(ConnectivityServiceTest, BackendAnswerThroughTheReachabilityHookBringsItOnline) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // A 503 is a no for the health probe, so the state stays offline although the server does
    // answer.
    server.setDefault("GET", QStringLiteral("/api/v1/health"), test::FakeResponse::json(503, Json::object()));
    service = ConnectivityService::create(
        monitor, [this, base = server.baseUrl().toString()]() { return probeQuorvelinHealth(base, network, clock); }, clock,
        tasks);
    int reconnects = 0;
    service->onReconnect([&] { ++reconnects; });
    ASSERT_TRUE(pumpUntil([&] { return server.requestsTo(QStringLiteral("/api/v1/health")).size() == 1 &&
                                       tasks->runningCount() == 0; }));
    EXPECT_EQ(service->currentState(), State::offline);

    // The address serves as the key under which the reporter is set and later cleared.
    const void* owner = service.get();
    // The reporter is handed to the network object, so it holds the service weakly: it does not
    // prolong the service's life, and a report after its end is ignored.
    std::weak_ptr<ConnectivityService> weak = service;
    network->reachability().setReporter(
        [weak](bool reachable) {
            if (auto s = weak.lock()) {
                s->reportTransport(reachable);
            }
        },
        owner);
    MobileApiClientDeps deps;
    deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/links/l1/status"),
                      test::FakeResponse::json(200, Json{{"data", {{"id", "l1"}}}}));
    MobileApiClient api(server.baseUrl().toString(), network, clock, deps);
    // The 200 answer to this request makes the client report the backend as reachable, and the
    // reporter passes that on to the service.
    awaitTask(api.getLinkStatus(QStringLiteral("l1")));
    network->reachability().clearReporter(owner);

    EXPECT_EQ(service->currentState(), State::online);
    // The failed health check ran no hook, so the single call comes from the API answer.
    EXPECT_EQ(reconnects, 1);
}

} // namespace
} // namespace qn
