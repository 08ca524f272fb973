/*
 * Reads the splash's name and version label from the running services, with a default-constructed
 * environment store for the name and an empty label when there are none.
 */
#include "screens/window/splash_facts.h"

#include "core/config/app_flavor.h"
#include "shell/app_services.h"
#include "state/app_package_info.h"

namespace qn {

QString SplashFacts::appName() const {
    const AppServices* run = services();
    return AppFlavor(run ? run->config().environment : EnvironmentStore()).appName();
}

QString SplashFacts::versionLabel() const {
    const AppServices* run = services();
    if (!run || run->config().packageInfo.version.isEmpty()) {
        return QString();
    }
    return appVersionLabel(run->config().packageInfo);
}

} // namespace qn
