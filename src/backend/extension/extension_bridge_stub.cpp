/*
 * Implements the bridge for a build without an extension host: the reads finish with no value and
 * the writes drop their argument, so a value that was set cannot be read back.
 */
#include "backend/extension/extension_bridge.h"

namespace qn {

// The co_return makes the body a coroutine, and a plain return of nullopt would not convert to the
// task type.
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getToken() { co_return std::nullopt; }
QCoro::Task<> ExtensionBridgeStub::setToken(QString) { co_return; }
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getMachineId() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getDeviceId() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getAppLanguage() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getWorkspaceSelection() { co_return std::nullopt; }
QCoro::Task<> ExtensionBridgeStub::setWorkspaceSelection(QString) { co_return; }
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getRecordedUser() { co_return std::nullopt; }
QCoro::Task<> ExtensionBridgeStub::setRecordedUser(QString) { co_return; }
// ExtensionCacheStore::readSnapshot() answers this with the empty snapshot and attempts no
// removal.
QCoro::Task<std::optional<QString>> ExtensionBridgeStub::getSnapshotText() { co_return std::nullopt; }
QCoro::Task<> ExtensionBridgeStub::setSnapshotText(QString) { co_return; }
QCoro::Task<> ExtensionBridgeStub::removeSnapshot() { co_return; }

} // namespace qn
