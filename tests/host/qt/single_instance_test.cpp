#include "host/qt/single_instance.h"

#include "host/core/hand_over.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qn::host {
namespace {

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

} // namespace
} // namespace qn::host
