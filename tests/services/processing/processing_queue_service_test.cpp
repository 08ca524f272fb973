/*
 * Drives the processing queue against an in-memory store and checks which entries it works, in
 * what order, and what it publishes and logs. The fixture's callbacks list entries, process one,
 * report its state and take the permanent-failure mark over the same order, states and errors
 * members, so the outcome of one run decides what the next run lists. Tests fill those members
 * before starting the queue. To act in the middle of a run, a test names an entry in holdAt, pumps
 * events until that entry waits at the gate, changes something, and then opens the gate.
 */
#include "services/processing/processing_queue_service.h"

#include "core/errors/app_exception.h"
#include "services/services_test_support.h"
#include "support/await.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <QHash>

#include <vector>

namespace qn {
namespace {

using test::awaitTask;
using test::pumpUntil;

// A store of entry states behind the queue's callbacks, the way the link repository answers them.
class ProcessingQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = ProcessingQueueService::create(
            [this]() -> QCoro::Task<QStringList> {
                // Counted before the error is raised, so a listing that fails is counted as well.
                ++listings;
                if (listingError) {
                    std::rethrow_exception(listingError);
                }
                QStringList ids;
                for (const QString& id : order) {
                    const QString state = states.value(id);
                    // A failed entry is listed again until its error starts with noretry:, so
                    // state failed with an empty error comes back, while
                    // noretry:retry_limit_reached keeps it out. The two pending states are listed
                    // whatever their error says.
                    const bool retryable = !errors.value(id).startsWith(QStringLiteral("noretry:"), Qt::CaseInsensitive);
                    if (state == u"pending" || state == u"pending_reprocess" || (state == u"failed" && retryable)) {
                        ids << id;
                    }
                }
                co_return ids;
            },
            [this](QString id) -> QCoro::Task<bool> {
                // Recorded before the wait at the gate, so a held entry already shows in calls
                // while its state in the store is still the old one.
                calls << id;
                if (holdAt == id) {
                    co_await gate.wait();
                }
                // A throwing entry leaves its stored state as it was, while one that returns false
                // is stored as failed. The queue has to count both as failures.
                if (throwing.contains(id)) {
                    throw NetworkException(QStringLiteral("boom"));
                }
                const bool ok = !failing.contains(id);
                states.insert(id, ok ? QStringLiteral("completed") : QStringLiteral("failed"));
                co_return ok;
            });
        queue->setGetEntryState([this](QString id) -> QCoro::Task<std::optional<QString>> {
            if (!states.contains(id)) {
                co_return std::nullopt;
            }
            co_return states.value(id);
        });
        // Writes the state and the error together, because the listing needs the noretry: prefix
        // to leave a failed entry out.
        queue->setMarkPermanentlyFailed([this](QString id) -> QCoro::Task<> {
            states.insert(id, QStringLiteral("failed"));
            errors.insert(id, QStringLiteral("noretry:retry_limit_reached"));
            co_return;
        });
        // Listening by itself delivers nothing, so snapshots holds just what the queue publishes
        // from here on; the listing-failure test depends on that.
        subscription = queue->progressStream().listen([this](const QueueProgress& p) { snapshots.push_back(p); });
    }
    // The callbacks capture the fixture, so the queue is stopped while the members they use still
    // exist. The dispose test has already called dispose by then, so a second call must be
    // harmless.
    void TearDown() override { queue->dispose(); }

    void add(const QString& id, const QString& state = QStringLiteral("pending")) {
        order << id;
        states.insert(id, state);
    }
    void run() { awaitTask(queue->startProcessing()); }
    // Folds neighbouring equal states into one, so processing, processing, idle becomes
    // processing, idle. Tests can then check the transitions without fixing how many snapshots a
    // run publishes.
    std::vector<QueueState> statesSeen() const {
        std::vector<QueueState> seen;
        for (const auto& s : snapshots) {
            if (seen.empty() || seen.back() != s.state) {
                seen.push_back(s.state);
            }
        }
        return seen;
    }

    test::LogLines log;
    std::shared_ptr<ProcessingQueueService> queue;
    StreamSubscription subscription;
    std::vector<QueueProgress> snapshots;
    QStringList order;
    QHash<QString, QString> states;
    QHash<QString, QString> errors;
    QStringList calls;
    QStringList failing;
    QStringList throwing;
    QString holdAt;
    test::Gate gate;
    std::exception_ptr listingError;
    int listings = 0;
};

