#include "host/qt/single_instance.h"

#include "host/core/hand_over.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qn::host {

namespace {

const QString kLockName = QStringLiteral("quorvelin.lock");
const QString kSocketName = QStringLiteral("quorvelin.socket");
// QLockFile's own guard while it removes a lock it takes for stale.
const QString kQtRemovalGuardSuffix = QStringLiteral(".rmlock");
constexpr int kConnectLimitMs = 1000;
constexpr int kWriteLimitMs = 2000;
constexpr int kGuardAttempts = 50;
constexpr useconds_t kGuardPauseUs = 2000;

// Nothing that can be a lock file, and nothing of value: replaced by a lock file.
bool isReplaceable(PathKind kind) {
    return kind == PathKind::symbolicLink || kind == PathKind::namedPipe || kind == PathKind::socket;
}

// Keeps the starts that replace what lies at the lock's path from removing each other's fresh lock:
// an exclusive flock on the runtime folder, held while one looks and removes. Never waits long: a
// start that cannot take it within about 0.1 s replaces nothing.
class ReplacementGuard {
public:
    explicit ReplacementGuard(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        for (int attempt = 0; m_fd >= 0 && attempt < kGuardAttempts; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            ::usleep(kGuardPauseUs);
        }
    }
    ~ReplacementGuard() {
        if (m_fd >= 0) {
            ::close(m_fd); // also lets go of the flock
        }
    }
    ReplacementGuard(const ReplacementGuard&) = delete;
    ReplacementGuard& operator=(const ReplacementGuard&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// Removes a link, a named pipe or a socket at the path (a link itself, never what it names) while
// the guard is held: looked at again under the guard, for another start may have put its lock there.
void removeReplaceable(const QString& path, const ReplacementGuard& guard) {
    if (guard.held() && isReplaceable(pathKindAt(path))) {
        (void)::unlink(QFile::encodeName(path).constData());
    }
}

// Whether a file at a lock's path is one QLockFile may read: it reads a whole line at a time, so a
// long file would be read whole into memory. Judged by its size and by whether it opens, without
// reading a byte; what is no file is judged elsewhere.
enum class LockFileFit { fits, tooLarge, unreadable };

LockFileFit lockFileFit(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return LockFileFit::fits;
    }
    if (info.st_size > kMaxLockFileBytes) {
        return LockFileFit::tooLarge;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? LockFileFit::unreadable : LockFileFit::fits;
    }
    ::close(fd);
    return LockFileFit::fits;
}

// Whether a running process holds a lock on the file: QLockFile keeps an flock on its file for as
// long as it holds the lock. False when the file cannot be opened to find out.
bool heldByARunningProcess(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also lets go of the lock this look may have taken
    return held;
}

QStringList pathsQLockFileReads(const QString& lockPath) { return {lockPath, lockPath + kQtRemovalGuardSuffix}; }

// A file QLockFile must not read that a running process holds: it is that process's, and this
// start leaves it alone.
bool unfitLockIsHeld(const QString& lockPath) {
    const QStringList paths = pathsQLockFileReads(lockPath);
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) {
        return lockFileFit(path) != LockFileFit::fits && heldByARunningProcess(path);
    });
}

// Removes a file that QLockFile must not read and no running process holds, looked at again under
// the guard. An obstacle naming it when it is still there.
std::optional<LockObstacle> replaceUnfitLock(const QString& folder, const QString& path) {
    const auto abandonedAndUnfit = [&path] {
        return lockFileFit(path) != LockFileFit::fits && !heldByARunningProcess(path);
    };
    if (!abandonedAndUnfit()) {
        return std::nullopt;
    }
    const ReplacementGuard guard(folder);
    if (guard.held() && abandonedAndUnfit()) {
        (void)::unlink(QFile::encodeName(path).constData());
    }
    const LockFileFit fit = lockFileFit(path);
    if (fit == LockFileFit::fits || heldByARunningProcess(path)) {
        return std::nullopt;
    }
    return LockObstacle{path, PathKind::regularFile,
                        fit == LockFileFit::tooLarge ? LockObstacle::Problem::tooLarge
                                                     : LockObstacle::Problem::unreadable};
}

// QLockFile opens and reads a lock file it finds, and its removal guard when it takes the lock for
// stale: both must be files or nothing before it is asked, or the start waits for ever on a named
// pipe, and short files it can read, or it reads a huge one whole. None when they are (or when a
// running process holds one it must not read: see unfitLockIsHeld); else the path and what stands
// there in place of a lock file.
std::optional<LockObstacle> clearForQLockFile(const QString& folder, const QString& lockPath) {
    const QStringList paths = pathsQLockFileReads(lockPath);
    if (std::any_of(paths.begin(), paths.end(), [](const QString& path) { return isReplaceable(pathKindAt(path)); })) {
        const ReplacementGuard guard(folder);
        for (const QString& path : paths) {
            removeReplaceable(path, guard);
        }
    }
    for (const QString& path : paths) {
        const PathKind kind = pathKindAt(path);
        // A directory where the removal guard goes only makes QLockFile's removal fail; what
        // cannot be looked at is left to QLockFile, whose attempt says what is wrong.
        const bool harmless = kind == PathKind::missing || kind == PathKind::regularFile || kind == PathKind::unknown ||
                              (path != lockPath && !isReplaceable(kind));
        if (!harmless) {
            return LockObstacle{path, kind};
        }
        if (auto obstacle = replaceUnfitLock(folder, path)) {
            return obstacle;
        }
    }
    return std::nullopt;
}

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

