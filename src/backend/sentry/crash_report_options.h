#pragma once

#include <QString>
#include <QStringList>

namespace qn {

class AppFlavor;

// How crash reporting is set up for the run.
struct CrashReportOptions {
    // Crash reporting is built in; without it nothing is ever sent.
    bool buildEnabled = true;
    // The service's address; crash reporting is off while it is empty.
    QString dsn;
    QString environment = QStringLiteral("develop");
    QString release;
    // Kept for the service's trace settings; this client sends no performance traces.
    double tracesSampleRate = 1.0;
    QStringList tracePropagationTargets;
    int maxBreadcrumbs = 20;
    // Events waiting to be sent beyond this many are dropped (the oldest first).
    int maxQueuedEvents = 30;

    // The run's settings: the address from the environment, APP_ENV (fallback "develop"), a trace
    // sample rate of 0.2 in production and 1.0 otherwise, the two own backend hosts as trace
    // targets, at most 20 breadcrumbs.
    static CrashReportOptions fromFlavor(const AppFlavor& flavor);
};

} // namespace qn
