#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/utils/task_scope.h"
#include "core/utils/app_logger.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn::test {

// The real mobile client against the fake server, signed in as "access-token" from "device-1".
inline std::shared_ptr<MobileApiClient> makeTestMobileClient(const FakeHttpServer& server,
                                                             std::shared_ptr<NetworkAccess> network,
                                                             std::shared_ptr<Clock> clock) {
    MobileApiClientDeps deps;
    deps.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("access-token"); };
    deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
    deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
    deps.developerLog = [](const QString&, int) {};
    deps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
    return std::make_shared<MobileApiClient>(server.baseUrl().toString(), std::move(network), std::move(clock),
                                             std::move(deps));
}

// The real mobile client against the fake server on 127.0.0.1, shared the way the state layer
// shares it between the remote sources.
class RemoteSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        clock = std::make_shared<FakeClock>();
        client = makeTestMobileClient(server, network, clock);
    }

    static QString api(const QString& path) { return QStringLiteral("/api/v1/mobile") + path; }

    static FakeResponse ok(const Json& body) { return FakeResponse::json(200, body); }
    static FakeResponse apiError(int status, const char* code, const char* message) {
        Json error = Json::object();
        if (code != nullptr) {
            error["code"] = code;
        }
        error["message"] = message;
        return FakeResponse::json(status, Json{{"error", error}});
    }

    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<MobileApiClient> client;
};

// Collects what the logger hands to the diagnostic log while it lives.
class LogCapture {
public:
    LogCapture() {
        AppLogger::setDiagnosticSink([this](const LogRecord& record) { m_records.push_back(record); });
    }
    ~LogCapture() { AppLogger::setDiagnosticSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The records written under the tag, in order.
    std::vector<LogRecord> withTag(const QString& tag) const {
        std::vector<LogRecord> out;
        for (const LogRecord& record : m_records) {
            if (record.tag == tag) {
                out.push_back(record);
            }
        }
        return out;
    }

private:
    std::vector<LogRecord> m_records;
};

// A copy of the exception_ptr's exception when it is an E.
template <typename E>
std::optional<E> causeAs(const std::exception_ptr& cause) {
    try {
        if (cause) {
            std::rethrow_exception(cause);
        }
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace qn::test
