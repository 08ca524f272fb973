// The processing-state reconciler against the FakeBackend, and the read-state phase on its own.

#include "database/daos/links_dao.h"
#include "database/change_keys.h"
#include "sync/link_user_state_sync.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

// Checks how rows still waiting for an AI result take over what the server finished, and how read
// states are exchanged with the server. A test puts a row on the device and a record on the
// server, runs one reconcile or exchange, then compares the row, the returned counts, the requests
// and the events. Locks and local edits have to be in place before the run, since the run reads
// them from the device. The later fixtures derive from this one to reuse its device, backend and
// test clock, whose advances decide which change is the newer.
class ProcessingReconcilerTest : public SyncPassTest {
protected:
    // Gives created, updated and synced the same past time, so a larger minutesAgo makes an older
    // row and the row does not look edited since its last sync. Its title and category differ from
    // those the server records carry, which lets a test tell a kept value from a merged one.
    void localInState(const QString& id, const QString& state, int minutesAgo,
                      std::optional<QString> error = std::nullopt) {
        LinksCompanion c = localLink(id, kPersonal, QStringLiteral("Stored title"));
        c.aiProcessingState = state;
        c.createdAt = clock->now().addSecs(-60 * minutesAgo);
        // The same moment as createdAt, so the oldest-first order a test expects comes out the
        // same whichever of the two times it is taken from.
        c.updatedAt = clock->now().addSecs(-60 * minutesAgo);
        // As the last sync left it: sent, nothing changed here since.
        c.syncedAt = std::optional<QDateTime>(clock->now().addSecs(-60 * minutesAgo));
        c.aiProcessingError = error;
        c.categoryId = std::optional<QString>(QStringLiteral("cat-stored"));
        await(device->db->insert(c));
    }
    // Builds a version 1 record titled "Server title". The fields of extra are copied in last and
    // so replace those set before them, the default updated_at included; they can add or overwrite
    // a field but not remove one.
    void onServer(const QString& id, const QString& state, Json extra = Json::object()) {
        Json record = serverLink(id, kPersonal, QStringLiteral("Server title"), 1, QStringLiteral("2026-01-01T11:30:00.000Z"));
        record["ai_processing_state"] = toJson(state);
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            record[it.key()] = it.value();
        }
        backend->putLink(record);
    }
    // Makes a new reconciler for this one run, but hands it the device's own event list, title
    // lock and merge guard. What a test puts in the lock beforehand is therefore seen by the run,
    // and what the run leaves in the guard and the events can be read afterwards.
    ProcessingReconcileStats reconcile(int limit = ProcessingStateReconciler::kDefaultLimit) {
        ProcessingStateReconciler reconciler(device->client, *device->db, device->events, device->titleLock,
                                             device->mergeGuard, clock, limit);
        return drive(reconciler.reconcile(device->deviceId, kUser));
    }
};

// A completed row is not a waiting one, so the run ends without a request, with all counts at
// their defaults and without the summary event that a run with waiting rows emits.
TEST_F(ProcessingReconcilerTest, NothingWaitingAsksNothing) {
    localInState(QStringLiteral("done"), QStringLiteral("completed"), 5);
    EXPECT_EQ(reconcile(), ProcessingReconcileStats{});
    EXPECT_EQ(backend->count(QStringLiteral("*")), 0);
    EXPECT_TRUE(device->events->events.empty());
}

TEST_F(ProcessingReconcilerTest, ChecksTheOldestWaitingFirstWithinTheLimit) {
    for (int i = 0; i < 4; ++i) {
        // w0 is 40 minutes old, w1 39, w2 38 and w3 37; the failed row below is one minute old.
        // With a limit of 3, the run asks about w0, w1 and w2, and leaves w3 and the failed row
        // for a later run.
        localInState(QStringLiteral("w%1").arg(i), QStringLiteral("pending"), 40 - i);
        onServer(QStringLiteral("w%1").arg(i), QStringLiteral("processing"));
    }
    localInState(QStringLiteral("f"), QStringLiteral("failed"), 1);
    const ProcessingReconcileStats stats = reconcile(3);
    EXPECT_EQ(stats.checked, 3);
    EXPECT_EQ(stats.healed, 0);
    // Two rows the limit left out plus three that were asked about and are still processing. The
    // count covers all waiting rows, not just the checked ones, and a failed row is among them.
    EXPECT_EQ(stats.stillPending, 2 + 3);
    QStringList asked;
    for (const RecordedRequest& r : backend->requests(QStringLiteral("GET /links/{id}/status"))) {
        // The id is the second segment from the end: for a path ending in /links/w0/status,
        // section(-2, -2) gives w0.
        asked << r.path.section(QLatin1Char('/'), -2, -2);
    }
    EXPECT_EQ(asked, (QStringList{"w0", "w1", "w2"}));
    EXPECT_EQ(backend->count(QStringLiteral("GET /links/{id}")), 0) << "a server still processing is not fetched";
    const auto events = device->events->ofType(QStringLiteral("client_processing_reconcile"));
    ASSERT_EQ(events.size(), 1u);
    // Five rows are still waiting, so the summary is a warning. The merge test below, where
    // nothing is left waiting and no lookup fails, gets the same event as info.
    EXPECT_EQ(events[0].severity, QStringLiteral("warning"));
    EXPECT_EQ(*events[0].data, (Json{{"checked", 3}, {"healed", 0}, {"still_pending", 5}, {"errors", 0}}));
}

