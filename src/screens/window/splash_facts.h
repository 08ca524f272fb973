#pragma once

// What the start-up splash names: the application's name and its version label, read anew
// whenever the run changes: made by `AppState.splashFacts(overlay)`; the overlay holds it.

#include "state/window/app_package_info.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace qn {

class SplashFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.splashFacts")
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY changed)

public:
    // `read` gives the shown run's name and version (without a run: the application's own name and
    // no version).
    explicit SplashFacts(std::function<AppIdentity()> read, QObject* parent = nullptr)
        : QObject(parent), m_read(std::move(read)) {}

    // APP_NAME, "Quorvelin" without it.
    QString appName() const { return m_read().appName; }
    // major.minor.build, "" while unknown.
    QString versionLabel() const { return m_read().versionLabel; }

signals:
    // The run changed.
    void changed();

private:
    std::function<AppIdentity()> m_read;
};

} // namespace qn
