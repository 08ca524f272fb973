// The sync trigger, the forced full sync, the sync status and the link-health scheduler over a fake
// sync repository, a driven sign-in state and the fake clock.

#include "state/sync_status/link_health_scheduler.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"

#include "core/utils/task_scope.h"

#include "core/domain/fakes/fake_sync_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_sign_in.h"
#include "support/log_lines.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;

const QString kSyncStateTestUser = QStringLiteral("user-1");

// Only the time of the last sync is set, which is the field the link-health scheduler goes by.
SyncStatusEntity syncedAt(const QDateTime& when) {
    SyncStatusEntity status;
    status.lastSyncAt = when;
    return status;
}

class SyncStateTest : public ::testing::Test {
protected:
    void TearDown() override { tasks->shutdown(); }

    std::function<std::optional<QString>()> currentUser() {
        // The user is looked up at each call, so a sign-in or sign-out made after an object was
        // built is seen by it.
        return [this]() { return signIn->userId; };
    }
    std::function<std::shared_ptr<SyncRepository>()> repository() {
        // Hands out the one fake each time, so the counters cover the calls of whichever object
        // asked for it.
        return [this]() -> std::shared_ptr<SyncRepository> { return sync; };
    }

    test::LogLines log;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<test::FakeSignIn> signIn = std::make_shared<test::FakeSignIn>();
    std::shared_ptr<test::FakeSyncRepository> sync = std::make_shared<test::FakeSyncRepository>();
};

// ---- the debounced and the immediate trigger -------------------------------------------------------

TEST_F(SyncStateTest, ABurstOfEditsGivesOneDifferentialSyncThirtySecondsAfterTheLast) {
    signIn->userId = kSyncStateTestUser;
    SyncTriggerNotifier trigger(currentUser(), repository(), clock, tasks);
    trigger.triggerSync();
    clock->advance(10s);
    trigger.triggerSync();
    clock->advance(10s);
    trigger.triggerSync();
    // Each trigger replaces the timer of the one before. The triggers come at 0, 10 and 20
    // seconds, so the window ends at 50: after 29 more seconds the clock is at 49 and nothing has
    // run, and one second later the sync is due.
    EXPECT_EQ(clock->pendingCount(), 1);
    clock->advance(29s);
    EXPECT_EQ(sync->differentialSyncs, 0);
    clock->advance(1s);
    // The timer only starts the sync as a task, so the event loop has to run before the count
    // changes.
    ASSERT_TRUE(test::pumpUntil([&] { return sync->differentialSyncs == 1; }));
    EXPECT_FALSE(trigger.hasPendingSync());
    EXPECT_EQ(log.count(QStringLiteral("[SyncTrigger] Sync trigger received (debounce window: 30s)")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[SyncTrigger] Debounce window expired. Triggering differential sync.")), 1);
    // The window fires once and is not armed again without a new trigger.
    clock->advance(5min);
    EXPECT_EQ(sync->differentialSyncs, 1);
}

struct NoAccountCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    std::optional<QString> userId;
};

class NoAccountTest : public SyncStateTest, public ::testing::WithParamInterface<NoAccountCase> {};

TEST_P(NoAccountTest, NothingIsScheduledOrSynced) {
    signIn->userId = GetParam().userId;
    SyncTriggerNotifier trigger(currentUser(), repository(), clock, tasks);
    trigger.triggerSync();
    EXPECT_TRUE(log.contains(QStringLiteral("[SyncTrigger] Skipping sync: no authenticated user")));
    // The user is checked before a timer is armed, so there is nothing left to fire later.
    EXPECT_EQ(clock->pendingCount(), 0);
    test::awaitTask(trigger.triggerBackgroundSync());
    SyncActions actions(currentUser(), repository());
    test::awaitTask(actions.triggerFullSync());
    EXPECT_EQ(sync->differentialSyncs, 0);
    EXPECT_EQ(sync->fullSyncs, 0);
    // The resume message must be missing too: the background trigger gives up before it announces
    // a sync.
    EXPECT_FALSE(log.contains(QStringLiteral("App resumed")));
}

// The guest has an id but no account, so it must be turned away just like nobody at all.
INSTANTIATE_TEST_SUITE_P(Users, NoAccountTest,
                         ::testing::Values(NoAccountCase{"Nobody", std::nullopt},
                                           NoAccountCase{"Guest", kGuestUserId}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncStateTest, TheImmediateTriggerSyncsAtOnceAndLeavesAPendingWindowAlone) {
    signIn->userId = kSyncStateTestUser;
    SyncTriggerNotifier trigger(currentUser(), repository(), clock, tasks);
    trigger.triggerSync();
    test::awaitTask(trigger.triggerBackgroundSync());
    EXPECT_EQ(sync->differentialSyncs, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SyncTrigger] App resumed. Triggering background sync (no debounce).")));
    // The immediate sync neither cancels the waiting window nor counts as its sync; the window
    // still ends in a second one.
    EXPECT_TRUE(trigger.hasPendingSync());
    ASSERT_TRUE(clock->armed(SyncTriggerNotifier::kDebounceWindow));
    clock->advance(30s);
    ASSERT_TRUE(test::pumpUntil([&] { return sync->differentialSyncs == 2; }));
}

TEST_F(SyncStateTest, SyncFailuresAreLoggedAndNeverReachTheCaller) {
    signIn->userId = kSyncStateTestUser;
    // The same failure is used for both ways, first the awaited trigger and then the debounced
    // one.
    sync->syncError = std::make_exception_ptr(std::runtime_error("backend down"));
    SyncTriggerNotifier trigger(currentUser(), repository(), clock, tasks);
    EXPECT_NO_THROW(test::awaitTask(trigger.triggerBackgroundSync()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SyncTrigger] ERROR: Error during background sync")));
    trigger.triggerSync();
    clock->advance(30s);
    // Nobody awaits a debounced sync, so the log is the only place where its failure shows.
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("ERROR: Error during debounced sync")); }));
}

