// The sync engine over the whole layer against the FakeBackend: the choice of pass, the order of
// workspaces, the status it publishes, folded triggers, failures per workspace and revocation.

#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

// Every status the engine publishes, from the moment of subscribing.
class StatusLog {
public:
    // The stream delivers the current status on subscribing, so values holds one entry as soon as
    // a log is built. Tests use values[0] as the state before the run. The callback keeps this, so
    // the log must stay where it was built.
    explicit StatusLog(SyncEngine& engine)
        : m_subscription(engine.syncStatusStream().listen([this](const SyncStatusEntity& s) { values.push_back(s); })) {}

    // Runs that ended: a value with isSyncing false right after one with isSyncing true.
    int completedRuns() const {
        // Compares neighbours, so a run still going on is not counted: false, true, true, false
        // gives 1, and false, true gives 0. A skipped run that publishes nothing also adds
        // nothing.
        int n = 0;
        for (size_t i = 1; i < values.size(); ++i) {
            n += values[i - 1].isSyncing && !values[i].isSyncing ? 1 : 0;
        }
        return n;
    }
    // Statuses without a phase are left out, but repeats stay in: each workspace goes through its
    // phases again, and tests use lastIndexOf on such a repeat to find where the last workspace or
    // run begins.
    QStringList phases() const {
        QStringList out;
        for (const SyncStatusEntity& s : values) {
            if (s.currentPhase) {
                out << *s.currentPhase;
            }
        }
        return out;
    }
    // Relies on the value delivered on subscribing, as back() needs a non-empty vector. The
    // reference can dangle once another status is appended; copy it if a further run follows.
    const SyncStatusEntity& last() const { return values.back(); }

    // Must stay declared above m_subscription: members are built in this order, and the
    // subscription may deliver its first value while it is being built. It is also destroyed after
    // the subscription.
    std::vector<SyncStatusEntity> values;

private:
    StreamSubscription m_subscription;
};

// Runs the engine of one device against the backend of the base fixture. A first runSync is a full
// pass; tests about differential runs therefore do one first, then advance the clock and
// subscribe, so that the log holds just the run under test.
class SyncEngineTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        // Caches the personal workspace's id before any run. The legacy test builds its own device
        // without this entry, which leaves the user's own id as the personal workspace.
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    }

    // Reads the order from the events the server received, so call awaitLogFlushed() first, or
    // events may still be queued on the device. The list covers all runs of the test so far, not
    // just the last.
    QStringList syncedWorkspaceOrder() {
        QStringList order;
        for (const Json& event : backend->syncLog()) {
            if (event.value("event_type", std::string()) == "workspace_sync_context") {
                order << toQString(event["event_data"].value("workspace_id", std::string()));
            }
        }
        return order;
    }

    // The background flush of the event log has sent what the run queued.
    void awaitLogFlushed() {
        // Both conditions are needed: an empty queue does not by itself say that the background
        // task has finished.
        driveUntil([this] { return d->layer->eventLog()->queuedCount() == 0 && d->tasks->runningCount() == 0; });
    }

    // Held by pointer so that a test can destroy the device, and the engine with it, before the
    // test ends.
    std::unique_ptr<LayerDevice> d;
};

