// The differential pass against the FakeBackend: delta and per-entity paths, edits on both sides,
// conflicts each way, fall-backs, failures that hold the cursor, and two devices meeting.

#include "database/daos/tags_dao.h"
#include "sync/workspace_scope.h"
#include "sync_test_fixture.h"
#include "support/ui_thread_stall_probe.h"

#include <QThread>

namespace qn::test {
namespace {

// Each test follows one path: fill the fake backend and the device's database, run primed, change
// one or both sides, move the clock on, drive diffSync, then compare the local rows, the backend's
// records, the request counts and the recorded events. The clock is moved by hand, so whether a
// change falls before or after the cursor is decided by the test and not by the machine's speed.
class DifferentialSyncPassTest : public SyncPassTest {
protected:
    // A first full pass, so the workspace has a cursor; then the clock moves on.
    void primed(SyncDevice& d, const QString& workspaceId = kPersonal) {
        // The second argument is true just for the personal workspace, so a caller priming kTeam
        // gets the pass without it.
        const SyncResult first = drive(d.fullSync(workspaceId, workspaceId == kPersonal));
        // A fatal assertion leaves this helper but not the test that called it: after a failed
        // full pass the clock stays put, the recordings are not cleared, and the test runs on to
        // further failures. The first one reported is the one to read.
        ASSERT_TRUE(first.success);
        // The gap puts whatever a test does next clearly later than the cursor just written. A
        // test about changes in the same moment as the cursor has to call fullSync directly
        // instead.
        clock->advance(std::chrono::minutes(5));
        // The full pass records events, phases and requests too. They are dropped so that exact
        // lists and counts in a test describe the differential pass alone. The calls kept by
        // remoteDeletes are not reset here.
        d.events->events.clear();
        d.phases.clear();
        backend->clearRequests();
    }
};

TEST_F(DifferentialSyncPassTest, WithoutACursorItAsksForAFullPass) {
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type;
    // FAIL turns a pass that returns normally into an error.
    try {
        drive(device->diffSync(kPersonal));
        FAIL();
    } catch (const RequiresFullSyncException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No previous sync timestamp."));
    }
    // The star counts requests of every kind, so the missing cursor has to be noticed before the
    // first one goes out.
    EXPECT_EQ(backend->count(QStringLiteral("*")), 0) << "nothing is fetched";
}

// One change of each kind in a single pass: a local edit to push, a remote edit to pull, and a tag
// that exists just on the server. It also pins the order of the phases and of the events.
TEST_F(DifferentialSyncPassTest, EditsOnBothSidesMeetThroughTheDelta) {
    backend->putLink(serverLink(QStringLiteral("theirs"), kPersonal, QStringLiteral("Theirs")));
    await(device->db->insert(localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Mine"))));
    // Primed after both links exist, so the full pass carries each to the other side and the edits
    // below start from a shared version 1.
    primed(*device);
    LinksCompanion edit;
    edit.title = QStringLiteral("Mine, edited");
    // Each editLocal raises the row's version by one, here from 1 to 2. The tests on conflicts
    // count on this to decide which side is ahead.
    editLocal(*device, QStringLiteral("mine"), edit);
    backend->patchLink(QStringLiteral("theirs"), Json{{"title", "Theirs, edited"}, {"version", 2}});
    backend->putTag(serverTag(QStringLiteral("t-new"), kPersonal, QStringLiteral("Fresh")));
    clock->advance(std::chrono::seconds(30));
    // Read before the pass, since the pass overwrites it; the later check needs the old cursor to
    // show that it moved forward.
    const QDateTime before = *meta(*device, kPersonal)->lastSyncAt;

    const SyncResult result = drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(result.remoteDeletesApplied);
    // One request serves all the phases; a count above one would mean that the phases ask for the
    // delta separately.
    EXPECT_EQ(backend->count(QStringLiteral("GET /sync/delta")), 1);
    EXPECT_EQ(backend->count(QStringLiteral("GET /links")), 0) << "the delta carried the link changes";
    EXPECT_EQ(row(*device, QStringLiteral("theirs"))->title, QStringLiteral("Theirs, edited"));
    EXPECT_EQ((*backend->link(QStringLiteral("mine")))["title"], "Mine, edited");
    // The stamp marks the pushed row as sent. Without it the next pass would take the row for a
    // local change again.
    EXPECT_TRUE(row(*device, QStringLiteral("mine"))->syncedAt.has_value());
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = 't-new'"))).toString(),
              QStringLiteral("Fresh"));
    const std::optional<SyncMetaData> m = meta(*device, kPersonal);
    // The status names the kind of pass that last wrote the cursor.
    EXPECT_EQ(m->lastSyncStatus, QStringLiteral("differential"));
    EXPECT_GT(*m->lastSyncAt, before);
    QStringList phaseNames;
    for (const auto& [phase, progress] : device->phases) {
        phaseNames << phase;
    }
    // The whole list is compared, so an extra, missing or reordered phase fails here. The final
    // "completed" is reported like a phase but stands for the end of the pass.
    EXPECT_EQ(phaseNames, (QStringList{"categories", "tags", "links", "link_user_state", "completed"}));
    // Comparing the full list also shows that no failure event slipped in between the completed
    // ones.
    EXPECT_EQ(device->events->types(),
              (QStringList{"diff_sync_start", "categories_diff_sync_completed", "tags_diff_sync_completed",
                           "links_diff_sync_completed", "link_user_state_diff_sync_completed", "diff_sync_completed"}));
}

// The version decides a conflict, not the time of the edit: the higher one wins, and a tie goes to
// the server.
TEST_F(DifferentialSyncPassTest, LocalEditWithHigherVersionWinsAndRemoteWinsOnEqualVersions) {
    backend->putLink(serverLink(QStringLiteral("a"), kPersonal, QStringLiteral("A")));
    backend->putLink(serverLink(QStringLiteral("b"), kPersonal, QStringLiteral("B")));
    primed(*device);
    // a: edited twice here, once there: the local version is higher.
    LinksCompanion edit;
    edit.title = QStringLiteral("A local");
    editLocal(*device, QStringLiteral("a"), edit);
    // The same edit a second time changes no text, but takes the local version from 2 to 3, above
    // the 2 set on the server in the next step.
    editLocal(*device, QStringLiteral("a"), edit);
    backend->patchLink(QStringLiteral("a"), Json{{"title", "A remote"}, {"version", 2}});
    // b: once on each side: equal versions go to the server.
    edit.title = QStringLiteral("B local");
    editLocal(*device, QStringLiteral("b"), edit);
    backend->patchLink(QStringLiteral("b"), Json{{"title", "B remote"}, {"version", 2}});
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kPersonal));

