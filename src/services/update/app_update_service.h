#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class NetworkAccess;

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

    // Sends through the run's network access with its own client: no credentials, no device header.
    AppUpdateService(AppUpdateConfig config, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock);

    QCoro::Task<std::optional<AppUpdateCheckResult>> checkForUpdate() const;

    // "<major>.<minor>.<build number>"; "0.0.<build number>" when the version name has fewer than
    // two parts.
    static QString currentVersion(const QString& versionName, const QString& buildNumber);
    // The base address trimmed, one trailing "/" removed, "/api/v1" appended unless it ends so;
    // empty stays empty.
    static QString endpointRoot(const QString& backendBaseUrl);

private:
    AppUpdateConfig m_config;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
