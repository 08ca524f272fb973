// The sync repository against the FakeBackend: the push of one link (ownership, workspace,
// collisions, blocked URLs, edits racing the push), the guest migration and the server's conflicts.

#include "core/errors/app_exception.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

// Checks what a push leaves behind in the local database and on the fake server, for one device
// whose user, online flag and title lock a test can change. A test inserts local rows, may give
// the backend records, faults or blocked URLs, calls push, and then reads the row with rowOf and
// the server's record with backend->link. syncedAt is the signal shared by the tests: set after a
// push that covered the row, empty while something still has to go up. The later tests call the
// guest migration and the conflict methods of the same repository.
class SyncRepositoryTest : public SyncLayerTest {
protected:
    void SetUp() override {
        // The base goes first, because layerDevice reads the backend's address and the clock.
        SyncLayerTest::SetUp();
        d = layerDevice();
    }

    // Returns the repository's own answer, with drive moving the fake clock over any waits. False
    // covers a push that was refused as well as one that failed, so the tests look at the row and
    // the server too.
    bool push(const QString& id) {
        auto run = [this, id]() -> QCoro::Task<bool> { co_return co_await d->repository().pushLinkToRemoteIfOnline(id); };
        return drive(run());
    }

    // The server's link "theirs" (content "same-hash", titled "Server title"), synced here earlier.
    void syncedServerCopy() {
        // The server's record and the local row share id, workspace and content hash, so another
        // local row with "same-hash" in the personal workspace collides with them when it is
        // pushed.
        Json theirs = serverLink(QStringLiteral("theirs"), kPersonal, QStringLiteral("Server title"));
        theirs["content_hash"] = "same-hash";
        backend->putLink(theirs);
        LinksCompanion synced = localLink(QStringLiteral("theirs"), kPersonal, QStringLiteral("Server title"));
        synced.contentHash = std::optional<QString>(QStringLiteral("same-hash"));
        // Both stamps name the same moment ten minutes ago, so the row does not look edited since
        // its sync.
        synced.updatedAt = clock->now().addSecs(-600);
        synced.syncedAt = std::optional<QDateTime>(clock->now().addSecs(-600));
        await(d->db->insert(synced));
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_F(SyncRepositoryTest, NothingIsReadOrSentOfflineSignedOutOrAsTheGuest) {
    await(d->db->insert(localLink(QStringLiteral("l"), kPersonal, QStringLiteral("L"))));
    d->online = false;
    EXPECT_FALSE(push(QStringLiteral("l")));
    // The online check comes before the user is even asked for.
    EXPECT_EQ(d->auth->currentUserCalls, 0);
    d->online = true;
    d->auth->user.reset();
    EXPECT_FALSE(push(QStringLiteral("l")));
    // The guest is a user entity like any other, so a check for a missing user alone would let
    // this push through.
    d->auth->user = UserEntity{kGuestUserId, {}, {}, {}};
    EXPECT_FALSE(push(QStringLiteral("l")));
    // The wildcard counts requests to every route, so nothing was fetched either.
    EXPECT_EQ(backend->count(QStringLiteral("*")), 0);
    EXPECT_FALSE(rowOf(*d, QStringLiteral("l"))->syncedAt);
}

TEST_F(SyncRepositoryTest, ASuccessfulPushStampsTheRowAndClearsItsBlockedReason) {
    LinksCompanion c = localLink(QStringLiteral("l"), kPersonal, QStringLiteral("L"));
    // Left by an earlier refusal. It does not hold back a new push, and it has to go once the
    // server accepts the link, or the row would still look refused.
    c.syncBlockedReason = std::optional<QString>(QStringLiteral("URL is blocked"));
    await(d->db->insert(c));

    EXPECT_TRUE(push(QStringLiteral("l")));

    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("l"));
    EXPECT_EQ(row->syncedAt, std::optional<QDateTime>(clock->now()));
    EXPECT_FALSE(row->syncBlockedReason);
    EXPECT_EQ((*backend->link(QStringLiteral("l")))["title"], "L");
}

TEST_F(SyncRepositoryTest, AGuestLinkIsReOwnedAndAnotherUsersLinkIsNotPushed) {
    LinksCompanion guest = localLink(QStringLiteral("g"), kPersonal, QStringLiteral("Guest"));
    // Replaces the owner localLink gave the row. Only the guest's rows may change owner; the row
    // of "user-9" below must keep its own and stay here.
    guest.userId = kGuestUserId;
    await(d->db->insert(guest));
    LinksCompanion foreign = localLink(QStringLiteral("f"), kTeam, QStringLiteral("Theirs"));
    foreign.userId = QStringLiteral("user-9");
    await(d->db->insert(foreign));

    EXPECT_TRUE(push(QStringLiteral("g")));
    // The new owner is written to the local row as well as to the record sent, so both sides name
    // the same user afterwards.
    EXPECT_EQ(rowOf(*d, QStringLiteral("g"))->userId, kUser);
    EXPECT_EQ((*backend->link(QStringLiteral("g")))["user_id"], "user-1");

    EXPECT_FALSE(push(QStringLiteral("f")));
    EXPECT_FALSE(backend->link(QStringLiteral("f")));
}

TEST_F(SyncRepositoryTest, ALinkWithoutWorkspaceOrUnderTheLegacyIdGoesToThePersonalWorkspace) {
    LinksCompanion none = localLink(QStringLiteral("none"), kPersonal, QStringLiteral("None"));
    // An empty optional writes null over the workspace that localLink filled in.
    none.workspaceId = std::optional<QString>();
    await(d->db->insert(none));
    // The legacy form has the user's own id in the place of a workspace id.
    await(d->db->insert(localLink(QStringLiteral("legacy"), kUser, QStringLiteral("Legacy"))));

    for (const QString& id : {QStringLiteral("none"), QStringLiteral("legacy")}) {
        EXPECT_TRUE(push(id));
        EXPECT_EQ(rowOf(*d, id)->workspaceId, std::optional<QString>(kPersonal)) << id.toStdString();
        EXPECT_EQ((*backend->link(id))["workspace_id"], "ws-personal");
    }
    // The workspace is named in the request's query as well as in the record, and the two must
    // agree.
    for (const RecordedRequest& r : backend->requests(QStringLiteral("POST /links/batch"))) {
        EXPECT_EQ(r.query.queryItemValue(QStringLiteral("workspace_id")), kPersonal);
    }
}

TEST_F(SyncRepositoryTest, ADuplicateOfALinkHereIsFoldedIntoItWithItsEditsTagsAndFile) {
    syncedServerCopy();
    // This device saved the same content again, with a description and a file, and tagged it.
    LinksCompanion mine = localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Server title"));
    // The same hash in the same workspace is what makes this row a duplicate of "theirs".
    mine.contentHash = std::optional<QString>(QStringLiteral("same-hash"));
    mine.description = std::optional<QString>(QStringLiteral("My notes"));
    mine.isFavorite = true;
    mine.localMediaPath = std::optional<QString>(d->writeFile(QStringLiteral("media/mine.png"), "png"));
    await(d->db->insert(mine));
    await(d->db->insert(tagRow(QStringLiteral("t"), kPersonal, QStringLiteral("tag"))));
    await(d->db->tagsDao().setTagsForLink(QStringLiteral("mine"), {QStringLiteral("t")}));

    // True although no record "mine" is created on the server: a duplicate that was folded counts
    // as dealt with.
    EXPECT_TRUE(push(QStringLiteral("mine")));

    EXPECT_FALSE(rowOf(*d, QStringLiteral("mine")));
    const std::optional<LinkEntry> kept = rowOf(*d, QStringLiteral("theirs"));
    EXPECT_EQ(kept->description, std::optional<QString>(QStringLiteral("My notes")));
    EXPECT_TRUE(kept->isFavorite);
    EXPECT_FALSE(kept->syncedAt) << "the merged record goes to the server with the next sync";
    EXPECT_EQ(kept->localMediaPath, std::optional<QString>(QStringLiteral("media/mine.png")));
    // The surviving row now points to this file, so removing "mine" must not delete it.
    EXPECT_TRUE(d->hasFile(QStringLiteral("media/mine.png")));
    // The tag was set on "mine"; its link row has to move to the surviving id before the duplicate
    // goes, or the tag would be lost.
    EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral("SELECT tag_id FROM link_tags WHERE link_id = 'theirs'")))
                  .toString(),
              QStringLiteral("t"));
}