    EXPECT_EQ(row(*device, QStringLiteral("a"))->title, QStringLiteral("A local"));
    EXPECT_EQ((*backend->link(QStringLiteral("a")))["title"], "A local");
    // The push sends the local version as it stands: 1 from the first pass plus two edits gives 3,
    // with no further step added by the server.
    EXPECT_EQ((*backend->link(QStringLiteral("a")))["version"], 3);
    EXPECT_EQ(row(*device, QStringLiteral("b"))->title, QStringLiteral("B remote"));
    // The losing local edit must not be pushed afterwards, or the server would end up with the
    // title it had just overruled.
    EXPECT_EQ((*backend->link(QStringLiteral("b")))["title"], "B remote");
}

// Two links deleted on the server, one untouched here and one edited twice. The pass must apply
// the first delete and let the second lose to the local version.
TEST_F(DifferentialSyncPassTest, AServerDeleteWinsOverAnOlderLocalEditAndADeleteIsApplied) {
    backend->putLink(serverLink(QStringLiteral("gone"), kPersonal, QStringLiteral("Gone")));
    backend->putLink(serverLink(QStringLiteral("kept"), kPersonal, QStringLiteral("Kept")));
    primed(*device);
    LinksCompanion edit;
    edit.title = QStringLiteral("Kept and edited");
    editLocal(*device, QStringLiteral("kept"), edit);
    // Two edits are needed: one would give version 2, the same as the tombstone, and would not put
    // the local row ahead.
    editLocal(*device, QStringLiteral("kept"), edit);
    backend->softDeleteLink(QStringLiteral("gone"));
    backend->softDeleteLink(QStringLiteral("kept"));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success);
    EXPECT_FALSE(row(*device, QStringLiteral("gone")).has_value()) << "the delta's deleted ids were applied";
    const std::optional<LinkEntry> kept = row(*device, QStringLiteral("kept"));
    ASSERT_TRUE(kept.has_value()) << "the local edit (version 3 over the server's tombstone 2) won and was pushed; "
                                     "the delete reported before the push does not remove it";
    EXPECT_FALSE(kept->isDeleted);
    // The push brings the record back to life on the server, so both sides agree that the link
    // exists.
    EXPECT_EQ((*backend->link(QStringLiteral("kept")))["is_deleted"], false);
    // The ids are filtered before they are handed on: the delta lists both links as deleted, yet
    // the one call made names just the link that has no newer local edit.
    ASSERT_EQ(device->remoteDeletes->calls.size(), 1u);
    EXPECT_EQ(device->remoteDeletes->calls[0].links, QStringList{"gone"});
}

// Another device deleted the link; this one edited it offline (a higher version). When the push of
// that edit fails, the delete reported by the same delta must not take the edit with it.
struct FailedPushCase {
    // Becomes the end of the generated test name, so it has to be unique among the cases and made
    // of letters, digits or underscores.
    const char* name;
    // The answer given to each push of links until the faults are cleared.
    FakeFault fault;
};

// Deriving from the fixture as well as from the parameter interface gives the cases primed and
// editLocal along with GetParam.
class LocalEditOverATombstoneTest : public DifferentialSyncPassTest,
                                    public ::testing::WithParamInterface<FailedPushCase> {};

// Two passes over the same conflict. The first must leave the edited row exactly as it was,
// because its version is what lets the second pass win against the tombstone.
TEST_P(LocalEditOverATombstoneTest, IsKeptWhenItsPushFailsAndWinsOnTheNextPass) {
    backend->putLink(serverLink(QStringLiteral("kept"), kPersonal, QStringLiteral("Kept")));
    primed(*device);
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited offline");
    editLocal(*device, QStringLiteral("kept"), edit);
    editLocal(*device, QStringLiteral("kept"), edit);
    backend->softDeleteLink(QStringLiteral("kept"));
    clock->advance(std::chrono::seconds(30));
    // Set after priming, so the full pass is not disturbed. Pulls are not affected, and the delete
    // still arrives with the delta.
    backend->failAlways(QStringLiteral("POST /links/batch"), GetParam().fault);

    const SyncResult failed = drive(device->diffSync(kPersonal));

    // The other phases are expected to finish; the refused push is charged to the links alone.
    EXPECT_EQ(failed.failedPhases, QStringList{"links"});
    std::optional<LinkEntry> kept = row(*device, QStringLiteral("kept"));
    ASSERT_TRUE(kept.has_value()) << "the edit was lost with the failed push";
    EXPECT_FALSE(kept->isDeleted);
    EXPECT_EQ(kept->title, QStringLiteral("Edited offline"));
    // 1 from the first pass plus two edits. Had the failed push lowered or reset it, the
    // tombstone's version 2 could win on the next pass and the edit would be lost then.
    EXPECT_EQ(kept->version, 3);

    backend->clearFaults();
    clock->advance(std::chrono::seconds(30));
    // Nothing is edited between the passes, so a success here shows that the failed one left the
    // row still waiting to be sent.
    const SyncResult next = drive(device->diffSync(kPersonal));
    EXPECT_TRUE(next.success) << next.failedPhases.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(row(*device, QStringLiteral("kept")).has_value());
    const Json server = *backend->link(QStringLiteral("kept"));
    EXPECT_EQ(server["is_deleted"], false);
    EXPECT_EQ(server["title"], "Edited offline");
}

// A plain refusal and an outage that outlasts the retries end the push in different ways, and the
// local edit has to survive both.
INSTANTIATE_TEST_SUITE_P(
    Pushes, LocalEditOverATombstoneTest,
    ::testing::Values(FailedPushCase{"Refused", FakeFault::withStatus(400)},
                      FailedPushCase{"UnavailableThroughTheRetries", FakeFault::withStatus(503)}),
    [](const auto& info) { return std::string(info.param.name); });

// The link travels from the first device to the second, is edited there and comes back, with a
// pass at each step. The two devices have nothing to exchange with but the backend.
TEST_F(DifferentialSyncPassTest, TwoDevicesConvergeOnOneBackend) {
    auto other = secondDevice();
    // Both devices get their cursors before the link exists, so it can reach the second one
    // through a differential pass alone.
    primed(*device);
    primed(*other);
    await(device->db->insert(localLink(QStringLiteral("from-a"), kPersonal, QStringLiteral("Made on A"))));
    // The clock moves before each pass, so that no device's change shares a moment with the cursor
    // of the pass before it.
    clock->advance(std::chrono::seconds(10));
    drive(device->diffSync(kPersonal));
    clock->advance(std::chrono::seconds(10));
    drive(other->diffSync(kPersonal));
    // Stops the test if the first hop failed, since the edit below needs the row on this device.
    ASSERT_TRUE(row(*other, QStringLiteral("from-a")).has_value());
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited on B");
    edit.isFavorite = true;
    editLocal(*other, QStringLiteral("from-a"), edit);
    clock->advance(std::chrono::seconds(10));
    drive(other->diffSync(kPersonal));
    clock->advance(std::chrono::seconds(10));
    drive(device->diffSync(kPersonal));
    const std::optional<LinkEntry> onA = row(*device, QStringLiteral("from-a"));
    EXPECT_EQ(onA->title, QStringLiteral("Edited on B"));
    EXPECT_TRUE(onA->isFavorite);
    // The two devices are compared with each other and not with a number: what matters is that
    // neither would take its copy for the newer one on a later pass.
    EXPECT_EQ(onA->version, row(*other, QStringLiteral("from-a"))->version);
}

