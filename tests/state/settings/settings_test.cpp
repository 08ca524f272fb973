/*
 * Checks the record behind the settings screen: version label, environment, server address, online
 * state, link statistics and the server's own version. The fixture builds it over the test
 * session, the local links and a test server, with callbacks that read the fixture's mode and
 * reachability. Tests prepare the data and queue server answers first, then build the record and
 * wait for its computation. The server's version comes by a separate request, so it is awaited
 * apart from the rest.
 */
#include "state/settings/settings.h"
#include "core/config/app_flavor.h"

#include "backend/api/backend_version_service.h"
#include "services/connectivity/app_mode_service.h"
#include "services/connectivity/connectivity_service.h"

#include "state/state_fixture.h"
#include "support/fake_network_monitor.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kUserA;

// The patch number is dropped and the build takes its place: 1.8.2 with build 41 reads 1.8.41. A
// missing major or minor part counts as 0, so "3" with build 9 gives 3.0.9.
TEST(AppVersionLabelTest, TakesMajorMinorAndTheBuildNumber) {
    EXPECT_EQ(appVersionLabel({QStringLiteral("1.8.2"), QStringLiteral("41")}), QStringLiteral("1.8.41"));
    EXPECT_EQ(appVersionLabel({QStringLiteral("3"), QStringLiteral("9")}), QStringLiteral("3.0.9"));
    EXPECT_EQ(appVersionLabel({QString(), QStringLiteral("2")}), QStringLiteral("0.0.2"));
}

class SettingsTest : public test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Created after the base set-up, whose clock and tasks it uses. The probe reads reachable
        // anew on each call, so a test can change the answer midway.
        connectivity = ConnectivityService::create(
            monitor, [this]() -> QCoro::Task<bool> { co_return reachable; }, clock, tasks);
    }
    // Taken down in reverse: the record goes first because it uses the connectivity service and
    // the session, which it holds by plain pointer.
    void TearDown() override {
        settings.reset();
        connectivity->dispose();
        StateTest::TearDown();
    }

    // Calling it again replaces the earlier record, so references to that one must not be used
    // afterwards.
    Settings& make(EnvironmentStore environment) {
        Settings::Deps deps;
        deps.session = session.get();
        deps.links = links;
        deps.connectivity = connectivity;
        // Read at the time of the call, so mode may be changed after the record is built.
        deps.currentAppMode = [this] { return mode; };
        deps.packageInfo = []() -> QCoro::Task<AppPackageInfo> {
            co_return AppPackageInfo{QStringLiteral("1.8.2"), QStringLiteral("41")};
        };
        deps.environment = std::move(environment);
        deps.fetchBackendVersion = [network = network, clock = clock](QString base) {
            return BackendVersionService(base, network, clock).fetchVersion();
        };
        deps.tasks = tasks;
        settings = std::make_unique<Settings>(std::move(deps));
        return *settings;
    }
    EnvironmentStore environmentWithServer() const {
        return EnvironmentStore::fromPairs({{QStringLiteral("APP_ENV"), QStringLiteral("develop")},
                                            {QStringLiteral("API_BASE_URL"), server.baseUrl().toString() + "/api/v1/"}});
    }
    // Waits for a value with no computation running; a value alone could be looked at while a
    // newer one is still being worked out.
    bool computed() {
        return test::pumpUntil([&] { return settings->hasValue() && !settings->loading(); });
    }
    // Queues one health answer. It has to be queued before the request is made, which for an
    // online record may be soon after make().
    void answerHealth(const char* version) {
        server.enqueue("GET", QStringLiteral("/api/v1/health"), ok(Json{{"status", "ok"}, {"version", version}}));
    }

    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    bool reachable = true;
    AppMode mode = AppMode::online;
    std::shared_ptr<ConnectivityService> connectivity;
    std::unique_ptr<Settings> settings;
};

