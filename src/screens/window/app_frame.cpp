/*
 * Wires one run's services to the window. The constructor builds the router first, then hands the
 * coordinator a set of callbacks through which it reaches the theme, the language, the window's
 * repaint and the consent question. show() then puts both into the window, and the destructor
 * undoes all this in a fixed order.
 */
#include "screens/window/app_frame.h"

#include "shell/app_coordinator.h"
#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "shell/router/state_router_session.h"
#include "screens/window/root_window.h"
#include "screens/theme/app_theme.h"
#include "core/utils/task_scope.h"
#include "state/editor/ai_consent_gate.h"
#include "l10n/localization_scope.h"

#include <QPointer>
#include <QQuickWindow>

namespace qn {

namespace {

// The coordinator's consent question (after a share, a re-process from a share) is the run's one.
QCoro::Task<bool> askAppFrameAiConsent(QPointer<AiConsentGate> gate) {
    // The gate may be gone by the time the question is asked; that counts as no consent. The
    // QPointer is taken by value so that the coroutine keeps its own copy while suspended.
    if (!gate) {
        co_return false;
    }
    co_return co_await gate->ensure();
}

} // namespace

AppFrame::AppFrame(RootWindow& window, LocalizationScope& localization, AppServices& services, Options options)
    : m_window(window), m_services(services), m_routerTasks(std::make_shared<TaskScope>(QStringLiteral("Router"))) {
    m_router = std::make_unique<AppRouter>(
        std::make_shared<StateRouterSession>(services.authState(), services.pendingInvite()), m_routerTasks,
        std::move(options.firstLocation));
    refreshRouterOnAuthChanges(services.authState(), m_router.get());
    recordNavigationBreadcrumbs(m_router.get(), services.crashReporter(), services.clock());

    AppCoordinator::Options coordinated;
    // The callbacks outlive this constructor, so they capture plain pointers to the theme, scope
    // and window rather than references to locals. They stay valid only because the window and the
    // scope outlive the frame.
    AppTheme* theme = &window.theme();
    coordinated.applyThemeMode = [theme](ThemeMode mode) { theme->setThemeMode(mode); };
    LocalizationScope* scope = &localization;
    coordinated.applyLocale = [scope](std::optional<AppLocale> locale) { scope->requestLocale(std::move(locale)); };
    coordinated.localizations = [scope]() { return scope->localizations(); };
    QQuickWindow* quickWindow = window.window();
    coordinated.requestFrame = [quickWindow]() { quickWindow->update(); };
    const QPointer<AiConsentGate> consentGate = services.state<AiConsentGate>();
    coordinated.askAiConsent = [consentGate]() { return askAppFrameAiConsent(consentGate); };
    coordinated.startBackgroundServices = options.backgroundServices;
    m_coordinator = std::make_unique<AppCoordinator>(services, m_router.get(), std::move(coordinated));
    // Frames are reported from the render thread; the coordinator hears of them in its own.
    QObject::connect(quickWindow, &QQuickWindow::frameSwapped, m_coordinator.get(), &AppCoordinator::frameSwapped,
                     Qt::QueuedConnection);
}

// The window lets go of the router and coordinator before either is destroyed. The coordinator
// holds a plain pointer to the router, so it goes first; the task scope is shut down last, once
// the router is gone.
AppFrame::~AppFrame() {
    m_window.clearRootView();
    m_coordinator.reset();
    m_router.reset();
    m_routerTasks->shutdown();
}

void AppFrame::show() { m_window.showRootView(m_router.get(), m_coordinator.get(), &m_services); }

} // namespace qn