// A delta cut short in any one list cannot be trusted to be complete, so none of it is used, not
// even the lists that arrived whole.
TEST_F(DifferentialSyncPassTest, ATruncatedDeltaIsDroppedWholeAndEachPhaseFetches) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("One")));
    primed(*device);
    backend->patchLink(QStringLiteral("l1"), Json{{"title", "One, edited"}, {"version", 2}});
    // Created and deleted after priming, the tag was never on this device. It is there to give the
    // server's list of deleted tags an entry.
    backend->putTag(serverTag(QStringLiteral("doomed"), kPersonal, QStringLiteral("Doomed")));
    backend->softDeleteTag(QStringLiteral("doomed"));
    // Just the deleted tags are marked as cut short, while the edited link would have arrived
    // complete. The requests counted below show that the links are fetched again all the same.
    backend->setForcedDeltaTruncation({QStringLiteral("deleted_tags")});
    clock->advance(std::chrono::seconds(30));
    // Created before the pass, so that the lines the pass logs are collected.
    SyncLogLines lines;

    const SyncResult result = drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success);
    // False tells the caller that deletes are still to be fetched. Reporting true after dropping
    // the delta would leave rows here that the server has deleted.
    EXPECT_FALSE(result.remoteDeletesApplied) << "the engine pulls remote deletes itself";
    EXPECT_TRUE(device->remoteDeletes->calls.empty());
    // One request for each kind of entity shows that the fall-back fetches each page once and
    // leaves none out.
    EXPECT_EQ(backend->count(QStringLiteral("GET /links")), 1);
    EXPECT_EQ(backend->count(QStringLiteral("GET /tags")), 1);
    EXPECT_EQ(backend->count(QStringLiteral("GET /link-user-state")), 1);
    EXPECT_EQ(row(*device, QStringLiteral("l1"))->title, QStringLiteral("One, edited"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Sync delta truncated; falling back to per-entity differential pull")));
}

// A 404 means the server has no such route, so the answer is remembered by the running passes for
// all workspaces, not just for the one that asked.
TEST_F(DifferentialSyncPassTest, ADeltaAnswering404IsNotAskedAgainUntilRestart) {
    // Two workspaces are primed because the second pass has to run for a different one: were the
    // memory kept per workspace, kTeam would ask again and the count would be 2.
    primed(*device, kTeam);
    primed(*device);
    backend->setDeltaAvailable(false);
    drive(device->diffSync(kPersonal));
    clock->advance(std::chrono::minutes(1));
    drive(device->diffSync(kTeam));
    EXPECT_EQ(backend->count(QStringLiteral("GET /sync/delta")), 1);
    EXPECT_TRUE(device->diff->deltaPull().isDisabled());
    backend->setDeltaAvailable(true);
    // Stands in for a restart: the passes are built anew and the note that the delta is missing
    // goes with the old ones, while the database and its cursors stay.
    device->rebuildPasses();
    drive(device->diffSync(kPersonal));
    // The count runs on from before: one request that got the 404 and one after the rebuild.
    EXPECT_EQ(backend->count(QStringLiteral("GET /sync/delta")), 2) << "a new run asks again";
}

// An error other than 404 says nothing about whether the route exists. The pass falls back to the
// per-entity requests and still succeeds, and the delta stays switched on.
TEST_F(DifferentialSyncPassTest, ADeltaFailingWithAServerErrorIsAskedAgainNextPass) {
    primed(*device);
    backend->failAlways(QStringLiteral("GET /sync/delta"), FakeFault::withStatus(400));
    const SyncResult result = drive(device->diffSync(kPersonal));
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.remoteDeletesApplied);
    backend->clearFaults();
    drive(device->diffSync(kPersonal));
    // Two passes, two requests: the failed one was not repeated within its own pass, and the next
    // pass tried again.
    EXPECT_EQ(backend->count(QStringLiteral("GET /sync/delta")), 2);
    EXPECT_FALSE(device->diff->deltaPull().isDisabled());
}

