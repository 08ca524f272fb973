/*
 * Runs SupabaseSettingsRemoteSource on a real HostedBackendClient against two local fakes, one for
 * the realtime socket and one for REST, joined behind one port by a relay. The shared fixture
 * starts the servers; a test then restores a session, subscribes and accepts the channel join, in
 * that order, because the source checks the session first and reads the rows only after the join.
 * Changes are pushed through the socket fake, and the rows, errors and completions that come out
 * collect in one record which the tests compare. Parameterised suites reuse this flow for session
 * mismatches, failures, read answers and token changes. Waiting is done by pumping until a
 * condition holds, and session expiry and join timeout follow a fake clock.
 */
#include "backend/hosted/supabase_settings_remote_source.h"

#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_realtime_server.h"
#include "support/fake_http_server.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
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

using test::FakeRealtimeServer;

// The hosted service answers its web socket and its REST interface at one address. This front
// door on 127.0.0.1 gives the test the same: each connection is passed on, byte for byte, to the
// web socket fake when its first request asks for an upgrade and to the HTTP fake otherwise.
class FrontDoor {
public:
    // Both ports are copied here, so the two fakes must already be listening. The loop drains the
    // queue because several connections can be pending by the time the signal is handled.
    FrontDoor(quint16 socketPort, quint16 httpPort) : m_socketPort(socketPort), m_httpPort(httpPort) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* downstream = m_server.nextPendingConnection()) {
                relay(downstream);
            }
        });
    }
    // Port 0 lets the system choose a free port. url() is usable only after this has succeeded,
    // since serverPort() is 0 until then.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    // Upstream is a child of downstream, so deleting downstream frees the pair. Downstream is also
    // the context object of the connections made here, which ends them when it is destroyed.
    void relay(QTcpSocket* downstream) {
        auto* upstream = new QTcpSocket(downstream);
        // The lambda below captures by value and is not mutable, so the buffer sits behind a
        // shared pointer to stay writable. Each peek replaces its content with all bytes still
        // unread.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(downstream, &QTcpSocket::readyRead, downstream, [=, this]() {
            // Once upstream is connecting or connected, the destination is settled. Later requests
            // on a kept-alive connection go to the same fake without being inspected.
            if (upstream->state() != QAbstractSocket::UnconnectedState) {
                if (upstream->state() == QAbstractSocket::ConnectedState) {
                    upstream->write(downstream->readAll());
                }
                return; // still connecting: read once connected
            }
            *head = downstream->peek(downstream->bytesAvailable());
            // A head split over several packets waits here for its blank line. Because peek()
            // leaves the bytes in the socket, the next call sees the head from its start and
            // nothing is lost for forwarding.
            if (!head->contains("\r\n\r\n")) {
                return;
            }
            // Lower-casing the copy makes the header match in any capitalisation, while the bytes
            // passed on stay as they were received.
            const bool upgrade = head->toLower().contains("upgrade: websocket");
            upstream->connectToHost(QHostAddress::LocalHost, upgrade ? m_socketPort : m_httpPort);
        });
        // Sends the peeked request and whatever arrived while connecting. Without this write the
        // exchange would stall: the client waits for an answer and sends nothing that would raise
        // readyRead again.
        QObject::connect(upstream, &QTcpSocket::connected, downstream,
                         [=]() { upstream->write(downstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::readyRead, downstream,
                         [=]() { downstream->write(upstream->readAll()); });
        // disconnectFromHost() first flushes pending writes, so the last bytes of an answer still
        // get out when the fake closes right after sending them.
        QObject::connect(upstream, &QTcpSocket::disconnected, downstream,
                         [=]() { downstream->disconnectFromHost(); });
        // This runs inside a signal of downstream itself, so deletion is deferred to the event
        // loop.
        QObject::connect(downstream, &QTcpSocket::disconnected, downstream, [=]() {
            upstream->disconnectFromHost();
            downstream->deleteLater();
        });
    }

    QTcpServer m_server;
    quint16 m_socketPort;
    quint16 m_httpPort;
};

// What a listener of the stream saw.
struct Seen {
    // In order of arrival, so an index tells which event produced a row.
    std::vector<Json> rows;
    std::vector<QString> errors;
    // A count rather than a flag, so that a stream completing twice shows up as 2.
    int done = 0;
};

