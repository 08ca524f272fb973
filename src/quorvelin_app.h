#pragma once

// The one header the host program includes: the library's entry points.

#include <QString>
#include <QtGlobal>

#include <memory>

class QQuickWindow;

#if defined(QN_BUILDING_LIBRARY)
#define QN_APP_EXPORT Q_DECL_EXPORT
#else
#define QN_APP_EXPORT Q_DECL_IMPORT
#endif

namespace qn {

// The application's main window with the engine of its screens. Building it starts the library's
// start-up (environment, preferences, services) in the event loop; the window shows the home
// screen once that has run, or the start-up failure screen. It is built hidden; show() puts it on
// screen. Needs the application object; destroying it closes the window and releases the run's
// services in order.
class QN_APP_EXPORT MainWindow {
public:
    // dataFolder: where the database, the entries' files and the diagnostic log live; the user's
    // application data folder when empty.
    explicit MainWindow(QString dataFolder = QString());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The host's handle for the things it does to the window itself (drops, activation).
    QQuickWindow* window() const;
    void show();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace qn