// A window started for a user still ends in its sync after a sign-out; the engine then finds
// nobody to sync for.
TEST_F(SyncStateTest, AWindowStartedBeforeASignOutStillFires) {
    signIn->userId = kSyncStateTestUser;
    SyncTriggerNotifier trigger(currentUser(), repository(), clock, tasks);
    trigger.triggerSync();
    // The user is checked when triggerSync() is called and not again when the window ends, so
    // signing out in between does not stop the sync.
    signIn->signOut();
    clock->advance(30s);
    ASSERT_TRUE(test::pumpUntil([&] { return sync->differentialSyncs == 1; }));
}

TEST_F(SyncStateTest, ASignedInUsersFullSyncIsAwaited) {
    signIn->userId = kSyncStateTestUser;
    SyncActions actions(currentUser(), repository());
    test::awaitTask(actions.triggerFullSync());
    // Read without pumping: the sync has to be finished when the awaited task is.
    EXPECT_EQ(sync->fullSyncs, 1);
}

// ---- the sync status ------------------------------------------------------------------------------

TEST_F(SyncStateTest, TheGuestHasOneIdleStatusAndNoStream) {
    signIn->userId = kGuestUserId;
    SyncStatusState status(signIn->stream(), repository());
    // The guest's status is ready as soon as the object is built, without a subscription to the
    // repository, hence the 0 watches below.
    ASSERT_TRUE(status.hasValue());
    EXPECT_FALSE(status.loading());
    EXPECT_FALSE(status.syncing());
    EXPECT_FALSE(status.status().value()->lastSyncAt);
    EXPECT_EQ(sync->statusWatches, 0);
}