TEST_F(SyncEngineTest, FirstRunIsFullForEveryWorkspacePersonalFirstAndPublishesItsPhases) {
    backend->putLink(serverLink(QStringLiteral("p1"), kPersonal, QStringLiteral("Personal one")));
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team one")));
    // Added after the fixture's team but expected ahead of it below, so the order in which teams
    // were created cannot pass for the order by name.
    backend->addTeam(QStringLiteral("ws-alpha"), QStringLiteral("Alpha"), QStringLiteral("owner-3"), {kUser});
    StatusLog statuses(d->engine());
    ASSERT_EQ(statuses.values.size(), 1u) << "a subscriber gets the current status at once";
    EXPECT_FALSE(statuses.values[0].isSyncing);

    runSync(*d);

    EXPECT_EQ(rowOf(*d, QStringLiteral("p1"))->title, QStringLiteral("Personal one"));
    EXPECT_EQ(rowOf(*d, QStringLiteral("t1"))->title, QStringLiteral("Team one"));
    const QStringList phases = statuses.phases();
    // The eleven phases up to the end of the personal workspace. The teams' phases follow in the
    // same log, which is why just the front of the list is compared.
    const QStringList personalRun{"preparing",   "delete-push", "full-devices", "full-categories", "full-tags",
                                  "full-links",  "full-link_user_state", "full-completed", "soft-deletes",
                                  "media-upload", "media-download"};
    ASSERT_GE(phases.size(), personalRun.size());
    EXPECT_EQ(phases.mid(0, personalRun.size()), personalRun);
    // Three workspaces still make one run: isSyncing must not drop to false between them, or this
    // would count more.
    EXPECT_EQ(statuses.completedRuns(), 1);
    const SyncStatusEntity& done = statuses.last();
    EXPECT_FALSE(done.isSyncing);
    EXPECT_FALSE(done.errorMessage);
    EXPECT_FALSE(done.syncFailedPhases) << "a run without failures clears them";
    // An exact comparison works because the test clock moves when a test advances it, not with
    // real time.
    EXPECT_EQ(done.lastSyncAt, std::optional<QDateTime>(clock->now()));
    EXPECT_EQ(done.lastSyncKind, std::optional<QString>(QStringLiteral("full")));
    EXPECT_FALSE(done.currentPhase);

    awaitLogFlushed();
    // The teams came from the server's list; they follow the personal workspace by name.
    EXPECT_EQ(syncedWorkspaceOrder(), (QStringList{kPersonal, QStringLiteral("ws-alpha"), kTeam}));
    EXPECT_EQ(backend->syncLog().front().value("event_type", std::string()), "sync_triggered");
    EXPECT_TRUE(backend->syncLog().front()["sync_id"].is_null());
}

TEST_F(SyncEngineTest, LaterRunsAreDifferentialAndATeamRowNamedLikeTheUserIsNotSynced) {
    runSync(*d);
    // A team row under the user's own id, the same id that a legacy personal workspace has. The
    // name would put it early among the teams if it were taken for one.
    WorkspacesCompanion odd = WorkspacesCompanion::insert(QStringLiteral("team"), kUser);
    odd.id = kUser;
    odd.name = std::optional<QString>(QStringLiteral("AAA"));
    await(d->db->insert(odd));
    clock->advance(std::chrono::minutes(5));
    StatusLog statuses(d->engine());
    // Read before the second run, which writes a new time. The dereference relies on the first run
    // having stored a row for the personal workspace.
    const QDateTime stored = *await(d->db->syncMetaDao().getSyncMeta(d->deviceId, kUser, kPersonal))->lastSyncAt;

    runSync(*d);

    EXPECT_TRUE(statuses.phases().contains(QStringLiteral("diff-links")));
    EXPECT_FALSE(statuses.phases().contains(QStringLiteral("full-links")));
    // During the run lastSyncAt is the stored time of the personal workspace; after it, the run's end.
    EXPECT_EQ(statuses.values[1].lastSyncAt, statuses.values[0].lastSyncAt)
        << "before the stored times are read, the previous run's end";
    // Index 0 is the value from subscribing, 1 the start of the run, and 2 the first one published
    // after the stored times were read.
    EXPECT_EQ(statuses.values[2].lastSyncAt, std::optional<QDateTime>(stored));
    EXPECT_EQ(statuses.last().lastSyncAt, std::optional<QDateTime>(clock->now()));
    // Without the flush the check below could pass merely because the events had not arrived yet.
    awaitLogFlushed();
    EXPECT_FALSE(syncedWorkspaceOrder().contains(kUser));
}

