#pragma once

#include "shell/startup_sequence.h"

#include <memory>

class QQuickWindow;

namespace qn {

class AppCoordinator;
class AppFrame;
class AppRouter;
class LocalizationScope;
class RootWindow;

// The application as the program runs it: the window (built first, since the start-up failure
// screen may need it), the start-up sequence, and once that has reached the root view, the run
// framed in the window (`AppFrame`: the router over the authentication state and the parked
// invite, and the coordinator over the run's services). Destroying it takes the frame off the
// window, releases the services in order, then closes the window.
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
    AppRouter* router() const;
    // An address from outside the application (an invite link): the router goes there; before the
    // router exists, the last one given becomes its first location.
    void openAddress(const QString& address);
    // None until the start-up has reached the root view.
    AppCoordinator* coordinator() const;

private:
    void startRootView(AppServices& services, const AppFlavor& flavor);

    std::unique_ptr<LocalizationScope> m_localization;
    std::unique_ptr<RootWindow> m_root;
    std::unique_ptr<StartupSequence> m_startup;
    std::unique_ptr<AppFrame> m_frame;
    QString m_pendingAddress;
};

} // namespace qn