TEST_F(SyncStateTest, TheStatusFollowsTheSignedInUserAndStartsOverAtEveryChange) {
    SyncStatusState status(signIn->stream(), repository());
    QSignalSpy changes(&status, &SyncStatusState::statusChanged);
    // With nobody signed in there is an idle status at once, as for the guest.
    EXPECT_TRUE(status.hasValue());

    signIn->signIn(kSyncStateTestUser);
    EXPECT_TRUE(status.loading());
    EXPECT_FALSE(status.hasValue());
    EXPECT_EQ(sync->statusWatches, 1);
    SyncStatusEntity running;
    running.isSyncing = true;
    running.progress = 0.5;
    running.currentPhase = QStringLiteral("links");
    sync->statuses->add(running);
    EXPECT_TRUE(status.syncing());
    EXPECT_DOUBLE_EQ(status.progress(), 0.5);
    EXPECT_EQ(status.phase(), QStringLiteral("links"));

    // Another user: loading again, without the former user's status.
    signIn->signIn(QStringLiteral("user-2"));
    EXPECT_TRUE(status.loading());
    EXPECT_FALSE(status.hasValue());
    // Each user gets a subscription of their own, even though the fake serves both from one
    // stream.
    EXPECT_EQ(sync->statusWatches, 2);

    signIn->signOut();
    EXPECT_TRUE(status.hasValue());
    EXPECT_FALSE(status.syncing());
    // The former user's stream is no longer followed.
    sync->statuses->add(running);
    EXPECT_FALSE(status.syncing());
    // The four changes are the first sign-in, the running status, the second sign-in and the
    // sign-out; the status added after the sign-out gives none.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(SyncStateTest, AFailingStatusStreamKeepsTheLastStatusAndSaysWhy) {
    signIn->userId = kSyncStateTestUser;
    SyncStatusState status(signIn->stream(), repository());
    sync->statuses->add(syncedAt(clock->now()));
    sync->statuses->addError(std::make_exception_ptr(std::runtime_error("stream broke")));
    EXPECT_EQ(status.status().status(), AsyncValue<SyncStatusEntity>::Status::error);
    // The error lies beside the last value and does not replace it, so the time of the last sync
    // can still be shown.
    EXPECT_TRUE(status.hasValue());
    EXPECT_TRUE(status.errorText().contains(QStringLiteral("stream broke")));
}

// ---- the link-health scheduler -------------------------------------------------------------------

class LinkHealthSchedulerTest : public SyncStateTest {
protected:
    // The status follows the sign-in state from the moment it is made.
    std::unique_ptr<LinkHealthScheduler> makeScheduler() {
        // The scheduler gets a plain pointer to this status, so the status must outlive it. It
        // does, because the fixture keeps the status while each test holds its scheduler in a
        // local variable.
        status = std::make_unique<SyncStatusState>(signIn->stream(), repository());
        return std::make_unique<LinkHealthScheduler>(
            [this]() -> QCoro::Task<int> {
                // Counted before the error is thrown, so a failed batch counts as run.
                ++batches;
                if (batchError) {
                    std::rethrow_exception(batchError);
                }
                co_return checkedPerBatch;
            },
            status.get(), currentUser(), signIn->stream(), clock, tasks);
    }
    // Moves the clock to the next due timer of this duration and lets the batch run.
    void fire(std::chrono::milliseconds after) {
        // The check comes before the clock moves, so a missing timer is reported as such and not
        // as a missing batch.
        ASSERT_TRUE(clock->armed(after));
        clock->advance(after);
        // The batch runs as a task after its timer. The condition is never met, so the event loop
        // runs for the whole time limit, whether or not a batch is expected.
        test::pumpUntil([] { return false; }, 20);
    }

    std::unique_ptr<SyncStatusState> status;
    int batches = 0;
    int checkedPerBatch = 10;
    std::exception_ptr batchError;
};

TEST_F(LinkHealthSchedulerTest, TheGuestsFirstBatchRunsAfterFifteenSecondsThenEveryFourHours) {
    auto scheduler = makeScheduler();
    EXPECT_TRUE(scheduler->isActive());
    QSignalSpy counted(scheduler.get(), &LinkHealthScheduler::checkedCountChanged);
    ASSERT_TRUE(clock->armed(LinkHealthScheduler::kFirstBatchAfter));
    clock->advance(14s);
    EXPECT_EQ(batches, 0);
    clock->advance(1s);
    test::pumpUntil([&] { return batches == 1; });
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(scheduler->checkedCount(), 10);
    // The clock stands at 15 seconds, so this moves it to one second before four hours. The second
    // batch is then due at exactly four hours, which shows that the interval is counted from the
    // start and not from the first batch.
    clock->advance(4h - 15s - 1s);
    EXPECT_EQ(batches, 1);
    clock->advance(1s);
    test::pumpUntil([&] { return batches == 2; });
    EXPECT_EQ(batches, 2);
    // Nothing due: the value stays.
    checkedPerBatch = 0;
    fire(LinkHealthScheduler::kInterval);
    EXPECT_EQ(batches, 3);
    // Two batches of 10 make 20; the third found nothing, so neither the total nor the number of
    // signals grows.
    EXPECT_EQ(scheduler->checkedCount(), 20);
    EXPECT_EQ(counted.count(), 2);
}

