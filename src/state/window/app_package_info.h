#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace qn {

class EnvironmentStore;

// The application package information: the version name ("2.4.1") and the build number ("57").
struct AppPackageInfo {
    QString version;
    QString buildNumber;
};

// Reads the package information (it may fail).
using AppPackageInfoReader = std::function<QCoro::Task<AppPackageInfo>()>;

// The version the about section and the export document carry: the first two dot-separated parts of
// the version ("0" for a missing part), a dot, and the build number; 2.4.1 with build 57 gives
// "2.4.57", 3 with build 9 gives "3.0.9".
QString appVersionLabel(const AppPackageInfo& info);

// What the start-up splash names: the application's name (APP_NAME, "Quorvelin" without it) and
// its version label ("" while the version is unknown).
struct AppIdentity {
    QString appName;
    QString versionLabel;
};
AppIdentity appIdentityOf(const EnvironmentStore& environment, const AppPackageInfo& info);

} // namespace qn
