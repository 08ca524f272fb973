#include "host/qt/single_instance.h"

#include "host/core/hand_over.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::host {

namespace {

const QString kLockName = QStringLiteral("quorvelin.lock");
const QString kSocketName = QStringLiteral("quorvelin.socket");
constexpr int kConnectLimitMs = 1000;
constexpr int kWriteLimitMs = 2000;
constexpr int kAnswerLimitMs = 5000;

std::optional<uid_t> peerUid(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials.uid;
}

} // namespace

bool isPrivateFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString privateRuntimeFolder() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(fromEnvironment)) {
        return QDir(fromEnvironment).absolutePath();
    }
    // Qt makes a private folder of its own (and says so) when the variable is missing or unfit.
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return isPrivateFolder(fallback) ? QDir(fallback).absolutePath() : QString();
}

SingleInstance::SingleInstance(QString runtimeFolder) : m_folder(std::move(runtimeFolder)) {}

SingleInstance::Role SingleInstance::acquire() {
    if (m_folder.isEmpty()) {
        return Role::first;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(kLockName));
    // Only a lock whose process has ended is stale: the first instance holds it for its whole run,
    // however long.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_ownsLock = true;
        return Role::first;
    }
    return m_lock->error() == QLockFile::LockFailedError ? Role::second : Role::first;
}

bool SingleInstance::replaceAbandonedLock() {
    if (m_ownsLock) {
        return true;
    }
    if (m_folder.isEmpty() || !m_lock) {
        return false;
    }
    const QString lockPath = QDir(m_folder).filePath(kLockName);
    // Two starts that find the same abandoned lock: only one replaces it, and the other then
    // finds the new one held.
    QLockFile removing(lockPath + QStringLiteral(".rmlock"));
    if (!removing.tryLock(0)) {
        return false;
    }
    if (m_lock->tryLock(0)) {
        m_ownsLock = true;
        return true;
    }
    // Our lock files are regular files: a link is nobody's lock. A file is removed only when no
    // process holds the lock on it, whatever it holds or fails to hold.
    const QFileInfo info(lockPath);
    const bool removed = info.isSymLink() ? QFile::remove(lockPath) : m_lock->removeStaleLockFile();
    if (removed && m_lock->tryLock(0)) {
        m_ownsLock = true;
        return true;
    }
    return false;
}

QString SingleInstance::socketPath() const { return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(kSocketName); }

HandOverServer::HandOverServer(uid_t expectedUid, QObject* parent, std::chrono::milliseconds relistenEvery)
    : QObject(parent), m_expectedUid(expectedUid), m_server(new QLocalServer(this)), m_relisten(new QTimer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &HandOverServer::accept);
    m_relisten->setInterval(relistenEvery);
    connect(m_relisten, &QTimer::timeout, this, &HandOverServer::listenAgain);
}

HandOverServer::~HandOverServer() {
    // Its connections go first, while the list they leave is still there.
    delete m_server;
}

bool HandOverServer::listen(const QString& socketPath) {
    m_socketPath = socketPath;
    // QLocalServer gives no sign when it stops: a failed accept closes it quietly.
    m_relisten->start();
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

bool HandOverServer::isListening() const { return m_server->isListening(); }

void HandOverServer::listenAgain() {
    if (m_server->isListening() || m_socketPath.isEmpty()) {
        return;
    }
    // Still out of descriptors: the next round tries again.
    QLocalServer::removeServer(m_socketPath);
    m_server->listen(m_socketPath);
}

void HandOverServer::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const std::optional<uid_t> peer = peerUid(socket->socketDescriptor());
        if (!peer || *peer != m_expectedUid) {
            socket->abort();
            socket->deleteLater();
            emit refused();
            continue;
        }
        while (static_cast<int>(m_waiting.size()) >= kMaxWaitingConnections) {
            QLocalSocket* oldest = m_waiting.front();
            forget(oldest);
            oldest->abort();
            oldest->deleteLater();
        }
        serve(socket);
    }
}

void HandOverServer::forget(QLocalSocket* socket) {
    const auto it = std::find(m_waiting.begin(), m_waiting.end(), socket);
    if (it != m_waiting.end()) {
        m_waiting.erase(it);
    }
}

void HandOverServer::serve(QLocalSocket* socket) {
    m_waiting.push_back(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    auto reader = std::make_shared<HandOverReader>();
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    const auto read = [this, socket, reader, limit] {
        if (reader->state() != HandOverReader::State::incomplete) {
            return;
        }
        const QByteArray bytes = socket->readAll();
        const HandOverReader::State state = reader->feed(std::string_view(bytes.constData(), bytes.size()));
        if (state == HandOverReader::State::incomplete) {
            return;
        }
        limit->stop();
        forget(socket);
        // Every message is answered, whatever it holds; only a well-formed one is acted on.
        socket->write(QByteArray(1, kHandOverAnswer));
        socket->flush();
        socket->disconnectFromServer();
        if (state == HandOverReader::State::complete) {
            emit handedOver(QByteArray::fromStdString(reader->argument()));
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    limit->start(kReadLimit);
    if (socket->bytesAvailable() > 0) {
        read();
    }
}

bool handOverToFirstInstance(const QString& socketPath, const std::string& argument,
                             const std::function<void(std::chrono::milliseconds)>& pause) {
    if (socketPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    const auto reached = reachWithRetries(
        [&] {
            socket.abort();
            socket.connectToServer(socketPath);
            return socket.waitForConnected(kConnectLimitMs);
        },
        pause);
    if (!reached) {
        return false;
    }
    const std::string frame = encodeHandOver(argument);
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    if (!socket.waitForBytesWritten(kWriteLimitMs) && socket.bytesToWrite() > 0) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kAnswerLimitMs)) {
            return false;
        }
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kHandOverAnswer;
}

} // namespace qn::host
