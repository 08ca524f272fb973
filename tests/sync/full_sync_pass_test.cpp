// The full pass against the FakeBackend: first sync, pushes, conflicts, duplicate merges, the read
// state, tags, devices, other workspaces' rows, and failures confined to their phase.

#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/task_scope.h"
#include "database/daos/tags_dao.h"
#include "services/repositories/tag_repository_impl.h"
#include "sync/workspace_scope.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

// Adds nothing to SyncPassTest but a suite name of its own, and is the base of the tag phase
// fixtures further down. Each test sets up the backend and the device's database, runs a whole
// pass with drive(device->fullSync(...)), then reads both sides back. The flag after the workspace
// is true for the personal workspace and false for the team in each call here; the device tests
// show what hangs on it.
class FullSyncPassTest : public SyncPassTest {};

TEST_F(FullSyncPassTest, FirstPassPullsEverythingAndWritesTheCursor) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("One")));
    // The second link reaches the device as a tombstone it has never seen alive. It still counts
    // as pulled, which makes the sum 1 + 1 + 2 + 1 = 5, but it leaves remoteDeletesApplied false,
    // as no row the device held was deleted by it.
    Json deleted = serverLink(QStringLiteral("l2"), kPersonal, QStringLiteral("Two"));
    deleted["is_deleted"] = true;
    backend->putLink(deleted);
    backend->putTag(serverTag(QStringLiteral("t1"), kPersonal, QStringLiteral("Work")));
    // The catalogue record carries no plain name, just a key and translations. The local row's
    // name has to come out of the translations, so the check below expects "Reisen" and not
    // "travel".
    backend->putGlobalCategory(
        Json{{"id", "g1"}, {"canonical_key", "travel"}, {"translations", Json{{"de", "Reisen"}}}});
    backend->setUserState(kUser, QStringLiteral("l1"), true);
    clock->advance(std::chrono::minutes(5));

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(result.pulled, 1 /*catalogue*/ + 1 /*tag*/ + 2 /*links*/ + 1 /*state*/);
    EXPECT_FALSE(result.remoteDeletesApplied);
    const std::optional<LinkEntry> one = row(*device, QStringLiteral("l1"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->title, QStringLiteral("One"));
    EXPECT_TRUE(one->syncedAt.has_value());
    EXPECT_TRUE(one->isRead) << "the read state came with the link-state phase";
    EXPECT_TRUE(row(*device, QStringLiteral("l2"))->isDeleted) << "a tombstone is stored as a deleted row";
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT name FROM categories WHERE id = 'g1'")))
                  .toString(),
              QStringLiteral("Reisen"));
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = 't1'"))).toString(),
              QStringLiteral("Work"));
    const std::optional<SyncMetaData> m = meta(*device, kPersonal);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->lastSyncStatus, QStringLiteral("full"));
    // The cursor is taken from the server's time, not from the moment a row was written, and is
    // set 120 seconds behind it. A change to that margin has to be made here too.
    EXPECT_EQ(m->lastSyncAt, backend->serverTime().addSecs(-120));
    QStringList phaseNames;
    for (const auto& [phase, progress] : device->phases) {
        phaseNames << phase;
    }
    // The comparison covers the whole list, so a phase that is added, dropped or moved fails here.
    // The order matters to other tests as well: the read states come after the links they belong
    // to, and a pass that ends in the link phase never asks for them.
    EXPECT_EQ(phaseNames, (QStringList{"devices", "categories", "tags", "links", "link_user_state", "completed"}));
    // The device phase reports progress but records no event, so this list has one entry less
    // between start and end than the phases have before "completed".
    EXPECT_EQ(device->events->types(),
              (QStringList{"full_sync_start", "categories_sync_completed", "tags_sync_completed",
                           "links_sync_completed", "link_user_state_sync_completed", "full_sync_completed"}));
    EXPECT_TRUE(backend->device(QStringLiteral("device-a")).has_value()) << "the device phase registered it";
}