// A phase that fails does not stop those after it, but the cursor may not move past changes that
// were not read.
TEST_F(DifferentialSyncPassTest, AFailingPhaseKeepsTheCursorAndTheRestRuns) {
    primed(*device);
    // With a working delta the tags would arrive in it and GET /tags would not be called, so the
    // fault set next would not be met.
    backend->setDeltaAvailable(false);
    backend->failAlways(QStringLiteral("GET /tags"), FakeFault::withStatus(400));
    // The links phase runs after the tags phase, so this link arriving shows that the pass went on
    // after the failure.
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("New")));
    clock->advance(std::chrono::seconds(30));
    const std::optional<QDateTime> before = meta(*device, kPersonal)->lastSyncAt;
    SyncLogLines lines;

    const SyncResult result = drive(device->diffSync(kPersonal));

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failedPhases, QStringList{"tags"});
    // Moving the cursor would make the next pass start after the tag changes missed here, and they
    // would be skipped. Reading the link's changes a second time is the price.
    EXPECT_EQ(meta(*device, kPersonal)->lastSyncAt, before);
    EXPECT_TRUE(row(*device, QStringLiteral("l1")).has_value());
    // The log line gives the outcome of each phase, so it must show the tags alone as failed.
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Differential sync: lastSyncAt not updated (linksOk=true categoriesOk=true tagsOk=false)")));
    const auto failed = device->events->ofType(QStringLiteral("tags_diff_sync_failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, QStringLiteral("error"));
}

// The read states are not among the three flags in the log line, so all of them read true here
// although the cursor is held back.
TEST_F(DifferentialSyncPassTest, OnlyAFailingReadStatePhaseAlsoKeepsTheCursor) {
    primed(*device);
    backend->setDeltaAvailable(false);
    backend->failAlways(QStringLiteral("GET /link-user-state"), FakeFault::withStatus(422));
    const std::optional<QDateTime> before = meta(*device, kPersonal)->lastSyncAt;
    SyncLogLines lines;
    const SyncResult result = drive(device->diffSync(kPersonal));
    EXPECT_EQ(result.failedPhases, QStringList{"link_user_state"});
    EXPECT_EQ(meta(*device, kPersonal)->lastSyncAt, before);
    EXPECT_TRUE(lines.contains(QStringLiteral("(linksOk=true categoriesOk=true tagsOk=true)")));
}

// The delta answers, so the phases have no page of their own to fetch. Each is made to fail at a
// request it still has to make: the global categories, or the push of something changed here.
TEST_F(DifferentialSyncPassTest, DeletedIdsOfAPageAreAppliedEvenWhenEveryPhaseFails) {
    backend->putLink(serverLink(QStringLiteral("gone"), kPersonal, QStringLiteral("Gone")));
    primed(*device);
    backend->softDeleteLink(QStringLiteral("gone"));
    backend->failAlways(QStringLiteral("GET /global-categories"), FakeFault::withStatus(400));
    backend->failAlways(QStringLiteral("POST /tags/batch"), FakeFault::withStatus(400));
    backend->failAlways(QStringLiteral("POST /links/batch"), FakeFault::withStatus(400));
    backend->failAlways(QStringLiteral("POST /link-user-state/batch"), FakeFault::withStatus(400));
    // A phase with nothing to send would make no push and so could not fail. This link, the read
    // toggle and the tag below give the three pushing phases one thing each.
    await(device->db->insert(localLink(QStringLiteral("new"), kPersonal, QStringLiteral("New"))));
    // Goes through the DAO instead of a plain edit, so that the toggle is recorded as a read state
    // to be sent.
    await(device->db->linksDao().recordReadToggle(QStringLiteral("new"), true, clock->now()));
    TagsCompanion tag;
    tag.id = QStringLiteral("t");
    tag.name = QStringLiteral("T");
    tag.workspaceId = std::optional<QString>(kPersonal);
    tag.updatedAt = std::optional<QDateTime>(clock->now());
    await(device->db->insert(tag));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = drive(device->diffSync(kPersonal));

    // Four failures in the order the phases run; the first does not keep the last from being
    // tried.
    EXPECT_EQ(result.failedPhases, (QStringList{"categories", "tags", "links", "link_user_state"}));
    // Applying the deletes does not depend on the phases: the ids were already read with the
    // delta's page.
    EXPECT_TRUE(result.remoteDeletesApplied);
    EXPECT_FALSE(row(*device, QStringLiteral("gone")).has_value());
    // With no stamp the link still counts as unsent, and the next pass will try it again.
    EXPECT_FALSE(row(*device, QStringLiteral("new"))->syncedAt.has_value()) << "a failed push stamps nothing";
}

// The local row is ahead and wins as a whole, yet the result the server computed must still be
// taken over, or the row would stay pending and push that state back.
TEST_F(DifferentialSyncPassTest, ServerAiResultReachesALocallyWinningPendingRow) {
    backend->putLink(serverLink(QStringLiteral("p"), kPersonal, QStringLiteral("Shared")));
    primed(*device);
    LinksCompanion pending;
    pending.aiProcessingState = QStringLiteral("pending");
    pending.title = QStringLiteral("Typed by me");
    editLocal(*device, QStringLiteral("p"), pending);
    // An edit with no fields changes nothing but the version: 1 after priming, 2 after the typed
    // title, 3 here, above the server's 2.
    editLocal(*device, QStringLiteral("p"), LinksCompanion{});
    // Marks the title as typed by the user, so the title that comes with the server's result may
    // not replace it.
    device->titleLock->locked.insert(QStringLiteral("p"));
    backend->patchLink(QStringLiteral("p"), Json{{"ai_processing_state", "completed"},
                                                 {"content_summary", "From the server"},
                                                 {"title", "AI title"},
                                                 {"version", 2}});
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = drive(device->diffSync(kPersonal));

    const std::optional<LinkEntry> r = row(*device, QStringLiteral("p"));
    EXPECT_EQ(r->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(r->contentSummary, std::optional<QString>(QStringLiteral("From the server")));
    EXPECT_EQ(r->title, QStringLiteral("Typed by me"));
    EXPECT_EQ((*backend->link(QStringLiteral("p")))["title"], "Typed by me") << "the local record was pushed";
    // The taken-over result counts as pulled even though the local row won the conflict.
    EXPECT_GE(result.pulled, 1);
}

// When another path has already merged a server record in full, the pass must not merge the same
// state again. The guard recognises it by comparing the registered time with the record's
// updated_at, with a tolerance of one millisecond.
TEST_F(DifferentialSyncPassTest, ATerminalMergeIsNotAppliedTwice) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("One")));
    primed(*device);
    backend->patchLink(QStringLiteral("l1"), Json{{"title", "Merged by the poller"},
                                                  {"updated_at", "2026-01-01T12:06:00.000Z"},
                                                  {"version", 2}});
    backend->putLink(serverLink(QStringLiteral("l2"), kPersonal, QStringLiteral("Two"), 1,
                                QStringLiteral("2026-01-01T12:06:00.000Z")));
    // One millisecond after the record's 12:06:00.000, so the two are taken for the same state and
    // the record is skipped.
    device->mergeGuard->registerTerminalFullMerge(QStringLiteral("l1"),
                                                  QDateTime::fromString(QStringLiteral("2026-01-01T12:06:00.001Z"),
                                                                        Qt::ISODateWithMs));
    // Two milliseconds after the record's time is outside the tolerance, so this registration must
    // not hold the record back.
    device->mergeGuard->registerTerminalFullMerge(QStringLiteral("l2"),
                                                  QDateTime::fromString(QStringLiteral("2026-01-01T12:06:00.002Z"),
                                                                        Qt::ISODateWithMs));
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kPersonal));

    EXPECT_EQ(row(*device, QStringLiteral("l1"))->title, QStringLiteral("One")) << "skipped once";
    // A matching entry is used up by the skip it causes, so it cannot suppress a later change of
    // the link; the entry for l2 did not match and stays.
    EXPECT_FALSE(device->mergeGuard->entries.contains(QStringLiteral("l1")));
    EXPECT_EQ(row(*device, QStringLiteral("l2"))->title, QStringLiteral("Two")) << "2 ms apart: applied";
    EXPECT_TRUE(device->mergeGuard->entries.contains(QStringLiteral("l2")));
}

// The server recognises a pushed link as a copy of one it has. The local copy is then folded into
// that link: typed title and tags move over, the copy goes, and the result is sent in the same
// pass.
TEST_F(DifferentialSyncPassTest, APushedDuplicateIsMergedIntoTheServersLink) {
    backend->putLink(serverLink(QStringLiteral("existing"), kPersonal, QStringLiteral("Existing")));
    primed(*device);
    LinksCompanion dup = localLink(QStringLiteral("dup"), kPersonal, QStringLiteral("My notes on it"));
    // The shared content hash is what makes this a duplicate; the ids and titles differ.
    dup.contentHash = std::optional<QString>(QStringLiteral("hash-existing"));
    await(device->db->insert(dup));
    device->titleLock->locked.insert(QStringLiteral("dup")); // the title was typed
    // Attached to the copy alone, so finding the tag on the surviving link shows that it was moved
    // and not lost with the row.
    await(device->db->tagsDao().addTagToLink(QStringLiteral("dup"), QStringLiteral("tag-x")));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success);
    EXPECT_FALSE(row(*device, QStringLiteral("dup")).has_value());
    EXPECT_EQ(row(*device, QStringLiteral("existing"))->title, QStringLiteral("My notes on it"));
    EXPECT_TRUE(await(device->db->tagsDao().linkHasTag(QStringLiteral("existing"), QStringLiteral("tag-x"))));
    EXPECT_EQ((*backend->link(QStringLiteral("existing")))["title"], "My notes on it");
    // The copy must not exist on the server either, or it would come back to the devices as a
    // second link.
    EXPECT_FALSE(backend->link(QStringLiteral("dup")).has_value());
    EXPECT_EQ(device->events->ofType(QStringLiteral("link_dedup_resolved")).size(), 1u);
}