// GoogleTest builds a new fixture object per test, so servers, client and recorded results start
// fresh. The suites below derive from it and add only their parameter.
class SettingsRealtimeTest : public ::testing::Test {
protected:
    // The order matters: the door needs the ports of both fakes, and those exist only once they
    // listen. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(fake.listen());
        ASSERT_TRUE(rest.listen());
        door = std::make_unique<FrontDoor>(fake.server.serverPort(), rest.port());
        ASSERT_TRUE(door->listen());
        // Unless a test says otherwise, the user has no row yet.
        rest.setDefault("GET", kRowsPath, test::FakeResponse::json(200, Json::array()));
        AppLogger::setOutputSink([this](const QString& line) { lines << line; });
    }
    // The sink is static and captures this fixture, so it has to be cleared while the fixture
    // still exists. Lines logged later, during destruction of the members, are therefore not
    // recorded.
    void TearDown() override { AppLogger::setOutputSink({}); }

    // A client restored from a stored session of userId (none when empty); no request is made.
    void startClient(const std::string& userId) {
        auto storage = std::make_shared<InMemorySessionStorage>();
        if (!userId.empty()) {
            // The expiry is counted from the fake clock: 3600 seconds after its current time, so
            // the restored session has an hour left unless a test advances the clock.
            const Json stored = {{"access_token", "access-1"}, {"token_type", "bearer"},
                                 {"refresh_token", "refresh-1"},
                                 {"expires_at", clock->now().addSecs(3600).toSecsSinceEpoch()},
                                 {"user", {{"id", userId}}}};
            // Awaited before the client is built, so that initialize() finds the session already
            // in storage.
            test::awaitTask(storage->write(QString::fromUtf8(dumpJson(stored))));
        }
        // The door's address serves both interfaces. The literal key reappears in the checks of
        // the request headers and of the token used after sign-out.
        client = std::make_shared<HostedBackendClient>(HostedBackendConfig{door->url(), "anon-key"}, storage,
                                                       network, clock, tasks);
        test::awaitTask(client->initialize());
        source = std::make_unique<SupabaseSettingsRemoteSource>(client, tasks);
    }

    StreamSubscription listen(const QString& userId) {
        return source->subscribeToChanges(userId).listen(
            [this](const Json& row) { seen.rows.push_back(row); },
            [this](std::exception_ptr error) {
                try {
                    // Only std::runtime_error and its subclasses become text; an exception of
                    // another type leaves this handler. The errors compared in the session tests
                    // must therefore derive from it.
                    std::rethrow_exception(error);
                } catch (const std::runtime_error& e) {
                    seen.errors.push_back(QString::fromUtf8(e.what()));
                }
            },
            [this] { ++seen.done; });
    }

    // Waits for the join, then answers with its own topic and ref, which is how the client pairs a
    // reply with its request. The join is returned because later messages need its topic. A join
    // that has already arrived is found at once, so a test may wait for it first and call this
    // afterwards.
    Json joinAndAccept() {
        EXPECT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_join").has_value(); }));
        const Json join = *fake.lastWithEvent("phx_join");
        fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                       {"payload", {{"status", "ok"}, {"response", {{"postgres_changes", Json::array()}}}}}});
        return join;
    }

    // The ref is null because a change is a push, not a reply. An insert or update carries the row
    // in record; a delete leaves record empty and names the row in old_record, for example
    // {"user_id": "user-1"}.
    void sendChange(const Json& join, const std::string& type, const Json& record, const Json& oldRecord = Json::object()) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "postgres_changes"}, {"ref", nullptr},
                       {"payload", {{"data", {{"type", type}, {"schema", "public"}, {"table", "user_settings"},
                                              {"commit_timestamp", "2026-01-01T12:00:00Z"},
                                              {"record", record}, {"old_record", oldRecord}}}}}});
    }

    // Lets every message already sent reach the client (no real waiting beyond a few turns).
    void settle() { test::pumpUntil([] { return false; }, 50); }

    // The path without its query, which is what the HTTP fake matches queued and default answers
    // by.
    static inline const QString kRowsPath = QStringLiteral("/rest/v1/user_settings");

    // Members are destroyed in reverse order, so the fixture lets go of the source and the client
    // before the door and the fakes they talk to.
    FakeRealtimeServer fake;
    test::FakeHttpServer rest;
    std::unique_ptr<FrontDoor> door;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<HostedBackendClient> client;
    std::unique_ptr<SupabaseSettingsRemoteSource> source;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    // The client and the source are given this same scope.
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    Seen seen;
    // Holds the log lines since SetUp. Tests search it for the expected message and for tokens
    // that must not appear.
    QStringList lines;
};

