#include "host/qt/single_instance.h"

#include "host/core/hand_over.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qn::host {
namespace {

// What a connect may meet besides success.
enum class IdleClientEnd { ServerMustListen, ServerMayStop };

// A client end that holds its connection and sends nothing; -1 when no descriptor is left (or, when
// the server may stop, once it has stopped and removed its socket). The server's event loop runs
// while the kernel's queue of unaccepted connections is full.
int connectIdleClient(const QString& socketPath, IdleClientEnd end = IdleClientEnd::ServerMustListen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof(address.sun_path) - 1));
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            return fd;
        }
        if (end == IdleClientEnd::ServerMayStop && (errno == ENOENT || errno == ECONNREFUSED)) {
            ::close(fd);
            return -1;
        }
        if (errno != EAGAIN) {
            break;
        }
        QTest::qWait(1);
    }
    ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    return fd;
}

// Whether the other end has closed the connection (without blocking).
bool closedByServer(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

int highestOpenDescriptor() {
    int highest = 2;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        highest = std::max(highest, name.toInt());
    }
    return highest;
}

class SingleInstanceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QFile::setPermissions(tempPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner));
    }

    // Sends bytes as a second start would and answers what came back.
    QByteArray exchange(const QString& socketPath, const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        QSignalSpy closed(&socket, &QLocalSocket::disconnected);
        QByteArray answer;
        for (int i = 0; i < 3 && socket.state() == QLocalSocket::ConnectedState; ++i) {
            closed.wait(5000);
        }
        if (socket.isReadable()) {
            answer += socket.readAll();
        }
        return answer;
    }
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsTheLockALaterOneIsSecond) {
    SingleInstance first(tempPath());
    EXPECT_EQ(first.acquire(), SingleInstance::Role::first);
    EXPECT_TRUE(first.ownsLock());
    SingleInstance second(tempPath());
    EXPECT_EQ(second.acquire(), SingleInstance::Role::second);
    EXPECT_FALSE(second.ownsLock());
    EXPECT_EQ(second.socketPath(), first.socketPath());
}

TEST_F(SingleInstanceTest, ALongRunningFirstInstanceKeepsItsLock) {
    SingleInstance first(tempPath());
    ASSERT_EQ(first.acquire(), SingleInstance::Role::first);
    QFile lockFile(tempFile(QStringLiteral("quorvelin.lock")));
    ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    lockFile.close();
    EXPECT_EQ(SingleInstance(tempPath()).acquire(), SingleInstance::Role::second);
}

// A file at the lock's path longer than any lock is never read (reading a huge one whole would take
// the memory it fills): nobody's is replaced at once, one a running process holds is left to it and
// makes the start a second one.
struct TooLargeLockCase {
    const char* name;
    bool heldByARunningProcess;
};

class TooLargeLockTest : public SingleInstanceTest, public ::testing::WithParamInterface<TooLargeLockCase> {};

TEST_P(TooLargeLockTest, IsNeverRead) {
    const QString lockPath = tempFile(QStringLiteral("quorvelin.lock"));
    QFile large(lockPath);
    ASSERT_TRUE(large.open(QIODevice::ReadWrite));
    ASSERT_TRUE(large.write(QByteArray(kMaxLockFileBytes * 16, 'x')) == kMaxLockFileBytes * 16);
    ASSERT_TRUE(large.flush());
    // As QLockFile holds its file: an flock on its own open file.
    if (GetParam().heldByARunningProcess) {
        ASSERT_EQ(::flock(large.handle(), LOCK_EX | LOCK_NB), 0);
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(lockPath).constData(), IN_ACCESS), 0);

    SingleInstance instance(tempPath());
    const SingleInstance::Role role = instance.acquire();
    const bool replaced = instance.replaceAbandonedLock();

    // Reads only: the file's removal ends the watch with events of its own.
    alignas(inotify_event) char events[4096];
    const ssize_t length = ::read(watch, events, sizeof(events));
    ::close(watch);
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        EXPECT_FALSE(event->mask & IN_ACCESS) << "the file was read";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (GetParam().heldByARunningProcess) {
        EXPECT_EQ(role, SingleInstance::Role::second);
        EXPECT_FALSE(replaced);
        EXPECT_EQ(QFileInfo(lockPath).size(), kMaxLockFileBytes * 16);
    } else {
        EXPECT_EQ(role, SingleInstance::Role::first);
        EXPECT_TRUE(instance.ownsLock());
        EXPECT_LT(QFileInfo(lockPath).size(), kMaxLockFileBytes);
    }
    EXPECT_FALSE(instance.lockObstacle().has_value());
}

