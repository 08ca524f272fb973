/*
 * Mirrors two service streams into Qt objects: each constructor rejects a null service, then has
 * followStream feed a member and its change signal, and keeps the subscription for the object's
 * life.
 */
#include "state/sync_status/connectivity_state.h"

#include "state/common/stream_follow.h"

#include <stdexcept>

namespace qn {

ConnectivityState::ConnectivityState(std::shared_ptr<ConnectivityService> connectivity, QObject* parent)
    : QObject(parent) {
    if (!connectivity) {
        throw std::invalid_argument("ConnectivityState needs its service");
    }
    m_subscription = followStream(connectivity->stateStream(), this, &ConnectivityState::m_state,
                                  &ConnectivityState::stateChanged);
}

AppModeState::AppModeState(std::shared_ptr<AppModeService> appMode, QObject* parent) : QObject(parent) {
    if (!appMode) {
        throw std::invalid_argument("AppModeState needs its service");
    }
    // Read before following, so m_mode is filled from the start.
    m_mode = appMode->currentMode();
    m_subscription = followStream(appMode->modeStream(), this, &AppModeState::m_mode, &AppModeState::modeChanged);
}

QString AppModeState::modeName() const {
    // "AppMode.online" -> "online"
    const QString qualified = toString(m_mode);
    // Without a dot, indexOf gives -1 and the whole text is returned.
    return qualified.mid(qualified.indexOf(QLatin1Char('.')) + 1);
}

} // namespace qn