// The server's copy was deleted here, and the same page saved again, both offline: the new entry
// is not folded into the deleted one, and reaches the server once the delete has.
TEST_F(DifferentialSyncPassTest, ADuplicateOfAnEntryDeletedHereIsNotFoldedIntoTheDelete) {
    backend->putLink(serverLink(QStringLiteral("existing"), kPersonal, QStringLiteral("Existing")));
    primed(*device);
    LinksCompanion gone;
    gone.isDeleted = true;
    // A delete made here is an edit that sets a flag: the row stays as a tombstone until the
    // server has been told.
    editLocal(*device, QStringLiteral("existing"), gone);
    LinksCompanion again = localLink(QStringLiteral("again"), kPersonal, QStringLiteral("Saved again"));
    again.contentHash = std::optional<QString>(QStringLiteral("hash-existing"));
    // It carries the hash of the link just deleted, which the server still holds as alive when the
    // pass starts. That is the moment in which the two could be mistaken for duplicates.
    await(device->db->insert(again));
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kPersonal));
    clock->advance(std::chrono::seconds(30));
    // Two passes, because the new entry may be turned away as a duplicate until the delete has
    // reached the server.
    drive(device->diffSync(kPersonal));

    const std::optional<LinkEntry> kept = row(*device, QStringLiteral("again"));
    ASSERT_TRUE(kept.has_value()) << "the entry saved again is gone";
    EXPECT_FALSE(kept->isDeleted);
    EXPECT_EQ(kept->title, QStringLiteral("Saved again"));
    const std::optional<Json> sent = backend->link(QStringLiteral("again"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["is_deleted"], false);
    // The delete has to hold as well: keeping the new entry by reviving the old one would leave
    // two links for one page.
    EXPECT_EQ((*backend->link(QStringLiteral("existing")))["is_deleted"], true);
}

// The survivor of a merge that changed nothing is written as it stands: an edit of it saved while
// the push was out is not stamped as sent, and goes with the next pass.
TEST_F(DifferentialSyncPassTest, ASurvivorEditedWhileThePushWasOutStaysUnsentAfterTheMerge) {
    backend->putLink(serverLink(QStringLiteral("existing"), kPersonal, QStringLiteral("Existing")));
    primed(*device);
    // Same title as the server's link, so the fold has no text to carry over.
    LinksCompanion dup = localLink(QStringLiteral("dup"), kPersonal, QStringLiteral("Existing"));
    dup.contentHash = std::optional<QString>(QStringLiteral("hash-existing"));
    // An hour older than the survivor's state, so the copy has nothing newer to offer and the
    // merge leaves the survivor unchanged.
    dup.updatedAt = clock->now().addSecs(-3600);
    await(device->db->insert(dup));
    clock->advance(std::chrono::seconds(30));
    // Owns the connection below: it gives the handler something to disconnect by, and ends the
    // connection with the test if the request never comes.
    QObject context;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &context, [&](const RecordedRequest& r) {
        // The edit is made while the push is under way, after the pass has chosen what to send and
        // before it writes the outcome of the merge.
        if (r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch"))) {
            // Disconnected before anything else, so that a later push of links, such as the one in
            // the second pass, does not make the edit again.
            QObject::disconnect(&backend->http(), nullptr, &context, nullptr);
            // Gives the edit a time of its own, later than the start of the pass, so that a stamp
            // taken at that start cannot cover it.
            clock->advance(std::chrono::seconds(1));
            LinksCompanion favourite;
            favourite.isFavorite = true;
            editLocal(*device, QStringLiteral("existing"), favourite);
        }
    });

    drive(device->diffSync(kPersonal));

    EXPECT_FALSE(row(*device, QStringLiteral("dup")).has_value()) << "folded";
    const std::optional<LinkEntry> survivor = row(*device, QStringLiteral("existing"));
    ASSERT_TRUE(survivor.has_value());
    EXPECT_TRUE(survivor->isFavorite);
    // A row is unsent if it has no stamp or was updated after it. The message may read syncedAt
    // without a check: it is built just when the condition is false, and then the stamp exists.
    EXPECT_TRUE(!survivor->syncedAt || survivor->updatedAt > *survivor->syncedAt)
        << "stamped as sent: updated " << survivor->updatedAt.toString(Qt::ISODateWithMs).toStdString() << " synced "
        << survivor->syncedAt->toString(Qt::ISODateWithMs).toStdString();
    clock->advance(std::chrono::seconds(30));
    // The second pass proves the point: the favourite reaches the server without another edit.
    drive(device->diffSync(kPersonal));
    EXPECT_EQ((*backend->link(QStringLiteral("existing")))["is_favorite"], true);
}

// The reason for the refusal is kept on the row until a push goes through, so the entry can show
// why it is not on the server.
TEST_F(DifferentialSyncPassTest, BlockedUrlFailsTheLinksPhaseAndALaterPushClearsTheMark) {
    primed(*device);
    LinksCompanion bad = localLink(QStringLiteral("bad"), kPersonal, QStringLiteral("Bad"));
    bad.url = std::optional<QString>(QStringLiteral("https://blocked.example/"));
    await(device->db->insert(bad));
    backend->blockUrl(QStringLiteral("https://blocked.example/"), QStringLiteral("Blocked by policy"));
    clock->advance(std::chrono::seconds(30));
    const SyncResult blocked = drive(device->diffSync(kPersonal));
    // A refused link makes the phase fail as a whole, even though the request itself was answered.
    EXPECT_EQ(blocked.failedPhases, QStringList{"links"});
    EXPECT_EQ(row(*device, QStringLiteral("bad"))->syncBlockedReason,
              std::optional<QString>(QStringLiteral("Blocked by policy")));

    LinksCompanion fixed;
    fixed.url = std::optional<QString>(QStringLiteral("https://fine.example/"));
    // Changing the address makes the row a new local change, so the mark from the refusal does not
    // keep it from being sent again.
    editLocal(*device, QStringLiteral("bad"), fixed);
    clock->advance(std::chrono::seconds(30));
    const SyncResult ok = drive(device->diffSync(kPersonal));
    EXPECT_TRUE(ok.success);
    EXPECT_FALSE(row(*device, QStringLiteral("bad"))->syncBlockedReason.has_value());
}