TEST_F(ProcessingReconcilerTest, MergesTheServersAiFieldsIntoAWaitingRow) {
    // The category has to exist on the device for the merge to take it. Row a is given this one
    // and takes it; row b is given cat-unknown, which has no row here, and keeps its stored
    // category.
    CategoriesCompanion known;
    known.id = QStringLiteral("cat-known");
    known.name = QStringLiteral("Known");
    await(device->db->insert(known));
    localInState(QStringLiteral("a"), QStringLiteral("processing"), 5, QStringLiteral("retry:timeout:x"));
    // The capital letter matters: the state is recognised as finished without regard to case, and
    // stored as the server wrote it, while clearing the old error needs the exact lower-case text.
    // Hence row a ends as "Completed" with its retry error still there.
    onServer(QStringLiteral("a"), QStringLiteral("Completed"),
             Json{{"content_summary", "Summary"}, {"category_id", "cat-known"}, {"ai_tags", Json::array({"x", "y"})}});
    localInState(QStringLiteral("b"), QStringLiteral("pending"), 4);
    // For a pending row the server state "none" is an end to the waiting, so the row is merged and
    // takes that state. A failed row is stricter and stays failed on "none", as a later test
    // shows.
    onServer(QStringLiteral("b"), QStringLiteral("none"), Json{{"title", "   "}, {"category_id", "cat-unknown"}});
    localInState(QStringLiteral("c"), QStringLiteral("pending"), 3);
    onServer(QStringLiteral("c"), QStringLiteral("completed"));
    // Locks the title of row c alone. The row still counts as healed: the lock holds back one
    // field, not the whole merge.
    device->titleLock->locked.insert(QStringLiteral("c"));

    const ProcessingReconcileStats stats = reconcile();

    EXPECT_EQ(stats.healed, 3);
    EXPECT_EQ(device->events->ofType(QStringLiteral("client_processing_reconcile"))[0].severity, QStringLiteral("info"));
    const std::optional<LinkEntry> a = row(*device, QStringLiteral("a"));
    EXPECT_EQ(a->aiProcessingState, QStringLiteral("Completed"));
    EXPECT_EQ(a->title, QStringLiteral("Server title"));
    EXPECT_EQ(a->contentSummary, std::optional<QString>(QStringLiteral("Summary")));
    EXPECT_EQ(a->categoryId, std::optional<QString>(QStringLiteral("cat-known")));
    // The server sends the tags as a JSON array, and the row holds them as one comma-separated
    // text.
    EXPECT_EQ(a->aiTags, std::optional<QString>(QStringLiteral("x,y")));
    EXPECT_EQ(a->aiProcessingError, std::optional<QString>(QStringLiteral("retry:timeout:x")))
        << "only the exact texts completed and partial clear the error";
    EXPECT_TRUE(a->syncedAt.has_value());
    const std::optional<LinkEntry> b = row(*device, QStringLiteral("b"));
    EXPECT_EQ(b->aiProcessingState, QStringLiteral("none"));
    EXPECT_EQ(b->title, QStringLiteral("Stored title")) << "a blank server title keeps the stored one";
    EXPECT_EQ(b->categoryId, std::optional<QString>(QStringLiteral("cat-stored"))) << "an unknown category is not taken";
    EXPECT_EQ(row(*device, QStringLiteral("c"))->title, QStringLiteral("Stored title")) << "a locked title stays";
    EXPECT_FALSE(row(*device, QStringLiteral("c"))->aiProcessingError.has_value());
    // The merge leaves an entry for the row in the guard, which is how a later pass can know the
    // run's record again when it meets it in a listing.
    EXPECT_TRUE(device->mergeGuard->entries.contains(QStringLiteral("a")));
}

// The server stamps a finished run with its own clock, which may run ahead of this device's. The
// merged row is as the server holds it: it does not count as changed here and go back up.
class ReconcileServerAheadTest : public ProcessingReconcilerTest,
                                 public ::testing::WithParamInterface<int> {};

// The server's updated_at is set 3600 or 60 seconds ahead of this device's clock. If the merge
// stamped the row as synced at the device's own time, the row's update time could lie an hour
// after it, and the next pass would take the server's result for an unsent edit.
TEST_P(ReconcileServerAheadTest, TheMergedRowCountsAsSent) {
    localInState(QStringLiteral("a"), QStringLiteral("pending"), 5);
    onServer(QStringLiteral("a"), QStringLiteral("completed"),
             Json{{"updated_at", toStdString(clock->now().addSecs(GetParam()).toString(Qt::ISODateWithMs))}});

    EXPECT_EQ(reconcile().healed, 1);

    const std::optional<LinkEntry> merged = row(*device, QStringLiteral("a"));
    EXPECT_EQ(merged->aiProcessingState, QStringLiteral("completed"));
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*merged))
        << "the server's run went back up as an edit made here";
}

INSTANTIATE_TEST_SUITE_P(Clocks, ReconcileServerAheadTest, ::testing::Values(3600, 60), [](const auto& info) {
    // Names just the two offsets in use. A further value would also be called ServerAMinuteAhead,
    // and GoogleTest refuses two cases with the same name, so a new offset needs its own branch.
    return info.param == 3600 ? std::string("ServerAnHourAhead") : std::string("ServerAMinuteAhead");
});