// A row that has never been synced goes out with the link phase and gets its syncedAt from that
// push. The stamp is what the second half relies on: without it the row would still look unsent
// and be posted again.
TEST_F(FullSyncPassTest, PushesLocalOnlyRowsAndStampsThem) {
    await(device->db->insert(localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Mine"))));
    const SyncResult result = drive(device->fullSync(kPersonal, true));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.pushed, 1) << "the link; no read state was toggled here, so none goes";
    const std::optional<Json> onServer = backend->link(QStringLiteral("mine"));
    ASSERT_TRUE(onServer.has_value());
    EXPECT_EQ((*onServer)["title"], "Mine");
    EXPECT_EQ((*onServer)["workspace_id"], toStdString(kPersonal));
    EXPECT_TRUE(row(*device, QStringLiteral("mine"))->syncedAt.has_value());
    // Unchanged since its push: the next full pass sends nothing.
    backend->clearRequests();
    clock->advance(std::chrono::minutes(1));
    drive(device->fullSync(kPersonal, true));
    EXPECT_EQ(backend->count(QStringLiteral("POST /links/batch")), 0);
}

// The server's row stays at version 1 while the edit here raises the local one to 2, so the local
// row is the newer and is pushed. The server ends up with version 2 and the edited title, and the
// device keeps its own.
TEST_F(FullSyncPassTest, ALocalEditWinsOverAnUnchangedServerRow) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("Server")));
    drive(device->fullSync(kPersonal, true));
    clock->advance(std::chrono::minutes(10));
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited here");
    editLocal(*device, QStringLiteral("l1"), edit);
    clock->advance(std::chrono::seconds(5));

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_TRUE(result.success);
    EXPECT_EQ((*backend->link(QStringLiteral("l1")))["title"], "Edited here");
    EXPECT_EQ((*backend->link(QStringLiteral("l1")))["version"], 2);
    EXPECT_EQ(row(*device, QStringLiteral("l1"))->title, QStringLiteral("Edited here"));
}

// The local edit raises the row from version 1 to 2, and the server's row is patched to 2 as well.
// On such a tie the server's record replaces the local one, and the local title is not pushed back
// over it.
TEST_F(FullSyncPassTest, EqualVersionsGoToTheServer) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("Old")));
    drive(device->fullSync(kPersonal, true));
    clock->advance(std::chrono::minutes(1));
    LinksCompanion edit;
    edit.title = QStringLiteral("Mine");
    editLocal(*device, QStringLiteral("l1"), edit);
    backend->patchLink(QStringLiteral("l1"), Json{{"title", "Theirs"}, {"version", 2}});
    drive(device->fullSync(kPersonal, true));
    EXPECT_EQ(row(*device, QStringLiteral("l1"))->title, QStringLiteral("Theirs"));
    EXPECT_EQ((*backend->link(QStringLiteral("l1")))["title"], "Theirs");
}

// The local row wins on version, 3 against the server's lower one, yet it is still waiting for an
// AI result that the server already has. The pass therefore keeps the local row but lays the
// server's AI fields over it: the state, the summary and the language, which is trimmed from " de
// " to "de".
TEST_F(FullSyncPassTest, ServerAiResultOverlaysAPendingLocalRowThatWins) {
    LinksCompanion local = localLink(QStringLiteral("l1"), kPersonal, QStringLiteral("My title"));
    local.aiProcessingState = QStringLiteral("pending");
    local.version = 3;
    await(device->db->insert(local));
    Json server = serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("AI title"));
    server["ai_processing_state"] = "completed";
    server["content_summary"] = "Summary";
    server["content_language"] = " de ";
    backend->putLink(server);
    // The title is one of the fields an AI result may bring, so the lock has to be in place before
    // the pass. With it the overlay fills the other fields and leaves "My title" alone.
    device->titleLock->locked.insert(QStringLiteral("l1"));

    drive(device->fullSync(kPersonal, true));

    const std::optional<LinkEntry> r = row(*device, QStringLiteral("l1"));
    EXPECT_EQ(r->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(r->contentSummary, std::optional<QString>(QStringLiteral("Summary")));
    EXPECT_EQ(r->title, QStringLiteral("My title")) << "a locked title stays";
    EXPECT_EQ(r->contentLanguage, std::optional<QString>(QStringLiteral("de"))) << "the blank language is filled";
    EXPECT_EQ((*backend->link(QStringLiteral("l1")))["ai_processing_state"], "completed")
        << "the local record without the overlay was pushed, and the server's pushed copy keeps no AI state";
}