TEST_F(SyncEngineTest, TriggersDuringARunFoldIntoOneRerunThatIsFullWhenAnyAskedForFull) {
    // Gets the full first pass out of the way, so a full phase seen later can come from nothing
    // but the forced trigger.
    runSync(*d);
    clock->advance(std::chrono::minutes(5));
    StatusLog statuses(d->engine());

    // The task is started but not driven to its end, which leaves the run open for the triggers
    // below.
    QCoro::Task<bool> first = syncTask(*d, false);
    ASSERT_TRUE(d->engine().isRunning());
    // Each returns at once: the run is going on.
    for (const bool force : {false, true, false}) {
        QCoro::Task<> folded = d->engine().triggerSync(force);
        EXPECT_TRUE(folded.isReady());
    }
    drive(std::move(first));
    // The end of the first task need not be the end of the re-run, so wait for the second
    // completed run and for the engine to be idle.
    driveUntil([&] { return statuses.completedRuns() == 2 && !d->engine().isRunning(); });

    EXPECT_EQ(statuses.completedRuns(), 2) << "one re-run for the three triggers";
    const QStringList phases = statuses.phases();
    const qsizetype secondRun = phases.lastIndexOf(QStringLiteral("preparing"));
    // The first run's "preparing" is at index 0 and a missing one gives -1, so a value above 0
    // proves that a second run began.
    ASSERT_GT(secondRun, 0);
    EXPECT_TRUE(phases.mid(0, secondRun).contains(QStringLiteral("diff-links")));
    EXPECT_TRUE(phases.mid(secondRun).contains(QStringLiteral("full-links")));
    EXPECT_FALSE(phases.mid(secondRun).contains(QStringLiteral("diff-links")));
}

TEST_F(SyncEngineTest, NobodyOrTheGuestSignedInPublishesNothingAndStillFlushesTheEventLog) {
    for (const std::optional<QString>& user : {std::optional<QString>(), std::optional<QString>(kGuestUserId)}) {
        // The first round has no user at all, the second the guest's id; both must take the same
        // early way out.
        d->auth->user = user ? std::optional<UserEntity>(UserEntity{*user, {}, {}, {}}) : std::nullopt;
        // Queued by hand so that there is something to flush.
        await(d->layer->eventLog()->logSyncEvent(QStringLiteral("dev"), QStringLiteral("diff_sync_start"), kUser,
                                                 std::nullopt, true, QStringLiteral("info")));
        // Created anew in each round, so the second round cannot be satisfied by the line the
        // first one logged.
        SyncLogLines lines;
        StatusLog statuses(d->engine());

        runSync(*d);
        awaitLogFlushed();

        EXPECT_EQ(statuses.values.size(), 1u) << "only the current status the subscriber got first";
        EXPECT_TRUE(lines.contains(QStringLiteral("No authenticated user or guest — skipping sync")));
        EXPECT_EQ(backend->count(QStringLiteral("GET /links")), 0);
    }
    // One event per round and nothing more: a skipped run adds no events of its own.
    EXPECT_EQ(backend->syncLog().size(), 2u) << "the queued events went out at the end of each skipped run";
}

TEST_F(SyncEngineTest, AFailingTeamIsReportedAndTheRunGoesOn) {
    // Lets both workspaces complete once, so the failure below belongs to the second run alone.
    runSync(*d);
    clock->advance(std::chrono::minutes(5));
    StatusLog statuses(d->engine());
    // From the second workspace on (the team), the media passes cannot find the documents folder:
    // a failure outside the team's pass.
    int workspacesStarted = 0;
    auto watch = d->engine().syncStatusStream().listen([&](const SyncStatusEntity& s) {
        if (s.currentPhase == std::optional<QString>(QStringLiteral("delete-push"))) {
            // The comparison is evaluated before the assignment: the first delete-push makes the
            // count 1 and leaves the flag false, the second makes it 2 and sets it. The phase
            // comes before the media passes, so the flag is in place when they run.
            d->failDocumentsFolder = ++workspacesStarted >= 2;
        }
    });

    runSync(*d);

    EXPECT_EQ(workspacesStarted, 2);
    const SyncStatusEntity& done = statuses.last();
    EXPECT_FALSE(done.isSyncing);
    EXPECT_FALSE(done.errorMessage);
    // A failure that escapes a workspace's pass is listed under the workspace's id, not under a
    // phase name, and leaves errorMessage empty.
    EXPECT_EQ(done.syncFailedPhases, std::optional<QStringList>(QStringList{QStringLiteral("workspace:") + kTeam}));
}

