// The waits the tests themselves rely on (tests/support): a wait that gives up must leave nothing
// behind that later writes into the finished call.

#include "support/await.h"
#include "support/raw_http.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <coroutine>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace qn::test {
namespace {

// Holds a coroutine until the test resumes it.
struct Gate {
    std::coroutine_handle<> waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiting = handle; }
    void await_resume() const noexcept {}
};

// Records where its last copy was made.
const void* g_lateResultAt = nullptr;
struct LateResult {
    LateResult() = default;
    LateResult(LateResult&&) noexcept { g_lateResultAt = this; }
    LateResult& operator=(LateResult&&) noexcept = default;
};

QCoro::Task<LateResult> endsWhenOpened(Gate* gate) {
    co_await *gate;
    co_return LateResult{};
}

TEST(AwaitTask, ATaskEndingAfterTheTimeOutLeavesItsResultOffTheWaitersFrame) {
    Gate gate;
    EXPECT_THROW(awaitTask(endsWhenOpened(&gate), 1), std::runtime_error);
    ASSERT_TRUE(gate.waiting);

    const char here = 0;
    g_lateResultAt = nullptr;
    gate.waiting.resume();

    ASSERT_NE(g_lateResultAt, nullptr);
    const std::intptr_t distance =
        std::llabs(reinterpret_cast<std::intptr_t>(g_lateResultAt) - reinterpret_cast<std::intptr_t>(&here));
    EXPECT_GT(distance, std::intptr_t(1) << 20) << "the late result went onto the stack, where the wait had its frame";
}

TEST(RawHttpExchange, AServerThatNeverClosesIsCutOffWithWhatItSent) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
        }
    });

    const QByteArray answer = rawHttpExchange(server.serverPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 300);

    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("partial")) << answer.toStdString();
}

} // namespace
} // namespace qn::test