TEST_F(DifferentialSyncPassTest, ARevokedWorkspaceReachesTheEngine) {
    primed(*device, kTeam);
    backend->revokeAccess(kUser, kTeam);
    // Losing access is not reported as a failed phase: the exception leaves the pass, so that the
    // caller can deal with the workspace as a whole.
    EXPECT_THROW(drive(device->diffSync(kTeam)), WorkspaceAccessRevokedException);
}

// Both links lose their translated texts on the server, but just the team's copy is removed here;
// the personal one is kept.
TEST_F(DifferentialSyncPassTest, TeamLinksClearTranslatedTextsPersonalOnesIgnoreTheClearing) {
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team")));
    backend->putLink(serverLink(QStringLiteral("p1"), kPersonal, QStringLiteral("Personal")));
    for (const char* id : {"t1", "p1"}) {
        backend->putLocaleText(Json{{"link_id", id}, {"locale", "de"}, {"body_hash", "h"}, {"title", "Übersetzt"}});
    }
    primed(*device, kTeam);
    primed(*device, kPersonal);
    // Both texts must have come down first. Otherwise finding p1 alone at the end could mean that
    // the team's text was never stored.
    ASSERT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_locale_texts"))).toInt(), 2);
    backend->clearLocaleTexts(QStringLiteral("t1"));
    backend->clearLocaleTexts(QStringLiteral("p1"));
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kTeam));
    drive(device->diffSync(kPersonal));

    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT link_id FROM link_locale_texts"))).toString(),
              QStringLiteral("p1"));
}

// The read state of a team link is kept per user, apart from the link's record, so it has its own
// phase and its own conflict to settle.
TEST_F(DifferentialSyncPassTest, ReadToggleMadeHereIsSentBeforeTheServerStateCanOverwriteIt) {
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team link")));
    primed(*device, kTeam);
    LinksCompanion read;
    read.isRead = true;
    // The time of the toggle goes along with the flag and makes this state newer than the one on
    // the server.
    read.readAt = std::optional<QDateTime>(clock->now());
    editLocal(*device, QStringLiteral("t1"), read);
    // The same user's other device had marked it unread meanwhile: an older state on the server.
    backend->setUserState(kUser, QStringLiteral("t1"), false);
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kTeam));

    EXPECT_TRUE(row(*device, QStringLiteral("t1"))->isRead);
    // Both sides are checked: keeping the local flag without sending it would leave the user's
    // other device on the old state.
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("t1")))["is_read"], true);
}

TEST_F(DifferentialSyncPassTest, AnEditInTheSecondOfThePreviousPassIsStillSent) {
    // Another device saved the link this very second; this device pulls it and edits it at once.
    backend->putLink(serverLink(QStringLiteral("l"), kPersonal, QStringLiteral("First"), 1,
                                clock->now().toString(Qt::ISODateWithMs)));
    // Runs fullSync directly, as primed would move the clock. The record's time, the cursor and
    // the edit below then all carry the same moment.
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    LinksCompanion edit;
    edit.title = QStringLiteral("Second");
    editLocal(*device, QStringLiteral("l"), edit);

    // The clock has not moved, so the edit is no later than the cursor. A pass that took just rows
    // changed strictly after it would leave the edit behind for good.
    ASSERT_TRUE(drive(device->diffSync(kPersonal)).success);

    EXPECT_EQ((*backend->link(QStringLiteral("l")))["title"], "Second");
}

// A new title marks the row as changed, but its unread flag is older than the server's state and
// must not travel with it.
TEST_F(DifferentialSyncPassTest, AnUnrelatedEditDoesNotSendBackAReadStateOlderThanTheServers) {
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team link")));
    primed(*device, kTeam);
    LinksCompanion title;
    title.title = QStringLiteral("Renamed here");
    editLocal(*device, QStringLiteral("t1"), title);
    // Later, the same user's other device marks it read.
    clock->advance(std::chrono::seconds(30));
    // Thirty seconds after the rename, so the server's state is the newer one although the row as
    // a whole was edited here.
    backend->setUserState(kUser, QStringLiteral("t1"), true, clock->now());
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kTeam));

    EXPECT_EQ((*backend->link(QStringLiteral("t1")))["title"], "Renamed here");
    EXPECT_TRUE(row(*device, QStringLiteral("t1"))->isRead) << "the newer state came down";
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("t1")))["is_read"], true) << "and was not overwritten";
}

TEST_F(DifferentialSyncPassTest, ATeamLinkReplacedByATeammatesEditKeepsItsReadState) {
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team link")));
    backend->setUserState(kUser, QStringLiteral("t1"), true);
    primed(*device, kTeam);
    // Makes sure that the read state came down with the full pass; there would be nothing to keep
    // otherwise.
    ASSERT_TRUE(row(*device, QStringLiteral("t1"))->isRead);
    // Version 2 against the untouched local 1, so the server's record replaces the row, and the
    // flag has to be carried across.
    backend->patchLink(QStringLiteral("t1"), Json{{"title", "Renamed by a teammate"}, {"version", 2}});
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kTeam));

    const std::optional<LinkEntry> r = row(*device, QStringLiteral("t1"));
    EXPECT_EQ(r->title, QStringLiteral("Renamed by a teammate"));
    EXPECT_TRUE(r->isRead) << "the team record carries no read state, so the stored one stays";
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("t1")))["is_read"], true);
}

