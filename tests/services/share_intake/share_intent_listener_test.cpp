/*
 * Drives the share listener against a fake host and a fake clock, from the first question for a
 * waiting share to the hand-over of single items. A batch comes in as an answer to that question
 * or as a host event, is filtered for repeats and the app's own addresses, and then either reaches
 * the item callback or gives a result. The fixture's callbacks record what they receive, and log
 * lines stand in for steps that have no other visible effect. Tests that send events first let the
 * cold start finish, so that its answers do not mix with theirs.
 */
#include "services/share_intake/share_intent_listener.h"

#include "core/utils/app_logger.h"
#include "services/share_intake/fake_share_host.h"
#include "support/await.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::sharedItem;

class ShareIntentListenerTest : public ::testing::Test {
protected:
    // The sink has to be in place before start is called, because coldStartDone reads the cold
    // start's progress from these lines.
    void SetUp() override {
        AppLogger::setOutputSink([this](const QString& line) { logLines.append(line); });
    }
    // The sink holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed. Disposing first means that lines logged on disposal still find it.
    void TearDown() override {
        if (listener) {
            listener->dispose();
        }
        AppLogger::setOutputSink({});
    }

    // Builds a new listener on the same host, clock and task scope. A test may call it again to
    // start afresh, but has to dispose of the old listener first, or both would hear the host.
    void start() {
        ShareIntentListener::Options options;
        options.appIdentifier = QStringLiteral("com.quorvelin.app");
        listener = std::make_shared<ShareIntentListener>(
            std::make_shared<ChannelShareIntentSource>(host),
            [this](const ShareProcessingResult& result) { results.push_back(result); },
            [this](SharedMediaFile item) -> QCoro::Task<> {
                // Recorded before the failure below, so a failing item also counts as processed.
                processed.append(item.path);
                if (item.path == QLatin1String("https://fail.example")) {
                    throw std::runtime_error("boom");
                }
                co_return;
            },
            [this]() -> QCoro::Task<> {
                // Counted before the gate is awaited, so a test can see that a batch has reached
                // the sign-in wait while it is still held there.
                ++waits;
                // Without a gate the wait ends at once. With one, each batch waits for an event of
                // its own, so one add(true) lets one batch through.
                if (authGate) {
                    const Stream<bool> gate = authGate->stream();
                    co_await gate.first();
                }
            },
            clock, tasks, options);
        listener->initialize();
    }

    // Lets the cold start run through its three tries (the waits are on the fake clock).
    void finishColdStart() {
        // Each round waits until a timer is pending or the cold start is over. An advance of 1000
        // ms outlasts either delay: the first round passes the 350 ms, the second the 900 ms, and
        // the third finds it done. A failed ASSERT_TRUE leaves only this helper, not the test that
        // called it.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(test::pumpUntil([this] { return clock->pendingCount() > 0 || coldStartDone(); }));
            if (coldStartDone()) {
                return;
            }
            clock->advance(1000ms);
        }
    }
    // Depends on the wording of two log messages. The lines are kept for the whole test, so after
    // one cold start this stays true and cannot be used to wait for a second.
    bool coldStartDone() const {
        return logLines.filter(QStringLiteral("cold_start exhausted")).size() > 0 ||
               logLines.filter(QStringLiteral("origin=cold_start")).size() > 0;
    }
    int resets() const { return host->count(QStringLiteral("reset")); }

    std::shared_ptr<test::FakeShareHost> host = std::make_shared<test::FakeShareHost>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<ShareIntentListener> listener;
    std::shared_ptr<StreamController<bool>> authGate;
    std::vector<ShareProcessingResult> results;
    QStringList processed;
    QStringList logLines;
    int waits = 0;
};

// An absent answer and "[]" both count as empty and lead to another try. Three tries have two
// delays between them, and only the accepted answer causes a reset.
TEST_F(ShareIntentListenerTest, ColdStartTriesThreeTimesAndHandlesTheThirdAnswer) {
    host->initialAnswers = {std::nullopt, QStringLiteral("[]"),
                            encodeSharedMediaBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://a.com"))})};
    start();
    finishColdStart();
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 1; }));
    EXPECT_EQ(host->count(QStringLiteral("getInitialMedia")), 3);
    EXPECT_EQ(clock->delays(), (std::vector<std::chrono::milliseconds>{350ms, 900ms}));
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(logLines.filter(QStringLiteral("accepted (origin=cold_start")).size(), 1);
}