// ---- session checks ----------------------------------------------------------------------------

struct SessionCase {
    // Becomes part of the test name, so it must be unique within the suite and made of letters and
    // digits.
    const char* name;
    std::string sessionUser; // empty: nobody signed in
    QString requestedUser;
    QString message;
};

// The base fixture is a plain Test, so the parameter comes in through WithParamInterface instead
// of TestWithParam.
class SettingsSessionTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<SessionCase> {};

// The checks follow listen() without any pumping, so the error and the completion after it must
// both be delivered before listen() returns.
TEST_P(SettingsSessionTest, FailsTheStreamAndOpensNoChannel) {
    const auto& param = GetParam();
    startClient(param.sessionUser);
    auto subscription = listen(param.requestedUser);

    EXPECT_EQ(seen.errors, std::vector<QString>{param.message});
    EXPECT_EQ(seen.done, 1);
    EXPECT_TRUE(seen.rows.empty());
    // The predicate inside settle() is always false, so it pumps up to its limit of 50. That gives
    // an unwanted connection time to appear before the socket is checked.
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
    // The whole object is compared, so an additional key would fail too. The "*" asks for inserts,
    // updates and deletes alike, and the filter narrows them to the rows of this user on the
    // server side.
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
    // Changes alone do not complete the stream; it stays open for the next one.
    EXPECT_EQ(seen.done, 0);
}

// Shows that nothing happened without relying on a delay: messages are handled in the order sent,
// so once the marker is out, the delete and the foreign update have been dealt with.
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
    // Index 0 is the light row. Had the delete or the row of user-2 been emitted, it would have
    // taken index 1 and this check would fail.
    EXPECT_EQ(seen.rows[1]["theme"], "marker");
    EXPECT_EQ(seen.done, 0);
}

TEST_F(SettingsRealtimeTest, FirstGivesTheNextRow) {
    startClient("user-1");
    // The join is awaited before the task is, so first() has to start listening as soon as it is
    // called. The default read answers an empty list and emits nothing, which leaves the update as
    // the first value.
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
    // The leave must name the topic that was joined, or the server would keep the channel open.
    EXPECT_EQ((*fake.lastWithEvent("phx_leave"))["topic"], join["topic"]);
    // Sent on the old topic after the leave has arrived, as a server may still do with a change
    // already under way. It must reach nobody.
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "dark"}});
    settle();
    EXPECT_EQ(seen.rows.size(), 1u);
    // Cancelling is the listener's own decision and is not reported back as a completion.
    EXPECT_EQ(seen.done, 0);
}

TEST_F(SettingsRealtimeTest, DroppingTheClientWhileListeningIsSafe) {
    startClient("user-1");
    auto subscription = listen("user-1");
    joinAndAccept();
    // Lets the read that follows the join finish first, so that the objects are dropped from an
    // idle stream. The case with a read under way has its own test further down.
    settle();
    source.reset();
    client.reset();
    settle();
    // The subscription outlives both the source and the client, so cancelling it must not depend
    // on either of them.
    subscription.cancel();
    settle();
    EXPECT_TRUE(seen.errors.empty());
}

// ---- failures of the subscription --------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Takes the base fixture because the suite class is declared only below. The lambdas cast it
    // down to SettingsFailureTest, which holds because that suite alone is instantiated with these
    // cases.
    std::function<void(SettingsRealtimeTest&, const Json& join)> fail;
    // False makes the failure hit while the join is still pending; true accepts the join first, so
    // it hits a running stream.
    bool acceptJoin;
    // The complete text after the fixed log prefix, compared exactly.
    QString logged;
};