// An id alone does not say which workspace a row belongs to. A record or a delete that arrives for
// kTeam must leave a personal row with the same id alone.
TEST_F(DifferentialSyncPassTest, IdsOfAnotherWorkspacesRowsAreNeitherOverwrittenNorDeleted) {
    primed(*device, kTeam);
    // Added after priming and not synced, so this database holds the one copy; a wrong delete
    // could not be repaired from the server.
    await(device->db->insert(localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Private"))));
    Json hostile = serverLink(QStringLiteral("mine"), kTeam, QStringLiteral("Hijacked"));
    hostile["user_id"] = "someone-else";
    backend->putLink(hostile);
    backend->softDeleteLink(QStringLiteral("mine"));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = drive(device->diffSync(kTeam));

    EXPECT_TRUE(result.success);
    const std::optional<LinkEntry> r = row(*device, QStringLiteral("mine"));
    ASSERT_TRUE(r.has_value()) << "a delete reported for another workspace's row is not applied";
    EXPECT_EQ(r->title, QStringLiteral("Private"));
    EXPECT_EQ(r->workspaceId, kPersonal);
    ASSERT_EQ(device->remoteDeletes->calls.size(), 1u);
    // The call is still made, but with the id taken out beforehand: the filter sits in the pass
    // and not in whoever receives the list.
    EXPECT_TRUE(device->remoteDeletes->calls[0].links.isEmpty());
}

TEST_F(DifferentialSyncPassTest, AnUnparseableDeltaCategoryRowIsOnlyLogged) {
    primed(*device);
    backend->putWorkspaceCategory(Json{{"id", "c1"}, {"workspace_id", toStdString(kPersonal)}, {"name", "Fine"}});
    // This row has no name and a created_at of 1e300, far outside what a date can hold; reading it
    // must cost neither the pass nor the other rows.
    backend->putWorkspaceCategory(
        Json{{"id", "c2"}, {"workspace_id", toStdString(kPersonal)}, {"created_at", 1e300}});
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;
    const SyncResult result = drive(device->diffSync(kPersonal));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(lines.contains(QStringLiteral("Skipping unparseable delta category row: ")));
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM categories WHERE id IN ('c1', 'c2')")))
                  .toInt(),
              0)
        << "the delta's category rows are never written";
}

// An id may come as a number and is then read as its text, 42 becoming "42". One that is neither
// text nor number is logged and skipped without failing the phase.
TEST_F(DifferentialSyncPassTest, RemoteRowsWithoutUsableIdsAreSkippedAndNumericIdsRead) {
    primed(*device);
    Json numeric = serverLink(QStringLiteral("42"), kPersonal, QStringLiteral("Forty-two"));
    numeric["id"] = 42;
    backend->putLink(numeric);
    Json listId = serverLink(QStringLiteral("x"), kPersonal, QStringLiteral("No id"));
    // An array cannot be turned into an id, and guessing one would store a row that no later pull
    // could match.
    listId["id"] = Json::array({1});
    backend->putLink(listId);
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;
    const SyncResult result = drive(device->diffSync(kPersonal));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(lines.contains(QStringLiteral("Diff sync links: skipping remote row without a usable id")));
    ASSERT_TRUE(row(*device, QStringLiteral("42")).has_value());
    EXPECT_EQ(row(*device, QStringLiteral("42"))->title, QStringLiteral("Forty-two"));
}

// Ten thousand tags changed on both sides since the last pass (renamed on another device, touched
// here): the pass compares each with its local change, takes the server's (its version is higher)
// and never holds the UI thread for a long stretch. The fake server answers on the same thread; its
// own work is left out. The aim is 100 ms; a sanitizer build runs every allocation several times
// slower, and there the ceiling is a second (comparing the whole pull in one loop took about as long).
// A thousand entries retitled on another device since the last pass: the differential pass writes
// them a slice at a time, so that what the screens watch and read is served between the writes
// instead of waiting for all of them (one commit of two thousand rows held the database for a
// tenth of a second and more, the list's reads waiting behind it).
TEST_F(DifferentialSyncPassTest, ManyRetitledEntriesAreWrittenInSlicesTheScreensReadBetween) {
    constexpr int kLinks = 1000;
    // Padded to four digits, so entry 7 becomes many-0007.
    const auto id = [](int i) { return QStringLiteral("many-%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 0; i < kLinks; ++i) {
        backend->putLink(serverLink(id(i), kPersonal, QStringLiteral("entry %1").arg(i)));
    }
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true), 120000).success);
    clock->advance(std::chrono::minutes(5));
    for (int i = 0; i < kLinks; ++i) {
        // The new titles start with "retitled", the old ones with "entry", so the count taken
        // during the pass starts at 0 and grows as the writes are committed.
        backend->patchLink(id(i), Json{{"title", toStdString(QStringLiteral("retitled %1").arg(i))}, {"version", 2}});
    }
    clock->advance(std::chrono::seconds(30));
    const CountsSeen seen = countsSeenDuringDiffPass(
        *device, QStringLiteral("links"), QStringLiteral("SELECT COUNT(*) FROM links WHERE title LIKE 'retitled %'"), kLinks);

    EXPECT_TRUE(seen.result.success) << seen.result.failedPhases.join(',').toStdString();
    // One count strictly between 0 and 1000 is enough to show that the database served a read
    // between two writes.
    EXPECT_TRUE(seen.sawPart(kLinks)) << "the screens saw none of the retitled entries or all of them, never a part: "
                                         "the writes were one commit";
}

struct ChangedTagsCase {
    const char* name;
    // True lets the tags come with the delta; false makes the fake server answer without it, so
    // that the pass fetches each kind of entity by itself.
    bool delta;
    // Entries another device retitled meanwhile, pulled in the same pass.
    int links = 0;
};

// The threads that logged a line holding each fragment, while it lives.
class LoggingThreads {
public:
    // The installed function keeps a pointer to this object, which must therefore stay where it is
    // until the destructor has taken the function out again.
    explicit LoggingThreads(QStringList fragments) {
        AppLogger::setOutputSink([this, fragments = std::move(fragments)](const QString& line) {
            for (const QString& fragment : fragments) {
                if (line.contains(fragment)) {
                    // Lines are logged from several threads at once, and the test reads the result
                    // from another; the set is touched under the lock alone.
                    std::lock_guard lock(m_mutex);
                    // Relies on the function being called on the very thread that logs; handing
                    // lines to a logging thread first would make every entry here the same.
                    m_threads[fragment].insert(QThread::currentThread());
                }
            }
        });
    }
    ~LoggingThreads() { AppLogger::setOutputSink({}); }
    // Returns a copy made under the lock. For a fragment that was not seen it is an empty set,
    // which a caller has to tell apart from "not on this thread".
    QSet<QThread*> threads(const QString& fragment) const {
        std::lock_guard lock(m_mutex);
        return m_threads.value(fragment);
    }

private:
    // Mutable, because the const reader has to lock it too.
    mutable std::mutex m_mutex;
    QHash<QString, QSet<QThread*>> m_threads;
};

// Adds the parameter to the fixture, so the same load runs over both ways of pulling, with and
// without links.
class ChangedTagsPullTest : public DifferentialSyncPassTest, public ::testing::WithParamInterface<ChangedTagsCase> {};

