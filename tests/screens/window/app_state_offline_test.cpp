// The screens' one offline rule (`AppState.offline`), which the home, search and detail screens
// read: no run, or an application mode that is not online.

#include "shell/app_services.h"

#include "support/screen_harness.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::waitUntil;

TEST(AppStateOfflineRuleTest, WithoutARunTheApplicationIsOffline) {
    AppState state;
    EXPECT_EQ(state.appMode(), nullptr);
    EXPECT_TRUE(state.offline());
}

class AppStateOfflineTest : public test::ScreenHarness {};

TEST_F(AppStateOfflineTest, FollowsTheApplicationMode) {
    auto monitor = std::make_shared<test::FakeNetworkMonitor>();
    configure([monitor](AppServicesConfig& config) { config.networkMonitor = monitor; });
    start();
    open(QStringLiteral("/"));
    AppState& app = state();
    ASSERT_TRUE(waitUntil([&] { return app.appMode()->isOnline(); }));
    EXPECT_FALSE(app.offline());
    QSignalSpy changed(&app, &AppState::offlineChanged);

    // The backend can no longer be reached and the network goes.
    backend().failAlways(QStringLiteral("*"), test::FakeFault::drop());
    services().network()->abortAll();
    monitor->sendChange({NetworkInterfaceKind::none});
    ASSERT_TRUE(waitUntil([&] { return !app.appMode()->isOnline(); }));
    EXPECT_TRUE(app.offline());
    EXPECT_GE(changed.count(), 1);

    const qsizetype before = changed.count();
    backend().clearFaults();
    monitor->sendChange({NetworkInterfaceKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return app.appMode()->isOnline(); }));
    EXPECT_FALSE(app.offline());
    EXPECT_GT(changed.count(), before);
}

} // namespace
} // namespace qn
