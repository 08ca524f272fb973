/*
 * Gives tests a fixture that ties a database, an HTTP client and a task scope to one fake clock,
 * with helpers that catch exceptions, capture log lines and record streams. SetUp makes the clock
 * first, because the database and the client both take it, and starts the server before its base
 * URL goes into the client. The SQL helpers queue a job on the database worker and wait for it, so
 * a test reads as plain sequential code. TearDown ends background tasks before it closes the
 * database.
 */
#pragma once

// The repositories' tests run on a real database file in a fresh folder and talk real HTTP to the
// fake server on 127.0.0.1 through the real mobile client, all on a fake clock.

#include "core/errors/app_exception.h"
#include "core/network/mobile_api_client.h"
#include "core/network/network_access.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "data/database/app_database.h"
#include "domain/repositories/stream.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qn::test {

// Catches one exception type, or fails the test when the call does not throw it.
template <typename E, typename Fn>
E expectThrows(Fn&& fn) {
    // The E handler comes first because E may itself derive from std::exception, and the general
    // handler would then take it.
    try {
        fn();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "did not throw";
    // ADD_FAILURE only records the failure, and there is no E to return here, so throwing is the
    // way out.
    throw std::runtime_error("expected an exception");
}

// An exception_ptr cannot be inspected directly, so it is rethrown and caught by type. Types
// derived from E match too; a null cause or any other type gives false.
template <typename E>
bool causeIs(const std::exception_ptr& cause) {
    try {
        if (cause) {
            std::rethrow_exception(cause);
        }
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The lines the logger writes while it lives.
class LogLines {
public:
    // The sink captures this, so the object must stay at its address while it is installed:
    // copying is deleted and the destructor puts an empty sink in its place.
    LogLines() {
        AppLogger::setOutputSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogLines() { AppLogger::setOutputSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Returns a copy made under the lock, so contains and count walk a snapshot while the logger
    // may go on appending.
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& fragment) const {
        for (const auto& line : lines()) {
            if (line.contains(fragment)) {
                return true;
            }
        }
        return false;
    }
    // Counts lines, not occurrences: a line that holds the fragment twice adds 1.
    int count(const QString& fragment) const {
        int n = 0;
        for (const auto& line : lines()) {
            n += line.contains(fragment) ? 1 : 0;
        }
        return n;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class RepositoryTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        database = std::make_unique<AppDatabase>(tempPath(), clock);
        // A failed assertion leaves SetUp here with the client still null; gtest then skips the
        // test body but still runs TearDown.
        ASSERT_TRUE(server.listen());
        MobileApiClientDeps deps;
        deps.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("access-token"); };
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
        deps.developerLog = [](const QString&, int) {};
        deps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
        client = std::make_shared<MobileApiClient>(server.baseUrl().toString(), network, clock, std::move(deps));
    }
    void TearDown() override {
        // Background work (refreshes, list resolutions) ends before what it uses goes.
        tasks->shutdown(std::chrono::seconds(5));
        // A test may have reset the database itself, so null is accepted.
        if (database) {
            database->close();
        }
        database.reset();
    }

    AppDatabase& db() { return *database; }
    QDateTime now() const { return clock->now(); }
    static QString api(const QString& path) { return QStringLiteral("/api/v1/mobile") + path; }
    static FakeResponse ok(const Json& body) { return FakeResponse::json(200, body); }
    static FakeResponse apiError(int status, const char* message) {
        // The code is the same for every status: apiError(404, "gone") answers 404 with code
        // "bad_request" and message "gone".
        return FakeResponse::json(status, Json{{"error", {{"code", "bad_request"}, {"message", message}}}});
    }

    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    // Raw SQL on the worker, for states the repositories never write themselves.
    void exec(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { c.execute(sql, args); };
        awaitTask(db().run(std::move(job)));
    }
    QVariant value(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args); };
        return awaitTask(db().run(std::move(job)));
    }

    // Counts the statements whose text contains `needle` from now on (several counters may run).
    std::shared_ptr<std::atomic<int>> countStatements(const QString& needle) {
        // Shared, because the test and the trace list both hold it, and atomic, because the worker
        // raises it while the test reads it.
        auto counter = std::make_shared<std::atomic<int>>(0);
        auto job = [this, needle = needle.toUtf8(), counter](db::DbConnection& c) {
            m_traces.emplace_back(needle, counter);
            // SQLite keeps one trace callback per connection. A later call replaces the earlier
            // with the same function and context, so earlier counters go on working through
            // m_traces.
            sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &RepositoryTest::onTrace, this);
        };
        awaitTask(db().run(std::move(job)));
        return counter;
    }

    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::unique_ptr<AppDatabase> database;
    std::shared_ptr<MobileApiClient> client;

private:
    // sqlite3_sql gives the text as prepared, so a needle must match the placeholders and not the
    // bound values.
    static int onTrace(unsigned, void* ctx, void* stmt, void*) {
        auto* self = static_cast<RepositoryTest*>(ctx);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        for (const auto& [needle, counter] : self->m_traces) {
            if (sql && QByteArray(sql).contains(needle)) {
                ++*counter;
            }
        }
        return 0;
    }

    // Touched on the database worker only.
    std::vector<std::pair<QByteArray, std::shared_ptr<std::atomic<int>>>> m_traces;
};

// Collects what a stream hands out.
template <typename T>
struct StreamRecorder {
    std::vector<T> values;
    std::vector<std::exception_ptr> errors;
    bool done = false;
    StreamSubscription subscription;

    void listen(const Stream<T>& stream) {
        // The callbacks capture this, so the recorder must not move or go away while the
        // subscription can still deliver.
        subscription = stream.listen([this](const T& v) { values.push_back(v); },
                                     [this](std::exception_ptr e) { errors.push_back(e); }, [this] { done = true; });
    }
    // Counts from the start of listening: with two values already recorded, waiting for 2 is
    // satisfied at once.
    bool waitForValues(std::size_t n, int timeoutMs = 5000) {
        return pumpUntil([&] { return values.size() >= n; }, timeoutMs);
    }
    bool waitForErrors(std::size_t n, int timeoutMs = 5000) {
        return pumpUntil([&] { return errors.size() >= n; }, timeoutMs);
    }
};

} // namespace qn::test