// The device holds an entry under id a that was never sent, and the server holds the same content
// under b. The pass ends with b alone: the tag and the local media file move over from a, a's row
// is removed, and a is never pushed. As a brings nothing the server lacks, b stays at version 2
// there.
TEST_F(FullSyncPassTest, SameContentUnderAnotherIdBecomesTheServersRow) {
    LinksCompanion local = localLink(QStringLiteral("a"), kPersonal, QStringLiteral("x"));
    local.contentHash = std::optional<QString>(QStringLiteral("h"));
    local.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC);
    local.localMediaPath = std::optional<QString>(QStringLiteral("media/a.png"));
    await(device->db->insert(local));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("a"), QStringLiteral("tag-1")));
    Json server = serverLink(QStringLiteral("b"), kPersonal, QStringLiteral("y"), 2);
    // The same hash and the same address make the two records one content. The titles differ on
    // purpose, "x" here and "y" there, to show which side the merged row takes it from.
    server["content_hash"] = "h";
    server["url"] = toStdString(*local.url.value());
    backend->putLink(server);

    drive(device->fullSync(kPersonal, true));

    EXPECT_FALSE(row(*device, QStringLiteral("a")).has_value());
    const std::optional<LinkEntry> b = row(*device, QStringLiteral("b"));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->title, QStringLiteral("y"))
        << "a title nobody set here is the server's, whatever the clocks say";
    EXPECT_EQ(b->localMediaPath, std::optional<QString>(QStringLiteral("media/a.png"))) << "its file goes with it";
    EXPECT_TRUE(await(device->db->tagsDao().linkHasTag(QStringLiteral("b"), QStringLiteral("tag-1"))));
    EXPECT_EQ((*backend->link(QStringLiteral("b")))["version"], 2)
        << "nothing of the copy changed the server's link";
    const auto events = device->events->ofType(QStringLiteral("link_dedup_resolved"));
    ASSERT_EQ(events.size(), 1u);
    // The condition is false both when the event has no data at all and when its data lacks the
    // key, so either form passes. No merged fields means that no value of the local copy was
    // carried into the server's link.
    EXPECT_FALSE(events[0].data && events[0].data->contains("merged_fields"));
    EXPECT_FALSE(backend->link(QStringLiteral("a")).has_value());
}

TEST_F(FullSyncPassTest, AChangedRowWhoseContentTheServerHoldsIsMergedNotStrandedUnsynced) {
    // The device knows the server's link b and also holds a: the same content under another id,
    // edited here. The server would drop a as a duplicate; the pass folds it into b instead.
    backend->putLink(serverLink(QStringLiteral("b"), kPersonal, QStringLiteral("Server")));
    drive(device->fullSync(kPersonal, true));
    clock->advance(std::chrono::minutes(1));
    LinksCompanion dup = localLink(QStringLiteral("a"), kPersonal, QStringLiteral("Local note"));
    // Links built by serverLink have a content hash made from their id, so "hash-b" is the hash of
    // the server's link b. The later tests use "hash-old" in the same way.
    dup.contentHash = std::optional<QString>(QStringLiteral("hash-b"));
    dup.isFavorite = true;
    await(device->db->insert(dup));
    // This lock is the difference from the test before. There a title nobody had typed gave way to
    // the server's; here the typed one is carried into b, together with the favourite mark, and
    // both reach the server.
    device->titleLock->locked.insert(QStringLiteral("a")); // the title was typed

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_TRUE(result.success);
    EXPECT_FALSE(row(*device, QStringLiteral("a")).has_value());
    const std::optional<LinkEntry> b = row(*device, QStringLiteral("b"));
    EXPECT_EQ(b->title, QStringLiteral("Local note"));
    EXPECT_TRUE(b->isFavorite);
    // A row counts as unsent while it has no syncedAt or its updatedAt is later than that. The
    // merge changes b, so the changed row must be pushed and stamped within the same pass or it
    // would be left pending.
    EXPECT_TRUE(b->syncedAt.has_value() && !(b->updatedAt > *b->syncedAt));
    EXPECT_EQ((*backend->link(QStringLiteral("b")))["title"], "Local note");
    EXPECT_EQ((*backend->link(QStringLiteral("b")))["is_favorite"], true);
    EXPECT_FALSE(backend->link(QStringLiteral("a")).has_value());
}

// An entry deleted elsewhere and then saved again here, offline: the server holds the old one only
// as a tombstone, which holds no content to fold the new entry into.
struct SavedAgainAfterDelete {
    const char* name;
    // The device synced the old entry (and its delete) before; otherwise it never saw it.
    bool knewTheOldOne;
    // Chooses the pass under test, the one that runs after the entry was saved again. The passes
    // that prepare a case are full ones either way.
    bool fullPass;
    // The old entry was deleted here, unsent, rather than on the server.
    bool deletedHere = false;
};

// GoogleTest finds this overload by the type of its argument and prints the case's name in its
// messages; without it a failure would show the bytes of the struct.
void PrintTo(const SavedAgainAfterDelete& c, std::ostream* os) { *os << c.name; }

class SavedAgainAfterDeleteTest : public SyncPassTest, public ::testing::WithParamInterface<SavedAgainAfterDelete> {};