TEST_F(ProcessingQueueTest, EmptyListPublishesOneIdleSnapshot) {
    run();
    ASSERT_EQ(snapshots.size(), 1u);
    // Equal to a default-constructed progress, so an empty list must not pass through the
    // processing state.
    EXPECT_EQ(snapshots.front(), QueueProgress{});
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] startProcessing() called — state=QueueState.idle, hasProcessor=true")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] No pending entries to process")));
}

TEST_F(ProcessingQueueTest, RunWorksOldestFirstAndCountsOutcomes) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"), QStringLiteral("failed"));
    add(QStringLiteral("c"), QStringLiteral("pending_reprocess"));
    // b returns false and c throws, yet both end in failedCount: 1 processed and 2 failed make up
    // the 3 pending.
    failing << QStringLiteral("b");
    throwing << QStringLiteral("c");
    run();

    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    const QueueProgress& last = queue->currentProgress();
    EXPECT_EQ(last.totalPending, 3);
    EXPECT_EQ(last.processedCount, 1);
    EXPECT_EQ(last.failedCount, 2);
    EXPECT_EQ(last.currentEntryId, std::nullopt);
    EXPECT_EQ(last.state, QueueState::idle);
    EXPECT_EQ(statesSeen(), (std::vector<QueueState>{QueueState::processing, QueueState::idle}));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Starting queue: 3 entries")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] ERROR: Failed to process entry c")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Queue complete: 1 processed, 2 failed")));
    EXPECT_EQ(queue->loopDetector().failures(QStringLiteral("b")), 1);
    EXPECT_EQ(queue->loopDetector().failures(QStringLiteral("a")), 0);
}

TEST_F(ProcessingQueueTest, FifthFailureMarksTheEntryPermanentlyFailedAndLaterRunsSkipIt) {
    add(QStringLiteral("x"));
    failing << QStringLiteral("x");
    for (int run = 1; run <= 4; ++run) {
        // The loop variable hides the fixture's run(), hence the explicit this.
        this->run();
        EXPECT_EQ(errors.value(QStringLiteral("x")), QString()) << "run " << run;
    }
    run();
    EXPECT_EQ(errors.value(QStringLiteral("x")), QStringLiteral("noretry:retry_limit_reached"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[LoopDetector] Loop detected: entry x failed 5 consecutive times, marking as permanently failed")));

    // Still listed (say the store did not take the mark): skipped for the rest of the run.
    errors.remove(QStringLiteral("x"));
    // x is in state failed with no error now, so the listing offers it again. That calls stays
    // empty shows the queue's own failure count holding it back, not the store.
    calls.clear();
    run();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Skipping entry x: exceeded retry limit this session")));
}

TEST_F(ProcessingQueueTest, SuccessClearsTheFailureCount) {
    add(QStringLiteral("x"));
    failing << QStringLiteral("x");
    run();
    run();
    // x is stored as failed without a noretry: error, so the third run lists it again and this
    // time it succeeds.
    failing.clear();
    run();
    EXPECT_EQ(queue->loopDetector().failures(QStringLiteral("x")), 0);
}

TEST_F(ProcessingQueueTest, EntryFinishedMeanwhileIsSkippedWithoutACall) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    holdAt = QStringLiteral("a");
    // The task is kept rather than awaited, since the run cannot end before the test opens the
    // gate further down.
    auto running = queue->startProcessing();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    // b is already in the list the run read at its start, so the queue can notice this change by
    // asking for the state again just before it works b.
    states.insert(QStringLiteral("b"), QStringLiteral("completed"));
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return queue->currentProgress().state == QueueState::idle; }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Skipping entry b: state is completed")));
}

TEST_F(ProcessingQueueTest, TriggerDuringARunReRunsWithAFreshList) {
    add(QStringLiteral("a"));
    holdAt = QStringLiteral("a");
    auto running = queue->startProcessing();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    // Returns although the run is still held: on a busy queue the trigger leaves a request for a
    // later re-check and does not wait for it.
    awaitTask(queue->triggerIfIdle());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] triggerIfIdle — queue busy, will re-check after current batch")));
    // A second start while a run is going does nothing.
    awaitTask(queue->startProcessing());
    // Added after the first list was read, so it takes a second listing to find it. By then a is
    // completed and drops out, which leaves new as the one entry of the second batch.
    add(QStringLiteral("new"));
    gate.open();
    // Waiting for the second call as well as for idle keeps an idle state between the two batches,
    // should one show, from ending the wait early.
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2 && queue->currentProgress().state == QueueState::idle; }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("new")}));
    EXPECT_EQ(listings, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Re-triggering queue for newly added entries")));
}

