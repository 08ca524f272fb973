#include "services/auth/loopback_callback_listener.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/raw_http.h"


#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qn {
namespace {

QByteArray exchange(quint16 port, const QByteArray& request) {
    return test::rawHttpExchange(port, request);
}

class LoopbackListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener.listen();
        // The lambda takes pointers and captures nothing: a coroutine keeps its parameters in its
        // own frame, while captures would die with the lambda when SetUp returns. The result is
        // stored before the flag, so once `finished` is set the callback is final.
        auto run = [](LoopbackCallbackListener* l, std::optional<QUrl>* out, bool* done) -> QCoro::Task<> {
            *out = co_await l->waitForCallback(QStringLiteral("/login-callback"), QStringLiteral("s3cr3t"),
                                               std::chrono::milliseconds(300000), "<p>ok</p>");
            *done = true;
        };
        // A QCoro task starts at once and runs to its first suspension, so the wait is under way
        // before the test body begins.
        m_task.emplace(run(&listener, &callback, &finished));
    }
    void TearDown() override {
        // Closing ends a wait still in progress. The coroutine writes into this fixture's members,
        // so it must have finished before they are destroyed.
        listener.close();
        EXPECT_TRUE(test::pumpUntil([&] { return finished; }));
    }

    // Declared before the listener, which is constructed from it.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    LoopbackCallbackListener listener{clock};
    std::optional<QUrl> callback;
    bool finished = false;

private:
    std::optional<QCoro::Task<>> m_task;
};

TEST_F(LoopbackListenerTest, BindsTheLoopbackAddressOnly) {
    EXPECT_GT(listener.port(), 0);
    EXPECT_TRUE(listener.origin().startsWith(QStringLiteral("http://127.0.0.1:")));
}

TEST_F(LoopbackListenerTest, OnlyAGetOfTheCallbackWithTheStateEndsTheWait) {
    const quint16 port = listener.port();
    // Each of these four requests departs from the right one: by method, by the case of the state,
    // by a trailing slash, or by an absolute target.
    EXPECT_TRUE(exchange(port, "POST /login-callback?code=c&state=s3cr3t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange(port, "GET /login-callback?code=c&state=S3CR3T HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange(port, "GET /login-callback/?code=c&state=s3cr3t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange(port, "GET http://evil/login-callback?state=s3cr3t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    {
        // The header block is never ended by a blank line, so the refusal must come from the size
        // alone.
        const QByteArray big = exchange(port, "GET /login-callback?code=c&state=s3cr3t HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a'));
        EXPECT_TRUE(big.startsWith("HTTP/1.1 431")) << big.left(40).toStdString();
    }
    EXPECT_FALSE(finished);

    const QByteArray page = exchange(port, "GET /login-callback?code=c%2B1&state=s3cr3t HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(page.endsWith("<p>ok</p>")) << page.toStdString();
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->path(), QStringLiteral("/login-callback"));
    // The request carried no host, so the listener supplied this one itself.
    EXPECT_EQ(callback->host(), QStringLiteral("127.0.0.1"));
    // The code must stay percent-encoded, as a bare plus sign can later be read as a space.
    EXPECT_TRUE(callback->query().contains(QStringLiteral("code=c%2B1")));
    // Once answered, the callback is spent.
    EXPECT_TRUE(exchange(port, "GET /login-callback?code=d&state=s3cr3t HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
}

TEST_F(LoopbackListenerTest, TheWaitEndsEmptyAtItsLimit) {
    // One millisecond short of the 300000 ms given to the wait.
    clock->advance(std::chrono::milliseconds(299999));
    EXPECT_FALSE(finished);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    EXPECT_FALSE(callback);
}

// Another local program can open connections and send nothing. Each one is closed after a short
// read deadline, and past the cap the oldest idle one gives way, so the browser's callback is
// always taken.
class LoopbackIdleConnectionTest : public LoopbackListenerTest {
protected:
    static constexpr auto kReadDeadline = LoopbackCallbackListener::kReadDeadline;
    static constexpr int kMaxConnections = LoopbackCallbackListener::kMaxConnections;

    QTcpSocket* openIdle() {
        // Owned by `owner`, so the sockets go with the fixture.
        auto* socket = new QTcpSocket(&owner);
        socket->connectToHost(QHostAddress::LocalHost, listener.port());
        // The system can complete a connection before the listener accepts it, so tests call
        // settle() afterwards.
        EXPECT_TRUE(socket->waitForConnected(2000));
        return socket;
    }
    static bool closedByServer(QTcpSocket* socket) {
        return test::pumpUntil([socket] { return socket->state() == QAbstractSocket::UnconnectedState; }, 2000);
    }
    // Lets the listener accept what is pending.
    static void settle() { test::pumpUntil([] { return false; }, 50); }

    QObject owner;
};

TEST_F(LoopbackIdleConnectionTest, AnIdleConnectionIsClosedAtItsReadDeadline) {
    QTcpSocket* idle = openIdle();
    settle();
    clock->advance(kReadDeadline - std::chrono::milliseconds(1));
    // Gives a close that came too early time to reach the client before the state is read.
    settle();
    EXPECT_EQ(idle->state(), QAbstractSocket::ConnectedState);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(closedByServer(idle));
    EXPECT_FALSE(finished);
}

TEST_F(LoopbackIdleConnectionTest, PastTheCapTheOldestIdleConnectionGoesAndTheCallbackIsTaken) {
    std::vector<QTcpSocket*> idle;
    for (int i = 0; i < kMaxConnections; ++i) {
        idle.push_back(openIdle());
        // Settling after each connection makes the order of acceptance that of opening, so the
        // front one is the oldest.
        settle();
    }
    QTcpSocket* newest = openIdle();
    EXPECT_TRUE(closedByServer(idle.front()));
    settle();
    // Only one connection had to give way for the newest.
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(newest->state(), QAbstractSocket::ConnectedState);

    // The cap is reached again by now, so this request needs yet another idle connection to go.
    const QByteArray page = exchange(listener.port(), "GET /login-callback?code=c&state=s3cr3t HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(page.endsWith("<p>ok</p>")) << page.left(60).toStdString();
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }));
    EXPECT_TRUE(callback.has_value());
}

} // namespace
} // namespace qn
