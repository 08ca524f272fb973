#pragma once

#include "screens/window/app_state.h"

#include <QObject>
#include <QPointer>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

// The base of a view helper made in QML with `appState: AppState`: it reads the run through
// AppState's properties and refreshes when the run changes (or goes).
class AppStateView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qn::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)

public:
    using QObject::QObject;

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);

signals:
    void appStateChanged();

protected:
    // The run changed: follow its objects anew.
    virtual void runChanged() {}

private:
    QPointer<AppState> m_appState;
};

} // namespace qn
