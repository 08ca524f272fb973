#pragma once

// The one header the host program includes: the library's entry points.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

#if defined(QN_BUILDING_LIBRARY)
#define QN_APP_EXPORT Q_DECL_EXPORT
#else
#define QN_APP_EXPORT Q_DECL_IMPORT
#endif

namespace qn {

// The host's side of the two share-intake channels: the method channel "share_intake/messages"
// and the event channel "share_intake/events-media". The library calls it on the window's thread.
class QN_APP_EXPORT HostShareChannel {
public:
    struct Answer {
        // False for a method the host does not know ("not implemented").
        bool implemented = true;
        // An item text (the items' JSON), or none for the channel's null.
        std::optional<QString> value;
    };

    virtual ~HostShareChannel();
    // A method of the method channel, without arguments.
    virtual Answer invokeMethod(const QString& method) = 0;
    // The library starts (true) or stops (false) listening on the event channel. While it listens,
    // the host hands it every item with QuorvelinApp::deliverSharePayload.
    virtual void setListening(bool listening) = 0;
};

// Registers the library's platform layers in their fixed order, once, before the first QuorvelinApp
// is built. A layer that fails is named on standard output and the others are still registered.
// Answers the names of those that failed.
QN_APP_EXPORT QStringList registerPlatformLayers();

// Why the database in the data folder (the user's application data folder when empty) cannot be
// opened; empty when it can. The host asks before it builds the library: a start over a database
// SQLite cannot open says so and fails instead of showing a window that reads nothing.
QN_APP_EXPORT QString databaseOpenProblem(const QString& dataFolder);

// The library as the host runs it: the application (`AppShell`: its window with the engine of its
// screens, the start-up, the router and the coordinator) and the host's share channel. Building it
// starts the library's start-up (environment, preferences, services) in the event loop; the window
// shows the home screen once that has run, or the start-up failure screen. The window is built
// hidden; show() puts it on screen. Needs the application object; destroying it closes the window
// and releases the run's services in order.
class QN_APP_EXPORT QuorvelinApp {
public:
    // dataFolder: where the database, the entries' files and the diagnostic log live; the user's
    // application data folder when empty. shareChannel: where shared items come from; nothing is
    // ever shared without one.
    explicit QuorvelinApp(QString dataFolder = QString(), std::shared_ptr<HostShareChannel> shareChannel = {});
    ~QuorvelinApp();
    QuorvelinApp(const QuorvelinApp&) = delete;
    QuorvelinApp& operator=(const QuorvelinApp&) = delete;

    // The host's handle for the things it does to the window itself (drops, activation).
    QQuickWindow* window() const;
    void show();

    // One event on the share event channel: an item text as HostShareChannel answers it. Dropped
    // while the library does not listen.
    void deliverSharePayload(const QString& itemsJson);
    // An address of the program's own scheme that is no share (an invite link, the sign-in
    // callback), for the router. Before the router exists, the last one given becomes its first
    // location.
    void openAddress(const QString& address);
    // Runs once, on the window's thread, after the window has shown its first frame.
    void whenFirstFrame(std::function<void()> callback);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace qn
