// The remote sync-event log: the queue's bounds, batches per flush, connectivity noise, sends that
// time out, and the body the backend receives.

#include "core/utils/task_scope.h"
#include "sync/sync_logger_service.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

// Drives SyncLoggerService through a post callback that notes each event in sent, so a test sees
// what was handed over without a server. queue fills the service, flush drains it, and the tests
// weigh sent against queuedCount. With holdPosts set, a post waits on the fake clock, so it ends
// only when a test advances the time or the delays are cancelled. The wire test at the end uses
// the real client in place of the callback and reads the bodies back from the fake backend.
class SyncLoggerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<FakeClock>();
        auto post = [this](PendingSyncLog event) -> QCoro::Task<> {
            // Noted before any waiting, so sent counts the posts that were started, including
            // those later given up.
            sent.push_back(event);
            if (holdPosts) {
                // Never answers within the limit.
                co_await clock->delay(std::chrono::hours(1));
            }
        };
        // Joins category, tag and message with bars, so that a test compares one string; the
        // fourth argument is left out.
        auto record = [this](const QString& category, const QString& tag, const QString& message, const QString&) {
            diagnostics << category + QLatin1Char('|') + tag + QLatin1Char('|') + message;
        };
        service = std::make_shared<SyncLoggerService>(post, clock, tasks, record);
    }
    void TearDown() override {
        // The delays go first: a held post waits an hour of fake time that no test lets pass.
        clock->cancelDelays();
        tasks->shutdown();
    }

    void queue(int n, const QString& type = QStringLiteral("links_sync_completed")) {
        for (int i = 0; i < n; ++i) {
            // The index goes into the event as "n", from 0 up, which lets a test tell which event
            // was dropped or sent twice.
            awaitTask(service->logSyncEvent(QStringLiteral("dev"), type, QStringLiteral("u"),
                                            Json{{"n", i}}, true, QStringLiteral("info")));
        }
    }

    std::shared_ptr<FakeClock> clock;
    // The service works in this scope too, so runningCount tells a test when the flush that an
    // error event starts has ended.
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<SyncLoggerService> service;
    std::vector<PendingSyncLog> sent;
    QStringList diagnostics;
    bool holdPosts = false;
};

TEST_F(SyncLoggerServiceTest, TheQueueKeepsTheNewestHundredAndAFlushSendsTwoBatchesOfTwenty) {
    // One more than the queue holds: the events carry n 0 to 100, n 0 falls out and n 1 becomes
    // the oldest.
    queue(101);
    EXPECT_EQ(service->queuedCount(), SyncLoggerService::kMaxQueued);
    awaitTask(service->flush());
    ASSERT_EQ(sent.size(), 40u);
    EXPECT_EQ(sent.front().eventData, std::optional<Json>(Json{{"n", 1}})) << "the first event was dropped";
    EXPECT_EQ(service->queuedCount(), 60);

    sent.clear();
    // Sixty are left and a flush takes at most 40, so the first of these sends 40 and the second
    // 20.
    awaitTask(service->flush());
    awaitTask(service->flush());
    EXPECT_EQ(sent.size(), 60u);
    EXPECT_EQ(service->queuedCount(), 0);
}

TEST_F(SyncLoggerServiceTest, AnEventIsQueuedWithoutWaitingForAnySend) {
    queue(3);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(service->queuedCount(), 3);
}

struct ErrorEventCase {
    const char* type;
    const char* error;
    bool noise;
};

class SyncLoggerErrorEventTest : public SyncLoggerServiceTest,
                                 public ::testing::WithParamInterface<ErrorEventCase> {};

TEST_P(SyncLoggerErrorEventTest, RealErrorsAreSentAtOnceAndNoiseIsLoweredToInformation) {
    const ErrorEventCase c = GetParam();
    SyncLogLines lines;
    awaitTask(service->logSyncEvent(QStringLiteral("dev"), QString::fromLatin1(c.type), QStringLiteral("u"),
                                    Json{{"error", c.error}}, false, QStringLiteral("error")));
    // logSyncEvent does not wait for the flush a real error starts, so the scope has to run empty
    // before sent is judged.
    pumpUntil([this] { return tasks->runningCount() == 0; });
    if (c.noise) {
        EXPECT_TRUE(sent.empty()) << "noise starts no flush";
        EXPECT_EQ(service->queuedCount(), 1);
        // Noise stays in the queue until some flush takes it. Sending it here lets the checks
        // below read sent[0] in both cases.
        awaitTask(service->flush());
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].severity, c.noise ? QStringLiteral("info") : QStringLiteral("error"));
    const QString line = QStringLiteral("[%1] | {error: %2}").arg(QString::fromLatin1(c.type), QString::fromLatin1(c.error));
    EXPECT_EQ(lines.contains(QStringLiteral("ERROR: ") + line), !c.noise);
    EXPECT_TRUE(lines.contains(line));
}

// Type and text both count: "NetworkException" is noise under links_sync_failed but not under
// process_push_failed, and a database error is real even under links_sync_failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncLoggerErrorEventTest,
    ::testing::Values(ErrorEventCase{"tags_sync_failed", "SocketException: Connection refused", true},
                      ErrorEventCase{"links_sync_failed", "NetworkException: Failed to fetch", true},
                      ErrorEventCase{"devices_sync_failed", "Connection timeout after 10s", true},
                      ErrorEventCase{"tags_diff_sync_failed", "Fetch all tags failed", true},
                      ErrorEventCase{"links_sync_failed", "DatabaseException: Failed to save link", false},
                      ErrorEventCase{"process_push_failed", "NetworkException: refused", false}));

