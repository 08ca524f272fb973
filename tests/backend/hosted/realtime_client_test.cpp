/*
 * Runs a RealtimeClient against a local fake server and checks the messages it sends, the statuses
 * and changes it reports, and how it reacts to passing time. The fixture's two callbacks store
 * whatever the channel reports in members that the tests poll. Tests that need a channel start
 * with joinAndWait, which hands back the join as the server received it, because a reply has to
 * carry that join's topic and ref. Socket traffic is awaited by pumping until a condition holds,
 * while timeouts and heartbeats are set off by advancing the fake clock.
 */
#include "backend/hosted/realtime_client.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_realtime_server.h"

#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qn {
namespace {

using test::FakeRealtimeServer;

class RealtimeClientTest : public ::testing::Test {
protected:
    // The server has to listen before its url is handed to the client; a failed ASSERT here makes
    // gtest skip the test body. The token is set before any subscribe, so the first join already
    // carries jwt-1.
    void SetUp() override {
        ASSERT_TRUE(fake.listen());
        client = std::make_unique<RealtimeClient>(fake.url(), clock);
        client->setAccessToken(QStringLiteral("jwt-1"));
        channel = client->channel("public", "user_settings", "user_id=eq.u1");
        channel->onChange([this](const RealtimeChange& change) { changes.push_back(change); });
        channel->onStatus([this](RealtimeChannelStatus status, const std::optional<QString>& message) {
            statuses.push_back(status);
            lastMessage = message;
        });
    }

    // Uses EXPECT because gtest's fatal ASSERT macros only compile in functions returning void,
    // and this one returns the join.
    Json joinAndWait() {
        channel->subscribe();
        EXPECT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_join").has_value(); }));
        return *fake.lastWithEvent("phx_join");
    }

    // Echoes the topic and ref of the join, which tie the reply to it. The wait ends at the first
    // recorded status whatever its value, so call this while statuses is still empty.
    void acceptJoin(const Json& join) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                       {"payload", {{"status", "ok"}, {"response", {{"postgres_changes", Json::array()}}}}}});
        ASSERT_TRUE(test::pumpUntil([&] { return !statuses.empty(); }));
    }

    // Members are destroyed in reverse order of declaration, so the server and the clock outlive
    // the client that uses them.
    FakeRealtimeServer fake;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::unique_ptr<RealtimeClient> client;
    RealtimeChannel* channel = nullptr;
    std::vector<RealtimeChange> changes;
    std::vector<RealtimeChannelStatus> statuses;
    // Overwritten on each status, so it belongs to the last entry in statuses.
    std::optional<QString> lastMessage;
};

TEST_F(RealtimeClientTest, SocketAddressOfAProject) {
    // The trailing slash must not end up doubled in the path, and the space in the key shows that
    // it survives encoding in the query.
    const QUrl url = RealtimeClient::socketUrlFor("https://proj.example/", "pub key");
    EXPECT_EQ(url.scheme(), QStringLiteral("wss"));
    EXPECT_EQ(url.path(), QStringLiteral("/realtime/v1/websocket"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("vsn"), QStringLiteral("1.0.0"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("apikey", QUrl::FullyDecoded), QStringLiteral("pub key"));
}

TEST_F(RealtimeClientTest, JoinsWithTableFilterAndTokenThenDeliversChanges) {
    const Json join = joinAndWait();
    const Json& config = join["payload"]["config"]["postgres_changes"][0];
    // Compares the whole object, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(config, (Json{{"event", "*"}, {"schema", "public"}, {"table", "user_settings"}, {"filter", "user_id=eq.u1"}}));
    EXPECT_EQ(join["payload"]["access_token"], "jwt-1");
    EXPECT_EQ(join["join_ref"], join["ref"]);
    acceptJoin(join);
    EXPECT_EQ(statuses, std::vector<RealtimeChannelStatus>{RealtimeChannelStatus::Subscribed});

    // The ref is null because this is a server push, not the answer to a request.
    fake.send(Json{{"topic", join["topic"]}, {"event", "postgres_changes"}, {"ref", nullptr},
                   {"payload", {{"ids", {7}}, {"data", {{"type", "UPDATE"}, {"schema", "public"}, {"table", "user_settings"},
                                                        {"commit_timestamp", "2026-01-01T12:00:00Z"},
                                                        {"record", {{"user_id", "u1"}, {"theme", "dark"}}},
                                                        {"old_record", {{"user_id", "u1"}}}}}}}});
    ASSERT_TRUE(test::pumpUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes[0].type, QStringLiteral("UPDATE"));
    EXPECT_EQ(changes[0].record["theme"], "dark");

    // A refreshed token reaches the joined channel.
    client->setAccessToken(QStringLiteral("jwt-2"));
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("access_token").has_value(); }));
    EXPECT_EQ((*fake.lastWithEvent("access_token"))["payload"]["access_token"], "jwt-2");
}