TEST_F(ShareIntentListenerTest, ColdStartGivesUpAfterThreeEmptyAnswersAndOnAFailure) {
    start();
    finishColdStart();
    EXPECT_EQ(host->count(QStringLiteral("getInitialMedia")), 3);
    EXPECT_EQ(logLines.filter(QStringLiteral("cold_start exhausted")).size(), 1);

    // The second listener shares the host's call list, so it is cleared to count from zero. A
    // failure, unlike an empty answer, ends the cold start: one call and no timer left.
    host->calls.clear();
    listener->dispose();
    host->failInitial = true;
    start();
    ASSERT_TRUE(test::pumpUntil([this] { return logLines.filter(QStringLiteral("Share intent error")).size() == 1; }));
    EXPECT_EQ(host->count(QStringLiteral("getInitialMedia")), 1);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(ShareIntentListenerTest, SameBatchThroughTheOtherChannelIsARedelivery) {
    const SharedMediaBatch batch{sharedItem(SharedMediaType::url, QStringLiteral(" https://a.com "))};
    host->initialAnswers = {encodeSharedMediaBatch(batch)};
    start();
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 1; }));
    clock->advance(500ms);
    // Blanks around the address and the case of its letters do not make a new batch. Counted from
    // the first delivery, the repeats come at 500 ms and 3400 ms and the accepted one at 6900 ms.
    // Each of the four deliveries is reset, repeated or not.
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("HTTPS://A.COM"))});
    EXPECT_EQ(logLines.filter(QStringLiteral("Ignoring re-delivery")).size(), 1);
    EXPECT_EQ(resets(), 2);

    // Every repetition restarts the window; 3.5 s after the last one the batch is new again.
    clock->advance(2900ms);
    host->emitBatch(batch);
    EXPECT_EQ(logLines.filter(QStringLiteral("Ignoring re-delivery")).size(), 2);
    clock->advance(3500ms);
    host->emitBatch(batch);
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 2; }));
    EXPECT_EQ(resets(), 4);
    EXPECT_TRUE(results.empty());
}

// A shared text may be private and megabytes long: the listener's log lines name the batch by a
// short signature, never by its text, for a first delivery and for a repeated one alike.
TEST_F(ShareIntentListenerTest, ALongSharedTextNeverReachesTheLogWhole) {
    // The text has 200,025 characters. The marker at its end shows up a line that carries it
    // whole, and the limit on the total length shows up large parts of it.
    const QString secret = QStringLiteral("Dear diary, ") + QString(200'000, u'x') + QStringLiteral(" PRIVATE-TAIL");
    const SharedMediaBatch batch{sharedItem(SharedMediaType::text, secret)};
    host->initialAnswers = {encodeSharedMediaBatch(batch)};
    start();
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 1; }));
    clock->advance(500ms);
    host->emitBatch(batch);
    ASSERT_TRUE(test::pumpUntil([this] { return logLines.filter(QStringLiteral("Ignoring re-delivery")).size() == 1; }));
    EXPECT_EQ(processed.size(), 1);
    qsizetype logged = 0;
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("PRIVATE-TAIL"))) << line.left(300).toStdString();
        logged += line.size();
    }
    EXPECT_LT(logged, 20'000);
}

TEST_F(ShareIntentListenerTest, OwnUrisAreDroppedAndReset) {
    start();
    finishColdStart();
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("com.quorvelin.app://login-callback?code=x"))});
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("quorvelin://join/abc"))});
    EXPECT_EQ(logLines.filter(QStringLiteral("auth-callback URI(s) misrouted")).size(), 2);
    EXPECT_EQ(logLines.filter(QStringLiteral("plugin.reset reason=auth_callback")).size(), 2);
    // Only the app's own address is taken out of a mixed batch; the other item goes on, with one
    // reset for the whole batch.
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("quorvelin://join?t=1")),
                     sharedItem(SharedMediaType::url, QStringLiteral("https://b.com"))});
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 1; }));
    EXPECT_EQ(processed, QStringList{QStringLiteral("https://b.com")});
    EXPECT_EQ(resets(), 3);
    EXPECT_TRUE(results.empty());
}

struct InvalidCase {
    const char* name;
    SharedMediaBatch batch;
    ShareProcessingResult expected;
};