// Device A sends the category the user picked back over the server's finished run. Device B's
// reconciler merged that run before (it knows the run's record by its time): B's next pass meets
// A's record as a change of its own, not as the run it merged, and shows the user's category.
TEST_F(ProcessingReconcilerTest, ARePushOverTheRunIsNotTakenForTheRunAnotherDeviceMerged) {
    // The steps lie one minute apart, counted from the full syncs: the pick on the first device at
    // 1, the server's run at 2, the merge on b at 3, the first device's push at 4 and b's pass at
    // 5. The order is what makes b meet the pushed record after it has already merged the run.
    auto b = secondDevice();
    for (SyncDevice* d : {device.get(), b.get()}) {
        // Both devices need both categories: the merge does not take a category that the device
        // does not hold, and b could then end with the right category for the wrong reason.
        for (const char* id : {"cat-run", "cat-picked"}) {
            CategoriesCompanion category;
            category.id = QString::fromLatin1(id);
            category.name = QString::fromLatin1(id);
            await(d->db->insert(category));
        }
    }
    Json entry = serverLink(QStringLiteral("e"), kPersonal, QStringLiteral("Saved"));
    entry["ai_processing_state"] = "pending";
    backend->putLink(entry);
    for (SyncDevice* d : {device.get(), b.get()}) {
        ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
    }
    clock->advance(std::chrono::minutes(1));
    // Marks the category as chosen by the user. The edit below stores the new value, but the value
    // by itself does not say who set it.
    device->titleLock->categorySet.insert(QStringLiteral("e"));
    LinksCompanion pick;
    pick.categoryId = std::optional<QString>(QStringLiteral("cat-picked"));
    editLocal(*device, QStringLiteral("e"), pick);
    clock->advance(std::chrono::minutes(1));
    // One server time serves as both the run's processing time and the record's update time, so
    // the run's record can be recognised by its time and the later push, which changes the record,
    // can be told from it.
    const std::string finishedAt = toStdString(backend->serverTime().toString(Qt::ISODateWithMs));
    backend->patchLink(QStringLiteral("e"), Json{{"ai_processing_state", "completed"},
                                                 {"ai_processed_at", finishedAt},
                                                 {"category_id", "cat-run"},
                                                 {"version", 2},
                                                 {"updated_at", finishedAt}});
    clock->advance(std::chrono::minutes(1));
    // Built by hand because the fixture's reconcile() works on the first device. It uses b's own
    // lock and guard, so what it remembers of the run is there for b's differential pass below.
    ProcessingStateReconciler reconciler(b->client, *b->db, b->events, b->titleLock, b->mergeGuard, clock,
                                         ProcessingStateReconciler::kDefaultLimit);
    ASSERT_EQ(drive(reconciler.reconcile(b->deviceId, kUser)).healed, 1);
    // Makes sure b really took the run's category. Without this, the last check could pass on a
    // device that had merged nothing.
    ASSERT_EQ(row(*b, QStringLiteral("e"))->categoryId, std::optional<QString>(QStringLiteral("cat-run")));

    clock->advance(std::chrono::minutes(1));
    ASSERT_TRUE(drive(device->diffSync(kPersonal)).success);
    ASSERT_EQ(toQString(backend->link(QStringLiteral("e"))->value("category_id", std::string())),
              QStringLiteral("cat-picked"));
    clock->advance(std::chrono::minutes(1));
    ASSERT_TRUE(drive(b->diffSync(kPersonal)).success);

    EXPECT_EQ(row(*b, QStringLiteral("e"))->categoryId, std::optional<QString>(QStringLiteral("cat-picked")))
        << "the user's category was taken for the run this device merged";
    EXPECT_EQ(toQString(backend->link(QStringLiteral("e"))->value("category_id", std::string())),
              QStringLiteral("cat-picked"));
}

// A finished server copy whose times are not usable: a hostile time is no value and is said with
// the entry's id; a copy without a usable updated_at is not merged (the entry keeps waiting).
struct ReconcileTimeCase {
    const char* name;
    const char* field;
    Json value; // null: the field is left out
    // True when the bad field costs the whole merge, as for updated_at; false when the field alone
    // is dropped and the rest of the record is merged, as for ai_processed_at.
    bool refused;
};

void PrintTo(const ReconcileTimeCase& c, std::ostream* os) { *os << c.name; }

class ReconcileHostileTimeTest : public ProcessingReconcilerTest,
                                 public ::testing::WithParamInterface<ReconcileTimeCase> {};

