/*
 * Keeps one device id for the installation in secure storage and in a cache that several services
 * can share. The work is done by free coroutines that take the shared Deps by value, and the
 * public methods only hand m_deps to them. ensureReady() fills the cache through provision(), and
 * both the header id and the account resolve wait for it before they read the cache. adopt() later
 * replaces the id with the backend's, then moves the sync_meta rows and stamps unmarked links in
 * the database.
 */
#include "services/device/unified_device_service.h"

#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "database/app_database.h"
#include "backend/remote/remote_source_support.h"
#include "services/secure_storage/secure_storage_service.h"

#include <QUuid>

#include <stdexcept>

namespace qn {

// Each coroutine holds this through its own shared_ptr, so work in flight does not depend on the
// service object still existing. The database is not owned: the QPointer turns null when it is
// destroyed, which is why adopt() tests it before each use.
struct UnifiedDeviceService::Deps {
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<InstallationDeviceIdCache> cache;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<PreferencesStore> preferences;
    QPointer<AppDatabase> database;
};

namespace {

using Deps = UnifiedDeviceService::Deps;
const QString kUnifiedDeviceServiceTag = QStringLiteral("UnifiedDevice");
const QString kDeviceIdKey = QString::fromLatin1(SecureStorageKeys::kDeviceId);

// Ids reach the log only as a prefix.
QString shortId(const QString& id) {
    return id.left(8) + QStringLiteral("…");
}

// A missing store, a missing key, an empty value and a read that throws all give nullopt, so
// provision() goes on to create an id.
std::optional<QString> legacyDeviceId(const std::shared_ptr<PreferencesStore>& preferences) {
    if (!preferences) {
        return std::nullopt;
    }
    try {
        std::optional<QString> value = preferences->getString(QString::fromLatin1(UnifiedDeviceService::kLegacyPreferenceKey));
        if (value && !value->isEmpty()) {
            return value;
        }
    } catch (...) {
        // A preferences store that cannot be read has no legacy id to offer.
    }
    return std::nullopt;
}

// Tries the cache, secure storage, the legacy preference and a new UUID, in that order. The cache
// is filled only after the id has been read from or written to storage, so a storage failure
// leaves it empty and a later call can try again.
QCoro::Task<QString> provision(std::shared_ptr<Deps> d) {
    if (!d->cache->deviceId.isEmpty()) {
        co_return d->cache->deviceId;
    }
    const std::optional<QString> stored = co_await d->storage->read(kDeviceIdKey);
    // An empty stored value counts as missing and is replaced further down.
    if (stored && !stored->isEmpty()) {
        d->cache->deviceId = *stored;
        co_return *stored;
    }
    if (const std::optional<QString> legacy = legacyDeviceId(d->preferences)) {
        // Written before the preference is removed: if this throws, the legacy id is still there
        // for the next attempt.
        co_await d->storage->write(kDeviceIdKey, *legacy);
        try {
            d->preferences->remove(QString::fromLatin1(UnifiedDeviceService::kLegacyPreferenceKey));
        } catch (...) {
            // The id lives in secure storage now, which is read first from here on.
        }
        d->cache->deviceId = *legacy;
        AppLogger::log(QStringLiteral("Migrated legacy installation device id to SecureStorage"), kUnifiedDeviceServiceTag);
        co_return *legacy;
    }
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await d->storage->write(kDeviceIdKey, created);
    d->cache->deviceId = created;
    AppLogger::log(QStringLiteral("Created local device id (offline or provision skipped): ") + shortId(created), kUnifiedDeviceServiceTag);
    co_return created;
}

// After a normal return the cache holds an id. The first caller starts provision() and publishes
// its future in inFlight; a caller arriving meanwhile awaits that same future.
QCoro::Task<> ensureReady(std::shared_ptr<Deps> d) {
    if (!d->cache->deviceId.isEmpty()) {
        co_return;
    }
    // Two callers at start must not each make an id: the second one waits for the first.
    if (!d->cache->inFlight) {
        auto request = remote::makeSharedRequest<QString>();
        // Must be set before runShared(), because the callback that clears it may run inside that
        // call. Set afterwards, a finished future would stay behind for later callers to join.
        d->cache->inFlight = request.future;
        std::weak_ptr<InstallationDeviceIdCache> cache = d->cache;
        // Taken before the work starts: work that never suspends is done (and forgotten) at once.
        QFuture<QString> mine = request.future;
        remote::runShared(*d->tasks, request, provision(d), [cache] {
            if (auto strong = cache.lock()) {
                strong->inFlight.reset();
            }
        });
        co_await mine;
        // The value is not needed, as provision() has already cached it; the call matters because
        // result() rethrows a failure to this caller.
        mine.result();
        co_return;
    }
    // A copy, since the completion callback resets inFlight while this caller may still be
    // waiting.
    QFuture<QString> pending = *d->cache->inFlight;
    co_await pending;
    // The result (or failure) of the shared work.
    pending.result();
}

// Guards the promise of ensureReady(): an empty id raises an error here instead of ending up in a
// request header.
QString requireCachedId(const Deps& d) {
    if (d.cache->deviceId.isEmpty()) {
        throw std::logic_error("UnifiedDeviceService.ensureInstallationReady did not set device id");
    }
    return d.cache->deviceId;
}

// Writes each row again under the new id, then deletes the old ones, all in one transaction. With
// two rows under the old id it does two upserts and one delete, and returns 2 for the log. With no
// rows it changes nothing and logs nothing.
QCoro::Task<> remapSyncMeta(QPointer<AppDatabase> database, QString oldId, QString newId) {
    auto job = [oldId, newId](db::DbConnection& c) {
        const std::vector<SyncMetaData> rows =
            c.selectRows<SyncMetaData>(QStringLiteral("SELECT * FROM sync_meta WHERE device_id = ?"), {oldId});
        for (const SyncMetaData& row : rows) {
            // A column added to sync_meta must be copied here as well, or its value is lost when
            // the old row is deleted.
            SyncMetaCompanion moved;
            moved.deviceId = newId;
            moved.userId = row.userId;
            moved.workspaceId = row.workspaceId;
            moved.lastSyncAt = row.lastSyncAt;
            moved.lastFullSyncAt = row.lastFullSyncAt;
            moved.lastSyncStatus = row.lastSyncStatus;
            moved.lastSyncRunAt = row.lastSyncRunAt;
            moved.lastSyncStartedAt = row.lastSyncStartedAt;
            c.upsert(moved);
        }
        if (!rows.empty()) {
            c.deleteWhere(SyncMetaTable::info(), QStringLiteral("device_id = ?"), {oldId});
        }
        return static_cast<int>(rows.size());
    };
    const int moved = co_await database->transaction(std::move(job));
    if (moved > 0) {
        AppLogger::log(QStringLiteral("Remapped %1 sync_meta row(s) %2 → %3")
                           .arg(moved)
                           .arg(shortId(oldId), shortId(newId)),
                       kUnifiedDeviceServiceTag);
    }
}

// Touches only links without a device id; a link already stamped keeps its id, even if that is an
// earlier local one.
QCoro::Task<> stampLinks(QPointer<AppDatabase> database, QString deviceId) {
    const int stamped = co_await database->customUpdate(
        QStringLiteral("UPDATE links SET created_by_device_id = ? WHERE created_by_device_id IS NULL"), {deviceId},
        {QStringLiteral("links")});
    if (stamped > 0) {
        AppLogger::log(QStringLiteral("Stamped %1 links with device ID").arg(stamped), kUnifiedDeviceServiceTag);
    }
}

// Storage comes first, then the cache, then the database. If the write throws, cache and rows stay
// on the old id; database failures are only logged, and the new id stands. With A cached and B
// from the server, B is stored and cached, sync_meta rows move from A to B, and unstamped links
// get B.
QCoro::Task<> adopt(std::shared_ptr<Deps> d, QString serverDeviceId) {
    if (serverDeviceId.isEmpty()) {
        co_return;
    }
    // Read before the cache is overwritten, because the remap needs the old id. It is empty if
    // nothing was provisioned yet, and then there is nothing to remap.
    const QString previous = d->cache->deviceId;
    if (serverDeviceId != previous) {
        co_await d->storage->write(kDeviceIdKey, serverDeviceId);
        d->cache->deviceId = serverDeviceId;
        if (!previous.isEmpty() && d->database) {
            // The sync cursors recorded under the local id stay valid for the backend's id, so the
            // next sync does not start over from nothing. All rows move or none do.
            try {
                co_await remapSyncMeta(d->database, previous, serverDeviceId);
            } catch (...) {
                AppLogger::log(QStringLiteral("sync_meta device remap failed: ") + describeError(std::current_exception()),
                               kUnifiedDeviceServiceTag);
            }
        }
    }
    // Runs even when the id did not change, so links saved without an id since the last adoption
    // are stamped too.
    if (d->database) {
        try {
            co_await stampLinks(d->database, serverDeviceId);
        } catch (...) {
            AppLogger::log(QStringLiteral("Error stamping links with device ID: ") + describeError(std::current_exception()),
                           kUnifiedDeviceServiceTag);
        }
    }
}

QCoro::Task<QString> headersImpl(std::shared_ptr<Deps> d) {
    co_await ensureReady(d);
    co_return requireCachedId(*d);
}

// Readiness comes first because the request carries the existing id. An exception from the
// callback passes to the caller before adopt() runs, so the local id stays as it was.
QCoro::Task<QString> resolveImpl(std::shared_ptr<Deps> d, UnifiedDeviceService::Resolve resolve) {
    co_await ensureReady(d);
    const QString existing = requireCachedId(*d);
    const DeviceResolveResponse response = co_await resolve(QString::fromLatin1(UnifiedDeviceService::kPlatform),
                                                            existing, QString::fromLatin1(UnifiedDeviceService::kDeviceName));
    co_await adopt(d, response.deviceId);
    co_return response.deviceId;
}

} // namespace

UnifiedDeviceService::UnifiedDeviceService(std::shared_ptr<SecureStorageService> storage,
                                           std::shared_ptr<InstallationDeviceIdCache> cache,
                                           std::shared_ptr<TaskScope> tasks,
                                           std::shared_ptr<PreferencesStore> preferences, AppDatabase* database)
    : m_deps(std::make_shared<Deps>(Deps{std::move(storage), std::move(cache), std::move(tasks), std::move(preferences),
                                         database})) {
    // Checks the members, not the parameters, which have been moved from by now. Preferences and
    // database may be null.
    if (!m_deps->storage || !m_deps->cache || !m_deps->tasks) {
        throw std::invalid_argument("UnifiedDeviceService: secure storage, the device id cache and a task scope are "
                                    "required");
    }
}

QCoro::Task<> UnifiedDeviceService::ensureInstallationReady() {
    return ensureReady(m_deps);
}

QCoro::Task<QString> UnifiedDeviceService::deviceIdForHeaders() {
    return headersImpl(m_deps);
}

QCoro::Task<std::optional<QString>> UnifiedDeviceService::getStoredDeviceId() {
    return m_deps->storage->read(kDeviceIdKey);
}

QCoro::Task<QString> UnifiedDeviceService::resolveWithAccount(Resolve resolve) {
    return resolveImpl(m_deps, std::move(resolve));
}

QCoro::Task<> UnifiedDeviceService::adoptServerDeviceId(QString serverDeviceId) {
    return adopt(m_deps, std::move(serverDeviceId));
}

} // namespace qn