// The old and the new entry share hash and address, so a merge by content would fold the new one
// into the tombstone and lose it. Whichever way the delete came about, the new entry must end as a
// live, synced row under its own id on both sides, with the tombstone unchanged and no merge event
// recorded.
TEST_P(SavedAgainAfterDeleteTest, TheNewEntryIsKeptAndSentAsItsOwn) {
    Json old = serverLink(QStringLiteral("old"), kPersonal, QStringLiteral("Old"));
    // A case with deletedHere needs this flag too: the delete edits the local row that this first
    // pass brings in, and the server's copy checked at the end is put there by this branch alone.
    if (GetParam().knewTheOldOne) {
        backend->putLink(old);
        drive(device->fullSync(kPersonal, true));
        clock->advance(std::chrono::minutes(1));
    }
    if (GetParam().deletedHere) {
        LinksCompanion gone;
        gone.isDeleted = true;
        editLocal(*device, QStringLiteral("old"), gone);
    } else {
        old["is_deleted"] = true;
        // The tombstone gets a higher version than the live record the device may have synced
        // before, so that the delete wins over the local row.
        old["version"] = 2;
        backend->putLink(old);
    }
    // The two other cases must skip this pass. An unseen tombstone has to be met for the first
    // time by the pass under test, and a delete made here would be sent too early, before the new
    // entry exists to go out with it.
    if (GetParam().knewTheOldOne && !GetParam().deletedHere) {
        drive(device->fullSync(kPersonal, true));
        ASSERT_TRUE(row(*device, QStringLiteral("old"))->isDeleted);
    }
    clock->advance(std::chrono::minutes(1));
    LinksCompanion again = localLink(QStringLiteral("again"), kPersonal, QStringLiteral("Saved again"));
    again.contentHash = std::optional<QString>(QStringLiteral("hash-old"));
    again.url = std::optional<QString>(QStringLiteral("https://example.com/old"));
    await(device->db->insert(again));

    const SyncResult result =
        GetParam().fullPass ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    EXPECT_TRUE(result.success);
    if (GetParam().deletedHere) {
        // The delete and the entry went in one request; the server took the entry as a duplicate
        // of the link it still held, so the entry goes again with the next pass.
        clock->advance(std::chrono::minutes(1));
        EXPECT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    }

    const std::optional<LinkEntry> kept = row(*device, QStringLiteral("again"));
    ASSERT_TRUE(kept.has_value()) << "the entry saved here is gone";
    EXPECT_FALSE(kept->isDeleted);
    EXPECT_EQ(kept->title, QStringLiteral("Saved again"));
    EXPECT_TRUE(kept->syncedAt.has_value());
    const std::optional<Json> sent = backend->link(QStringLiteral("again"));
    ASSERT_TRUE(sent.has_value()) << "the entry never reached the server";
    EXPECT_EQ((*sent)["title"], "Saved again");
    EXPECT_EQ((*sent)["is_deleted"], false);
    EXPECT_EQ((*backend->link(QStringLiteral("old")))["is_deleted"], true);
    EXPECT_EQ((*backend->link(QStringLiteral("old")))["title"], "Old") << "the tombstone took nothing of it";
    EXPECT_TRUE(device->events->ofType(QStringLiteral("link_dedup_resolved")).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, SavedAgainAfterDeleteTest,
                         ::testing::Values(SavedAgainAfterDelete{"KnownTombstoneFullPass", true, true},
                                           SavedAgainAfterDelete{"UnseenTombstoneFullPass", false, true},
                                           SavedAgainAfterDelete{"KnownTombstoneDifferentialPass", true, false},
                                           SavedAgainAfterDelete{"DeletedHereFullPass", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the device the read flag is a column of the link's row, while the server keeps it in a
// separate record for each user. When the server's link wins, replacing the whole row would wipe a
// toggle not yet sent. The pass has to carry the flag over to the new row and then send it with
// the link-state phase.
TEST_F(FullSyncPassTest, UnsentReadToggleOfATeamLinkSurvivesAndReachesTheServer) {
    backend->putLink(serverLink(QStringLiteral("t1"), kTeam, QStringLiteral("Team link")));
    backend->setUserState(kUser, QStringLiteral("t1"), false);
    drive(device->fullSync(kTeam, false));
    clock->advance(std::chrono::minutes(1));
    LinksCompanion read;
    read.isRead = true;
    read.readAt = std::optional<QDateTime>(clock->now());
    editLocal(*device, QStringLiteral("t1"), read);
    // A teammate changes the link meanwhile with the same version: the server's row wins the link.
    backend->patchLink(QStringLiteral("t1"), Json{{"title", "Renamed"}, {"version", 2}});

    drive(device->fullSync(kTeam, false));

    const std::optional<LinkEntry> r = row(*device, QStringLiteral("t1"));
    EXPECT_EQ(r->title, QStringLiteral("Renamed"));
    EXPECT_TRUE(r->isRead) << "the replaced row keeps the read state it had not sent yet";
    EXPECT_EQ((*backend->userState(kUser, QStringLiteral("t1")))["is_read"], true);
}

// The local tag "News" and the server's "news" have the same name but for letter case, so they are
// one tag. The local row a is folded into the server's b and link l is tagged with b afterwards.
// The other local tag matches no name on the server and is pushed as new, with the user's id on
// it.
TEST_F(FullSyncPassTest, TagsPulledFoldedAndPushed) {
    TagsCompanion local;
    local.id = QStringLiteral("a");
    local.name = QStringLiteral("News");
    local.userId = kUser;
    local.workspaceId = std::optional<QString>(kPersonal);
    await(device->db->insert(local));
    TagsCompanion lonely = local;
    lonely.id = QStringLiteral("only-here");
    lonely.name = QStringLiteral("Äpfel");
    await(device->db->insert(lonely));
    await(device->db->insert(localLink(QStringLiteral("l"), kPersonal, QStringLiteral("L"))));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("l"), QStringLiteral("a")));
    backend->putTag(serverTag(QStringLiteral("b"), kPersonal, QStringLiteral("news")));

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_TRUE(result.success);
    EXPECT_TRUE(await(device->db->tagsDao().linkHasTag(QStringLiteral("l"), QStringLiteral("b"))));
    EXPECT_FALSE(await(device->db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = 'a'"))));
    EXPECT_FALSE(backend->tag(QStringLiteral("a")).has_value()) << "the folded tag is not pushed";
    ASSERT_TRUE(backend->tag(QStringLiteral("only-here")).has_value());
    EXPECT_EQ((*backend->tag(QStringLiteral("only-here")))["user_id"], toStdString(kUser));
}

TEST_F(FullSyncPassTest, ServerIdsNeverOverwriteAnotherWorkspacesRow) {
    // A team row claims the id of the user's private link (another member's record).
    await(device->db->insert(localLink(QStringLiteral("private"), kPersonal, QStringLiteral("Mine, private"))));
    drive(device->fullSync(kPersonal, true));
    // The record claims the id of a link this device has already synced, but names another
    // workspace, another user and other content. The pass skips it without failing, so one such
    // record does not hold up the rest. The next test is the counterpart, where the same id in
    // another workspace is accepted.
    Json hostile = serverLink(QStringLiteral("private"), kTeam, QStringLiteral("Overwritten"));
    hostile["user_id"] = "someone-else";
    hostile["content_hash"] = "other";
    backend->putLink(hostile);

    const SyncResult result = drive(device->fullSync(kTeam, false));

    EXPECT_TRUE(result.success);
    const std::optional<LinkEntry> r = row(*device, QStringLiteral("private"));
    EXPECT_EQ(r->title, QStringLiteral("Mine, private"));
    EXPECT_EQ(r->workspaceId, kPersonal);
}

TEST_F(FullSyncPassTest, ALinkMovedOnAnotherDeviceFollowsItsMove) {
    await(device->db->insert(localLink(QStringLiteral("l1"), kPersonal, QStringLiteral("Moving"))));
    drive(device->fullSync(kPersonal, true));
    // The record is the server's own copy with just the workspace changed; user and content hash
    // stay the same. That is what tells a move from a foreign record using the same id, and the
    // pass over the new workspace takes the row along.
    Json moved = *backend->link(QStringLiteral("l1"));
    moved["workspace_id"] = toStdString(kTeam);
    backend->putLink(moved);

    drive(device->fullSync(kTeam, false));

    EXPECT_EQ(row(*device, QStringLiteral("l1"))->workspaceId, kTeam);
}

// The phase is still reported on a team's pass, so the progress starts the same way, but no device
// is sent. The progress is compared exactly, so it has to be the very value 0.05 and not one
// computed close to it.
TEST_F(FullSyncPassTest, PassOnATeamReportsDevicesWithoutSyncingThem) {
    drive(device->fullSync(kTeam, false));
    EXPECT_EQ(device->phases.front(), (std::pair<QString, double>{QStringLiteral("devices"), 0.05}));
    EXPECT_EQ(backend->count(QStringLiteral("POST /devices")), 0);
}

TEST_F(FullSyncPassTest, DevicesAreEnsuredAdoptedAndPushed) {
    // The server answers the registration of device-a with an id of its own. The device has to
    // adopt that id once and hold exactly one row under it, or later passes would know the same
    // device under two ids.
    backend->rewriteDeviceId(QStringLiteral("device-a"), QStringLiteral("server-device"));
    DevicesCompanion other;
    other.id = QStringLiteral("old-laptop");
    other.userId = kUser;
    await(device->db->insert(other));
    // A row of another user may lie in the same database. The push must be limited to the user's
    // own devices: old-laptop goes out, this one stays.
    DevicesCompanion foreign;
    foreign.id = QStringLiteral("someone-elses");
    foreign.userId = QStringLiteral("user-2");
    await(device->db->insert(foreign));

    drive(device->fullSync(kPersonal, true));

    EXPECT_EQ(device->adoptedDeviceIds, QStringList{"server-device"});
    EXPECT_TRUE(backend->device(QStringLiteral("old-laptop")).has_value());
    EXPECT_FALSE(backend->device(QStringLiteral("someone-elses")).has_value());
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = 'server-device'")))
                  .toInt(),
              1);
}

TEST_F(FullSyncPassTest, AFailingTagPhaseKeepsTheCursorAndTheOtherPhasesRun) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("One")));
    // The fault answers each request for tags, not just the first, so no retry can get past it.
    // The phase fails for good, while the failure stays confined to it.
    backend->failAlways(QStringLiteral("GET /tags"), FakeFault::withStatus(400, QStringLiteral("bad"), QStringLiteral("no tags")));
    SyncLogLines lines;

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failedPhases, QStringList{"tags"});
    EXPECT_TRUE(row(*device, QStringLiteral("l1")).has_value()) << "the link phase still ran";
    // This was the first pass, so a cursor that is held back means no row at all. Writing one
    // after a failed phase would mark tags as synced that were never read. The log line names the
    // four phases whose success is weighed for it.
    EXPECT_FALSE(meta(*device, kPersonal).has_value());
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Full sync: lastSyncAt not updated (devicesOk=true linksOk=true categoriesOk=true tagsOk=false)")));
    const auto failed = device->events->ofType(QStringLiteral("tags_sync_failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].severity, QStringLiteral("error"));
}

// Unlike a failed phase, which is noted in the result while the pass goes on, lost access leaves
// fullSync as an exception that names the workspace. No later phase may run and no cursor may be
// written for a workspace the user can no longer read.
TEST_F(FullSyncPassTest, ARevokedWorkspaceEndsThePass) {
    backend->revokeAccess(kUser, kTeam);
    try {
        drive(device->fullSync(kTeam, false));
        FAIL() << "expected a revocation";
    } catch (const WorkspaceAccessRevokedException& e) {
        EXPECT_EQ(e.workspaceId(), kTeam);
    }
    EXPECT_EQ(backend->count(QStringLiteral("GET /link-user-state")), 0) << "no phase after the link phase ran";
    EXPECT_FALSE(meta(*device, kTeam).has_value());
}

// The server refuses the address, so the row cannot be sent. Its reason is stored on the row as
// the server worded it, syncedAt stays empty because nothing was accepted, and the link phase
// counts as failed.
TEST_F(FullSyncPassTest, BlockedUrlMarksTheRowsAndFailsTheLinkPhase) {
    LinksCompanion blocked = localLink(QStringLiteral("bad"), kPersonal, QStringLiteral("Bad"));
    blocked.url = std::optional<QString>(QStringLiteral("https://blocked.example/"));
    await(device->db->insert(blocked));
    backend->blockUrl(QStringLiteral("https://blocked.example/"), QStringLiteral("This address is not allowed"));

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_EQ(result.failedPhases, QStringList{"links"});
    EXPECT_EQ(row(*device, QStringLiteral("bad"))->syncBlockedReason,
              std::optional<QString>(QStringLiteral("This address is not allowed")));
    EXPECT_FALSE(row(*device, QStringLiteral("bad"))->syncedAt.has_value());
}

TEST_F(FullSyncPassTest, ServerFailuresAreRetriedByTheClientAndTimeOutsRunOut) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("One")));
    // Three kinds of failure, one on each of three requests, each striking once. The count of
    // injected faults at the end proves that all three were met; without it, a pass that skipped
    // one of the requests would look like a successful retry.
    backend->failNext(QStringLiteral("GET /links"), FakeFault::withStatus(503));
    backend->failNext(QStringLiteral("GET /tags"), FakeFault::timeout());
    backend->failNext(QStringLiteral("GET /link-user-state"), FakeFault::drop());

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(row(*device, QStringLiteral("l1")).has_value());
    EXPECT_EQ(backend->faultsInjected(), 3);
}