// Starts from a record whose two times are both usable and spoils one of them, so the outcome can
// be traced to that field. The record's state is not set here: the completed state expected below
// comes from what serverLink() builds.
TEST_P(ReconcileHostileTimeTest, IsNoValueAndSaid) {
    const ReconcileTimeCase& c = GetParam();
    // Created before the run, because both branches below look for a line that is logged during
    // it.
    SyncLogLines log;
    localInState(QStringLiteral("a"), QStringLiteral("pending"), 5);
    Json record = serverLink(QStringLiteral("a"), kPersonal, QStringLiteral("Server title"), 1,
                             QStringLiteral("2026-01-01T11:30:00.000Z"));
    record["ai_processed_at"] = "2026-01-01T11:29:00.000Z";
    // A null case value takes the key out of the record altogether, rather than sending the key
    // with a JSON null.
    if (c.value.is_null()) {
        record.erase(c.field);
    } else {
        record[c.field] = c.value;
    }
    backend->putLink(record);

    const ProcessingReconcileStats stats = reconcile();

    const std::optional<LinkEntry> a = row(*device, QStringLiteral("a"));
    // A refused copy must leave no partial trace: the state and title are still the stored ones,
    // and the row stays pending so that a later run can ask again. In the other branch the result
    // is merged and just the processing time is empty.
    if (c.refused) {
        EXPECT_EQ(stats.healed, 0);
        EXPECT_EQ(a->aiProcessingState, QStringLiteral("pending"));
        EXPECT_EQ(a->title, QStringLiteral("Stored title"));
        EXPECT_TRUE(log.contains(QStringLiteral("Skipping remote record a: no usable updated_at")));
    } else {
        EXPECT_EQ(stats.healed, 1);
        EXPECT_EQ(a->aiProcessingState, QStringLiteral("completed"));
        EXPECT_FALSE(a->aiProcessedAt.has_value());
        EXPECT_TRUE(log.contains(QStringLiteral("Remote record a: ai_processed_at is not a usable time; taken as no value")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Times, ReconcileHostileTimeTest,
    ::testing::Values(ReconcileTimeCase{"FarFuture", "ai_processed_at", "9999-12-31T00:00:00Z", false},
                      ReconcileTimeCase{"MoreThanADayAhead", "ai_processed_at", "2026-01-03T12:00:00Z", false},
                      ReconcileTimeCase{"Before2000", "ai_processed_at", "1999-12-31T23:59:59Z", false},
                      ReconcileTimeCase{"Integer", "ai_processed_at", 1767268800, false},
                      ReconcileTimeCase{"NotADate", "ai_processed_at", "yesterday", false},
                      ReconcileTimeCase{"UpdatedAtMissing", "updated_at", nullptr, true},
                      ReconcileTimeCase{"UpdatedAtFarFuture", "updated_at", "9999-12-31T00:00:00Z", true},
                      ReconcileTimeCase{"UpdatedAtInteger", "updated_at", 1767268800, true}),
    [](const auto& info) { return std::string(info.param.name); });

// All three server states would end the polling of a job, but a failed row is replaced by a real
// result alone. Here failed and none leave f1 and f2 as they were, counted as still pending, and
// partial heals f3.
TEST_F(ProcessingReconcilerTest, AFailedRowHealsOnlyFromASuccessfulServerResult) {
    localInState(QStringLiteral("f1"), QStringLiteral("failed"), 5);
    onServer(QStringLiteral("f1"), QStringLiteral("failed"));
    localInState(QStringLiteral("f2"), QStringLiteral("failed"), 4);
    onServer(QStringLiteral("f2"), QStringLiteral("none"));
    localInState(QStringLiteral("f3"), QStringLiteral("failed"), 3);
    onServer(QStringLiteral("f3"), QStringLiteral("partial"));
    const ProcessingReconcileStats stats = reconcile();
    EXPECT_EQ(stats.healed, 1);
    EXPECT_EQ(stats.stillPending, 2);
    EXPECT_EQ(row(*device, QStringLiteral("f3"))->aiProcessingState, QStringLiteral("partial"));
    EXPECT_EQ(row(*device, QStringLiteral("f1"))->aiProcessingState, QStringLiteral("failed"));
}

TEST_F(ProcessingReconcilerTest, AFailingLookupCountsAsAnErrorAndTheOthersGoOn) {
    // No record is put on the server for this id, so its lookup fails. Being the older of the two
    // rows it comes first, which shows that the failure does not stop the run before the second
    // row. It counts both as an error and as still pending.
    localInState(QStringLiteral("missing"), QStringLiteral("pending"), 5);
    localInState(QStringLiteral("ok"), QStringLiteral("pending"), 4);
    onServer(QStringLiteral("ok"), QStringLiteral("completed"));
    const ProcessingReconcileStats stats = reconcile();
    EXPECT_EQ(stats.errors, 1);
    EXPECT_EQ(stats.healed, 1);
    EXPECT_EQ(stats.stillPending, 1);
    EXPECT_EQ(device->events->ofType(QStringLiteral("client_processing_reconcile"))[0].severity,
              QStringLiteral("warning"));
}

// An entry still awaiting its AI result here, which the server has finished, changed here before
// the engine's passes: the personal pass's reconciler (it takes the awaiting entries of every
// workspace) merges the result into the row and leaves the change unsent, so that the pass of the
// entry's workspace sends it. The personal workspace is the control: its own links phase meets the
// change first.
struct AwaitingEditCase {
    const char* name;
    // Puts the entry in the team workspace; otherwise it is in the personal one, whose own links
    // phase handles the change.
    bool team;
    // The change made here is the favourite flag, a field the run does not set; otherwise it is
    // the category, which a run can set too.
    bool favourite;
    // The engine's passes are full ones (a forced full sync) rather than differential ones.
    bool full = false;
    // The server's run, which brings a category of its own, finishes before the change here rather
    // than after it: the category chosen since is the user's and stays.
    bool runBeforeTheChange = false;
};

void PrintTo(const AwaitingEditCase& c, std::ostream* os) { *os << c.name; }

class AwaitingEntryEditTest : public ProcessingReconcilerTest, public ::testing::WithParamInterface<AwaitingEditCase> {};

TEST_P(AwaitingEntryEditTest, TheChangeMadeHereReachesTheServerWithTheResult) {
    const AwaitingEditCase& c = GetParam();
    const QString ws = c.team ? kTeam : kPersonal;
    const QString id = QStringLiteral("awaiting-1");
    const QString chosenId = QStringLiteral("cat-chosen");
    CategoriesCompanion chosen;
    chosen.id = chosenId;
    chosen.name = QStringLiteral("Chosen");
    const QString givenId = QStringLiteral("cat-given-by-the-run");
    // The run's category exists on both devices as well. If it does not appear at the end, that is
    // because the user's choice won, not because the category was unknown.
    CategoriesCompanion given;
    given.id = givenId;
    given.name = QStringLiteral("Given");
    Json waiting = serverLink(id, ws, QStringLiteral("Saved title"));
    waiting["ai_processing_state"] = "pending";
    backend->putLink(waiting);
    auto other = secondDevice();
    for (SyncDevice* d : {device.get(), other.get()}) {
        await(d->db->insert(chosen));
        await(d->db->insert(given));
        ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
        ASSERT_TRUE(drive(d->fullSync(kTeam, false)).success);
    }
    ASSERT_EQ(row(*device, id)->aiProcessingState, QStringLiteral("pending"));

    clock->advance(std::chrono::minutes(5));
    // Finishes the run on the server at the current time and then moves the clock on 30 seconds.
    // With the run first, it falls at T and the edit at T+30; otherwise the edit is at T and the
    // run at T+30. The passes start at T+60 either way.
    const auto finishRun = [&] {
        Json run{{"ai_processing_state", "completed"},
                 {"content_summary", "Summary"},
                 {"updated_at", toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs))}};
        // Just these cases give the run a category to compete with the user's. In the others the
        // patch leaves category_id alone.
        if (c.runBeforeTheChange) {
            run["category_id"] = toJson(givenId);
        }
        backend->patchLink(id, run);
        clock->advance(std::chrono::seconds(30));
    };
    if (c.runBeforeTheChange) {
        finishRun();
    }
    LinksCompanion edit;
    if (c.favourite) {
        edit.isFavorite = true;
    } else {
        // Picked by the user, and recorded as the user's as the editor records it.
        edit.categoryId = std::optional<QString>(chosenId);
        device->titleLock->categorySet.insert(id);
    }
    editLocal(*device, id, edit);
    clock->advance(std::chrono::seconds(30));
    if (!c.runBeforeTheChange) {
        finishRun();
    }

    // The engine's order: the personal workspace first.
    for (SyncDevice* d : {device.get(), other.get()}) {
        // The changed device goes through all its passes before the other one begins, so the other
        // device can show the change only if the server received it. Within a device, the personal
        // pass comes first, so in the team cases its reconciler merges the result before the team
        // pass has sent the edit.
        if (c.full) {
            ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
            ASSERT_TRUE(drive(d->fullSync(kTeam, false)).success);
        } else {
            ASSERT_TRUE(drive(d->diffSync(kPersonal)).success);
            ASSERT_TRUE(drive(d->diffSync(kTeam)).success);
        }
    }

    // Read after the passes of both devices, so it would also show the other device sending an
    // older value back.
    const Json server = *backend->link(id);
    for (SyncDevice* d : {device.get(), other.get()}) {
        const std::optional<LinkEntry> r = row(*d, id);
        SCOPED_TRACE(d->deviceId.toStdString());
        EXPECT_EQ(r->aiProcessingState, QStringLiteral("completed"));
        EXPECT_EQ(r->contentSummary, std::optional<QString>(QStringLiteral("Summary")));
        if (c.favourite) {
            EXPECT_TRUE(r->isFavorite);
        } else {
            EXPECT_EQ(r->categoryId, std::optional<QString>(chosenId));
        }
    }
    if (c.favourite) {
        EXPECT_EQ(server["is_favorite"], true);
    } else {
        // A record without the field gives null here, so the comparison fails with a readable
        // message instead of the lookup throwing.
        EXPECT_EQ(server.value("category_id", Json()), toJson(chosenId));
    }
    EXPECT_EQ(server["content_summary"], "Summary");
    const std::optional<LinkEntry> here = row(*device, id);
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*here)) << "sent, and stamped once sent";
}

