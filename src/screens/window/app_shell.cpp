#include "screens/window/app_shell.h"

#include "shell/app_services.h"
#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "shell/router/state_router_session.h"
#include "screens/window/root_window.h"
#include "screens/theme/app_theme.h"
#include "core/config/app_flavor.h"
#include "core/utils/task_scope.h"
#include "state/ai_consent_gate.h"
#include "l10n/localization_scope.h"

#include <QPointer>
#include <QQuickWindow>

namespace qn {

namespace {

// The coordinator's consent question (after a share, a re-process from a share) is the run's one.
QCoro::Task<bool> askAppShellAiConsent(QPointer<AiConsentGate> gate) {
    if (!gate) {
        co_return false;
    }
    co_return co_await gate->ensure();
}

} // namespace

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

AppShell::~AppShell() {
    stopRootView();
    m_startup.reset();
    m_root.reset();
}

QQuickWindow* AppShell::window() const { return m_root->window(); }

void AppShell::startRootView(AppServices& services, const AppFlavor& flavor) {
    m_routerTasks = std::make_shared<TaskScope>(QStringLiteral("Router"));
    m_router = std::make_unique<AppRouter>(
        std::make_shared<StateRouterSession>(services.authState(), services.pendingInvite()), m_routerTasks,
        std::exchange(m_pendingAddress, QString()));
    refreshRouterOnAuthChanges(services.authState(), m_router.get());
    recordNavigationBreadcrumbs(m_router.get(), services.crashReporter(), services.clock());

    AppCoordinator::Options options;
    AppTheme* theme = &m_root->theme();
    options.applyThemeMode = [theme](ThemeMode mode) { theme->setThemeMode(mode); };
    LocalizationScope* scope = m_localization.get();
    options.applyLocale = [scope](std::optional<AppLocale> locale) { scope->requestLocale(std::move(locale)); };
    options.localizations = [scope]() { return scope->localizations(); };
    QQuickWindow* window = m_root->window();
    options.requestFrame = [window]() { window->update(); };
    const QPointer<AiConsentGate> consentGate = services.state<AiConsentGate>();
    options.askAiConsent = [consentGate]() { return askAppShellAiConsent(consentGate); };
    m_coordinator = std::make_unique<AppCoordinator>(services, m_router.get(), std::move(options));
    // Frames are reported from the render thread; the coordinator hears of them in its own.
    QObject::connect(window, &QQuickWindow::frameSwapped, m_coordinator.get(), &AppCoordinator::frameSwapped, Qt::QueuedConnection);
    window->setProperty("appName", flavor.appName());
    m_root->showRootView(m_router.get(), m_coordinator.get(), &services);
}

void AppShell::openAddress(const QString& address) {
    if (m_router) {
        m_router->go(address);
    } else {
        m_pendingAddress = address;
    }
}

void AppShell::stopRootView() {
    if (m_root) {
        m_root->clearRootView();
    }
    m_coordinator.reset();
    m_router.reset();
    if (m_routerTasks) {
        m_routerTasks->shutdown();
        m_routerTasks.reset();
    }
}

} // namespace qn