// ---- the tag phase over many tags ----------------------------------------------------------------------

class FullTagPhaseTest : public FullSyncPassTest {
protected:
    // The number is padded to five digits, so tagId(7) is "server-tag-00007" and the ids sort as
    // text in the same order as their numbers.
    static QString tagId(int i) { return QStringLiteral("server-tag-%1").arg(i, 5, 10, QLatin1Char('0')); }
    static QString tagName(int i) { return QStringLiteral("Tag %1").arg(i, 5, 10, QLatin1Char('0')); }

    void putServerTags(int count, qint64 version = 1) {
        for (int i = 0; i < count; ++i) {
            backend->putTag(serverTag(tagId(i), kPersonal, tagName(i), version));
        }
    }
    // Local tags of the personal workspace: under the server's ids, or under ids of their own with the
    // server's names in other letter cases.
    void putLocalTags(int count, bool serverIds) {
        // All rows share one time, read before the lambda is handed to the database, and go in
        // with a single transaction. The direct insert leaves out the sync pass, so the tags count
        // as local ones the pass has yet to compare.
        auto seed = [count, serverIds, at = clock->now()](db::DbConnection& c) {
            for (int i = 0; i < count; ++i) {
                TagsCompanion tag;
                tag.id = serverIds ? tagId(i) : QStringLiteral("local-tag-%1").arg(i);
                tag.userId = kUser;
                tag.workspaceId = std::optional<QString>(kPersonal);
                // Upper case turns "Tag 00007" into "TAG 00007": a different spelling of the same
                // name, which the tag phase has to fold into the server's tag.
                tag.name = serverIds ? tagName(i) : tagName(i).toUpper();
                tag.createdAt = at;
                tag.updatedAt = std::optional<QDateTime>(at);
                TagsDao::insertTag(c, tag);
            }
        };
        await(device->db->transaction(std::move(seed)));
    }
    // The counter belongs to the database connection and keeps adding up, so a single value says
    // little. Callers read it before and after and use the difference.
    quint64 rowsRead() {
        return await(device->db->run([](db::DbConnection& c) { return c.rowsRead(); }));
    }