TEST_P(ChangedTagsPullTest, TenThousandChangedTagsArePulledWithoutStallingTheUiThread) {
    constexpr int kTags = 10'000;
    constexpr int kStallFactor = kAddressSanitized ? 10 : 1;
    constexpr std::chrono::milliseconds kLongestStall{100 * kStallFactor};
    const auto tagId = [](int i) { return QStringLiteral("ws-tag-%1").arg(i); };
    // An earlier pass left the tags on both sides (version 1) and its cursor.
    auto seed = [&tagId, at = clock->now()](db::DbConnection& c) {
        // Rows are written straight into the database in one transaction; building this state
        // through a full pass would add its own load to a test about time.
        for (int i = 0; i < kTags; ++i) {
            TagsCompanion tag;
            tag.id = tagId(i);
            tag.userId = kUser;
            tag.workspaceId = std::optional<QString>(kPersonal);
            tag.name = QStringLiteral("tag %1").arg(i, 5, 10, QLatin1Char('0'));
            tag.createdAt = at;
            tag.updatedAt = std::optional<QDateTime>(at);
            TagsDao::insertTag(c, tag);
        }
    };
    // The wait ends when the transaction has, which is why seed may hold tagId by reference.
    await(device->db->transaction(std::move(seed)));
    const int links = GetParam().links;
    const auto linkId = [](int i) { return QStringLiteral("ws-link-%1").arg(i, 5, 10, QLatin1Char('0')); };
    std::vector<LinksCompanion> linkRows;
    for (int i = 0; i < links; ++i) {
        linkRows.push_back(localLink(linkId(i), kPersonal, QStringLiteral("entry %1").arg(i)));
        // Stamped as sent, so these links do not count as local changes and the pass has just the
        // server's edits to take.
        linkRows.back().syncedAt = std::optional<QDateTime>(clock->now());
    }
    // The rows are moved into the function and linkRows is empty afterwards; later steps use the
    // count in links instead.
    auto seedLinks = [linkRows = std::move(linkRows)](db::DbConnection& c) {
        for (const LinksCompanion& link : linkRows) {
            c.insert(link);
        }
    };
    await(device->db->transaction(std::move(seedLinks)));
    // Writes the cursor that a successful full pass would leave. Without it diffSync would ask for
    // a full pass and compare nothing.
    await(device->db->syncMetaDao().recordFullSyncSuccess(device->deviceId, kUser, clock->now(), kPersonal));
    clock->advance(std::chrono::minutes(5));
    // Since then another device renamed them all (version 2) and this one touched them.
    for (int i = 0; i < kTags; ++i) {
        // Version 2 against the local 1, so the server's name wins for each tag although all of
        // them are touched here below.
        backend->putTag(serverTag(tagId(i), kPersonal, QStringLiteral("renamed %1").arg(i, 5, 10, QLatin1Char('0')), 2));
    }
    for (int i = 0; i < links; ++i) {
        backend->putLink(serverLink(linkId(i), kPersonal, QStringLiteral("entry %1, retitled").arg(i), 2));
    }
    if (links > 0) {
        // One more, listed here but naming another workspace: the pass logs that it leaves it out, on
        // the thread that sorts the changed rows.
        backend->putLinkListedIn(serverLink(QStringLiteral("foreign-link"), kTeam, QStringLiteral("Not ours"), 2),
                                 kPersonal);
    }
    backend->setDeltaAvailable(GetParam().delta);
    // Room for 20,000 rows, against 10,001 tags and about 2,000 links. A delta cut short would be
    // dropped, and the delta cases would measure the per-entity path.
    backend->setDeltaLimit(2 * kTags);
    auto touch = [now = clock->now()](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("UPDATE tags SET updated_at = ?"), {now}, {QStringLiteral("tags")});
    };
    // Moves updated_at but leaves the version at 1, so each tag counts as changed here and has to
    // be compared, yet loses to the server's 2.
    await(device->db->run(std::move(touch)));
    clock->advance(std::chrono::seconds(30));

    // One more row, without a usable id: the comparison logs that it skips it, on the thread it runs on.
    Json idless = serverTag(QStringLiteral("idless"), kPersonal, QStringLiteral("no id"), 2);
    idless["id"] = Json::array({1});
    backend->putTag(idless);
    // Has to match the logged text word for word. If the wording changes, the check for an empty
    // set below fails, so the test cannot pass without having looked.
    const QString comparedLine = QStringLiteral("Diff sync tags: skipping remote row without a usable id");
    const QString sortedLine = QStringLiteral("Skipping remote record foreign-link of another workspace");
    // Installed after the seeding, so that lines from the preparation are not taken for those of
    // the pass.
    LoggingThreads logged({comparedLine, sortedLine});

    UiThreadStallProbe probe;
    probe.exclude([this] { return backend->http().servingTime(); });
    // Restarted last, so that the time spent preparing the rows is not measured as a stall.
    probe.restart();
    const SyncResult result = drive(device->diffSync(kPersonal), 120000);
    // Taken at once, before the queries below add waiting of their own on this thread.
    const std::chrono::milliseconds longest = probe.longest();
    const QSet<QThread*> comparedOn = logged.threads(comparedLine);
    const QSet<QThread*> sortedOn = logged.threads(sortedLine);

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    // Compares two yes-or-no answers: the tags are requested exactly when the delta is off. It
    // guards against a case that silently takes the other path.
    EXPECT_EQ(backend->count(QStringLiteral("GET /tags")) > 0, !GetParam().delta) << "the delta carried the tags";
    const std::vector<RecordedSyncEvent> tagsDone = device->events->ofType(QStringLiteral("tags_diff_sync_completed"));
    ASSERT_EQ(tagsDone.size(), 1u);
    // The row without a usable id is not counted: 10,001 tags are offered and 10,000 taken.
    EXPECT_EQ((*tagsDone[0].data)["pulled"], kTags);
    // All the tags were changed here too, but none won its comparison, so there is nothing to
    // send.
    EXPECT_EQ((*tagsDone[0].data)["pushed"], 0);
    EXPECT_EQ(await(device->db->customSelectValue(
                        QStringLiteral("SELECT COUNT(*) FROM tags WHERE name LIKE 'renamed %' AND version = 2")))
                  .toInt(),
              kTags);
    // The title of the link from the other workspace does not end in "retitled", so it is not part
    // of this count; in the cases without links the expected number is 0.
    EXPECT_EQ(await(device->db->customSelectValue(
                        QStringLiteral("SELECT COUNT(*) FROM links WHERE title LIKE '%, retitled' AND version = 2")))
                  .toInt(),
              links);
    EXPECT_LT(longest.count(), kLongestStall.count()) << "the pass pulling the changed tags";
    // An empty set contains no thread at all, so without this check the next one would pass even
    // if the comparison had never run.
    ASSERT_FALSE(comparedOn.isEmpty()) << "the row without an id was not compared";
    EXPECT_FALSE(comparedOn.contains(QThread::currentThread())) << "the changed tags were compared on the UI thread";
    if (links > 0) {
        ASSERT_FALSE(sortedOn.isEmpty()) << "the row of another workspace was not sorted out";
        // The thread is checked for the delta page alone; for the per-entity path it is enough
        // that the foreign row was sorted out.
        if (GetParam().delta) {
            EXPECT_FALSE(sortedOn.contains(QThread::currentThread()))
                << "the delta page's rows were sorted out on the UI thread";
        }
    }
}

// Both paths run with tags alone and then with 2,000 links on top, so a failure shows by its name
// which path stalls and whether the links play a part.
INSTANTIATE_TEST_SUITE_P(Paths, ChangedTagsPullTest,
                         ::testing::Values(ChangedTagsCase{"perEntity", false}, ChangedTagsCase{"delta", true},
                                           ChangedTagsCase{"perEntityWithLinks", false, 2000},
                                           ChangedTagsCase{"deltaWithLinks", true, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
