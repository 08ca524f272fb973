/*
 * Keeps one extension snapshot in the bridge's storage and ties it to a user. Writing stamps the
 * user id into the snapshot and also records it separately; reading checks the stamp, while
 * purging compares the separate record and need not parse the snapshot. Reading turns failures
 * into the empty snapshot, whereas failures while writing, clearing or purging reach the caller.
 */
#include "backend/extension/extension_cache_store.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

namespace qn {

namespace {
const QString kExtensionCacheStoreTag = QStringLiteral("ExtensionCacheStore");
}

bool ExtensionCacheStore::isStaleForUser(const ExtensionSnapshot& snapshot, const std::optional<QString>& userId) {
    // Without a known user there is nothing to compare, so the snapshot passes whoever owns it.
    if (!userId || userId->isEmpty() || !snapshot.hasData()) {
        return false;
    }
    // A snapshot with data but no owner cannot be shown to a known user: it may be someone else's.
    return !(snapshot.userId && !snapshot.userId->isEmpty() && *snapshot.userId == *userId);
}

QCoro::Task<ExtensionSnapshot> ExtensionCacheStore::readSnapshot(std::shared_ptr<ExtensionBridge> bridge,
                                                                 std::optional<QString> userId) {
    // The removal waits behind this flag because C++ does not allow co_await inside a catch
    // handler.
    bool clear = false;
    try {
        const std::optional<QString> text = co_await bridge->getSnapshotText();
        if (!text || text->isEmpty()) {
            co_return ExtensionSnapshot::empty();
        }
        const std::optional<Json> decoded = parseJson(text->toUtf8());
        if (decoded && decoded->is_object()) {
            ExtensionSnapshot snapshot = ExtensionSnapshot::fromJson(*decoded);
            if (!isStaleForUser(snapshot, userId)) {
                co_return snapshot;
            }
        }
        // Reached by text that is not a JSON object and by a snapshot that belongs to someone
        // else.
        clear = true;
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Cached extension snapshot unreadable"), kExtensionCacheStoreTag, error);
        clear = true;
    } catch (...) {
        clear = true;
    }
    if (clear) {
        try {
            co_await bridge->removeSnapshot();
        } catch (...) {
            // The caller gets the empty snapshot either way; the stale copy stays behind.
            AppLogger::log(QStringLiteral("Removing an unreadable snapshot failed: ") +
                               describeError(std::current_exception()),
                           QStringLiteral("ExtensionCache"));
        }
    }
    co_return ExtensionSnapshot::empty();
}

QCoro::Task<> ExtensionCacheStore::writeSnapshot(std::shared_ptr<ExtensionBridge> bridge, ExtensionSnapshot snapshot,
                                                 QString userId) {
    ExtensionSnapshot stamped = std::move(snapshot);
    // Replaces whatever owner the snapshot carried; isStaleForUser() later compares this value.
    stamped.userId = userId;
    const QString text = QString::fromUtf8(dumpJson(stamped.toJson()));
    co_await bridge->setSnapshotText(text);
    co_await bridge->setRecordedUser(userId);
}

QCoro::Task<> ExtensionCacheStore::clearSnapshot(std::shared_ptr<ExtensionBridge> bridge) {
    co_await bridge->removeSnapshot();
}

QCoro::Task<> ExtensionCacheStore::purgeIfStaleUser(std::shared_ptr<ExtensionBridge> bridge, QString userId) {
    if (userId.isEmpty()) {
        co_return;
    }
    const std::optional<QString> recorded = co_await bridge->getRecordedUser();
    // With no recorded user the snapshot stays, and the stamp check in readSnapshot() still
    // decides whether it is shown.
    if (recorded && !recorded->isEmpty() && *recorded != userId) {
        // Removal comes before recording the new user. If it throws, the old user stays recorded
        // and the next call tries again.
        co_await bridge->removeSnapshot();
    }
    co_await bridge->setRecordedUser(userId);
}

} // namespace qn
