#pragma once

// What the start-up splash names: the application's name and its version label, from the run:
// `SplashFacts { appState: AppState }`. Both are empty while there is no run.

#include "screens/window/app_state_view.h"

#include <QString>

namespace qn {

class SplashFacts : public qn::AppStateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY changed)

public:
    using AppStateView::AppStateView;

    // APP_NAME, "Quorvelin" without it.
    QString appName() const;
    // major.minor.build, "" while unknown.
    QString versionLabel() const;

signals:
    void changed();

protected:
    void runChanged() override { emit changed(); }
};

} // namespace qn