// The actions are public because the lambdas in the case list call them from outside the class.
class SettingsFailureTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // Answers the join under its own ref, as an acceptance would, but with status "error". The
    // reason given here is the text expected in the log.
    void refuse(const Json& join) {
        fake.send(Json{{"topic", join["topic"]}, {"event", "phx_reply"}, {"ref", join["ref"]},
                       {"payload", {{"status", "error"}, {"response", {{"reason", "Unauthorized"}}}}}});
    }
    // Moves the fake clock by exactly the join timeout, so nothing really waits. The join must
    // have been sent before, since only then is its deadline running.
    void timeOut() { clock->advance(RealtimeClient::kJoinTimeout); }
    void dropSocket() { fake.socket->close(); }
    // A system message has no ref because it answers no request; the topic alone ties it to the
    // joined channel.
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
        // Finds the join already received and answers it. The settle() afterwards lets the empty
        // first read finish, so the failure does not fall into the read.
        join = joinAndAccept();
        settle();
    }
    param.fail(*this, join);

    ASSERT_TRUE(test::pumpUntil([&] { return seen.done == 1; }));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_TRUE(seen.rows.empty());
    const QString expected = QStringLiteral("[SettingsRemote] Settings Realtime subscription error: ") + param.logged;
    // Compares whole lines, so the prefix and the text must both match exactly.
    EXPECT_TRUE(lines.contains(expected)) << lines.join('\n').toStdString();
    for (const auto& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("access-1"))) << "a token reached the log";
    }
    // The stream stays ended, and nothing is retried.
    settle();
    EXPECT_EQ(seen.done, 1);
    // Counts the joins among all messages the server received. A second one would mean that the
    // channel was joined again.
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


// ---- the current rows, read once the channel has joined ----------------------------------------

struct ReadCase {
    const char* name;
    Json answer;               // the rows the REST interface answers
    std::vector<Json> emitted; // what the stream gives before any change
};

// Carries the REST answer and the rows it should produce through the common fixture.
class SettingsInitialReadTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsInitialReadTest, EmitsTheCurrentRowThenFollowsChanges) {
    const auto& param = GetParam();
    // A queued answer is used ahead of the default empty list from SetUp, and it has to be in
    // place before the client can ask.
    rest.enqueue("GET", kRowsPath, test::FakeResponse::json(200, param.answer));
    startClient("user-1");
    auto subscription = listen("user-1");
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_join").has_value(); }));
    settle();
    EXPECT_EQ(rest.requestCount(), 0) << "the read must wait for the channel to join";

    const Json join = joinAndAccept();
    ASSERT_TRUE(test::pumpUntil([&] { return rest.requestCount() == 1; }));
    // The request has arrived; its answer reaches the stream on the client's own time (a loaded
    // machine can take longer than a short pump), so a read that gives rows is waited for.
    if (!param.emitted.empty()) {
        // Uses >= so that a surplus row does not leave the wait hanging; the exact comparison
        // below then reports it.
        ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() >= param.emitted.size(); }));
    }
    settle();
    EXPECT_EQ(seen.rows, param.emitted);

    // The stream then follows the row's changes, on top of what was read.
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "marker"}});
    // One more than the read gave: for OneRow 1 + 1 = 2, for NoRowYet 0 + 1 = 1.
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == param.emitted.size() + 1; }));
    EXPECT_EQ(seen.rows.back(), (Json{{"user_id", "user-1"}, {"theme", "marker"}}));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(rest.requestCount(), 1) << "the rows are read once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsInitialReadTest,
    ::testing::Values(
        ReadCase{"OneRow", Json::array({{{"user_id", "user-1"}, {"theme", "light"}}}),
                 {Json{{"user_id", "user-1"}, {"theme", "light"}}}},
        ReadCase{"NoRowYet", Json::array(), {}},
        ReadCase{"TwoRowsGiveTheFirst",
                 Json::array({{{"user_id", "user-1"}, {"theme", "a"}}, {{"user_id", "user-1"}, {"theme", "b"}}}),
                 {Json{{"user_id", "user-1"}, {"theme", "a"}}}},
        // Should the service ever answer someone else's row, it is not handed out.
        ReadCase{"OtherUsersRowIgnored", Json::array({{{"user_id", "user-2"}, {"theme", "secret"}}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- changes that leave the user's row as it was ------------------------------------------------

struct UnrelatedChangeCase {
    const char* name;
    // Sent as the event's type unchanged, so it can also be a type that the stream does not
    // handle.
    std::string type;
    Json record;
    Json oldRecord;
};

class SettingsUnrelatedChangeTest : public SettingsRealtimeTest,
                                    public ::testing::WithParamInterface<UnrelatedChangeCase> {};

// The source must not emit its current row again just because some event arrived. A repeated row
// would turn the expected dark, marker into dark, dark, marker.
TEST_P(SettingsUnrelatedChangeTest, DoesNotHandTheRowOutAgain) {
    const auto& param = GetParam();
    const Json current = {{"user_id", "user-1"}, {"theme", "dark"}};
    rest.enqueue("GET", kRowsPath, test::FakeResponse::json(200, Json::array({current})));
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    // The read row must be out first; otherwise the event could still be queued behind the read
    // and would not meet a known row.
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 1; }));

    sendChange(join, param.type, param.record, param.oldRecord);
    // A change of the user's row afterwards tells that the one before was handled.
    const Json marker = {{"user_id", "user-1"}, {"theme", "marker"}};
    sendChange(join, "UPDATE", marker);
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() >= 2; }));
    settle();
    EXPECT_EQ(seen.rows, (std::vector<Json>{current, marker}));
    EXPECT_EQ(seen.done, 0);
}