// The flags are positional: team, favourite, full, runBeforeTheChange; the last two are false when
// left out. For example {true, false, false, true} is a category chosen in the team after the run
// finished, synced by differential passes.
INSTANTIATE_TEST_SUITE_P(Cases, AwaitingEntryEditTest,
                         ::testing::Values(AwaitingEditCase{"FavouriteInTheTeam", true, true},
                                           AwaitingEditCase{"CategoryInTheTeam", true, false},
                                           AwaitingEditCase{"FavouriteInThePersonalWorkspace", false, true},
                                           AwaitingEditCase{"CategoryInThePersonalWorkspace", false, false},
                                           AwaitingEditCase{"FavouriteInTheTeamByFullPasses", true, true, true},
                                           AwaitingEditCase{"FavouriteInThePersonalWorkspaceByFullPasses", false, true,
                                                            true},
                                           AwaitingEditCase{"CategoryAfterARunWithItsOwnInTheTeam", true, false, false,
                                                            true},
                                           AwaitingEditCase{"CategoryAfterARunWithItsOwnInThePersonalWorkspace", false,
                                                            false, false, true},
                                           AwaitingEditCase{"CategoryAfterARunWithItsOwnInTheTeamByFullPasses", true,
                                                            false, true, true}),
                         [](const ::testing::TestParamInfo<AwaitingEditCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the read-state phase on its own ----------------------------------------------------------------

TEST_F(ProcessingReconcilerTest, ReadStatePullCountsRecordsAndPushCountsWhatTheServerTook) {
    await(device->db->insert(localLink(QStringLiteral("a"), kPersonal, QStringLiteral("A"))));
    await(device->db->insert(localLink(QStringLiteral("b"), kPersonal, QStringLiteral("B"))));
    // The toggle record is what makes b go out. Row a also ends up read, but by the pull, and so
    // is not sent back.
    await(device->db->linksDao().recordReadToggle(QStringLiteral("b"), true, clock->now()));
    LinkUserStateSync sync(device->stateRemote, *device->db);
    LinkUserStateSync::Options options;
    // Three shapes of record: a known link with its flag as the text "1", which is taken as read;
    // a link that has no row here; and a record that names no link. The first two are counted as
    // pulled, the third is passed over.
    options.prefetchedRemoteRecords = std::vector<Json>{Json{{"link_id", "a"}, {"is_read", "1"}},
                                                        Json{{"link_id", "nowhere"}, {"is_read", true}},
                                                        Json{{"is_read", true}}};
    const SyncResult result = drive(sync.syncSince(kPersonal, clock->now().addSecs(-60), options));
    EXPECT_EQ(result.pulled, 2) << "a record naming no local row counts, one without link_id does not";
    EXPECT_TRUE(row(*device, QStringLiteral("a"))->isRead);
    EXPECT_EQ(result.pushed, 1) << "only the toggle made here goes";
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("b")))["is_read"], true);

    // A link_id of the wrong type is not passed over like an absent one: it ends the exchange with
    // an exception.
    options.prefetchedRemoteRecords = std::vector<Json>{Json{{"link_id", 7}}};
    EXPECT_THROW(drive(sync.syncSince(kPersonal, clock->now(), options)), std::invalid_argument);
}

