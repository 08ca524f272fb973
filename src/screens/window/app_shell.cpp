/*
 * Builds the window and runs the start-up sequence, which calls back either to show a failure with
 * a retry or to frame the run in the window. Whether m_frame is set marks how far the start has
 * come: until then the router and coordinator are null and an incoming address is parked.
 */
#include "screens/window/app_shell.h"

#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "screens/window/app_frame.h"
#include "screens/window/root_window.h"
#include "screens/theme/app_theme.h"
#include "core/config/app_flavor.h"
#include "l10n/localization_scope.h"

#include <QQuickWindow>

namespace qn {

// The window is given a pointer to the localization scope, so the scope must be declared, and thus
// built, before it. The platform is read for the stored theme before it is moved into the
// sequence.
AppShell::AppShell(StartupPlatform platform)
    : m_localization(std::make_unique<LocalizationScope>()),
      m_root(std::make_unique<RootWindow>(nullptr, m_localization.get(), RootWindow::Options{})) {
    // The window's first frame is in the user's theme: a dark theme never flashes white before the
    // splash (the preferences store opens later in the sequence, which applies it again).
    m_root->theme().setThemeMode(StartupSequence::storedThemeModeOf(platform));
    m_root->theme().settle();
    StartupSequence::Outcome outcome;
    outcome.startRootView = [this](AppServices& services, const AppFlavor& flavor) { startRootView(services, flavor); };
    outcome.showFailure = [this](const QString& errorText, std::function<void()> retry) {
        m_root->showStartupFailure(errorText, std::move(retry));
    };
    m_startup = std::make_unique<StartupSequence>(std::move(platform), std::move(outcome));
    m_startup->run();
}

// The frame refers to both the services and the window, so it goes first.
AppShell::~AppShell() {
    m_frame.reset();
    m_startup.reset();
    m_root.reset();
}

QQuickWindow* AppShell::window() const { return m_root->window(); }

AppRouter* AppShell::router() const { return m_frame ? &m_frame->router() : nullptr; }

AppCoordinator* AppShell::coordinator() const { return m_frame ? &m_frame->coordinator() : nullptr; }

// Takes the parked address and leaves it empty, so a later call does not open it again.
void AppShell::startRootView(AppServices& services, const AppFlavor& flavor) {
    AppFrame::Options options;
    options.firstLocation = std::exchange(m_pendingAddress, QString());
    m_frame = std::make_unique<AppFrame>(*m_root, *m_localization, services, std::move(options));
    m_root->window()->setProperty("appName", flavor.appName());
    m_frame->show();
}

// Addresses given before the frame exists overwrite one another: after two of them, only the
// second is opened.
void AppShell::openAddress(const QString& address) {
    if (m_frame) {
        m_frame->router().go(address);
    } else {
        m_pendingAddress = address;
    }
}

} // namespace qn