TEST_F(SyncRepositoryTest, ADuplicateEditedWhileItsPushWasOutKeepsTheEditForTheNextFold) {
    syncedServerCopy();
    LinksCompanion mine = localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Saved again"));
    mine.contentHash = std::optional<QString>(QStringLiteral("same-hash"));
    await(d->db->insert(mine));
    const QString typed = QStringLiteral("Typed while the push was out");
    // Declared after typed and so destroyed before it, which ends the connection while what the
    // handler reads is still there.
    QObject context;
    // The edit happens as the request reaches the server: after the push has read the row and
    // before the answer comes back.
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &context, [&](const RecordedRequest& r) {
        if (r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch"))) {
            LinksCompanion edit;
            edit.title = typed;
            editLocal(*d->db, QStringLiteral("mine"), edit);
            // Marks the title as typed by the user. Without the mark the later fold would keep
            // "Server title", since the server's text stands when both sides have one.
            d->titleLock->locked.insert(QStringLiteral("mine"));
        }
    });

    // The row is no longer the one that was sent, so the fold is given up and the push answers
    // false.
    EXPECT_FALSE(push(QStringLiteral("mine")));

    const std::optional<LinkEntry> edited = rowOf(*d, QStringLiteral("mine"));
    ASSERT_TRUE(edited.has_value()) << "the entry went with the title typed meanwhile";
    EXPECT_EQ(edited->title, typed);
    EXPECT_FALSE(edited->syncedAt);
    EXPECT_EQ(rowOf(*d, QStringLiteral("theirs"))->title, QStringLiteral("Server title"));

    // The next push folds it as it is now.
    QObject::disconnect(&backend->http(), nullptr, &context, nullptr);
    clock->advance(std::chrono::minutes(1));
    // With the handler gone no edit comes in between, so this push folds the row with its typed
    // title.
    EXPECT_TRUE(push(QStringLiteral("mine")));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("mine")));
    EXPECT_EQ(rowOf(*d, QStringLiteral("theirs"))->title, typed);
}

