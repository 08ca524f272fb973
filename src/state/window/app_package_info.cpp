/*
 * Turns the package information into the short version label and pairs it with the application's
 * name.
 */
#include "state/window/app_package_info.h"

#include "core/config/app_flavor.h"
#include "core/config/environment_store.h"

#include <QStringList>

namespace qn {

QString appVersionLabel(const AppPackageInfo& info) {
    const QStringList parts = info.version.split(QLatin1Char('.'));
    const auto part = [&parts](int i) {
        // Covers empty parts as well as missing ones: "2..1" with build 5 gives "2.0.5".
        return i < parts.size() && !parts.at(i).isEmpty() ? parts.at(i) : QStringLiteral("0");
    };
    return part(0) + QLatin1Char('.') + part(1) + QLatin1Char('.') + info.buildNumber;
}

AppIdentity appIdentityOf(const EnvironmentStore& environment, const AppPackageInfo& info) {
    // Without this check an unknown version would read "0.0.".
    return AppIdentity{AppFlavor(environment).appName(), info.version.isEmpty() ? QString() : appVersionLabel(info)};
}

} // namespace qn