// A sign-out (or refresh) while the join is on its way: once joined, the channel is handed the
// current token instead of going on with the former user's.
TEST_F(RealtimeClientTest, TokenChangedDuringTheJoinIsPushedOnceJoined) {
    const Json join = joinAndWait();
    EXPECT_EQ(join["payload"]["access_token"], "jwt-1");
    client->setAccessToken(QStringLiteral("anon-key"));
    EXPECT_FALSE(fake.lastWithEvent("access_token").has_value());
    acceptJoin(join);
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("access_token").has_value(); }));
    const Json pushed = *fake.lastWithEvent("access_token");
    EXPECT_EQ(pushed["payload"]["access_token"], "anon-key");
    EXPECT_EQ(pushed["topic"], join["topic"]);
}

TEST_F(RealtimeClientTest, UnchangedTokenIsNotPushedAgainAfterTheJoin) {
    acceptJoin(joinAndWait());
    // The condition never holds, so the loop is pumped until the limit runs out, giving an
    // unwanted push time to arrive. The false result is expected and ignored.
    test::pumpUntil([] { return false; }, 30);
    EXPECT_FALSE(fake.lastWithEvent("access_token").has_value());
}

// Hostile messages: a payload nested thousands of levels deep is refused before it is parsed, and a
// message beyond the size limit closes the socket instead of being collected.
TEST_F(RealtimeClientTest, DeeplyNestedChangeIsIgnoredAndOversizedMessageClosesTheSocket) {
    const Json join = joinAndWait();
    acceptJoin(join);
    const QString topic = QString::fromStdString(join["topic"].get<std::string>());
    // The 5000 opening brackets are matched by 5000 closing ones, so the message is well-formed
    // JSON and only its depth sets it apart.
    const QString nested = QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']'));
    fake.socket->sendTextMessage(QStringLiteral(R"({"topic":"%1","event":"postgres_changes","ref":null,"payload":{"data":)")
                                     .arg(topic) + nested + QStringLiteral("}}"));
    // Messages on one socket arrive in order, so once this ordinary change shows up the nested one
    // has been dealt with. A single entry in changes then proves that the nested one was dropped
    // and the connection survived it.
    fake.send(Json{{"topic", join["topic"]}, {"event", "postgres_changes"}, {"ref", nullptr},
                   {"payload", {{"data", {{"type", "INSERT"}, {"record", {{"user_id", "u1"}}}}}}}});
    ASSERT_TRUE(test::pumpUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, QStringLiteral("INSERT"));

    // Each x takes one byte in UTF-8, so the message is 16 bytes over the limit.
    fake.socket->sendTextMessage(QString(static_cast<qsizetype>(RealtimeClient::kMaxMessageBytes) + 16, QLatin1Char('x')));
    ASSERT_TRUE(test::pumpUntil([&] { return !client->isConnected(); }));
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(RealtimeClientTest, RefusedJoinEndsWithTheReason) {
    const Json join = joinAndWait();
    // A refusal is the same phx_reply event as an acceptance; the status field tells them apart,
    // and the reason inside response becomes the message of the callback.
    fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                   {"payload", {{"status", "error"}, {"response", {{"reason", "Unauthorized"}}}}}});
    ASSERT_TRUE(test::pumpUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), RealtimeChannelStatus::ChannelError);
    EXPECT_EQ(lastMessage, QStringLiteral("Unauthorized"));
}

TEST_F(RealtimeClientTest, UnansweredJoinTimesOut) {
    joinAndWait();
    // Advancing by exactly the timeout has to be enough, so the limit itself counts as expired.
    clock->advance(RealtimeClient::kJoinTimeout);
    ASSERT_TRUE(test::pumpUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), RealtimeChannelStatus::TimedOut);
}

TEST_F(RealtimeClientTest, HeartbeatsAndClosesWhenOneGoesUnanswered) {
    acceptJoin(joinAndWait());
    clock->advance(RealtimeClient::kHeartbeatInterval);
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("heartbeat").has_value(); }));
    const Json beat = *fake.lastWithEvent("heartbeat");
    EXPECT_EQ(beat["topic"], "phoenix");
    // The test sends no reply to the first heartbeat, so a second full interval must close the
    // socket. The two statuses are then Subscribed from the join and Closed.
    clock->advance(RealtimeClient::kHeartbeatInterval);
    ASSERT_TRUE(test::pumpUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses.back(), RealtimeChannelStatus::Closed);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(RealtimeClientTest, ChangesStopAfterUnsubscribe) {
    const Json join = joinAndWait();
    acceptJoin(join);
    channel->unsubscribe();
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));
    // Sent on the old topic after the server has seen the leave, like a change that was already
    // under way; it must not reach the callback.
    fake.send(Json{{"topic", join["topic"]}, {"event", "postgres_changes"}, {"ref", nullptr},
                   {"payload", {{"data", {{"type", "INSERT"}, {"record", {{"user_id", "u1"}}}}}}}});
    test::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(changes.empty());
}

} // namespace
} // namespace qn
