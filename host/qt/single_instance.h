#pragma once

// One running instance per user: a lock file in the user's private runtime folder decides which
// start is the first; the first listens on a local socket beside it, and a later start hands its
// argument over that socket and leaves. The socket accepts only connections of the same user.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace qn::host {

// XDG_RUNTIME_DIR when it is a folder of this user that nobody else can enter, else Qt's runtime
// folder under the same test; empty when neither is.
QString privateRuntimeFolder();
// Whether a folder is this user's and closed to everybody else.
bool isPrivateFolder(const QString& folder);

class SingleInstance {
public:
    enum class Role { first, second };

    // runtimeFolder empty: no single instance (every start is a first one).
    explicit SingleInstance(QString runtimeFolder);

    // Decided once. A start that cannot take or test the lock runs as a first instance.
    Role acquire();
    // For a second start whose hand-over nobody answered: a lock that no running process holds
    // (left empty or garbled by a crash, or a link to nowhere) is replaced, and this start becomes
    // the first. False when a running process holds it (or the lock cannot be taken).
    bool replaceAbandonedLock();
    // Whether this start holds the lock (and may serve the socket).
    bool ownsLock() const { return m_ownsLock; }
    QString socketPath() const;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    bool m_ownsLock = false;
};

// The first instance's end of the hand-over.
class HandOverServer : public QObject {
    Q_OBJECT

public:
    // expectedUid: the user whose connections are served (this process's user). relistenEvery: how
    // often a server that has stopped listening tries again.
    explicit HandOverServer(uid_t expectedUid, QObject* parent = nullptr,
                            std::chrono::milliseconds relistenEvery = kRelistenEvery);
    ~HandOverServer() override;

    // Replaces a stale socket file (the lock says nobody else serves it). From then on the server
    // keeps listening there: when it stops (the socket cannot accept a connection, as when the
    // process has run out of file descriptors, closes it and removes its file) it listens again.
    bool listen(const QString& socketPath);
    bool isListening() const;
    // Connections accepted that have not yet sent their whole message.
    int waitingConnections() const { return static_cast<int>(m_waiting.size()); }

    static constexpr std::chrono::milliseconds kReadLimit{5000};
    static constexpr std::chrono::milliseconds kRelistenEvery{1000};
    // Connections held at once while they send their message; past it the oldest gives way, so
    // that idle connections cannot use up the process's file descriptors.
    static constexpr int kMaxWaitingConnections = 64;

signals:
    // A complete message: its argument's bytes; empty asks only to bring the window forward.
    void handedOver(const QByteArray& argument);
    // A connection of another user was closed unanswered.
    void refused();

private:
    void accept();
    void serve(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void listenAgain();

    uid_t m_expectedUid;
    QLocalServer* m_server;
    QTimer* m_relisten;
    QString m_socketPath;
    // Oldest first.
    std::deque<QLocalSocket*> m_waiting;
};

// The second start's end: reaches the first instance (retrying while it starts), sends the
// argument (empty: only bring the window forward) and waits for the one-byte answer. True when it
// was answered.
bool handOverToFirstInstance(const QString& socketPath, const std::string& argument,
                             const std::function<void(std::chrono::milliseconds)>& pause);

} // namespace qn::host
