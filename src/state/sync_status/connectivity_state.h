#pragma once

#include "services/connectivity/app_mode_service.h"
#include "services/connectivity/connectivity_service.h"
#include "core/domain/repositories/stream.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qn {

// Connectivity as the screens show it: nothing until the service's first result (its probe or a
// backend answer), then every change of state.
class ConnectivityState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(bool online READ isOnline NOTIFY stateChanged)
public:
    // Listening starts the service's own listening (interface events and its periodic probe).
    explicit ConnectivityState(std::shared_ptr<ConnectivityService> connectivity, QObject* parent = nullptr);

    const std::optional<AppConnectivityState>& state() const { return m_state; }
    bool hasValue() const { return m_state.has_value(); }
    bool isOnline() const { return m_state == AppConnectivityState::online; }

signals:
    void stateChanged();

private:
    std::optional<AppConnectivityState> m_state;
    StreamSubscription m_subscription;
};

// The application mode as the screens show it: the service's mode now, then every change, so a
// reader sees the present mode whenever it looks (offline until the first connectivity result).
class AppModeState : public QObject {
    Q_OBJECT
    // "offline", "online" or "syncing".
    Q_PROPERTY(QString modeName READ modeName NOTIFY modeChanged)
    Q_PROPERTY(bool online READ isOnline NOTIFY modeChanged)
public:
    explicit AppModeState(std::shared_ptr<AppModeService> appMode, QObject* parent = nullptr);

    AppMode mode() const { return m_mode; }
    QString modeName() const;
    // Online or syncing.
    bool isOnline() const { return m_mode != AppMode::offline; }

signals:
    void modeChanged();

private:
    AppMode m_mode = AppMode::offline;
    StreamSubscription m_subscription;
};

} // namespace qn
