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
#include <optional>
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

// What lies at a path, as seen without following a link and without opening it (opening a named
// pipe waits for its other end).
enum class PathKind { missing, regularFile, symbolicLink, namedPipe, socket, directory, device, unknown };
PathKind pathKindAt(const QString& path);
// "a directory", "a named pipe", …: for messages.
const char* describePathKind(PathKind kind);

// Something other than a lock file at the lock's path (or where QLockFile puts its removal guard)
// that this start could not replace: no file at all, or a file too large to be a lock or one that
// cannot be read.
struct LockObstacle {
    enum class Problem { notAFile, tooLarge, unreadable };
    QString path;
    PathKind kind;
    Problem problem = Problem::notAFile;
};
// "a directory, not a file", "too large to be a lock", …: for messages, after "is".
QByteArray describeLockObstacle(const LockObstacle& obstacle);

// A lock file holds a few short lines (a process id, a program's and a computer's name); a file at
// the lock's path that is longer is no lock and is never read.
inline constexpr qint64 kMaxLockFileBytes = 4096;

class SingleInstance {
public:
    enum class Role { first, second };

    // runtimeFolder empty: no single instance (every start is a first one).
    explicit SingleInstance(QString runtimeFolder);

    // Decided once, without waiting on what lies at the lock's path. A link, a named pipe or a
    // socket there is nobody's lock and is replaced, and so is a file too large to be a lock or
    // one that cannot be read, unless a running process holds it (this start is then a second
    // one; the file is never read). A start that cannot take or test the lock (a directory or a
    // device in its place, no permission) runs as a first instance without it.
    Role acquire();
    // For a second start whose hand-over nobody answered: a lock that no running process holds
    // (left empty or garbled by a crash, or a link to nowhere) is replaced, and this start becomes
    // the first. False when a running process holds it, the lock cannot be taken, or something
    // that is no file has come to stand in its place (lockObstacle then says what).
    bool replaceAbandonedLock();
    // Whether this start holds the lock (and may serve the socket).
    bool ownsLock() const { return m_ownsLock; }
    // What stood in place of a lock file and could not be replaced: this start runs without the
    // lock. None when the lock could be tried.
    const std::optional<LockObstacle>& lockObstacle() const { return m_obstacle; }
    QString lockPath() const;
    QString socketPath() const;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    bool m_ownsLock = false;
    std::optional<LockObstacle> m_obstacle;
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
    // The server had stopped (see listen()) and listens again.
    void listeningAgain();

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

enum class HandOverResult {
    // The first instance took the message and answered.
    answered,
    // The whole message waits in a connection the first instance has not served within the wait
    // (it is busy or stopped): it reaches the first instance when that one goes on.
    queued,
    // Nothing reached a first instance: no socket, no connection, or one closed unanswered.
    notDelivered,
};

// Whether a process listens on the hand-over socket, found out at once by a bare connection that
// is closed again (the server takes it for one that sent nothing).
bool anInstanceListensAt(const QString& socketPath);

// How long a second start waits for the first instance's answer once the message is sent.
inline constexpr std::chrono::milliseconds kHandOverAnswerWait{5000};

// The second start's end: reaches the first instance (retrying while it starts), sends the
// argument (empty: only bring the window forward) and waits up to answerWait for the one-byte
// answer.
HandOverResult handOverToFirstInstance(const QString& socketPath, const std::string& argument,
                                       const std::function<void(std::chrono::milliseconds)>& pause,
                                       std::chrono::milliseconds answerWait = kHandOverAnswerWait);

} // namespace qn::host