TEST_F(SettingsTest, WithoutTheKeysTheRecordSaysDevelopAsTheConfigurationDoesAndNotConfigured) {
    signIn(kUserA);
    // Two links of the signed-in user, one completed and one pending; the third belongs to another
    // user and must not count, so the total is 2 and not 3.
    LinkEntity done = entry("l1", kUserA, std::nullopt);
    done.aiProcessingState = QStringLiteral("completed");
    save(done);
    LinkEntity pending = entry("l2", kUserA, std::nullopt, 1);
    pending.aiProcessingState = QStringLiteral("pending");
    save(pending);
    save(entry("other", QStringLiteral("user-b"), std::nullopt));
    make(EnvironmentStore::fromPairs({}));
    ASSERT_TRUE(computed());
    EXPECT_EQ(settings->version(), QStringLiteral("1.8.41"));
    EXPECT_EQ(settings->environment(), AppFlavor(EnvironmentStore::fromPairs({})).environment());
    EXPECT_EQ(settings->environment(), QStringLiteral("develop"));
    EXPECT_EQ(settings->apiBaseUrl(), QStringLiteral("Not configured"));
    EXPECT_TRUE(settings->isOnline());
    EXPECT_EQ(settings->total(), 2);
    EXPECT_EQ(settings->processed(), 1);
    EXPECT_EQ(settings->pending(), 1);
    // Gives a version request the chance to start, so that the count of 0 shows that none is made
    // without a server address.
    QCoreApplication::processEvents();
    EXPECT_TRUE(settings->backendVersion().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SettingsTest, OnlineTheBackendVersionArrivesLater) {
    answerHealth("4.2.0");
    make(environmentWithServer());
    ASSERT_TRUE(computed());
    EXPECT_EQ(settings->environment(), QStringLiteral("develop"));
    ASSERT_TRUE(test::pumpUntil([&] { return !settings->backendVersion().isEmpty(); }));
    EXPECT_EQ(settings->backendVersion(), QStringLiteral("4.2.0"));
}

// While syncing, the record asks for no version by itself. The explicit refresh does ask, although
// mode is still syncing, because the server is reachable.
TEST_F(SettingsTest, WhileSyncingOrOfflineNoVersionIsAskedUntilARefreshSaysOnline) {
    mode = AppMode::syncing;
    make(environmentWithServer());
    ASSERT_TRUE(computed());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    answerHealth("4.3.0");
    await(settings->refreshBackendVersion());
    EXPECT_EQ(settings->backendVersion(), QStringLiteral("4.3.0"));

    // The second record starts without a version and, with the server out of reach, a refresh
    // leaves it empty.
    reachable = false;
    make(environmentWithServer());
    ASSERT_TRUE(computed());
    EXPECT_FALSE(settings->isOnline());
    await(settings->refreshBackendVersion());
    EXPECT_TRUE(settings->backendVersion().isEmpty());
}

TEST_F(SettingsTest, AFailedStatisticsQueryIsTheRecordsError) {
    make(EnvironmentStore::fromPairs({}));
    ASSERT_TRUE(computed());
    // The first computation has succeeded by now. Signing in sets off another one, which meets the
    // closed database and turns its failure into the record's error text.
    db().close();
    signIn(kUserA);
    ASSERT_TRUE(test::pumpUntil([&] { return !settings->errorText().isEmpty(); }));
    EXPECT_TRUE(settings->errorText().contains(QStringLiteral("Failed to get processing stats")));
}

TEST_F(SettingsTest, ClosingTheScreenWhileItComputesLeavesNothingBehind) {
    make(EnvironmentStore::fromPairs({}));
    // Destroys the record right after it is built, without waiting for its computation; the
    // shutdown then has to see the tasks end within five seconds.
    settings.reset();
    // The running computation ends without touching the gone record.
    EXPECT_TRUE(tasks->shutdown(std::chrono::seconds(5)));
}

} // namespace
} // namespace qn
