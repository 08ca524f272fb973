#include "services/connectivity/qt_network_interface_monitor.h"

#include "support/await.h"

#include <QNetworkInformation>

#include <gtest/gtest.h>

namespace qn {
namespace {

// The platform monitor answers with at least one entry: the interface kind, "none" when the machine
// is offline, or an unknown kind when the platform cannot tell (the probe decides then).
TEST(QtNetworkInterfaceMonitor, AnswersWhatThePlatformKnows) {
    QtNetworkInterfaceMonitor monitor;
    const NetworkInterfaceList interfaces = test::awaitTask(monitor.checkInterfaces());
    ASSERT_EQ(interfaces.size(), 1);
    if (!monitor.hasBackend()) {
        EXPECT_EQ(interfaces.first(), NetworkInterfaceKind::other);
    } else if (QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Disconnected) {
        EXPECT_EQ(interfaces.first(), NetworkInterfaceKind::none);
    } else {
        EXPECT_NE(interfaces.first(), NetworkInterfaceKind::none);
    }
}

TEST(QtNetworkInterfaceMonitor, ChangeStreamEndsWithTheMonitor) {
    bool ended = false;
    StreamSubscription subscription;
    {
        QtNetworkInterfaceMonitor monitor;
        subscription = monitor.changes().listen([](const NetworkInterfaceList&) {}, {}, [&] { ended = true; });
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace qn