PathKind pathKindAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::unknown;
    }
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        return PathKind::regularFile;
    case S_IFLNK:
        return PathKind::symbolicLink;
    case S_IFIFO:
        return PathKind::namedPipe;
    case S_IFSOCK:
        return PathKind::socket;
    case S_IFDIR:
        return PathKind::directory;
    case S_IFCHR:
    case S_IFBLK:
        return PathKind::device;
    default:
        return PathKind::unknown;
    }
}

const char* describePathKind(PathKind kind) {
    switch (kind) {
    case PathKind::missing:
        return "nothing";
    case PathKind::regularFile:
        return "a file";
    case PathKind::symbolicLink:
        return "a symbolic link";
    case PathKind::namedPipe:
        return "a named pipe";
    case PathKind::socket:
        return "a socket";
    case PathKind::directory:
        return "a directory";
    case PathKind::device:
        return "a device";
    case PathKind::unknown:
        break;
    }
    return "something that cannot be looked at";
}

QByteArray describeLockObstacle(const LockObstacle& obstacle) {
    switch (obstacle.problem) {
    case LockObstacle::Problem::tooLarge:
        return "too large to be a lock";
    case LockObstacle::Problem::unreadable:
        return "a file that cannot be read";
    case LockObstacle::Problem::notAFile:
        break;
    }
    return QByteArray(describePathKind(obstacle.kind)) + ", not a file";
}

SingleInstance::SingleInstance(QString runtimeFolder) : m_folder(std::move(runtimeFolder)) {}

SingleInstance::Role SingleInstance::acquire() {
    if (m_folder.isEmpty()) {
        return Role::first;
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process has ended is stale: the first instance holds it for its whole run,
    // however long.
    m_lock->setStaleLockTime(0);
    m_obstacle = clearForQLockFile(m_folder, lockPath());
    if (m_obstacle) {
        // Like a lock that cannot be made: this start runs on its own.
        return Role::first;
    }
    if (unfitLockIsHeld(lockPath())) {
        return Role::second;
    }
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
    // What lies there may have changed since this start first looked.
    m_obstacle = clearForQLockFile(m_folder, lockPath());
    if (m_obstacle || unfitLockIsHeld(lockPath())) {
        return false;
    }
    // Two starts that find the same abandoned lock: only one replaces it, and the other then
    // finds the new one held.
    const ReplacementGuard guard(m_folder);
    if (!guard.held()) {
        return false;
    }
    if (m_lock->tryLock(0)) {
        m_ownsLock = true;
        return true;
    }
    // A file is removed only when no process holds the lock on it, whatever it holds or fails to
    // hold.
    const bool removed = pathKindAt(lockPath()) == PathKind::regularFile && m_lock->removeStaleLockFile();
    if (removed && m_lock->tryLock(0)) {
        m_ownsLock = true;
        return true;
    }
    return false;
}

QString SingleInstance::lockPath() const { return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(kLockName); }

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
    if (m_server->listen(m_socketPath)) {
        emit listeningAgain();
    }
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

bool anInstanceListensAt(const QString& socketPath) {
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // A listener whose queue of connections is full (it is busy or stopped) still listens.
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
                           errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

HandOverResult handOverToFirstInstance(const QString& socketPath, const std::string& argument,
                                       const std::function<void(std::chrono::milliseconds)>& pause,
                                       std::chrono::milliseconds answerWait) {
    if (socketPath.isEmpty()) {
        return HandOverResult::notDelivered;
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
        return HandOverResult::notDelivered;
    }
    const std::string frame = encodeHandOver(argument);
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    if (!socket.waitForBytesWritten(kWriteLimitMs) && socket.bytesToWrite() > 0) {
        return HandOverResult::notDelivered;
    }
    QDeadlineTimer deadline(answerWait);
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // Still connected: the first instance has the socket but has not served this
            // connection yet. The kernel keeps the message for it until it does.
            return socket.state() == QLocalSocket::ConnectedState ? HandOverResult::queued
                                                                   : HandOverResult::notDelivered;
        }
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kHandOverAnswer ? HandOverResult::answered
                                                                      : HandOverResult::notDelivered;
}

} // namespace qn::host