TEST_F(ProcessingReconcilerTest, ReadStatePullTakesTheLastRecordOfALink) {
    await(device->db->insert(localLink(QStringLiteral("a"), kPersonal, QStringLiteral("A"))));
    const Json readRecord{{"link_id", "a"}, {"is_read", true}, {"read_at", "2024-05-01T10:00:00.000Z"}};
    const Json unreadRecord{{"link_id", "a"}, {"is_read", false}};
    // The stored state is unread: a later unread record undoes an earlier read one, and the
    // other way round.
    const struct {
        std::vector<Json> records;
        bool isRead;
    } cases[] = {{{readRecord, unreadRecord}, false}, {{unreadRecord, readRecord}, true}};
    // The cases share one row and run in this order. The first leaves it unread, so the second
    // also starts from an unread row and its change to read is a real one.
    for (const auto& c : cases) {
        LinkUserStateSync sync(device->stateRemote, *device->db);
        LinkUserStateSync::Options options;
        options.prefetchedRemoteRecords = c.records;
        drive(sync.syncSince(kPersonal, clock->now(), options));
        const auto stored = row(*device, QStringLiteral("a"));
        EXPECT_EQ(stored->isRead, c.isRead);
        // The read time goes with the flag: it is set when the read record is last and empty when
        // the unread one is, even though a read_at was in the same list.
        EXPECT_EQ(stored->readAt.has_value(), c.isRead);
    }
}

TEST_F(ProcessingReconcilerTest, ReadStateOfAnotherWorkspacesLinkIsNotTouched) {
    await(device->db->insert(localLink(QStringLiteral("private"), kPersonal, QStringLiteral("Mine"))));
    LinkUserStateSync sync(device->stateRemote, *device->db);
    LinkUserStateSync::Options options;
    options.prefetchedRemoteRecords = std::vector<Json>{Json{{"link_id", "private"}, {"is_read", true}}};
    // The exchange runs for the team while the link is in the personal workspace. The record does
    // name an existing row, so it is the workspace that keeps it from being written.
    drive(sync.syncSince(kTeam, clock->now(), options));
    EXPECT_FALSE(row(*device, QStringLiteral("private"))->isRead);
}