    // What a read of the screens' lists found.
    struct ListsSeen {
        // Both stay empty until the two reads have finished, which lets a test tell a read that
        // never completed from one that found nothing.
        std::optional<int> tags;
        std::optional<size_t> links;
        bool beforeThePassEnded = false;
    };
    // The coroutine outlives the call that starts it, so whatever the pointers refer to must live
    // until it ends; the test keeps them as locals declared before the pass.
    static QCoro::Task<> readTheLists(AppDatabase* db, const bool* passDone, ListsSeen* seen) {
        TagRepositoryImpl tagRepository(db->tagsDao(), std::make_shared<TaskScope>(QStringLiteral("ListReads")));
        const QList<TagEntity> tags = co_await tagRepository.searchTags(QString(), kUser, false, kPersonal);
        const std::vector<LinkEntry> links = co_await db->selectRows<LinkEntry>(
            QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND is_deleted = 0 ORDER BY created_at DESC"),
            {kPersonal});
        seen->tags = static_cast<int>(tags.size());
        seen->links = links.size();
        // Looked at after both lists have arrived, so it tells whether the pass was still running
        // when the slower one was served, not when it was asked for.
        seen->beforeThePassEnded = !*passDone;
    }
};

// The rows the pass reads grow with the tags it writes, not with their square: each tag written used
// to read every tag of the workspace again.
struct TagScaleCase {
    const char* name;
    bool localSameNames; // the device holds every tag already, under ids of its own
};

