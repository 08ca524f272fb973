#include "quorvelin_app.h"

#include "screens/window/app_shell.h"

#include <QDir>
#include <QQuickWindow>
#include <QStandardPaths>

namespace qn {

struct MainWindow::Parts {
    std::unique_ptr<AppShell> shell;
};

MainWindow::MainWindow(QString dataFolder) : m_parts(std::make_unique<Parts>()) {
    StartupPlatform platform;
    platform.dataFolder = dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                               : std::move(dataFolder);
    QDir().mkpath(platform.dataFolder);
    m_parts->shell = std::make_unique<AppShell>(std::move(platform));
}

MainWindow::~MainWindow() = default;

QQuickWindow* MainWindow::window() const {
    return m_parts->shell->window();
}

void MainWindow::show() {
    m_parts->shell->window()->show();
}

} // namespace qn