// The cases differ in why the event does not count: another user's key in record, that key in
// old_record for a delete, no key at all, or an unhandled type even though the key is the user's
// own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsUnrelatedChangeTest,
    ::testing::Values(
        UnrelatedChangeCase{"OtherUsersUpdate", "UPDATE", {{"user_id", "user-2"}, {"theme", "secret"}}, Json::object()},
        UnrelatedChangeCase{"OtherUsersInsert", "INSERT", {{"user_id", "user-2"}, {"theme", "secret"}}, Json::object()},
        UnrelatedChangeCase{"OtherUsersDelete", "DELETE", Json::object(), {{"user_id", "user-2"}}},
        UnrelatedChangeCase{"RowWithoutKey", "UPDATE", {{"theme", "keyless"}}, Json::object()},
        UnrelatedChangeCase{"UnknownEventType", "TRUNCATE", {{"user_id", "user-1"}, {"theme", "x"}}, Json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the token the realtime socket presents ----------------------------------------------------

enum class SessionChange { SignOut, Refresh };

struct SupabaseSettingsRemoteSourceTestTokenCase {
    const char* name;
    // Selects the session call and the REST answer prepared for it.
    SessionChange change;
    std::string token; // what a joined channel is told to use from then on
};

class SettingsTokenTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<SupabaseSettingsRemoteSourceTestTokenCase> {};

TEST_P(SettingsTokenTest, JoinedChannelFollowsTheSession) {
    const auto& param = GetParam();
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    EXPECT_EQ(join["payload"]["access_token"], "access-1");
    // The read has to be on its way under the first token before the session changes, so that it
    // does not mix with the sign-out or refresh request.
    ASSERT_TRUE(test::pumpUntil([&] { return rest.requestCount() == 1; }));

    if (param.change == SessionChange::SignOut) {
        // Queued before the call, because awaitTask runs the sign-out to its end and the answer
        // must be ready by then.
        rest.enqueue("POST", "/auth/v1/logout", test::FakeResponse::empty(204));
        test::awaitTask(client->signOut());
    } else {
        rest.enqueue("POST", "/auth/v1/token",
                     test::FakeResponse::json(200, Json{{"access_token", "access-2"}, {"token_type", "bearer"},
                                                        {"expires_in", 3600}, {"refresh_token", "refresh-2"},
                                                        {"user", {{"id", "user-1"}}}}));
        test::awaitTask(client->refreshSession());
    }
    // A signed-out app must not keep receiving the former user's rows under that user's rights.
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("access_token").has_value(); }));
    const Json message = *fake.lastWithEvent("access_token");
    EXPECT_EQ(message["topic"], join["topic"]);
    // The ref of the original join marks which joining of the topic the new token belongs to.
    EXPECT_EQ(message["join_ref"], join["ref"]);
    EXPECT_EQ(message["payload"], (Json{{"access_token", param.token}}));
}

