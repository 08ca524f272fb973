#include "platform/hosted/supabase_settings_remote_source.h"

#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/fake_clock.h"

#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qn {
namespace {

// A realtime service on 127.0.0.1 that records what the client sends and answers on command.
class FakeRealtimeServer {
public:
    FakeRealtimeServer() : server(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode) {
        QObject::connect(&server, &QWebSocketServer::newConnection, [this]() {
            socket = server.nextPendingConnection();
            socket->setParent(&server);
            QObject::connect(socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
                received.push_back(*parseJson(text.toUtf8()));
            });
        });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString projectUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    void send(const Json& message) { socket->sendTextMessage(QString::fromUtf8(dumpJson(message))); }
    std::optional<Json> lastWithEvent(const std::string& event) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if ((*it)["event"] == event) {
                return *it;
            }
        }
        return std::nullopt;
    }

    QWebSocketServer server;
    QWebSocket* socket = nullptr;
    std::vector<Json> received;
};

// What a listener of the stream saw.
struct Seen {
    std::vector<Json> rows;
    std::vector<QString> errors;
    int done = 0;
};

class SettingsRealtimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.listen());
        AppLogger::setOutputSink([this](const QString& line) { lines << line; });
    }
    void TearDown() override { AppLogger::setOutputSink({}); }

    // A client restored from a stored session of userId (none when empty); no request is made.
    void startClient(const std::string& userId) {
        auto storage = std::make_shared<InMemorySessionStorage>();
        if (!userId.empty()) {
            const Json stored = {{"access_token", "access-1"}, {"token_type", "bearer"},
                                 {"refresh_token", "refresh-1"},
                                 {"expires_at", clock->now().addSecs(3600).toSecsSinceEpoch()},
                                 {"user", {{"id", userId}}}};
            test::awaitTask(storage->write(QString::fromUtf8(dumpJson(stored))));
        }
        client = std::make_shared<HostedBackendClient>(HostedBackendConfig{fake.projectUrl(), "anon-key"}, storage,
                                                       clock);
        test::awaitTask(client->initialize());
        source = std::make_unique<SupabaseSettingsRemoteSource>(client);
    }

    StreamSubscription listen(const QString& userId) {
        return source->subscribeToChanges(userId).listen(
            [this](const Json& row) { seen.rows.push_back(row); },
            [this](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::runtime_error& e) {
                    seen.errors.push_back(QString::fromUtf8(e.what()));
                }
            },
            [this] { ++seen.done; });
    }

    Json joinAndAccept() {
        EXPECT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_join").has_value(); }));
        const Json join = *fake.lastWithEvent("phx_join");
        fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                       {"payload", {{"status", "ok"}, {"response", {{"postgres_changes", Json::array()}}}}}});
        return join;
    }

    void sendChange(const Json& join, const std::string& type, const Json& record, const Json& oldRecord = Json::object()) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "postgres_changes"}, {"ref", nullptr},
                       {"payload", {{"data", {{"type", type}, {"schema", "public"}, {"table", "user_settings"},
                                              {"commit_timestamp", "2026-01-01T12:00:00Z"},
                                              {"record", record}, {"old_record", oldRecord}}}}}});
    }

    // Lets every message already sent reach the client (no real waiting beyond a few turns).
    void settle() { test::pumpUntil([] { return false; }, 50); }

    FakeRealtimeServer fake;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<HostedBackendClient> client;
    std::unique_ptr<SupabaseSettingsRemoteSource> source;
    Seen seen;
    QStringList lines;
};

// ---- session checks ----------------------------------------------------------------------------

struct SessionCase {
    const char* name;
    std::string sessionUser; // empty: nobody signed in
    QString requestedUser;
    QString message;
};

class SettingsSessionTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SettingsSessionTest, FailsTheStreamAndOpensNoChannel) {
    const auto& param = GetParam();
    startClient(param.sessionUser);
    auto subscription = listen(param.requestedUser);

    EXPECT_EQ(seen.errors, std::vector<QString>{param.message});
    EXPECT_EQ(seen.done, 1);
    EXPECT_TRUE(seen.rows.empty());
    settle();
    EXPECT_EQ(fake.socket, nullptr) << "no realtime connection may be opened";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSessionTest,
    ::testing::Values(
        SessionCase{"NoSession", "", "user-1", "Authenticated Supabase session is required."},
        SessionCase{"OtherUser", "user-1", "user-2", "Authenticated user does not match requested user context."},
        // An empty requested id is not a wildcard.
        SessionCase{"EmptyRequestedUser", "user-1", "", "Authenticated user does not match requested user context."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the stream of the row ---------------------------------------------------------------------

TEST_F(SettingsRealtimeTest, JoinsTheUsersRowAndEmitsEachChangeOfIt) {
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    EXPECT_EQ(join["payload"]["config"]["postgres_changes"][0],
              (Json{{"event", "*"}, {"schema", "public"}, {"table", "user_settings"}, {"filter", "user_id=eq.user-1"}}));
    EXPECT_EQ(join["payload"]["access_token"], "access-1");

    sendChange(join, "INSERT", {{"user_id", "user-1"}, {"theme", "light"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 1; }));
    EXPECT_EQ(seen.rows[0], (Json{{"user_id", "user-1"}, {"theme", "light"}}));

    // The update replaces the row rather than adding a second one.
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "dark"}}, {{"user_id", "user-1"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 2; }));
    EXPECT_EQ(seen.rows[1], (Json{{"user_id", "user-1"}, {"theme", "dark"}}));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.done, 0);
}

