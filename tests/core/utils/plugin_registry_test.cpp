#include "core/utils/plugin_registry.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qn {
namespace {

TEST(PluginRegistryTest, RegistersInTheFixedOrderWhateverTheOrderOfSetting) {
    PluginRegistry registry;
    std::vector<PlatformPlugin> ran;
    for (auto it = kPlatformPluginOrder.rbegin(); it != kPlatformPluginOrder.rend(); ++it) {
        const PlatformPlugin plugin = *it;
        registry.set(plugin, [&ran, plugin] { ran.push_back(plugin); });
    }
    QString output;
    QTextStream out(&output);
    EXPECT_TRUE(registry.registerAll(out).empty());
    EXPECT_EQ(ran, std::vector<PlatformPlugin>(kPlatformPluginOrder.begin(), kPlatformPluginOrder.end()));
    EXPECT_TRUE(output.isEmpty());
}

TEST(PluginRegistryTest, AFailingRegistrationIsReportedAndTheLaterOnesStillRun) {
    PluginRegistry registry;
    std::vector<PlatformPlugin> ran;
    for (PlatformPlugin plugin : kPlatformPluginOrder) {
        registry.set(plugin, [&ran, plugin] {
            if (plugin == PlatformPlugin::secureStorage) {
                throw std::runtime_error("no key store");
            }
            if (plugin == PlatformPlugin::share) {
                throw 42;
            }
            ran.push_back(plugin);
        });
    }
    QString output;
    QTextStream out(&output);
    const auto failed = registry.registerAll(out);

    EXPECT_EQ(failed, (std::vector{PlatformPlugin::secureStorage, PlatformPlugin::share}));
    EXPECT_EQ(ran.size(), kPlatformPluginOrder.size() - 2);
    EXPECT_EQ(ran.back(), PlatformPlugin::filePicker);
    EXPECT_EQ(output, QStringLiteral("secure_storage registration failed: no key store\n"
                                     "share registration failed: unknown error\n"));
}

TEST(PluginRegistryTest, APluginWithoutRegistrationIsSkipped) {
    PluginRegistry registry;
    int ran = 0;
    registry.set(PlatformPlugin::urlLauncher, [&ran] { ++ran; });
    registry.set(PlatformPlugin::preferences, {});
    QString output;
    QTextStream out(&output);
    EXPECT_TRUE(registry.registerAll(out).empty());
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace qn
