/*
 * Runs a real extension client inside a test, with an in-memory host, a scripted local HTTP server
 * and a fake clock. SetUp starts the server before it builds the client, because the client's
 * address comes from the listening server. A test queues answers and hands a client call to drive,
 * which starts it, pumps the Qt event loop, steps the clock over short waits, and returns the
 * result or rethrows the failure. The session and refresh settings are fixture members that the
 * client's callbacks use while a call runs, so a test may change them midway.
 */
#pragma once

#include "backend/extension/ext_api_client.h"
#include "backend/extension/extension_bridge.h"
#include "backend/network/backend_reachability.h"
#include "core/utils/app_logger.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qn::test {

// An extension host kept in memory; any read or write can be made to fail.
class FakeExtensionBridge final : public ExtensionBridge {
public:
    std::optional<QString> token;
    std::optional<QString> machineId;
    std::optional<QString> deviceId;
    std::optional<QString> appLanguage;
    std::optional<QString> workspaceSelection;
    std::optional<QString> recordedUser;
    std::optional<QString> snapshotText;
    // Makes the getters throw, since they go through read(); the setters and removeSnapshot do not
    // look at it.
    bool failReads = false;
    int machineIdReads = 0;
    int snapshotRemovals = 0;

    QCoro::Task<std::optional<QString>> getToken() override { co_return read(token); }
    QCoro::Task<> setToken(QString value) override {
        token = value;
        co_return;
    }
    QCoro::Task<std::optional<QString>> getMachineId() override {
        // Counted before the value is read, so a read that fails is counted too.
        ++machineIdReads;
        co_return read(machineId);
    }
    QCoro::Task<std::optional<QString>> getDeviceId() override { co_return read(deviceId); }
    QCoro::Task<std::optional<QString>> getAppLanguage() override { co_return read(appLanguage); }
    QCoro::Task<std::optional<QString>> getWorkspaceSelection() override { co_return read(workspaceSelection); }
    QCoro::Task<> setWorkspaceSelection(QString value) override {
        workspaceSelection = value;
        co_return;
    }
    QCoro::Task<std::optional<QString>> getRecordedUser() override { co_return read(recordedUser); }
    QCoro::Task<> setRecordedUser(QString value) override {
        recordedUser = value;
        co_return;
    }
    QCoro::Task<std::optional<QString>> getSnapshotText() override { co_return read(snapshotText); }
    QCoro::Task<> setSnapshotText(QString value) override {
        snapshotText = value;
        co_return;
    }
    QCoro::Task<> removeSnapshot() override {
        ++snapshotRemovals;
        snapshotText.reset();
        co_return;
    }

private:
    // Called inside the getters' coroutines, so the exception is kept in the task and reaches the
    // caller at co_await, not at the call itself.
    std::optional<QString> read(const std::optional<QString>& value) const {
        if (failReads) {
            throw std::runtime_error("host storage unavailable");
        }
        return value;
    }
};

// A task started now and watched until it ends.
template <typename T>
struct Running {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};