TEST_F(SyncEngineTest, AFailureOutsideTheWorkspacesEndsTheRunWithItsTextUntilTheNextRun) {
    // Thrown when the engine asks who is signed in, so the run fails before it reaches any
    // workspace.
    d->auth->currentUserError = std::make_exception_ptr(std::runtime_error("session store broken"));
    StatusLog statuses(d->engine());
    runSync(*d);

    // A copy, not a reference, because the second run below appends to the same vector.
    const SyncStatusEntity failed = statuses.last();
    EXPECT_FALSE(failed.isSyncing);
    ASSERT_TRUE(failed.errorMessage);
    EXPECT_TRUE(failed.errorMessage->contains(QStringLiteral("session store broken")));
    EXPECT_FALSE(failed.syncFailedPhases);
    EXPECT_FALSE(await(d->db->syncMetaDao().getSyncMeta(d->deviceId, kUser, kPersonal)))
        << "no run-completed time is written";

    d->auth->currentUserError = nullptr;
    // The index that the next run's first status will get; the size check below keeps the access
    // in range.
    const size_t before = statuses.values.size();
    runSync(*d);
    ASSERT_GT(statuses.values.size(), before);
    EXPECT_TRUE(statuses.values[before].isSyncing);
    EXPECT_FALSE(statuses.values[before].errorMessage) << "the next run clears the error as it starts";
    EXPECT_FALSE(statuses.last().errorMessage);
}

TEST_F(SyncEngineTest, FullPassCountIsRaisedDuringAFullPassAndBackAfterOneThatFailed) {
    std::vector<int> counts;
    auto watch = d->engine().syncStatusStream().listen([&](const SyncStatusEntity& s) {
        // The prefix also matches "full-completed", so the count must still be raised when that
        // phase is published.
        if (s.currentPhase && s.currentPhase->startsWith(QStringLiteral("full-"))) {
            counts.push_back(d->layer->fullSyncActivity()->activeFullSyncCount());
        }
    });
    // Makes the team's full pass fail after the personal one succeeded, so the count has to be
    // lowered on the failure path too.
    backend->revokeAccess(kUser, kTeam);
    runSync(*d);
    ASSERT_FALSE(counts.empty());
    for (const int count : counts) {
        // Exactly 1, not 2, with several workspaces in the run: one full pass has given its count
        // back before the next raises it.
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(d->layer->fullSyncActivity()->activeFullSyncCount(), 0) << "the revoked team's pass failed";
}

TEST_F(SyncEngineTest, ARevokedTeamIsPurgedWithItsFilesAndAddsNoFailedPhase) {
    const QString file = d->writeFile(QStringLiteral("media/team.png"), "png");
    LinksCompanion teamLink = localLink(QStringLiteral("tl"), kTeam, QStringLiteral("Team link"));
    teamLink.localMediaPath = std::optional<QString>(file);
    teamLink.sourceType = QStringLiteral("image");
    await(d->db->insert(teamLink));
    // The counterpart to the team's link: it must survive, which shows that the purge stays within
    // the revoked workspace.
    await(d->db->insert(localLink(QStringLiteral("pl"), kPersonal, QStringLiteral("Mine"))));
    backend->revokeAccess(kUser, kTeam);
    StatusLog statuses(d->engine());

    runSync(*d);

    EXPECT_FALSE(rowOf(*d, QStringLiteral("tl")));
    EXPECT_FALSE(d->hasFile(file));
    EXPECT_FALSE(await(d->db->workspacesDao().getById(kTeam)));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("pl")));
    EXPECT_FALSE(statuses.last().syncFailedPhases);
    EXPECT_FALSE(statuses.last().errorMessage);
    // The purge is reported through the event log, which is sent in the background, so it must
    // reach the server before the search.
    awaitLogFlushed();
    bool purgeEvent = false;
    for (const Json& event : backend->syncLog()) {
        purgeEvent = purgeEvent || event.value("event_type", std::string()) == "workspace_revoked_purge";
    }
    EXPECT_TRUE(purgeEvent);
}

TEST_F(SyncEngineTest, ARevokedPersonalWorkspaceWhoseIdMovedOnIsNotPurged) {
    await(d->db->insert(localLink(QStringLiteral("pl"), kPersonal, QStringLiteral("Mine"))));
    backend->revokeAccess(kUser, kPersonal);
    // While the run works on the personal workspace, the cached id moves on (another device's
    // reconciliation): the second look finds a new id, so nothing is purged.
    auto watch = d->engine().syncStatusStream().listen([&](const SyncStatusEntity& s) {
        if (s.currentPhase == std::optional<QString>(QStringLiteral("delete-push"))) {
            // The callback cannot await this write. It has to take effect before the engine looks
            // the id up again; the log line expected below confirms that it did.
            auto written = d->store->write(PersonalWorkspaceReconciler::storageKey(kUser), QStringLiteral("ws-moved"));
        }
    });
    SyncLogLines lines;
    StatusLog statuses(d->engine());

    runSync(*d);

    EXPECT_TRUE(lines.contains(QStringLiteral("Personal workspace remapped ws-personal → ws-moved; skip purge")));
    EXPECT_TRUE(await(d->db->workspacesDao().getById(kPersonal)));
    EXPECT_FALSE(statuses.last().syncFailedPhases);
    EXPECT_FALSE(statuses.last().errorMessage);
}

