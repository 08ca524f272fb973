#pragma once

#include <QString>

#include <memory>

namespace qn {

class AppCoordinator;
class AppRouter;
class AppServices;
class LocalizationScope;
class RootWindow;
class TaskScope;

// A run shown in the window: the router over the run's sign-in state and parked invite, and the
// coordinator over the run's services, which keeps the window's theme and language on the user's
// choice, shows its messages in the window's snack bar and turns share results into snack bars or
// the add-link editor. The program and the screen harness build it alike. Destroying it takes the
// router's pages and the coordinator off the window, then ends the router's tasks.
class AppFrame {
public:
    struct Options {
        // The router's first location (an address from outside the application); home when empty.
        QString firstLocation;
        // Whether the first frame brings the background services up (link health, the sync engine,
        // the sign-in observer). The screen harness leaves them down: link health reaches the
        // entries' own hosts.
        bool backgroundServices = true;
    };

    // The window, the scope and the services must outlive the frame.
    AppFrame(RootWindow& window, LocalizationScope& localization, AppServices& services, Options options);
    ~AppFrame();
    AppFrame(const AppFrame&) = delete;
    AppFrame& operator=(const AppFrame&) = delete;

    AppRouter& router() const { return *m_router; }
    AppCoordinator& coordinator() const { return *m_coordinator; }
    // Puts the router's pages and the coordinator into the window, over the run's state.
    void show();

private:
    RootWindow& m_window;
    AppServices& m_services;
    std::shared_ptr<TaskScope> m_routerTasks;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<AppCoordinator> m_coordinator;
};

} // namespace qn
