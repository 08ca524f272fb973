#pragma once

#include "backend/network/network_access.h"
#include "backend/network/mobile_api_client.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qn::test {

// The real mobile client against the fake server on 127.0.0.1, with a fake clock, a token, a
// device id, a content locale and captured log lines.
class MobileApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        clock = std::make_shared<FakeClock>();
        network->reachability().setReporter([this](bool reachable) { reachability.push_back(reachable); }, this);
        client = makeClient(server.baseUrl().toString() + QStringLiteral("/api/v1/mobile/"));
    }

    void TearDown() override { network->reachability().clearReporter(this); }

    std::unique_ptr<MobileApiClient> makeClient(const QString& baseUrl) {
        MobileApiClientDeps deps;
        deps.accessToken = [this]() -> QCoro::Task<std::optional<QString>> {
            // A copy: co_return of a member moves out of it.
            std::optional<QString> copy = token;
            co_return copy;
        };
        deps.deviceId = [this]() -> QCoro::Task<QString> {
            if (deviceIdFails) {
                throw std::runtime_error("secure storage locked");
            }
            co_return QStringLiteral("device-1");
        };
        deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("de"); };
        deps.developerLog = [this](const QString& line, int level) {
            devLines.append(line);
            devLevels.push_back(level);
        };
        deps.diagnosticLog = [this](const ApiDiagnosticEntry& entry) { diagLines.push_back(entry); };
        return std::make_unique<MobileApiClient>(baseUrl, network, clock, std::move(deps));
    }

    // Runs a call to its end, moving the fake clock over every retry wait it schedules (waits are
    // the short delays; the 10 s and longer time-out timers are left alone).
    template <typename T>
    T drive(QCoro::Task<T> task) {
        std::exception_ptr error;
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
        auto runner = [&]() -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(task);
                    result.emplace(0);
                } else {
                    result.emplace(co_await std::move(task));
                }
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        auto running = runner();
        QDeadlineTimer deadline(20000);
        size_t seen = 0;
        while (!done) {
            if (deadline.hasExpired()) {
                throw std::runtime_error("call did not finish");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            while (seen < clock->delays().size()) {
                const auto wait = clock->delays()[seen++];
                if (wait < std::chrono::seconds(10)) {
                    clock->advance(wait);
                }
            }
        }
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*result);
        }
    }

    // The retry waits the client took, in order.
    std::vector<qint64> retryWaits() const {
        std::vector<qint64> out;
        for (const auto& d : clock->delays()) {
            if (d < std::chrono::seconds(10)) {
                out.push_back(d.count());
            }
        }
        return out;
    }

    QString mobilePath(const QString& path) const { return QStringLiteral("/api/v1/mobile") + path; }

    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::unique_ptr<MobileApiClient> client;
    std::optional<QString> token = QStringLiteral("secret-access-token");
    bool deviceIdFails = false;
    QStringList devLines;
    std::vector<int> devLevels;
    std::vector<ApiDiagnosticEntry> diagLines;
    std::vector<bool> reachability;
};

} // namespace qn::test