class FullTagPhaseScaleTest : public FullTagPhaseTest, public ::testing::WithParamInterface<TagScaleCase> {
protected:
    // The rows a first full pass reads with `count` tags on the server.
    quint64 rowsReadByAPassOver(int count) {
        // A fresh server and device each time.
        device.reset();
        // SetUp has already run once before the test body, so each measurement drops the old pair
        // and builds a new one. Rows left from the 300-tag pass would otherwise count in the
        // 600-tag one.
        backend.reset();
        SetUp();
        putServerTags(count);
        if (GetParam().localSameNames) {
            putLocalTags(count, false);
        }
        // Taken after the seeding, so that the cost of the test's own inserts stays out. The COUNT
        // query below falls inside the measured span, but what it reads grows no faster than the
        // number of tags and does not distort the comparison.
        const quint64 before = rowsRead();
        const SyncResult result = drive(device->fullSync(kPersonal, true), 120000);
        EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
        // The number is the same in both cases: local tags with the same names must have been
        // folded into the server's, not stored next to them.
        EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags"))).toInt(), count);
        return rowsRead() - before;
    }
};

TEST_P(FullTagPhaseScaleTest, RowsReadGrowLinearlyWithTheTags) {
    const quint64 single = rowsReadByAPassOver(300);
    const quint64 twice = rowsReadByAPassOver(600);
    // Twice the tags may cost about twice the rows. Reading all tags again for each one written
    // would go from 300 × 300 = 90,000 to 600 × 600 = 360,000, a factor of 4, well above the 2.2
    // allowed; the 0.2 leaves room for small uneven costs.
    EXPECT_LE(double(twice), 2.2 * double(single)) << single << " rows read for 300 tags, " << twice << " for 600";
}