TEST_F(SettingsRealtimeTest, EventsWithoutARowOfTheUserEmitNothing) {
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();

    // Removed row: the list is empty, so nothing is emitted.
    sendChange(join, "INSERT", {{"user_id", "user-1"}, {"theme", "light"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 1; }));
    sendChange(join, "DELETE", Json::object(), {{"user_id", "user-1"}});
    // A row of someone else, should the service ever send one.
    sendChange(join, "UPDATE", {{"user_id", "user-2"}, {"theme", "secret"}});
    // A marker change to know the earlier ones were handled.
    sendChange(join, "INSERT", {{"user_id", "user-1"}, {"theme", "marker"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 2; }));
    EXPECT_EQ(seen.rows[1]["theme"], "marker");
    EXPECT_EQ(seen.done, 0);
}

TEST_F(SettingsRealtimeTest, FirstGivesTheNextRow) {
    startClient("user-1");
    auto task = source->subscribeToChanges("user-1").first();
    const Json join = joinAndAccept();
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"language", "de"}});
    const Json row = test::awaitTask(std::move(task));
    EXPECT_EQ(row["language"], "de");
    // Having its value, first() stops listening, which leaves the channel.
    EXPECT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));
}

TEST_F(SettingsRealtimeTest, CancellingLeavesTheChannelAndStopsTheRows) {
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    sendChange(join, "INSERT", {{"user_id", "user-1"}, {"theme", "light"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 1; }));

    subscription.cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));
    EXPECT_EQ((*fake.lastWithEvent("phx_leave"))["topic"], join["topic"]);
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "dark"}});
    settle();
    EXPECT_EQ(seen.rows.size(), 1u);
    EXPECT_EQ(seen.done, 0);
}

TEST_F(SettingsRealtimeTest, DroppingTheClientWhileListeningIsSafe) {
    startClient("user-1");
    auto subscription = listen("user-1");
    joinAndAccept();
    settle();
    source.reset();
    client.reset();
    settle();
    subscription.cancel();
    settle();
    EXPECT_TRUE(seen.errors.empty());
}

// ---- failures of the subscription --------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<void(SettingsRealtimeTest&, const Json& join)> fail;
    bool acceptJoin;
    QString logged;
};

class SettingsFailureTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<FailureCase> {
public:
    void refuse(const Json& join) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                       {"payload", {{"status", "error"}, {"response", {{"reason", "Unauthorized"}}}}}});
    }
    void timeOut() { clock->advance(RealtimeClient::kJoinTimeout); }
    void dropSocket() { fake.socket->close(); }
    void serverError(const Json& join) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "system"}, {"ref", nullptr},
                       {"payload", {{"status", "error"}, {"message", "replication lagging"}}}});
    }
};

TEST_P(SettingsFailureTest, EndsTheStreamWithoutErrorAndLogsIt) {
    const auto& param = GetParam();
    startClient("user-1");
    auto subscription = listen("user-1");
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_join").has_value(); }));
    Json join = *fake.lastWithEvent("phx_join");
    if (param.acceptJoin) {
        join = joinAndAccept();
        settle();
    }
    param.fail(*this, join);

    ASSERT_TRUE(test::pumpUntil([&] { return seen.done == 1; }));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_TRUE(seen.rows.empty());
    const QString expected = QStringLiteral("[SettingsRemote] Settings Realtime subscription error: ") + param.logged;
    EXPECT_TRUE(lines.contains(expected)) << lines.join('\n').toStdString();
    for (const auto& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("access-1"))) << "a token reached the log";
    }
    // The stream stays ended, and nothing is retried.
    settle();
    EXPECT_EQ(seen.done, 1);
    EXPECT_EQ(std::count_if(fake.received.begin(), fake.received.end(),
                            [](const Json& m) { return m["event"] == "phx_join"; }),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFailureTest,
    ::testing::Values(
        FailureCase{"RefusedJoin", [](SettingsRealtimeTest& t, const Json& join) {
                        static_cast<SettingsFailureTest&>(t).refuse(join);
                    }, false, "Unauthorized"},
        FailureCase{"JoinTimesOut", [](SettingsRealtimeTest& t, const Json&) {
                        static_cast<SettingsFailureTest&>(t).timeOut();
                    }, false, "subscription timed out"},
        FailureCase{"SocketDropped", [](SettingsRealtimeTest& t, const Json&) {
                        static_cast<SettingsFailureTest&>(t).dropSocket();
                    }, true, "connection closed"},
        FailureCase{"ServerReportsError", [](SettingsRealtimeTest& t, const Json& join) {
                        static_cast<SettingsFailureTest&>(t).serverError(join);
                    }, true, "replication lagging"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
