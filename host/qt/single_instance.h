#pragma once

// One running instance per user: a lock file in the user's private runtime folder decides which
// start is the first; the first listens on a local socket beside it, and a later start hands its
// argument over that socket and leaves. The socket accepts only connections of the same user.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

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
    // expectedUid: the user whose connections are served (this process's user).
    explicit HandOverServer(uid_t expectedUid, QObject* parent = nullptr);
    ~HandOverServer() override;

    // Replaces a stale socket file (the lock says nobody else serves it).
    bool listen(const QString& socketPath);

    static constexpr std::chrono::milliseconds kReadLimit{5000};

signals:
    // A complete message: its argument's bytes; empty asks only to bring the window forward.
    void handedOver(const QByteArray& argument);
    // A connection of another user was closed unanswered.
    void refused();

private:
    void accept();
    void serve(QLocalSocket* socket);

    uid_t m_expectedUid;
    QLocalServer* m_server;
};

// The second start's end: reaches the first instance (retrying while it starts), sends the
// argument (empty: only bring the window forward) and waits for the one-byte answer. True when it
// was answered.
bool handOverToFirstInstance(const QString& socketPath, const std::string& argument,
                             const std::function<void(std::chrono::milliseconds)>& pause);

} // namespace qn::host