// After sign-out the channel gets the client's configured key, after a refresh the access token
// from the prepared answer.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsTokenTest,
                         ::testing::Values(SupabaseSettingsRemoteSourceTestTokenCase{"SignOutFallsBackToThePublicKey", SessionChange::SignOut, "anon-key"},
                                           SupabaseSettingsRemoteSourceTestTokenCase{"RefreshHandsOverTheNewToken", SessionChange::Refresh, "access-2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsRealtimeTest, ReadAsksForTheUsersRowsAsTheSignedInUser) {
    // The id holds characters with a meaning in a query string. Session and request use the same
    // id, since a mismatch would end the stream before any read.
    startClient("user 1&x=y+z");
    auto subscription = listen("user 1&x=y+z");
    joinAndAccept();
    ASSERT_TRUE(test::pumpUntil([&] { return rest.requestCount() == 1; }));
    const auto request = rest.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, kRowsPath);
    // The id is encoded: its "&", "=" and "+" cannot start another condition or change its value.
    EXPECT_EQ(request.rawPath, QByteArray("/rest/v1/user_settings?select=*&user_id=eq.user%201%26x%3Dy%2Bz"));
    // Just select and user_id. With the "&" left bare, "x=y+z" would have become a third item and
    // user_id would have ended at "user 1".
    EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(request.query.queryItemValue("select"), QStringLiteral("*"));
    EXPECT_EQ(request.query.queryItemValue("user_id", QUrl::FullyDecoded), QStringLiteral("eq.user 1&x=y+z"));
    // The two headers differ on purpose: apikey names the application, while the bearer token
    // makes the read run as the user.
    EXPECT_EQ(request.header("apikey"), QByteArray("anon-key"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer access-1"));
}

TEST_F(SettingsRealtimeTest, ChangesDuringTheReadApplyAfterIt) {
    rest.enqueue("GET", kRowsPath, test::FakeResponse::held());
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    // The held answer keeps the request open at the server, so the change below falls between
    // request and answer without any dependence on timing.
    ASSERT_TRUE(test::pumpUntil([&] { return rest.heldCount() == 1; }));

    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "dark"}});
    settle();
    EXPECT_TRUE(seen.rows.empty()) << "nothing before the read has answered";

    rest.releaseHeld(test::FakeResponse::json(200, Json::array({{{"user_id", "user-1"}, {"theme", "light"}}})));
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 2; }));
    // The read first, then the change that came meanwhile: the later state wins.
    EXPECT_EQ(seen.rows[0]["theme"], "light");
    EXPECT_EQ(seen.rows[1]["theme"], "dark");
    // Gives a duplicate of the buffered change time to appear before the final count.
    settle();
    EXPECT_EQ(seen.rows.size(), 2u);
}

TEST_F(SettingsRealtimeTest, DeleteDuringTheReadLeavesNoRow) {
    rest.enqueue("GET", kRowsPath, test::FakeResponse::held());
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();
    ASSERT_TRUE(test::pumpUntil([&] { return rest.heldCount() == 1; }));
    // Arrives while the source has no rows yet, so it has to be kept and applied to the list once
    // the read answers.
    sendChange(join, "DELETE", Json::object(), {{"user_id", "user-1"}});
    settle();

    rest.releaseHeld(test::FakeResponse::json(200, Json::array({{{"user_id", "user-1"}, {"theme", "light"}}})));
    // The light row counts as one emission although it is already deleted; applying the delete
    // empties the list and emits nothing.
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 1; }));
    // The row read is emitted, then removed; a later insert is the only row.
    sendChange(join, "INSERT", {{"user_id", "user-1"}, {"theme", "new"}});
    ASSERT_TRUE(test::pumpUntil([&] { return seen.rows.size() == 2; }));
    EXPECT_EQ(seen.rows[1]["theme"], "new");
}

TEST_F(SettingsRealtimeTest, FirstGivesTheRowRead) {
    rest.enqueue("GET", kRowsPath,
                 test::FakeResponse::json(200, Json::array({{{"user_id", "user-1"}, {"language", "fr"}}})));
    startClient("user-1");
    // No change is sent in this test, so the value can only come from the read.
    auto task = source->subscribeToChanges("user-1").first();
    joinAndAccept();
    const Json row = test::awaitTask(std::move(task));
    EXPECT_EQ(row["language"], "fr");
    EXPECT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));
}

