#pragma once

#include "core/services/service_support.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace qn {

// The answer of one update check.
struct AppUpdateCheckResult {
    bool updateAvailable = false;
    std::optional<QString> latestVersion;
    // The release's download page, which the user opens; the application never installs a package
    // itself.
    std::optional<QString> downloadUrl;
    // The application's store page, in production builds only.
    std::optional<QString> storeLink;

    bool operator==(const AppUpdateCheckResult&) const = default;
};

// What the check is built from: build settings and the application package information.
struct AppUpdateConfig {
    // The backend base address (a build setting).
    QString backendBaseUrl;
    // Application package information.
    QString versionName;
    QString buildNumber;
    // APP_ENV is "production".
    bool isProduction = false;
    // The application's store product id (a build setting); no store link without it.
    QString storeProductId;
};

// Asks the own backend whether a newer release exists for this platform. Never fails: every
// failure is logged (tag "AppUpdateService") and gives no answer.
class AppUpdateService {
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};
    static constexpr const char* kPlatform = "windows";

    AppUpdateService(AppUpdateConfig config, HttpClientMaker makeHttpClient);

    QCoro::Task<std::optional<AppUpdateCheckResult>> checkForUpdate() const;

    // "<major>.<minor>.<build number>"; "0.0.<build number>" when the version name has fewer than
    // two parts.
    static QString currentVersion(const QString& versionName, const QString& buildNumber);
    // The base address trimmed, one trailing "/" removed, "/api/v1" appended unless it ends so;
    // empty stays empty.
    static QString endpointRoot(const QString& backendBaseUrl);

private:
    AppUpdateConfig m_config;
    HttpClientMaker m_makeHttpClient;
};

} // namespace qn