TEST_F(SyncRepositoryTest, ADuplicateOfALinkNotHereOrOfAnotherWorkspaceStaysUnsent) {
    Json theirs = serverLink(QStringLiteral("elsewhere"), kPersonal, QStringLiteral("Server"));
    theirs["content_hash"] = "hash-x";
    backend->putLink(theirs);
    LinksCompanion mine = localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Mine"));
    // The server has this hash under "elsewhere", an id the device has no row for, so there is
    // nothing to fold into.
    mine.contentHash = std::optional<QString>(QStringLiteral("hash-x"));
    await(d->db->insert(mine));

    EXPECT_FALSE(push(QStringLiteral("mine"))) << "the survivor is not here";
    EXPECT_TRUE(rowOf(*d, QStringLiteral("mine")));

    // A row under the survivor's id exists here, but in another workspace.
    LinksCompanion other = localLink(QStringLiteral("elsewhere"), kTeam, QStringLiteral("Team copy"));
    // Finding the survivor's id is not enough: folding across workspaces would put a personal
    // link's content into a team link.
    await(d->db->insert(other));
    EXPECT_FALSE(push(QStringLiteral("mine")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("mine")));
    EXPECT_EQ(rowOf(*d, QStringLiteral("elsewhere"))->title, QStringLiteral("Team copy"));
}