TEST_F(SettingsRealtimeTest, CancellingDuringTheReadEmitsNothing) {
    rest.enqueue("GET", kRowsPath, test::FakeResponse::held());
    startClient("user-1");
    auto subscription = listen("user-1");
    joinAndAccept();
    ASSERT_TRUE(test::pumpUntil([&] { return rest.heldCount() == 1; }));
    subscription.cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));

    rest.releaseHeld(test::FakeResponse::json(200, Json::array({{{"user_id", "user-1"}, {"theme", "light"}}})));
    settle();
    EXPECT_TRUE(seen.rows.empty());
    // The late answer neither emits a row nor completes the stream.
    EXPECT_EQ(seen.done, 0);
    // A read cut off by cancelling is not a failure, so the source logs nothing for it.
    EXPECT_TRUE(lines.filter(QStringLiteral("SettingsRemote")).isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(SettingsRealtimeTest, DroppingTheClientDuringTheReadIsSafe) {
    rest.enqueue("GET", kRowsPath, test::FakeResponse::held());
    startClient("user-1");
    auto subscription = listen("user-1");
    joinAndAccept();
    ASSERT_TRUE(test::pumpUntil([&] { return rest.heldCount() == 1; }));
    source.reset();
    client.reset();
    // The answer is released only after source and client are gone, so it meets a stream whose
    // owners no longer exist.
    rest.releaseHeld(test::FakeResponse::json(200, Json::array({{{"user_id", "user-1"}, {"theme", "light"}}})));
    settle();
    subscription.cancel();
    settle();
    EXPECT_TRUE(seen.rows.empty()) << "the channel is gone with its client";
    EXPECT_TRUE(seen.errors.empty());
}

// ---- failures of the first read ----------------------------------------------------------------

struct ReadFailureCase {
    const char* name;
    // Given to the first read in place of a list of rows; the join itself is accepted in all
    // cases, so the failure comes from the read alone.
    test::FakeResponse answer;
    QString loggedPart; // part of the logged error
};

class SettingsReadFailureTest : public SettingsRealtimeTest, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(SettingsReadFailureTest, EndsTheStreamWithoutErrorAndLogsIt) {
    const auto& param = GetParam();
    rest.enqueue("GET", kRowsPath, param.answer);
    startClient("user-1");
    auto subscription = listen("user-1");
    const Json join = joinAndAccept();

    ASSERT_TRUE(test::pumpUntil([&] { return seen.done == 1; }));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_TRUE(seen.rows.empty());
    const QString prefix = QStringLiteral("[SettingsRemote] Settings Realtime subscription error: ");
    const QStringList logged = lines.filter(prefix);
    // Exactly one line per failure. filter() matches the prefix anywhere in a line, which is why
    // its position is checked separately.
    ASSERT_EQ(logged.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(logged.first().startsWith(prefix));
    EXPECT_TRUE(logged.first().contains(param.loggedPart)) << logged.first().toStdString();
    for (const auto& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("access-1"))) << "a token reached the log";
        // The read sends the key as well as the token, so an error text built from the request
        // could expose either one.
        EXPECT_FALSE(line.contains(QStringLiteral("anon-key"))) << "the key reached the log";
    }
    // The channel is left, and later changes reach nobody.
    ASSERT_TRUE(test::pumpUntil([&] { return fake.lastWithEvent("phx_leave").has_value(); }));
    sendChange(join, "UPDATE", {{"user_id", "user-1"}, {"theme", "dark"}});
    settle();
    EXPECT_TRUE(seen.rows.empty());
    EXPECT_EQ(seen.done, 1);
    // Holds for the 401 as well: a refused read does not lead to another attempt.
    EXPECT_EQ(rest.requestCount(), 1) << "nothing is retried";
}

// The first two cases are recognised by their status code in the log. NotAList answers 200 with a
// single object, so there the shape of the body is what fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"ServerError", test::FakeResponse::json(500, Json{{"message", "boom"}}), "500"},
        ReadFailureCase{"Refused", test::FakeResponse::json(401, Json{{"message", "JWT expired"}}), "401"},
        ReadFailureCase{"NotAList", test::FakeResponse::json(200, Json{{"user_id", "user-1"}}), "list of rows"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
