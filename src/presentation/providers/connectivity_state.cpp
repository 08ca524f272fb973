#include "presentation/providers/connectivity_state.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

ConnectivityState::ConnectivityState(std::shared_ptr<ConnectivityService> connectivity, QObject* parent)
    : QObject(parent) {
    if (!connectivity) {
        throw std::invalid_argument("ConnectivityState needs its service");
    }
    QPointer<ConnectivityState> self(this);
    m_subscription = connectivity->stateStream().listen([self](const AppConnectivityState& state) {
        if (!self || self->m_state == state) {
            return;
        }
        self->m_state = state;
        emit self->stateChanged();
    });
}

AppModeState::AppModeState(std::shared_ptr<AppModeService> appMode, QObject* parent) : QObject(parent) {
    if (!appMode) {
        throw std::invalid_argument("AppModeState needs its service");
    }
    m_mode = appMode->currentMode();
    QPointer<AppModeState> self(this);
    m_subscription = appMode->modeStream().listen([self](const AppMode& mode) {
        if (!self || self->m_mode == mode) {
            return;
        }
        self->m_mode = mode;
        emit self->modeChanged();
    });
}

QString AppModeState::modeName() const {
    // "AppMode.online" -> "online"
    const QString qualified = toString(m_mode);
    return qualified.mid(qualified.indexOf(QLatin1Char('.')) + 1);
}

} // namespace qn
