#include "quorvelin_app.h"

#include "app/router/app_router.h"
#include "app/router/guest_router_session.h"
#include "app/ui/root_window.h"
#include "core/utils/task_scope.h"
#include "l10n/localization_scope.h"

#include <QQuickWindow>

namespace qn {

// Declared in the order of building; they go in reverse.
struct MainWindow::Parts {
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>(QStringLiteral("Shell"));
    LocalizationScope localization;
    AppRouter router{std::make_shared<GuestRouterSession>(), tasks};
    RootWindow root{&router, &localization, RootWindow::Options{}};
};

MainWindow::MainWindow() : m_parts(std::make_unique<Parts>()) {}

MainWindow::~MainWindow() = default;

QQuickWindow* MainWindow::window() const {
    return m_parts->root.window();
}

void MainWindow::show() {
    m_parts->root.window()->show();
}

} // namespace qn
