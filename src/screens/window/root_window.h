#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace qn {

class AppRouter;
class AppServices;
class AppState;
class AppTheme;
class LocalizationScope;
class AppCoordinator;

// The application's icon among the screens' resources (the same picture as the desktop entry's).
inline constexpr const char* kAppIconResource = ":/Quorvelin/icons/quorvelin.svg";

// The engine of the screens and the application's window (Main.qml). It loads the bundled
// typefaces, feeds the engine's theme, catalogue and router, follows the system's light or dark
// palette, and shows either the router's pages or the start-up failure screen. The window is made
// hidden; closing it ends the application's event loop as any last window does.
class RootWindow : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The application's name; the window's title adds the screen's.
        QString title = QStringLiteral("Quorvelin");
    };

    // The router (none until the start-up has reached the root view) and the scope stay the caller's
    // and must outlive the window. Warnings of the engine are logged as view errors.
    RootWindow(AppRouter* router, LocalizationScope* localization, Options options, QObject* parent = nullptr);
    ~RootWindow() override;

    QQuickWindow* window() const { return m_window.get(); }
    QQmlEngine& engine() const { return *m_engine; }
    AppTheme& theme() const { return *m_theme; }
    // The screens' way in to the state of the run (`AppState` in QML).
    AppState& state() const { return *m_state; }

    // Shows the start-up failure screen with the error's text; every press of its button calls
    // retry (the button stays enabled while a retry runs).
    void showStartupFailure(const QString& errorText, std::function<void()> retry);
    // Shows the router's pages (again).
    void showRootView();
    // Shows the root view of the run: its router's pages and its coordinator's messages and
    // splash, over the run's state; all three must outlive the window or be taken back with
    // clearRootView().
    void showRootView(AppRouter* router, AppCoordinator* coordinator, AppServices* services);
    // Takes the router, the coordinator and the run's state off the window (their pages go, and
    // what the screens held of the state), before they are destroyed.
    void clearRootView();

private slots:
    void retry();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QQmlEngine> m_engine;
    AppTheme* m_theme = nullptr;
    AppState* m_state = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    std::function<void()> m_retry;
};

// Makes an engine find the screens' module and registers its types; engines made elsewhere (tests)
// go through it too.
void prepareScreensEngine(QQmlEngine& engine);

} // namespace qn
