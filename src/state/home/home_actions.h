#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class ShareReturnPending;
class TaskScope;
class UrlLauncher;

// What the home screen reaches of the run besides its lists: the run's clock and task scope for
// its own work, opening web pages in the browser, the return to an application that shared into
// this one, and the title the run's environment gives the application.
class HomeActions : public QObject {
    Q_OBJECT
    // APP_NAME of the run's environment, "Quorvelin" without one.
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    // The application was opened by a share that asks to go back to the sharing app.
    Q_PROPERTY(bool shareReturnPending READ shareReturnPending NOTIFY shareReturnPendingChanged)

public:
    struct Deps {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TaskScope> tasks;
        std::shared_ptr<UrlLauncher> launcher;
        ShareReturnPending* shareReturn = nullptr;
        // APP_NAME of the run's environment; empty without one.
        QString appName;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit HomeActions(Deps deps, QObject* parent = nullptr);
    ~HomeActions() override;

    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    QString appTitle() const;
    bool shareReturnPending() const;

    // Runs the screen's work to its end in the run's scope; failures are logged under `tag`.
    void spawn(QCoro::Task<> task, const QString& tag, const QString& what);
    // Opens the address in the browser; false when it could not be opened.
    QCoro::Task<bool> openUrl(QUrl url) const;
    // Forgets the pending return and leaves for the sharing app.
    void returnToSharingApp();

signals:
    void shareReturnPendingChanged();

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<UrlLauncher> m_launcher;
    QPointer<ShareReturnPending> m_shareReturn;
    QString m_appName;
};

} // namespace qn