TEST(SyncEventNoiseTest, TheTestReadsTheTypeAndTheDataTogether) {
    EXPECT_FALSE(isConnectivitySyncFailure(QStringLiteral("links_sync_failed"), std::nullopt));
    EXPECT_TRUE(isConnectivitySyncFailure(QStringLiteral("x"), Json{{"error", "Failed host lookup: api"}}));
    // The text is found under any key and inside a list, not only under "error".
    EXPECT_TRUE(isConnectivitySyncFailure(QStringLiteral("x"), Json{{"detail", Json::array({"Receive timeout"})}}));
    EXPECT_FALSE(isConnectivitySyncFailure(QStringLiteral("x"), Json{{"error", "NetworkException: refused"}}))
        << "a network failure counts as noise only in a failed-sync event";
    // Keys keep the order they were given in (sorted, "ids" would come before "strategy"), and
    // texts stand without quotes.
    EXPECT_EQ(syncEventDataText(Json{{"forceFull", false}, {"strategy", "merge"}, {"ids", Json::array({1, "a"})}}),
              QStringLiteral("{forceFull: false, strategy: merge, ids: [1, a]}"));
    EXPECT_EQ(syncEventDataText(std::nullopt), QStringLiteral("null"));
}

TEST_F(SyncLoggerServiceTest, ASendWithoutAnswerIsGivenUpAfterTwelveSecondsAndTheNextEventGoes) {
    queue(2);
    holdPosts = true;
    bool flushed = false;
    // The lambda needs a name: the suspended coroutine reads its captures through the lambda
    // object, which must outlive it.
    auto flushing = [&]() -> QCoro::Task<> {
        co_await service->flush();
        flushed = true;
    };
    auto running = flushing();
    ASSERT_TRUE(clock->armed(SyncLoggerService::kPostTimeout));
    // Posts go one at a time, so the second starts only once the first is given up, and the clock
    // has to be advanced twice.
    EXPECT_EQ(sent.size(), 1u);
    clock->advance(SyncLoggerService::kPostTimeout);
    ASSERT_TRUE(pumpUntil([&] { return sent.size() == 2; }));
    ASSERT_TRUE(clock->armed(SyncLoggerService::kPostTimeout));
    clock->advance(SyncLoggerService::kPostTimeout);
    ASSERT_TRUE(pumpUntil([&] { return flushed; }));
    EXPECT_EQ(diagnostics.size(), 2);
    EXPECT_TRUE(diagnostics.front().startsWith(
        QStringLiteral("backendError|SyncLogger|Remote POST /api/v1/mobile/sync/log failed: ")));
    EXPECT_EQ(service->queuedCount(), 0) << "a failed event is not queued again";
}

TEST_F(SyncLoggerServiceTest, AFlushThatFindsAnotherRunningWaitsAndNeverSendsAnEventTwice) {
    // Five more than one flush sends, so all 45 go out only if the second flush still does its own
    // work after the first.
    queue(45);
    holdPosts = true;
    int finished = 0;
    auto flushing = [&]() -> QCoro::Task<> {
        co_await service->flush();
        ++finished;
    };
    auto first = flushing();
    auto second = flushing();
    // The first post has already read holdPosts as true, since a task runs up to its first wait as
    // soon as it is called.
    holdPosts = false;
    // The first flush's first post is held; the rest answer at once.
    ASSERT_TRUE(clock->armed(SyncLoggerService::kPostTimeout));
    clock->advance(SyncLoggerService::kPostTimeout);
    ASSERT_TRUE(pumpUntil([&] { return finished == 2; }));
    EXPECT_EQ(sent.size(), 45u);
    QSet<int> numbers;
    for (const PendingSyncLog& event : sent) {
        numbers.insert(static_cast<int>((*event.eventData)["n"].get<int>()));
    }
    // 45 sends with 45 different numbers: none was sent twice.
    EXPECT_EQ(numbers.size(), 45);
}

// The body on the wire, through the real client to the fake backend.
class SyncLoggerWireTest : public SyncPassTest {};

TEST_F(SyncLoggerWireTest, EachEventIsOnePostWithTheBodyKeysInOrder) {
    auto tasks = std::make_shared<TaskScope>();
    SyncLoggerService service(SyncLoggerService::postThrough(device->client), clock, tasks);
    await(service.logSyncEvent(QStringLiteral("device-a"), QStringLiteral("sync_triggered"), kUser,
                               Json{{"forceFull", true}, {"strategy", "merge"}}, true, QStringLiteral("info")));
    await(service.logSyncEvent(QStringLiteral("device-a"), QStringLiteral("diff_sync_start"), kUser, std::nullopt, true,
                               QStringLiteral("info")));
    // Gives the flush a result, in the shape the other tasks handed to drive have.
    auto flushed = [](SyncLoggerService& s) -> QCoro::Task<bool> {
        co_await s.flush();
        co_return true;
    };
    drive(flushed(service));
    ASSERT_EQ(backend->syncLog().size(), 2u);
    const Json& body = backend->syncLog()[0];
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "device_id", "sync_id", "event_type", "event_data", "severity",
                                              "is_debug"}));
    // A value that was not given is sent as null; its key is not left out.
    EXPECT_TRUE(body["sync_id"].is_null());
    EXPECT_EQ(body["event_data"], (Json{{"forceFull", true}, {"strategy", "merge"}}));
    EXPECT_EQ(body["is_debug"], true);
    EXPECT_TRUE(backend->syncLog()[1]["event_data"].is_null());
    tasks->shutdown();
}

} // namespace
} // namespace qn::test