// WithParamInterface adds the parameter to the existing fixture, so its host, clock and helpers
// serve these rows unchanged.
class ShareIntentListenerInvalidTest : public ShareIntentListenerTest,
                                       public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(ShareIntentListenerInvalidTest, AnswersWithoutProcessing) {
    start();
    finishColdStart();
    host->emitBatch(GetParam().batch);
    ASSERT_TRUE(test::pumpUntil([this] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<ShareProcessingResult>{GetParam().expected});
    EXPECT_TRUE(processed.isEmpty());
    // The answer comes without waiting for the sign-in state, as there is nothing to save.
    EXPECT_EQ(waits, 0);
}

// A single skipped record is described by its path, cut to 79 characters and an ellipsis, or by
// "(empty)" when it is blank. Several skipped records give one answer with their number.
INSTANTIATE_TEST_SUITE_P(
    Batches, ShareIntentListenerInvalidTest,
    ::testing::Values(
        InvalidCase{"TwoSkipped",
                    {sharedItem(SharedMediaType::video, QStringLiteral("clip")),
                     sharedItem(SharedMediaType::image, QString(), QStringLiteral("m"))},
                    ShareInvalidPayload{QStringLiteral("No usable content in 2 shared records")}},
        InvalidCase{"LongUnsupportedPath",
                    {sharedItem(SharedMediaType::video, QString(100, QLatin1Char('v')))},
                    ShareInvalidPayload{QStringLiteral("Unsupported share content: ") + QString(79, QLatin1Char('v')) +
                                        QChar(0x2026)}},
        InvalidCase{"EmptyItem",
                    {sharedItem(SharedMediaType::video, QStringLiteral(" "))},
                    ShareInvalidPayload{QStringLiteral("Empty share payload: (empty)")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareIntentListenerTest, BatchesAreProcessedOneAfterAnother) {
    authGate = std::make_shared<StreamController<bool>>();
    start();
    finishColdStart();
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://first.com"))});
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://second.com"))});
    // The second batch was filtered and reset at once, but waits for the first (whose records are
    // read off the UI thread before it waits for the sign-in state).
    EXPECT_EQ(resets(), 2);
    ASSERT_TRUE(test::pumpUntil([this] { return waits == 1; }));
    EXPECT_TRUE(processed.isEmpty());
    authGate->add(true);
    ASSERT_TRUE(test::pumpUntil([this] { return waits == 2; }));
    authGate->add(true);
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 2; }));
    EXPECT_EQ(processed, (QStringList{QStringLiteral("https://first.com"), QStringLiteral("https://second.com")}));
}

TEST_F(ShareIntentListenerTest, AFailingItemGivesAnErrorAndTheNextGoesOn) {
    start();
    finishColdStart();
    // One record throws, one has no address and one is good. The invalid one is only logged, since
    // valid ones stand beside it, so the single result is the error of the first.
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://fail.example")),
                     sharedItem(SharedMediaType::video, QStringLiteral("none")),
                     sharedItem(SharedMediaType::url, QStringLiteral("https://ok.example"))});
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 2; }));
    EXPECT_EQ(results, std::vector<ShareProcessingResult>{ShareError::processing()});
    EXPECT_EQ(logLines.filter(QStringLiteral("Ignoring 1 invalid record(s) alongside 2 valid")).size(), 1);
}

TEST_F(ShareIntentListenerTest, UndecodableEventIsLoggedAndTheStreamGoesOn) {
    start();
    finishColdStart();
    host->emitText(QStringLiteral(R"([{"path":"x","type":"audio"}])"));
    EXPECT_EQ(logLines.filter(QStringLiteral("Share intent error")).size(), 1);
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://next.com"))});
    ASSERT_TRUE(test::pumpUntil([this] { return processed.size() == 1; }));
    EXPECT_TRUE(results.empty());
}

TEST_F(ShareIntentListenerTest, DisposeStopsTheColdStartAndTheStream) {
    start();
    ASSERT_TRUE(test::pumpUntil([this] { return clock->pendingCount() > 0; }));
    listener->dispose();
    // Goes well past the 350 ms delay, so a timer that outlived disposal would ask the host again.
    // Processing events afterwards lets queued work run before the checks that nothing happened.
    clock->advance(2000ms);
    host->emitBatch({sharedItem(SharedMediaType::url, QStringLiteral("https://late.com"))});
    QCoreApplication::processEvents();
    EXPECT_EQ(host->count(QStringLiteral("getInitialMedia")), 1);
    EXPECT_TRUE(processed.isEmpty());
}

} // namespace
} // namespace qn