TEST_F(LinkHealthSchedulerTest, ASignedInUserRunsOnlyUntilTheFirstCompletedSync) {
    signIn->userId = kSyncStateTestUser;
    auto scheduler = makeScheduler();
    // Loading counts as not synced yet.
    EXPECT_TRUE(status->loading());
    EXPECT_TRUE(scheduler->isActive());
    // A status without a last sync time is not a completed sync, so the schedule goes on.
    sync->statuses->add(SyncStatusEntity{});
    EXPECT_TRUE(scheduler->isActive());
    fire(15s);
    EXPECT_EQ(batches, 1);

    sync->statuses->add(syncedAt(clock->now()));
    EXPECT_FALSE(scheduler->isActive());
    // Long enough for two intervals, neither of which may run a batch now.
    clock->advance(8h);
    test::pumpUntil([] { return false; }, 20);
    EXPECT_EQ(batches, 1);

    // Signed out after that sync: the guest's schedule starts again.
    signIn->signOut();
    EXPECT_TRUE(scheduler->isActive());
    // The restarted schedule begins with the short first delay again, not with what was left of
    // the old interval.
    fire(15s);
    EXPECT_EQ(batches, 2);
    // This moves the clock from 15 seconds to 4 hours and 15 seconds after the restart: past the
    // batch due at four hours and short of the one at eight.
    fire(LinkHealthScheduler::kInterval);
    EXPECT_EQ(batches, 3);
}

TEST_F(LinkHealthSchedulerTest, AStoredSyncTimeMeansNoBatchEverRuns) {
    signIn->userId = kSyncStateTestUser;
    auto scheduler = makeScheduler();
    // The stored times arrive while the scheduler starts: the first batch armed meanwhile finds the
    // condition gone when it fires.
    sync->statuses->add(syncedAt(clock->now().addDays(-1)));
    EXPECT_FALSE(scheduler->isActive());
    // A whole day covers the first delay and six intervals.
    clock->advance(24h);
    test::pumpUntil([] { return false; }, 20);
    EXPECT_EQ(batches, 0);
}

TEST_F(LinkHealthSchedulerTest, AFailedBatchIsLoggedAndTheScheduleGoesOn) {
    batchError = std::make_exception_ptr(std::runtime_error("database closed"));
    auto scheduler = makeScheduler();
    fire(15s);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealthProvider] ERROR: Scheduled health check failed")));
    // A failed batch adds nothing to the total.
    EXPECT_EQ(scheduler->checkedCount(), 0);
    // With the error cleared, the next interval shows that the failure did not end the schedule:
    // its batch brings the total from 0 to 10.
    batchError = nullptr;
    fire(LinkHealthScheduler::kInterval);
    EXPECT_EQ(scheduler->checkedCount(), 10);
}

TEST_F(LinkHealthSchedulerTest, DestroyedWithTimersPendingRunsNothingLater) {
    auto scheduler = makeScheduler();
    ASSERT_TRUE(clock->armed(15s));
    scheduler.reset();
    // Five hours pass both the first delay and the first interval, so either timer would have
    // fired if it had outlived the scheduler.
    clock->advance(5h);
    test::pumpUntil([] { return false; }, 20);
    EXPECT_EQ(batches, 0);
    // The timers have to be taken off the clock, not merely do nothing when they fire.
    EXPECT_EQ(clock->pendingCount(), 0);
}

} // namespace
} // namespace qn
