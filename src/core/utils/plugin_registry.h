#pragma once

// The library's platform layers as the host registers them before the start-up sequence: in a
// fixed order, each on its own guard, so one that fails leaves the others registered.

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QTextStream;

namespace qn {

enum class PlatformPlugin {
    deviceInfo,
    fileSelector,
    secureStorage,
    imagePicker,
    packageInfo,
    pathProvider,
    share,
    preferences,
    urlLauncher,
    filePicker,
};

// The order of registration.
inline constexpr std::array<PlatformPlugin, 10> kPlatformPluginOrder{
    PlatformPlugin::deviceInfo,  PlatformPlugin::fileSelector, PlatformPlugin::secureStorage,
    PlatformPlugin::imagePicker, PlatformPlugin::packageInfo,  PlatformPlugin::pathProvider,
    PlatformPlugin::share,       PlatformPlugin::preferences,  PlatformPlugin::urlLauncher,
    PlatformPlugin::filePicker,
};

// "device_info", "file_selector", … as the registration's output names them.
QString platformPluginName(PlatformPlugin plugin);

class PluginRegistry {
public:
    using Registration = std::function<void()>;

    // What registering a layer does; a plugin given nothing is skipped.
    void set(PlatformPlugin plugin, Registration registration);

    // Runs the registrations in the fixed order. One that throws prints "<name> registration failed:
    // <error>" to `out` and the rest still run. Returns the plugins that failed, in order.
    std::vector<PlatformPlugin> registerAll(QTextStream& out) const;

private:
    std::map<PlatformPlugin, Registration> m_registrations;
};

} // namespace qn