INSTANTIATE_TEST_SUITE_P(Holders, TooLargeLockTest,
                         ::testing::Values(TooLargeLockCase{"Nobody", false},
                                           TooLargeLockCase{"ARunningProcess", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, WithoutAPrivateFolderEveryStartIsFirst) {
    EXPECT_EQ(SingleInstance(QString()).acquire(), SingleInstance::Role::first);
    EXPECT_TRUE(isPrivateFolder(tempPath()));
    ASSERT_TRUE(QFile::setPermissions(tempPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeOther));
    EXPECT_FALSE(isPrivateFolder(tempPath()));
    EXPECT_FALSE(isPrivateFolder(QStringLiteral("/")));
}

TEST_F(SingleInstanceTest, AHandOverIsAnsweredAndDelivered) {
    HandOverServer server(::getuid());
    const QString path = tempFile(QStringLiteral("s.socket"));
    ASSERT_TRUE(server.listen(path));
    QSignalSpy handed(&server, &HandOverServer::handedOver);
    const std::string frame = encodeHandOver("https://example.org/x");
    EXPECT_EQ(exchange(path, QByteArray::fromStdString(frame)), QByteArray(1, '\x01'));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/x"));
}

TEST_F(SingleInstanceTest, AnotherTagIsAnsweredButNotActedOn) {
    HandOverServer server(::getuid());
    const QString path = tempFile(QStringLiteral("s.socket"));
    ASSERT_TRUE(server.listen(path));
    QSignalSpy handed(&server, &HandOverServer::handedOver);
    EXPECT_EQ(exchange(path, QByteArray("QNSX\0\0\0\x01x", 9)), QByteArray(1, '\x01'));
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(SingleInstanceTest, AConnectionOfAnotherUserIsClosedUnanswered) {
    // The server serves a user this test is not: the peer credentials of the test's connection
    // do not match.
    HandOverServer server(::getuid() + 1);
    const QString path = tempFile(QStringLiteral("s.socket"));
    ASSERT_TRUE(server.listen(path));
    QSignalSpy handed(&server, &HandOverServer::handedOver);
    QSignalSpy refused(&server, &HandOverServer::refused);
    EXPECT_TRUE(exchange(path, QByteArray::fromStdString(encodeHandOver("/etc/passwd"))).isEmpty());
    EXPECT_EQ(refused.size(), 1);
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplaced) {
    const QString path = tempFile(QStringLiteral("s.socket"));
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    HandOverServer server(::getuid());
    EXPECT_TRUE(server.listen(path));
}

// Connections that never send their message cannot fill the process's descriptor table: past the cap
// the oldest one waiting is closed, and a hand-over still gets through.
TEST_F(SingleInstanceTest, IdleConnectionsPastTheCapAreClosedOldestFirst) {
    HandOverServer server(::getuid());
    const QString path = tempFile(QStringLiteral("s.socket"));
    ASSERT_TRUE(server.listen(path));
    QSignalSpy handed(&server, &HandOverServer::handedOver);
    constexpr int kBeyond = 10;
    std::vector<int> clients;
    for (int i = 0; i < HandOverServer::kMaxWaitingConnections + kBeyond; ++i) {
        clients.push_back(connectIdleClient(path));
    }
    const int sender = connectIdleClient(path);
    const std::string frame = encodeHandOver("https://example.org/after-the-crowd");
    ASSERT_EQ(::send(sender, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    // The server takes connections in the order they came: once the last one is handled, every
    // idle one before it has been accepted.
    ASSERT_TRUE(handed.wait(5000));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/after-the-crowd"));
    for (int i = 0; i < static_cast<int>(clients.size()); ++i) {
        EXPECT_EQ(closedByServer(clients[i]), i <= kBeyond) << "connection " << i;
    }
    EXPECT_LE(server.waitingConnections(), HandOverServer::kMaxWaitingConnections);
    for (const int fd : clients) {
        ::close(fd);
    }
    ::close(sender);
}

// A process out of descriptors cannot accept: Qt's server then closes and removes its socket. The
// server listens again once descriptors are free. It tries again at every turn of the event loop
// here, so it is back before the test could see its socket gone: the stop is told by its return.
TEST_F(SingleInstanceTest, AServerStoppedByRunningOutOfDescriptorsListensAgain) {
    HandOverServer server(::getuid(), nullptr, std::chrono::milliseconds(0));
    const QString path = tempFile(QStringLiteral("s.socket"));
    ASSERT_TRUE(server.listen(path));
    QSignalSpy back(&server, &HandOverServer::listeningAgain);

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(highestOpenDescriptor() + 1 + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> clients;
    // The server may stop (and remove its socket) before this process runs out of descriptors itself.
    const auto connectUntilStopped = [&] { return connectIdleClient(path, IdleClientEnd::ServerMayStop); };
    for (int fd = connectUntilStopped(); fd >= 0; fd = connectUntilStopped()) {
        clients.push_back(fd);
    }
    // Connections still waiting to be accepted meet a full descriptor table once the loop turns.
    const bool stopped = !back.isEmpty() || back.wait(5000);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    for (const int fd : clients) {
        ::close(fd);
    }
    ASSERT_FALSE(clients.empty());
    ASSERT_TRUE(stopped) << "the server never ran out of descriptors";

    EXPECT_TRUE(QTest::qWaitFor([&] { return server.isListening() && QFile::exists(path); }, 5000));
    QSignalSpy handed(&server, &HandOverServer::handedOver);
    EXPECT_EQ(exchange(path, QByteArray::fromStdString(encodeHandOver("https://example.org/later"))),
              QByteArray(1, '\x01'));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/later"));
}

} // namespace
} // namespace qn::host
