/*
 * Moves the view from one AppState to another: the old connections go first, then appStateChanged
 * and runChanged() follow, also for null.
 */
#include "screens/window/app_state_view.h"

namespace qn {

void AppStateView::setAppState(AppState* state) {
    if (m_appState == state) {
        return;
    }
    if (m_appState) {
        disconnect(m_appState, nullptr, this, nullptr);
    }
    m_appState = state;
    if (m_appState) {
        connect(m_appState, &AppState::servicesChanged, this, [this] { runChanged(); });
    }
    emit appStateChanged();
    runChanged();
}

} // namespace qn