// "mine" is a link of the server's own that another device moved to the team; here it is still
// filed personal, with an edit. Its push meets "theirs", of its content, in the personal workspace:
// no copy to fold, it follows the server to the team, and the team's next pass sends the edit.
TEST_F(SyncRepositoryTest, ALinkTheServerMovedToAnotherWorkspaceFollowsItThere) {
    syncedServerCopy();
    Json moved = serverLink(QStringLiteral("mine"), kTeam, QStringLiteral("Mine"));
    moved["content_hash"] = "same-hash";
    // Two server links now have "same-hash", one in each workspace. That is no collision, as the
    // hash is compared within one workspace.
    backend->putLink(moved);
    LinksCompanion mine = localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Edited here"));
    mine.contentHash = std::optional<QString>(QStringLiteral("same-hash"));
    await(d->db->insert(mine));

    // False, because this push only files the row under the team; the edit itself has not gone up.
    EXPECT_FALSE(push(QStringLiteral("mine")));

    const std::optional<LinkEntry> here = rowOf(*d, QStringLiteral("mine"));
    ASSERT_TRUE(here.has_value()) << "folded away as a copy";
    EXPECT_EQ(here->workspaceId, std::optional<QString>(kTeam));
    EXPECT_EQ(here->title, QStringLiteral("Edited here"));
    EXPECT_TRUE(sync_pass::changedSinceLastPush(*here)) << "the edit is still to go up";
    EXPECT_EQ(rowOf(*d, QStringLiteral("theirs"))->title, QStringLiteral("Server title"));
    // The row is now pushed to the team, where no other link has its hash, so the title typed here
    // gets through.
    EXPECT_TRUE(push(QStringLiteral("mine")));
    EXPECT_EQ(toQString(backend->link(QStringLiteral("mine"))->value("title", std::string())),
              QStringLiteral("Edited here"));
    EXPECT_EQ(toQString(backend->link(QStringLiteral("mine"))->value("workspace_id", std::string())), kTeam);
}

TEST_F(SyncRepositoryTest, ABlockedUrlMarksTheUsersRowsAndAnswersFalse) {
    LinksCompanion bad = localLink(QStringLiteral("bad"), kPersonal, QStringLiteral("Bad"));
    await(d->db->insert(bad));
    // The blocked URL has to be the one localLink gives the id "bad", or the push would simply
    // succeed.
    backend->blockUrl(QStringLiteral("https://example.com/bad"), QStringLiteral("Domain not allowed"));
    SyncLogLines lines;

    EXPECT_FALSE(push(QStringLiteral("bad")));

    // The server's reason is stored word for word on the row.
    EXPECT_EQ(rowOf(*d, QStringLiteral("bad"))->syncBlockedReason,
              std::optional<QString>(QStringLiteral("Domain not allowed")));
    EXPECT_TRUE(lines.contains(QStringLiteral("pushLinkToRemoteIfOnline failed for bad: ")));
}

TEST_F(SyncRepositoryTest, AnEditSavedWhileThePushWasOutKeepsTheRowUnsent) {
    await(d->db->insert(localLink(QStringLiteral("l"), kPersonal, QStringLiteral("First"))));
    // The server takes its time; meanwhile the user edits the entry again.
    backend->failNext(QStringLiteral("POST /links/batch"), FakeFault::withStatus(503));
    auto run = [this]() -> QCoro::Task<bool> {
        co_return co_await d->repository().pushLinkToRemoteIfOnline(QStringLiteral("l"));
    };
    QCoro::Task<bool> pushing = run();
    // The first attempt has reached the server and meets the 503. The retry waits on the fake
    // clock, which stands still until drive runs, so the edit below falls between two attempts of
    // one push.
    ASSERT_TRUE(pumpUntil([&] { return backend->count(QStringLiteral("POST /links/batch")) == 1; }));
    LinksCompanion edit;
    edit.title = QStringLiteral("Second");
    editLocal(*d->db, QStringLiteral("l"), edit);
    // True together with an empty syncedAt: the title read at the start did go up, but the row has
    // changed since. Stamping it now would hide the second title from the next sync.
    EXPECT_TRUE(drive(std::move(pushing)));

    EXPECT_FALSE(rowOf(*d, QStringLiteral("l"))->syncedAt) << "the second title was never sent";
}

