/*
 * Runs AppServices against a local fake HTTP server, a fake clock, in-memory preferences and a
 * temporary folder. The fixture starts the server first, because config() builds its URLs from the
 * server's address; each test then constructs the services from that config, changed where needed.
 * The tests cover the wiring after start(), a constructor that refuses its settings, and a
 * teardown with requests and waits still open.
 */
#include "app/app_services.h"

#include "core/network/desktop_proxy_io.h"
#include "core/network/mobile_api_client.h"
#include "core/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "data/database/app_database.h"
#include "data/remote/mobile_workspace_remote_source.h"
#include "platform/system_proxy/environment_proxy_reader.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace qn {
namespace {

using namespace std::chrono_literals;

using MemoryPreferences = test::MemoryPreferencesStore;

// Keeps the failure for the test instead of letting it leave the spawned task. done is set on both
// paths, so done with a null error means success. The coroutine keeps the raw pointers, so their
// targets must outlive it.
QCoro::Task<> recordOutcome(QCoro::Task<MobileDevicesPage> call, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(call);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

class AppServicesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server.listen());
    }

    AppServicesConfig config() {
        AppServicesConfig c;
        c.clock = clock;
        c.documentsFolder = tempPath();
        // All three backends point at the one fake server, so its request list and held count
        // cover them together.
        c.apiBaseUrl = server.baseUrl().toString();
        c.hosted = HostedBackendConfig{server.baseUrl().toString(), QStringLiteral("anon-key")};
        c.processing.baseUrl = server.baseUrl().toString() + QStringLiteral("/api/v1");
        c.preferences = std::make_shared<MemoryPreferences>();
        // The lookup gives the same answer for every variable, so proxy settings of the machine
        // running the test have no effect.
        c.systemProxy = std::make_shared<EnvironmentProxyReader>([](const QString&) { return QString(); });
        c.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        // The sink captures the fixture, which must outlive the services that log through it.
        c.diagnosticSink = [this](const LogRecord& record) { diagnosed.append(record.message); };
        return c;
    }

    test::FakeHttpServer server;
    // Shared with the services, so a test can compare pointers and still count pending delays once
    // the services are gone.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    QStringList diagnosed;
};

TEST_F(AppServicesTest, BuildsOneOfEachServiceOverTheSharedCollaborators) {
    auto services = std::make_unique<AppServices>(config());
    test::awaitTask(services->start());
    EXPECT_EQ(services->clock(), clock);
    EXPECT_EQ(services->database()->clock(), clock);
    ASSERT_TRUE(services->proxy());
    EXPECT_TRUE(services->proxy()->installed());
    EXPECT_FALSE(services->hostedBackend()->currentSession());
    // Reading a service twice gives the same object.
    EXPECT_EQ(services->mobileApi(), services->mobileApi());
    EXPECT_EQ(services->mobileApi()->serverRoot(), server.baseUrl().toString());

    server.setDefault("GET", "/api/v1/mobile/devices", test::FakeResponse::json(200, Json{{"data", Json::array()}}));
    const MobileDevicesPage page = test::awaitTask(services->mobileApi()->getDevices());
    EXPECT_TRUE(page.data.empty());
    // Exactly one request shows that start() sent none here, so first() below is the device call;
    // the assertion also stops the test before first() could run on an empty list.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("x-quorvelin-device-id"), QByteArray("device-1"));
}

TEST_F(AppServicesTest, RefusesToBuildWithoutTheHostedBackendSettings) {
    AppServicesConfig c = config();
    // Only the key is missing, and start() is never reached: the constructor itself must throw.
    c.hosted.anonKey.clear();
    EXPECT_THROW(AppServices services(std::move(c)), std::runtime_error);
}

// Destroyed mid-flight: a request held by the server, another waiting to be retried, a shared
// team-list request and a background task waiting on the clock. The teardown unwinds all of
// them before the services go; AddressSanitizer would report any use of a released service.
TEST_F(AppServicesTest, DestroyedMidFlightUnwindsEveryTaskBeforeTheServicesGo) {
    auto services = std::make_unique<AppServices>(config());
    test::awaitTask(services->start());
    // Weak pointers, so that the test does not itself keep alive the objects whose release it
    // checks.
    std::weak_ptr<NetworkAccess> network = services->network();
    std::weak_ptr<MobileApiClient> api = services->mobileApi();

    server.setDefault("GET", "/api/v1/mobile/devices", test::FakeResponse::held());
    // The 503 sends the client into a retry, which waits on the fake clock.
    server.setDefault("GET", "/api/v1/mobile/settings", test::FakeResponse::json(503, Json::object()));
    server.setDefault("GET", "/api/v1/mobile/teams", test::FakeResponse::held());

    std::exception_ptr heldError;
    bool heldDone = false;
    services->tasks()->spawn(recordOutcome(services->mobileApi()->getDevices(), &heldError, &heldDone),
                             QStringLiteral("Test"), QStringLiteral("held request"));
    // The client is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures stay in the lambda object.
    auto retrying = [](std::shared_ptr<MobileApiClient> client) -> QCoro::Task<> { co_await client->getSettings(); };
    services->tasks()->spawn(retrying(services->mobileApi()), QStringLiteral("Test"), QStringLiteral("retried request"));
    auto teams = [](std::shared_ptr<MobileWorkspaceRemoteSourceImpl> source) -> QCoro::Task<> {
        co_await source->listTeams(false, QStringLiteral("u1"));
    };
    services->tasks()->spawn(teams(services->workspaceRemote()), QStringLiteral("Test"), QStringLiteral("team list"));
    auto longWait = [](std::shared_ptr<Clock> c) -> QCoro::Task<> { co_await c->delay(4h); };
    services->tasks()->spawn(longWait(clock), QStringLiteral("Test"), QStringLiteral("scheduler"));

    // Teardown must not begin until each task is really suspended. The two held requests are
    // devices and teams; the two delays are the settings retry and the four-hour wait.
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 2; }));
    ASSERT_TRUE(test::pumpUntil([&] { return clock->pendingDelayCount() == 2; }));
    // This copy keeps the scope alive past the reset, so its count can still be read.
    const auto tasks = services->tasks();
    EXPECT_GE(tasks->runningCount(), 4);

    services.reset();
    EXPECT_EQ(tasks->runningCount(), 0);
    // Done together with an error shows that the coroutine was resumed with an exception; a frame
    // merely destroyed would have left both unset.
    EXPECT_TRUE(heldDone);
    EXPECT_TRUE(heldError);
    EXPECT_TRUE(network.expired());
    EXPECT_TRUE(api.expired());
    EXPECT_EQ(clock->pendingDelayCount(), 0);
    // The logger's sinks left with the services.
    const int before = diagnosed.size();
    // A sink still registered would append this message to diagnosed and raise the count.
    AppLogger::error(QStringLiteral("after the run"), QStringLiteral("Test"));
    EXPECT_EQ(diagnosed.size(), before);
    // Released last, so both requests stay unanswered throughout the teardown.
    server.releaseHeld();
}

} // namespace
} // namespace qn