// Shares ownership of the state because the coroutine may still be suspended when start has
// returned. Success and failure both end with done set last, so whoever sees done can rely on
// either result or error being there.
template <typename T>
QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<Running<T>> state) {
    try {
        state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

// The real extension client against the fake server on 127.0.0.1, with a fake clock, a hosted
// session that the test controls, a fake host and the logger's lines captured.
class ExtApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        clock = std::make_shared<FakeClock>();
        bridge = std::make_shared<FakeExtensionBridge>();
        authState = std::make_shared<ExtAuthState>(tasks);
        // The second argument names the owner of the reporter, and TearDown clears it with the
        // same pointer. This callback and the log sink write into the fixture, so both must be
        // removed before it is destroyed.
        network->reachability().setReporter([this](bool reachable) { reachability.push_back(reachable); }, this);
        AppLogger::setOutputSink([this](const QString& line) { logLines.append(line); });
        client = makeClient(server.baseUrl().toString() + QStringLiteral("/api/v1/ext/"), bridge);
    }

    void TearDown() override {
        AppLogger::setOutputSink({});
        network->reachability().clearReporter(this);
    }

    std::unique_ptr<ExtApiClient> makeClient(const QString& baseUrl, std::shared_ptr<ExtensionBridge> host) {
        ExtApiClientDeps deps;
        deps.bridge = std::move(host);
        deps.auth.currentSession = [this]() { return session; };
        // Counts the call before it can wait or fail, so a test can see a refresh that is still
        // held at the gate. Without a session it ends normally and changes nothing.
        deps.auth.refreshSession = [this]() -> QCoro::Task<> {
            ++refreshCount;
            if (refreshGate) {
                // The copy lives in the coroutine's frame, so the wait does not depend on the
                // member staying set.
                QFuture<void> gate = *refreshGate;
                co_await gate;
            }
            if (refreshFails) {
                throw std::runtime_error("refresh rejected");
            }
            if (session) {
                session->accessToken = refreshedToken;
                session->expired = false;
            }
        };
        return std::make_unique<ExtApiClient>(baseUrl, network, clock, authState, std::move(deps));
    }

    template <typename T>
    std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
        auto state = std::make_shared<Running<T>>();
        // The task that watch returns is not kept: a QCoro task starts at once and goes on after
        // its handle is gone, while the shared state carries the outcome.
        watch<T>(std::move(task), state);
        return state;
    }

    // Pumps until every task ended, moving the fake clock over each retry wait (the 10 s and 30 s
    // time-out timers are left alone).
    template <typename T>
    void finish(const std::vector<std::shared_ptr<Running<T>>>& tasks) {
        // Measured in real time, not on the fake clock, so a call that hangs ends the test with an
        // exception after 20 s.
        QDeadlineTimer deadline(20000);
        auto allDone = [&]() {
            for (const auto& t : tasks) {
                if (!t->done) {
                    return false;
                }
            }
            return true;
        };
        while (!allDone()) {
            if (deadline.hasExpired()) {
                throw std::runtime_error("call did not finish");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            // seenDelays belongs to the fixture, so a wait is stepped over once even when several
            // calls are driven in turn. With recorded delays of 30 s, 10 s and 500 ms, the clock
            // moves by 500 ms only.
            while (seenDelays < clock->delays().size()) {
                const auto wait = clock->delays()[seenDelays++];
                if (wait < std::chrono::seconds(10)) {
                    clock->advance(wait);
                }
            }
        }
    }

    template <typename T>
    T drive(QCoro::Task<T> task) {
        auto running = start(std::move(task));
        finish<T>({running});
        if (running->error) {
            std::rethrow_exception(running->error);
        }
        return std::move(*running->result);
    }

    // Uses the same 10 s border as finish, so the list holds the waits that finish steps over and
    // leaves out the time-out timers.
    std::vector<qint64> retryWaits() const {
        std::vector<qint64> out;
        for (const auto& d : clock->delays()) {
            if (d < std::chrono::seconds(10)) {
                out.push_back(d.count());
            }
        }
        return out;
    }

    static QString extPath(const QString& path) { return QStringLiteral("/api/v1/ext") + path; }
    static Json emptyList() { return Json{{"data", Json::array()}}; }

    // Members are destroyed in reverse order, so the client goes before the network, the clock and
    // the server. The network and the task scope are created here because SetUp already needs
    // them.
    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<FakeExtensionBridge> bridge;
    std::shared_ptr<ExtAuthState> authState;
    std::unique_ptr<ExtApiClient> client;
    std::optional<ExtAuthSession> session = ExtAuthSession{QStringLiteral("old-token"), QStringLiteral("refresh-1"), false};
    QString refreshedToken = QStringLiteral("new-token");
    std::optional<QFuture<void>> refreshGate;
    bool refreshFails = false;
    int refreshCount = 0;
    size_t seenDelays = 0;
    QStringList logLines;
    std::vector<bool> reachability;
};

} // namespace qn::test