TEST_F(SyncRepositoryTest, GuestMigrationMovesTheRowsThenRunsAFullSync) {
    // The migration finds its target here: the personal workspace id stored under the user's key.
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    // A guest's row has the guest id in both places, as its workspace and, below, as its owner;
    // the migration has to replace both.
    LinksCompanion guest = localLink(QStringLiteral("g"), kGuestUserId, QStringLiteral("From guest"));
    guest.userId = kGuestUserId;
    await(d->db->insert(guest));
    auto run = [this]() -> QCoro::Task<bool> {
        co_await d->repository().migrateGuestData(kUser);
        co_return true;
    };
    drive(run());

    EXPECT_EQ(rowOf(*d, QStringLiteral("g"))->workspaceId, std::optional<QString>(kPersonal));
    // The migration only moves local rows, so finding the link on the server shows that the sync
    // ran, and ran after the move.
    ASSERT_TRUE(backend->link(QStringLiteral("g")));
    EXPECT_EQ((*backend->link(QStringLiteral("g")))["user_id"], "user-1");

    // Breaks a statement of the second run, to show that a failed migration throws instead of
    // passing silently.
    await(d->db->customStatement(QStringLiteral("DROP TABLE devices")));
    try {
        drive(run());
        FAIL() << "the migration went through";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to migrate guest data"));
        // The error from the database stays attached as the cause.
        EXPECT_TRUE(e.cause());
    }
}

TEST_F(SyncRepositoryTest, ConflictsNeedASignedInUserAndWrapServerFailures) {
    Json conflict = Json::object();
    conflict["id"] = "c1";
    conflict["user_id"] = "user-1";
    conflict["entity_type"] = "link";
    conflict["entity_id"] = "l1";
    conflict["local_version"] = Json{{"title", "mine"}};
    conflict["remote_version"] = Json{{"title", "theirs"}};
    conflict["resolution"] = "pending";
    conflict["created_at"] = "2026-01-01T10:00:00.000Z";
    backend->addConflict(conflict);
    auto list = [this]() -> QCoro::Task<QList<SyncConflictEntity>> {
        co_return co_await d->repository().getUnresolvedConflicts();
    };
    auto resolve = [this]() -> QCoro::Task<bool> {
        co_await d->repository().resolveConflict(QStringLiteral("c1"), QStringLiteral("local_wins"));
        co_return true;
    };

    // Both calls are first made signed out. Each has its own message, and the count below shows
    // they stop before any request.
    d->auth->user.reset();
    try {
        drive(list());
        FAIL();
    } catch (const ValidationException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Must be authenticated to fetch conflicts"));
    }
    try {
        drive(resolve());
        FAIL();
    } catch (const ValidationException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Must be authenticated to resolve conflicts"));
    }
    EXPECT_EQ(backend->count(QStringLiteral("*")), 0);

    d->auth->user = UserEntity{kUser, {}, {}, {}};
    const QList<SyncConflictEntity> conflicts = drive(list());
    ASSERT_EQ(conflicts.size(), 1);
    EXPECT_EQ(conflicts[0].entityId, QStringLiteral("l1"));
    // The versions arrive as parsed Json objects, not as text.
    EXPECT_EQ(conflicts[0].remoteVersion, (Json{{"title", "theirs"}}));
    drive(resolve());
    EXPECT_EQ((*backend->conflict(QStringLiteral("c1")))["resolution"], "local_wins");

    // Answers every call of this route with the fault, so trying again could not help either.
    backend->failAlways(QStringLiteral("GET /sync/conflicts"), FakeFault::withStatus(400, QStringLiteral("bad")));
    try {
        drive(list());
        FAIL();
    } catch (const NetworkException& e) {
        // The caller gets a message naming the operation instead of the server's bare "bad".
        EXPECT_EQ(e.message(), QStringLiteral("Failed to fetch unresolved conflicts"));
    }
}

} // namespace
} // namespace qn::test