INSTANTIATE_TEST_SUITE_P(Tags, FullTagPhaseScaleTest,
                         ::testing::Values(TagScaleCase{"unknownToTheDevice", false},
                                           TagScaleCase{"localUnderOtherIdsWithTheSameNames", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FullTagPhaseTest, ReadsOfTheScreensAreServedBetweenTheTagWrites) {
    constexpr int kTags = 500;
    putServerTags(kTags);
    await(device->db->insert(localLink(QStringLiteral("l1"), kPersonal, QStringLiteral("Listed"))));
    bool passDone = false;
    ListsSeen seen;
    // The hook is a plain callback and cannot await, so it starts the reads and leaves the tasks
    // here while the pass goes on.
    std::vector<QCoro::Task<>> reads;
    device->full->setTagWriteHook([&](int slicesWritten) {
        if (slicesWritten == 1) {
            // The screens ask for the tag list and the entry list while the tags are being written.
            reads.push_back(readTheLists(device->db.get(), &passDone, &seen));
        }
    });

    const SyncResult result = drive(device->fullSync(kPersonal, true), 120000);
    // Set once the pass has returned. A read served later than that would find it true and fail
    // the check on beforeThePassEnded.
    passDone = true;

    EXPECT_TRUE(result.success);
    ASSERT_TRUE(seen.tags.has_value()) << "no read was issued between two writes of tags";
    EXPECT_TRUE(seen.beforeThePassEnded);
    EXPECT_GT(*seen.tags, 0) << "the read came before any tag was written";
    EXPECT_LT(*seen.tags, kTags) << "the read waited for every tag to be written";
    EXPECT_EQ(seen.links, 1u);
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags"))).toInt(), kTags);
}

// The device read its tags, compared them with the server's and planned to take the server's (a
// higher version); before the write of a tag, the user's edit of it lands. The edit (a higher
// version still) meets the server's record as if made before the pass: it stays and reaches the
// server.
TEST_F(FullTagPhaseTest, ALocalTagEditAfterThePlanningIsNeitherOverwrittenNorLost) {
    constexpr int kTags = 450;
    // This tag must come after the first slice of writes. If the slices grew to include it, the
    // server's record would be in place before the edit, and the test would no longer cover an
    // edit between planning and write.
    const QString edited = tagId(300);
    putLocalTags(kTags, true);
    // Version 2 is above that of the seeded rows, so the plan takes the server's record for each
    // tag, including the one about to be edited.
    putServerTags(kTags, 2);
    clock->advance(std::chrono::minutes(1));
    std::vector<QCoro::Task<>> edits;
    device->full->setTagWriteHook([&](int slicesWritten) {
        if (slicesWritten != 1) {
            return;
        }
        // The edit sets version 3, above the server's 2, so a fresh comparison at the time of the
        // write must favour it. A write that followed the plan blindly would put the server's name
        // back. Id and time are captured by value because the lambda runs later, on the database's
        // side.
        auto edit = [edited, at = clock->now()](db::DbConnection& c) {
            c.executeUpdate(QStringLiteral("UPDATE tags SET name = 'Mine', version = 3, updated_at = ? WHERE id = ?"),
                            {at, edited}, {QStringLiteral("tags")});
        };
        // Queued as the call is made: it runs before the write about to be queued.
        edits.push_back(device->db->run(std::move(edit)));
    });

    const SyncResult first = drive(device->fullSync(kPersonal, true), 120000);
    ASSERT_EQ(edits.size(), 1u) << "the edit was not made between the planning and a write";
    EXPECT_TRUE(first.success);
    const auto localName = [&] {
        return await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = ?"), {edited}))
            .toString();
    };
    EXPECT_EQ(localName(), QStringLiteral("Mine")) << "the server's record overwrote the edit";
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = ?"), {tagId(299)}))
                  .toString(),
              tagName(299))
        << "the other tags take the server's records";

    // Without this the second pass could reach its own first slice and queue the edit again. It
    // has to run undisturbed, to show that the edit made during the first pass is still there and
    // gets sent.
    device->full->setTagWriteHook({});
    const SyncResult second = drive(device->fullSync(kPersonal, true), 120000);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(localName(), QStringLiteral("Mine"));
    // The server is checked after the second pass and not the first: the edit came after the first
    // pass had made its plan, so that pass must keep it but need not send it yet.
    ASSERT_TRUE(backend->tag(edited).has_value());
    EXPECT_EQ((*backend->tag(edited))["name"], "Mine");
}

} // namespace
} // namespace qn::test