// The lists follow the links table: pulled states that change rows are told once, in the notice of
// their one transaction, with the ids they touched; states equal to the stored ones tell nothing.
TEST_F(ProcessingReconcilerTest, PulledReadStatesThatChangeRowsAreToldOnce) {
    for (const char* id : {"a", "b", "c"}) {
        await(device->db->insert(localLink(QString::fromLatin1(id), kPersonal, QStringLiteral("Title"))));
    }
    // The second case depends on the first: a is read by then and b has been unread all along, so
    // both records match the stored states and no notice is expected. Run in the other order, the
    // record for a would change its row.
    const struct {
        std::vector<Json> records;
        int notices;
    } cases[] = {{{Json{{"link_id", "a"}, {"is_read", true}}, Json{{"link_id", "c"}, {"is_read", true}}}, 1},
                 {{Json{{"link_id", "a"}, {"is_read", true}}, Json{{"link_id", "b"}, {"is_read", false}}}, 0}};
    for (const auto& c : cases) {
        // The ids each notice of the links table names (none: the notice came without them).
        std::vector<std::optional<QSet<QString>>> notices;
        const QMetaObject::Connection listening = QObject::connect(
            device->db.get(), &AppDatabase::tablesChanged, [&notices](const QSet<QString>& tables) {
                if (tables.contains(QStringLiteral("links"))) {
                    notices.push_back(ChangeKeys::changedKeys(QStringLiteral("links")));
                }
            });
        LinkUserStateSync sync(device->stateRemote, *device->db);
        LinkUserStateSync::Options options;
        options.prefetchedRemoteRecords = c.records;
        drive(sync.syncSince(kPersonal, clock->now(), options));
        // The handler holds a reference to this round's notices, which go out of scope when the
        // round ends. It has to be disconnected before then, or a later change would write to a
        // vector that is gone.
        QObject::disconnect(listening);
        // Asserted rather than expected, so that notices[0] below is not read from an empty
        // vector.
        ASSERT_EQ(static_cast<int>(notices.size()), c.notices);
        if (c.notices > 0) {
            // Row b must not be named, and a notice that came without ids fails here too, because
            // an empty optional does not equal a set.
            EXPECT_EQ(notices[0], (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
        }
    }
    EXPECT_TRUE(row(*device, QStringLiteral("a"))->isRead);
    EXPECT_TRUE(row(*device, QStringLiteral("c"))->isRead);
    EXPECT_FALSE(row(*device, QStringLiteral("b"))->isRead);
}

// 1,201 states go in three requests. While the first is out, a row of the third is moved to the
// team or marked read here: the third request does not carry its state as read, and a state
// changed here goes with the next exchange.
class ReadStateBatchTest : public ProcessingReconcilerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadStateBatchTest, ARowChangedWhileAnEarlierRequestIsOutIsNotSentAsRead) {
    const bool moved = GetParam();
    constexpr int kRows = 1201;
    // The last of the 1,201 ids, state-0000 to state-1200; the zero padding makes the order by id
    // the same as the order of insertion. With 500 states to a request, this row falls in the
    // third, which still has 200 others when the row is left out, so three requests are expected
    // in both cases.
    const QString raced = QStringLiteral("state-1200");
    std::vector<LinksCompanion> rows;
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(localLink(QStringLiteral("state-%1").arg(i, 4, 10, QLatin1Char('0')), kPersonal,
                                 QStringLiteral("Entry %1").arg(i)));
    }
    auto insertAll = [rows](db::DbConnection& conn) {
        // One transaction for all the rows rather than 1,201 separate ones. The rows are captured
        // by value, so the work handed to the database does not depend on the test's own
        // variables.
        conn.transaction([&](db::DbConnection& tx) {
            for (const LinksCompanion& r : rows) {
                tx.insert(r);
            }
        });
    };
    await(device->db->run(std::move(insertAll)));
    const QDateTime since = clock->now().addSecs(-60);
    // Every row holds a toggle made here (marked unread) that the server has not had yet.
    auto toggleAll = [rows, at = clock->now().addSecs(-30)](db::DbConnection& conn) {
        // The toggles are dated 30 seconds ago, after since, which is 60 seconds ago, and before
        // the toggle made during the first request, which is dated now. The raced row's newer
        // toggle can thus be told from the one the exchange read.
        for (const LinksCompanion& r : rows) {
            LinksDao::recordReadToggle(conn, r.id.value(), false, at);
        }
    };
    await(device->db->run(std::move(toggleAll)));

    QList<Json> requests;
    QObject context;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &context, [&](const RecordedRequest& r) {
        if (r.method != "POST" || !r.path.endsWith(QStringLiteral("/link-user-state/batch"))) {
            return;
        }
        requests << r.json();
        // The request is recorded before this check, so the list holds all three while the change
        // below is made during the first one alone.
        if (requests.size() > 1) {
            return;
        }
        // Only the workspace makes the difference here: the toggle recorded before stays as it
        // was, but the row no longer belongs to the workspace being exchanged.
        if (moved) {
            const std::optional<LinkEntry> stored = row(*device, raced);
            LinksCompanion edit;
            edit.version = stored->version + 1;
            edit.updatedAt = clock->now();
            edit.workspaceId = std::optional<QString>(kTeam);
            await(device->db->update(edit, QStringLiteral("id = ?"), {raced}));
        } else {
            await(device->db->linksDao().recordReadToggle(raced, true, clock->now()));
        }
    });
    LinkUserStateSync sync(device->stateRemote, *device->db);
    LinkUserStateSync::Options options;
    // An empty listing, so no pulled state can change a row and what is sent depends on the
    // toggles made here.
    options.prefetchedRemoteRecords = std::vector<Json>{};
    drive(sync.syncSince(kPersonal, since, options));
    // Stops the recording, so the second exchange below does not add to the three requests being
    // checked.
    QObject::disconnect(&backend->http(), nullptr, &context, nullptr);

    ASSERT_EQ(requests.size(), 3);
    for (const Json& request : requests) {
        for (const Json& state : request["records"]) {
            if (state.value("link_id", std::string()) == raced.toStdString()) {
                EXPECT_EQ(state["is_read"], false) << "sent as the exchange read it";
                // Fails whenever the raced row is found in a request, whatever state it carries;
                // the check before it just adds which state was sent.
                ADD_FAILURE() << "a row toggled or moved since the exchange read it is not sent";
            }
        }
    }
    if (moved) {
        return;
    }
    // The same since and options again. The first exchange must have left the newer toggle
    // unacknowledged, or there would be nothing to send now and the server would not show the link
    // as read.
    drive(sync.syncSince(kPersonal, since, options));
    EXPECT_EQ((*backend->userState(kUser, raced))["is_read"], true) << "the state changed here goes next";
}

INSTANTIATE_TEST_SUITE_P(Changes, ReadStateBatchTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Moved" : "MarkedRead");
});