TEST_F(SyncEngineTest, ARevokedLegacyPersonalWorkspaceUnderTheUsersOwnIdIsNeverPurged) {
    backend->addUser(QStringLiteral("user-2"), QStringLiteral("token-2"), QStringLiteral("ws-2"));
    // A separate device instead of d, whose cached personal id would hide the legacy case.
    auto legacy = std::make_unique<LayerDevice>(backend->apiBase(), clock, QStringLiteral("device-2"), QStringLiteral("user-2"),
                                                QStringLiteral("token-2"));
    // The workspace id equals the user id, as in the legacy layout, and the link must still be
    // there after the refused sync.
    LinksCompanion own = localLink(QStringLiteral("legacy"), QStringLiteral("user-2"), QStringLiteral("Old"));
    own.userId = QStringLiteral("user-2");
    await(legacy->db->insert(own));
    // Nothing on the server tells the personal id, and the server refuses the user's own id.
    SyncLogLines lines;
    runSync(*legacy);
    EXPECT_TRUE(lines.contains(QStringLiteral("Legacy personal workspace id equals user id — skip purge")));
    EXPECT_TRUE(await(legacy->db->linksDao().getLinkRowById(QStringLiteral("legacy"))));
}

TEST_F(SyncEngineTest, ARemoteBacklogAboveTheLimitSwitchesToAFullPass) {
    runSync(*d);
    clock->advance(std::chrono::minutes(5));
    // The clock was advanced first, so these changes count as newer than the last sync. Their
    // number equals the threshold, the largest backlog that stays differential.
    for (int i = 0; i < SyncConstants::kFullSyncRemoteChangeThreshold; ++i) {
        backend->putLink(serverLink(QStringLiteral("bulk-%1").arg(i), kPersonal, QStringLiteral("Bulk")));
    }
    {
        StatusLog atLimit(d->engine());
        runSync(*d);
        const QStringList phases = atLimit.phases();
        // The last delete-push belongs to the team, so the part before it is the personal
        // workspace, where the backlog is.
        EXPECT_TRUE(phases.mid(0, phases.lastIndexOf(QStringLiteral("delete-push"))).contains(QStringLiteral("diff-links")))
            << "exactly at the limit stays differential";
    }
    // Moves past the previous run again, so the patches below count as new changes.
    clock->advance(std::chrono::minutes(5));
    for (int i = 0; i < SyncConstants::kFullSyncRemoteChangeThreshold; ++i) {
        backend->patchLink(QStringLiteral("bulk-%1").arg(i), Json{{"title", "Again"}});
    }
    // One link more than the threshold: the patched ones reach the limit and this one crosses it.
    backend->putLink(serverLink(QStringLiteral("bulk-extra"), kPersonal, QStringLiteral("Extra")));
    StatusLog aboveLimit(d->engine());
    runSync(*d);
    // The personal workspace's part of the run: up to the team's delete push.
    const QStringList phases = aboveLimit.phases();
    const QStringList personal = phases.mid(0, phases.lastIndexOf(QStringLiteral("delete-push")));
    EXPECT_TRUE(personal.contains(QStringLiteral("full-links")));
    EXPECT_FALSE(personal.contains(QStringLiteral("diff-links")));
}