TEST_F(ProcessingQueueTest, PauseLetsTheCurrentEntryFinishAndOnlyStartResumes) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    holdAt = QStringLiteral("a");
    auto running = queue->startProcessing();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    queue->pauseProcessing();
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return queue->currentProgress().state == QueueState::paused; }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Queue paused by request")));

    // A trigger must not undo a pause. The explicit start below does, and it picks up b, which is
    // still pending.
    awaitTask(queue->triggerIfIdle());
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});

    run();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(queue->currentProgress().state, QueueState::idle);
}

// Two starts in the same turn (the mode service and the reconnect hook when the application comes
// online) must not make two runs: the first is still reading its list when the second arrives.
TEST_F(ProcessingQueueTest, StartWhileTheFirstStillReadsItsListMakesNoSecondRun) {
    add(QStringLiteral("a"));
    test::Gate listing;
    // Replaces the queue from SetUp with one whose listing waits at a gate. Its processor never
    // changes a state and the listing returns order unfiltered, so a is offered again at every
    // listing.
    queue = ProcessingQueueService::create(
        [&]() -> QCoro::Task<QStringList> {
            ++listings;
            co_await listing.wait();
            const QStringList copy = order;
            co_return copy;
        },
        [&](QString id) -> QCoro::Task<bool> {
            calls << id;
            co_return true;
        });
    auto first = queue->startProcessing();
    auto second = queue->startProcessing();
    auto third = queue->triggerIfIdle();
    listing.open();
    // The state is idle while the first list is still being read, so idle alone would end this
    // wait too soon; the listing count rules that out.
    ASSERT_TRUE(pumpUntil([&] { return queue->currentProgress().state == QueueState::idle && listings == 2; }));
    // One call comes from the first run and one from the re-check the trigger asked for. The
    // second start adds neither a listing nor a call.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
}

TEST_F(ProcessingQueueTest, ListingFailureEndsTheStartBeforeAnythingChanges) {
    listingError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to get pending processing IDs")));
    // The error reaches the caller of startProcessing. The later run shows that the failed start
    // left no busy mark behind that would block the next one.
    EXPECT_THROW(run(), DatabaseException);
    EXPECT_TRUE(snapshots.empty());
    listingError = nullptr;
    add(QStringLiteral("a"));
    run();
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});
}

TEST_F(ProcessingQueueTest, StaleRecoveryLogsCountsAndSwallowsFailures) {
    // With no reset callback set this does nothing. Like a reset that returns 0, it must leave no
    // Recovered line in the log.
    awaitTask(queue->recoverStaleEntries());
    queue->setResetStaleEntries([]() -> QCoro::Task<int> { co_return 0; });
    awaitTask(queue->recoverStaleEntries());
    EXPECT_FALSE(log.contains(QStringLiteral("Recovered")));
    queue->setResetStaleEntries([]() -> QCoro::Task<int> { co_return 3; });
    awaitTask(queue->recoverStaleEntries());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] Recovered 3 stale processing entries")));
    // Without a co_return this lambda is a plain function, so it throws as it is called, before
    // there is a task to await. Recovery must catch that as well.
    queue->setResetStaleEntries([]() -> QCoro::Task<int> {
        throw DatabaseException(QStringLiteral("Failed to reset stale processing entries"));
    });
    EXPECT_NO_THROW(awaitTask(queue->recoverStaleEntries()));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingQueue] ERROR: Stale entry recovery failed")));
}

TEST_F(ProcessingQueueTest, DisposeStopsBeforeTheNextEntryAndPublishesNothingMore) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    holdAt = QStringLiteral("a");
    auto running = queue->startProcessing();
    ASSERT_TRUE(pumpUntil([&] { return gate.waiting() == 1; }));
    // Taken while a is held, so anything published when a finishes after dispose would raise the
    // count.
    const size_t before = snapshots.size();
    queue->dispose();
    gate.open();
    // The log line is the signal to wait for, because a disposed queue publishes no further
    // snapshot.
    ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("Queue stopped by request")); }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});
    EXPECT_EQ(snapshots.size(), before);
    // b is still pending in the store, so a start after dispose would call the processor if it did
    // anything.
    run();
    EXPECT_EQ(calls, QStringList{QStringLiteral("a")});
}

} // namespace
} // namespace qn
