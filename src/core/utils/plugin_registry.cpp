#include "core/utils/plugin_registry.h"

#include <QTextStream>

#include <exception>

namespace qn {

QString platformPluginName(PlatformPlugin plugin) {
    switch (plugin) {
    case PlatformPlugin::deviceInfo: return QStringLiteral("device_info");
    case PlatformPlugin::fileSelector: return QStringLiteral("file_selector");
    case PlatformPlugin::secureStorage: return QStringLiteral("secure_storage");
    case PlatformPlugin::imagePicker: return QStringLiteral("image_picker");
    case PlatformPlugin::packageInfo: return QStringLiteral("package_info");
    case PlatformPlugin::pathProvider: return QStringLiteral("path_provider");
    case PlatformPlugin::share: return QStringLiteral("share");
    case PlatformPlugin::preferences: return QStringLiteral("preferences");
    case PlatformPlugin::urlLauncher: return QStringLiteral("url_launcher");
    case PlatformPlugin::filePicker: return QStringLiteral("file_picker");
    }
    return QStringLiteral("unknown");
}

void PluginRegistry::set(PlatformPlugin plugin, Registration registration) {
    m_registrations[plugin] = std::move(registration);
}

std::vector<PlatformPlugin> PluginRegistry::registerAll(QTextStream& out) const {
    std::vector<PlatformPlugin> failed;
    for (PlatformPlugin plugin : kPlatformPluginOrder) {
        const auto it = m_registrations.find(plugin);
        if (it == m_registrations.end() || !it->second) {
            continue;
        }
        QString error;
        try {
            it->second();
            continue;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        out << platformPluginName(plugin) << " registration failed: " << error << Qt::endl;
        failed.push_back(plugin);
    }
    return failed;
}

} // namespace qn
