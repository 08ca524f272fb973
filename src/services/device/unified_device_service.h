#pragma once

#include "backend/network/mobile_account_models.h"

#include <QFuture>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;
class PreferencesStore;
class SecureStorageService;
class TaskScope;

// The installation's device id as this run knows it. One object is shared by every
// UnifiedDeviceService of the run (the start-up's readiness check and the state layer's), so an id
// adopted through one is seen by the other at once; the composition root makes it and hands it to
// both.
// Written only by UnifiedDeviceService.
struct InstallationDeviceIdCache {
    QString deviceId;
    // The readiness work under way, which a second caller joins instead of making a second id.
    std::optional<QFuture<QString>> inFlight;
};

// Gives the installation a stable device id: made or restored before anything talks to the
// backend, sent in the device header of every backend request, and replaced by the id the backend
// assigns (device resolve at sign-in, or the full sync), carrying the local sync bookkeeping and
// the entries over to it. No operation sends a request of its own.
class UnifiedDeviceService {
public:
    // Preference key under which an earlier installation kept the id.
    static constexpr const char* kLegacyPreferenceKey = "quorvelin_installation_device_id_v1";
    static constexpr const char* kPlatform = "windows";
    static constexpr const char* kDeviceName = "Quorvelin Device";

    // The backend's device resolve: platform, existing device id, device name.
    using Resolve =
        std::function<QCoro::Task<DeviceResolveResponse>(QString platform, QString existingDeviceId, QString deviceName)>;

    // preferences: for the legacy id (none: that step is skipped). database: for carrying sync
    // bookkeeping and entries over to an adopted id (none: the id is still stored and cached).
    // tasks: where the readiness work runs that several callers may wait for.
    UnifiedDeviceService(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<InstallationDeviceIdCache> cache,
                         std::shared_ptr<TaskScope> tasks, std::shared_ptr<PreferencesStore> preferences = nullptr,
                         AppDatabase* database = nullptr);

    // The cached id, else the stored one, else the legacy preference (moved to secure storage),
    // else a new UUID v4 (stored). A failing secure store is raised (SecureStorageException).
    QCoro::Task<> ensureInstallationReady();
    QCoro::Task<QString> deviceIdForHeaders();
    // As stored; neither reads nor fills the cache.
    QCoro::Task<std::optional<QString>> getStoredDeviceId();
    // Binds the installation to the signed-in account and adopts the backend's id, which it returns.
    QCoro::Task<QString> resolveWithAccount(Resolve resolve);
    // Makes the backend's id the installation's id. An empty id changes nothing.
    QCoro::Task<> adoptServerDeviceId(QString serverDeviceId);

    struct Deps;

private:
    std::shared_ptr<Deps> m_deps;
};

} // namespace qn
