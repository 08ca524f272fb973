#pragma once

#include "shell/startup_sequence.h"

#include <memory>

class QQuickWindow;

namespace qn {

class AppRouter;
class LocalizationScope;
class AppCoordinator;
class RootWindow;

// The application as the program runs it: the window (built first, since the start-up failure
// screen may need it), the start-up sequence, and once that has reached the root view, the router
// over the authentication state and the parked invite, and the coordinator over the run's services.
// Destroying it takes the coordinator and the router off the window, releases the services in
// order, then closes the window.
class AppShell {
public:
    // The platform's start (folders, stages); the sequence starts in the event loop at once.
    explicit AppShell(StartupPlatform platform);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    QQuickWindow* window() const;
    RootWindow& rootWindow() const { return *m_root; }
    StartupSequence& startup() const { return *m_startup; }
    LocalizationScope& localization() const { return *m_localization; }
    // None until the start-up has reached the root view.
    AppRouter* router() const { return m_router.get(); }
    // An address from outside the application (an invite link): the router goes there; before the
    // router exists, the last one given becomes its first location.
    void openAddress(const QString& address);
    AppCoordinator* coordinator() const { return m_coordinator.get(); }

private:
    void startRootView(AppServices& services, const AppFlavor& flavor);
    void stopRootView();

    std::unique_ptr<LocalizationScope> m_localization;
    std::unique_ptr<RootWindow> m_root;
    std::unique_ptr<StartupSequence> m_startup;
    std::shared_ptr<TaskScope> m_routerTasks;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<AppCoordinator> m_coordinator;
    QString m_pendingAddress;
};

} // namespace qn
