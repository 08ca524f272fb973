#pragma once

// The repositories' tests run on a real database file in a fresh folder and talk real HTTP to the
// fake server on 127.0.0.1 through the real mobile client, all on a fake clock.

#include "core/errors/app_exception.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "core/domain/repositories/stream.h"

#include "database/daos/dao_test_fixture.h"
#include "backend/remote/remote_source_fixture.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn::test {

// Catches one exception type, or fails the test when the call does not throw it.
template <typename E, typename Fn>
E expectThrows(Fn&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "did not throw";
    throw std::runtime_error("expected an exception");
}

class RepositoryTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        clock = clockPtr();
        ASSERT_TRUE(server.listen());
        client = makeTestMobileClient(server, network, clock);
    }
    void TearDown() override {
        // Background work (refreshes, list resolutions) ends before what it uses goes.
        tasks->shutdown(std::chrono::seconds(5));
        DaoTest::TearDown();
    }

    static QString api(const QString& path) { return QStringLiteral("/api/v1/mobile") + path; }
    static FakeResponse ok(const Json& body) { return FakeResponse::json(200, body); }
    static FakeResponse apiError(int status, const char* message) {
        return FakeResponse::json(status, Json{{"error", {{"code", "bad_request"}, {"message", message}}}});
    }

    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    FakeHttpServer server;
    // The database's clock, shared with the services under test.
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<MobileApiClient> client;
};

// One operation of a repository and the text its failure carries when the database fails.
template <typename Repo>
struct DatabaseFailureCase {
    const char* name;
    const char* message;
    std::function<QCoro::Task<>(Repo&)> call;
};

// With the database closed, the operation fails with DatabaseException carrying the case's text
// and, as its cause, the failure of the data layer.
template <typename Repo>
void expectDatabaseFailure(AppDatabase& database, Repo& repo, const DatabaseFailureCase<Repo>& failure) {
    database.close();
    const auto e = expectThrows<DatabaseException>([&] { awaitTask(failure.call(repo)); });
    EXPECT_EQ(e.message(), QString::fromUtf8(failure.message));
    EXPECT_TRUE(e.cause());
}

// Awaits a task for its effect or failure only.
template <typename T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// Collects what a stream hands out.
template <typename T>
struct StreamRecorder {
    std::vector<T> values;
    std::vector<std::exception_ptr> errors;
    bool done = false;
    StreamSubscription subscription;

    void listen(const Stream<T>& stream) {
        subscription = stream.listen([this](const T& v) { values.push_back(v); },
                                     [this](std::exception_ptr e) { errors.push_back(e); }, [this] { done = true; });
    }
    bool waitForValues(std::size_t n, int timeoutMs = 5000) {
        return pumpUntil([&] { return values.size() >= n; }, timeoutMs);
    }
    bool waitForErrors(std::size_t n, int timeoutMs = 5000) {
        return pumpUntil([&] { return errors.size() >= n; }, timeoutMs);
    }
};

} // namespace qn::test
