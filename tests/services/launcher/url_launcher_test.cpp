#include "services/launcher/url_launcher.h"

#include "support/await.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Only web addresses reach the browser; the refusals never touch the desktop.
TEST(DesktopUrlLauncherTest, RefusesAnythingButWebAddresses) {
    DesktopUrlLauncher launcher;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "quorvelin://join/x", "smb://host/share",
                                "https://", "not a url"}) {
        EXPECT_FALSE(test::awaitTask(launcher.openUrl(QUrl(QString::fromUtf8(address))))) << address;
    }
    EXPECT_TRUE(DesktopUrlLauncher::isWebAddress(QUrl("https://accounts.example/authorize?x=1")));
    EXPECT_TRUE(DesktopUrlLauncher::isWebAddress(QUrl("HTTP://127.0.0.1:8080/")));
}

} // namespace
} // namespace qn