// One reading decides both what the pull writes and what goes back: a toggle made here and not yet
// acknowledged stays, and is sent with its own time, unless the server's state was toggled later;
// a row without one takes the server's state and sends nothing, however recently it changed.
struct ReadStateExchangeCase {
    const char* name;
    // The state the row starts with, and also the state its toggle records when there is one.
    bool storedRead;
    // Sets the row's update time to 60 seconds ago, after since at 600, or to 1200 seconds ago,
    // before it. This shows that a recent change of the row does not by itself cause a send.
    bool changedAfterSince;
    // The row's read state is a toggle made here this many seconds ago, not yet acknowledged (none: 0).
    int toggledSecondsAgo;
    bool remoteRead;
    // The server's state was made this many seconds ago.
    int remoteSecondsAgo;
    bool endsRead;
    // The state sent for the row, or none when the row is not sent.
    std::optional<bool> sent;
};

class ReadStateExchangeTest : public ProcessingReconcilerTest,
                              public ::testing::WithParamInterface<ReadStateExchangeCase> {};

TEST_P(ReadStateExchangeTest, WritesThePulledStateAndSendsOnlyTheToggleThatStands) {
    const ReadStateExchangeCase& c = GetParam();
    const QDateTime since = clock->now().addSecs(-600);
    LinksCompanion local = localLink(QStringLiteral("a"), kPersonal, QStringLiteral("A"));
    local.isRead = c.storedRead;
    local.readAt = c.storedRead ? std::optional<QDateTime>(clock->now().addSecs(-900)) : std::nullopt;
    local.updatedAt = c.changedAfterSince ? clock->now().addSecs(-60) : clock->now().addSecs(-1200);
    await(device->db->insert(local));
    const QDateTime toggledAt = clock->now().addSecs(-c.toggledSecondsAgo);
    if (c.toggledSecondsAgo > 0) {
        // The toggle carries the state the row already holds, so it adds the time of the user's
        // action without changing the flag. That time, not the row's updatedAt, is what competes
        // with the server's.
        ASSERT_TRUE(await(device->db->linksDao().recordReadToggle(QStringLiteral("a"), c.storedRead, toggledAt)));
    }
    LinkUserStateSync sync(device->stateRemote, *device->db);
    LinkUserStateSync::Options options;
    Json record{{"link_id", "a"},
                {"is_read", c.remoteRead},
                {"updated_at", toStdString(clock->now().addSecs(-c.remoteSecondsAgo).toUTC().toString(Qt::ISODateWithMs))}};
    // A read time goes along with a read state only, the same shape that is expected of the record
    // sent below.
    if (c.remoteRead) {
        record["read_at"] = "2024-05-01T10:00:00.000Z";
    }
    options.prefetchedRemoteRecords = std::vector<Json>{record};

    const SyncResult result = drive(sync.syncSince(kPersonal, since, options));

    EXPECT_EQ(result.pulled, 1);
    const std::optional<LinkEntry> stored = row(*device, QStringLiteral("a"));
    EXPECT_EQ(stored->isRead, c.endsRead);
    EXPECT_EQ(stored->readAt.has_value(), c.endsRead);
    // No toggle may be left in any case: one that was sent is acknowledged, and one the server's
    // later state beat is dropped, or the next exchange would send it after all.
    EXPECT_TRUE(await(device->db->run([](db::DbConnection& conn) {
                    return LinksDao::readTogglesByIds(conn, {QStringLiteral("a")});
                })).isEmpty())
        << "the toggle is acknowledged or overtaken";
    const QList<RecordedRequest> sends = backend->requests(QStringLiteral("POST /link-user-state/batch"));
    if (!c.sent) {
        EXPECT_TRUE(sends.isEmpty());
        EXPECT_EQ(result.pushed, 0);
        return;
    }
    ASSERT_EQ(sends.size(), 1);
    const Json records = sends[0].json()["records"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["link_id"], "a");
    EXPECT_EQ(records[0]["is_read"], *c.sent);
    // An unread state has to go out without a read_at key, not with an empty one.
    EXPECT_EQ(records[0].contains("read_at"), *c.sent);
    EXPECT_EQ(records[0]["updated_at"], toStdString(toggledAt.toUTC().toString(Qt::ISODateWithMs)))
        << "the toggle goes with its own time";
    EXPECT_EQ(records[0]["version"], stored->version);
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("a")))["is_read"], *c.sent);
}

// The last two cases turn on the two ages. A toggle 60 seconds old against a server state 300
// seconds old is the newer: the row stays read and the toggle is sent. With the ages swapped the
// server's unread state is written and nothing goes back. In the first two there is no toggle, so
// the pulled state is taken whether or not the row changed after since.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStateExchangeTest,
    ::testing::Values(
        ReadStateExchangeCase{"RowChangedWithoutAToggleTakesThePulledStateAndSendsNothing", false, true, 0, true, 30,
                              true, std::nullopt},
        ReadStateExchangeCase{"UnchangedRowTakesThePulledStateAndIsNotSent", false, false, 0, true, 30, true, std::nullopt},
        ReadStateExchangeCase{"UnsentToggleNewerThanTheServerStaysAndIsSent", true, true, 60, false, 300, true, true},
        ReadStateExchangeCase{"ServerStateNewerThanTheUnsentToggleWinsAndIsNotSentBack", true, true, 300, false, 60,
                              false, std::nullopt}),
    [](const ::testing::TestParamInfo<ReadStateExchangeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
