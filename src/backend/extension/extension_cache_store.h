#pragma once

#include "backend/extension/extension_bridge.h"
#include "backend/extension/extension_snapshot.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// Keeps the extension views' snapshot in the extension host's storage, stamped with its user, and
// never hands one user's snapshot to another. Holds no state of its own.
class ExtensionCacheStore {
public:
    // The cached snapshot for the user, or the empty snapshot. Never fails: a stored text that
    // cannot be read, or that belongs to someone else, is cleared.
    static QCoro::Task<ExtensionSnapshot> readSnapshot(std::shared_ptr<ExtensionBridge> bridge,
                                                       std::optional<QString> userId);
    // Stores the snapshot stamped with the user and records that user as the host's current one.
    static QCoro::Task<> writeSnapshot(std::shared_ptr<ExtensionBridge> bridge, ExtensionSnapshot snapshot,
                                       QString userId);
    static QCoro::Task<> clearSnapshot(std::shared_ptr<ExtensionBridge> bridge);
    // Clears the snapshot when the host last recorded another user, then records this one.
    static QCoro::Task<> purgeIfStaleUser(std::shared_ptr<ExtensionBridge> bridge, QString userId);

    static bool isStaleForUser(const ExtensionSnapshot& snapshot, const std::optional<QString>& userId);
};

} // namespace qn
