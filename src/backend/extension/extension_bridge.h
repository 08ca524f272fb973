#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// Access to the storage and token of the browser-extension host the library may run inside. The
// desktop build has no such host and uses ExtensionBridgeStub. Reads give nothing when the host
// keeps no value.
class ExtensionBridge {
public:
    virtual ~ExtensionBridge() = default;

    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    virtual QCoro::Task<> setToken(QString token) = 0;
    virtual QCoro::Task<std::optional<QString>> getMachineId() = 0;
    virtual QCoro::Task<std::optional<QString>> getDeviceId() = 0;
    virtual QCoro::Task<std::optional<QString>> getAppLanguage() = 0;

    virtual QCoro::Task<std::optional<QString>> getWorkspaceSelection() = 0;
    virtual QCoro::Task<> setWorkspaceSelection(QString workspaceId) = 0;

    // The user the host last saw signed in.
    virtual QCoro::Task<std::optional<QString>> getRecordedUser() = 0;
    virtual QCoro::Task<> setRecordedUser(QString userId) = 0;

    virtual QCoro::Task<std::optional<QString>> getSnapshotText() = 0;
    virtual QCoro::Task<> setSnapshotText(QString text) = 0;
    virtual QCoro::Task<> removeSnapshot() = 0;
};

// The desktop build's bridge: every read gives nothing, every write does nothing, nothing fails.
class ExtensionBridgeStub final : public ExtensionBridge {
public:
    QCoro::Task<std::optional<QString>> getToken() override;
    QCoro::Task<> setToken(QString token) override;
    QCoro::Task<std::optional<QString>> getMachineId() override;
    QCoro::Task<std::optional<QString>> getDeviceId() override;
    QCoro::Task<std::optional<QString>> getAppLanguage() override;
    QCoro::Task<std::optional<QString>> getWorkspaceSelection() override;
    QCoro::Task<> setWorkspaceSelection(QString workspaceId) override;
    QCoro::Task<std::optional<QString>> getRecordedUser() override;
    QCoro::Task<> setRecordedUser(QString userId) override;
    QCoro::Task<std::optional<QString>> getSnapshotText() override;
    QCoro::Task<> setSnapshotText(QString text) override;
    QCoro::Task<> removeSnapshot() override;
};

} // namespace qn