TEST_F(SyncEngineTest, AFullRunRetriesMissingDownloadsOnceADifferentialRunDoesNot) {
    backend->putMedia(QStringLiteral("ws-personal/img/pic.png"), "bytes");
    Json image = serverLink(QStringLiteral("img"), kPersonal, QStringLiteral("Picture"));
    image["source_type"] = "image";
    image["remote_media_path"] = "ws-personal/img/pic.png";
    backend->putLink(image);
    // A failing storage host may answer on a later try (a file the server has not is asked for once
    // and is no failed download).
    backend->failAlways(QStringLiteral("GET /signed/{token}"), FakeFault::withStatus(500, QStringLiteral("storage")));

    runSync(*d);
    // With three tries per download the full run makes 2 * 3 = 6 requests, the later differential
    // run 3.
    const int fullRunFetches = backend->count(QStringLiteral("GET /signed/{token}"));
    EXPECT_EQ(fullRunFetches, 2 * MediaSyncService::kAttempts) << "three tries, then three more for the catch-up";

    clock->advance(std::chrono::minutes(5));
    // Resets the request counts, so the next check sees the differential run alone.
    backend->clearRequests();
    runSync(*d);
    EXPECT_EQ(backend->count(QStringLiteral("GET /signed/{token}")), MediaSyncService::kAttempts);

    backend->clearFaults();
    // The link has not changed on the server since the failed runs, so this shows that a missing
    // file is asked for again without a new change.
    runSync(*d);
    EXPECT_EQ(d->fileBytes(QStringLiteral("media/pic.png")), QByteArray("bytes"));
}

TEST_F(SyncEngineTest, TheReconnectHookStartsASyncAndDoesNothingOnceTheEngineIsGone) {
    std::function<void()> hook;
    // The engine hands its callback to this function and gets back one for unsubscribing. That one
    // does nothing here, so the hook stays callable after the engine is destroyed.
    d->engine().startAutoSync([&hook](std::function<void()> h) {
        hook = std::move(h);
        return std::function<void()>([] {});
    });
    ASSERT_TRUE(hook);
    StatusLog statuses(d->engine());
    hook();
    driveUntil([&] { return statuses.completedRuns() == 1 && !d->engine().isRunning(); });
    EXPECT_GT(backend->count(QStringLiteral("GET /links")), 0);

    d.reset();
    // There is nothing to compare: the call must simply return without touching the destroyed
    // engine.
    hook();
}

TEST_F(SyncEngineTest, WatchingTheStatusFirstDeliversTheStoredTimeOfThePersonalWorkspace) {
    const QDateTime ranAt = clock->now().addSecs(-3600);
    SyncMetaCompanion meta;
    meta.deviceId = d->deviceId;
    meta.userId = kUser;
    meta.workspaceId = kPersonal;
    // Set 60 seconds before lastSyncRunAt, so the expectation below can tell the two apart: the
    // status must show the time of the run.
    meta.lastSyncAt = std::optional<QDateTime>(ranAt.addSecs(-60));
    meta.lastSyncRunAt = std::optional<QDateTime>(ranAt);
    meta.lastFullSyncAt = std::optional<QDateTime>(ranAt.addSecs(-60));
    meta.lastSyncStatus = QStringLiteral("full");
    await(d->db->syncMetaDao().upsertSyncMeta(meta));

    std::vector<SyncStatusEntity> seen;
    auto subscription = d->repository().watchSyncStatus().listen([&](const SyncStatusEntity& s) { seen.push_back(s); });
    // The first value arrives through the event loop, so front() may be read just after this wait
    // has succeeded.
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front().lastSyncAt, std::optional<QDateTime>(ranAt));
    EXPECT_EQ(seen.front().lastSyncKind, std::optional<QString>(QStringLiteral("full")));
    EXPECT_FALSE(seen.front().isSyncing);
}

TEST_F(SyncEngineTest, TheRunsDurationIsReadFromTheInjectedClock) {
    SyncLogLines lines;
    // The full-links phase comes again for the team. Without this flag the clock would move twice,
    // giving 3000ms instead of 1500ms.
    bool advanced = false;
    StreamSubscription advance = d->engine().syncStatusStream().listen([this, &advanced](const SyncStatusEntity& s) {
        if (!advanced && s.currentPhase == std::optional<QString>(QStringLiteral("full-links"))) {
            advanced = true;
            clock->advance(std::chrono::milliseconds(1500));
        }
    });
    runSync(*d);
    ASSERT_TRUE(advanced);
    EXPECT_TRUE(lines.contains(QStringLiteral("=== SYNC COMPLETE === 1500ms total")));
}

} // namespace
} // namespace qn::test
