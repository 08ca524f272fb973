// The personal workspace's id found and applied to the local rows, the purge of a revoked
// workspace, and the hand-over of a guest's rows at sign-in.

#include "database/daos/sync_meta_dao.h"
#include "sync/guest_migration_service.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

// Seeds rows on one device, runs the reconciler, the workspace purge or the guest migration
// against them, and reads the tables back. Nothing is cached in SetUp, so a test that needs a
// stored personal workspace id writes it first. Rows from before that id is known carry the user's
// own id as their workspace id, and the tests use this to tell moved rows from unmoved ones.
class WorkspaceReconciliationTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice(QStringLiteral("device-l"), false);
    }

    // The lambda is a named local because a coroutine reaches its captures through the lambda
    // object, which has to exist still when the coroutine resumes. It stays alive here until drive
    // has returned the result.
    QString reconcile() {
        auto run = [this]() -> QCoro::Task<QString> {
            co_return co_await d->layer->workspaceReconciler()->reconcileIfNeeded(kUser, d->deviceId);
        };
        return drive(run());
    }
    // Reads the stored value directly, so a test can tell what was persisted from what reconcile
    // returned. It is empty when no id was kept.
    std::optional<QString> cached() { return await(d->storage->read(PersonalWorkspaceReconciler::storageKey(kUser))); }
    // A table name cannot be bound as an SQL parameter, so it is joined into the text and must be
    // a fixed name from the test. The row id is bound.
    QString workspaceOf(const QString& table, const QString& id) {
        return await(d->db->customSelectValue(QStringLiteral("SELECT workspace_id FROM ") + table +
                                                  QStringLiteral(" WHERE id = ?"),
                                              {id}))
            .toString();
    }
    // One link, one tag and one category, all filed under the user's id in place of a workspace
    // id.
    void legacyRows() {
        LinksCompanion link = localLink(QStringLiteral("l1"), kUser, QStringLiteral("Legacy"));
        // Marked as synced so that a move which clears the stamp can be seen. Without it the check
        // for an empty syncedAt would hold even if the reconciler left the field alone.
        link.syncedAt = std::optional<QDateTime>(clock->now());
        await(d->db->insert(link));
        await(d->db->insert(tagRow(QStringLiteral("t1"), kUser, QStringLiteral("tag"))));
        CategoriesCompanion category;
        category.id = QStringLiteral("c1");
        category.name = QStringLiteral("Cat");
        category.workspaceId = std::optional<QString>(kUser);
        await(d->db->insert(category));
    }

    std::unique_ptr<LayerDevice> d;
};

// The id is in storage but the workspaces table has no row for it. Reconciling has to create that
// row with its kind and owner, and move the rows from the user's id to the cached one.
TEST_F(WorkspaceReconciliationTest, ACachedIdWithoutItsRowIsSeededAndTheLegacyRowsMoveToIt) {
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    legacyRows();

    EXPECT_EQ(reconcile(), kPersonal);

    EXPECT_EQ(backend->count(QStringLiteral("*")), 0) << "no server call";
    const std::optional<WorkspaceEntry> row = await(d->db->workspacesDao().getById(kPersonal));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, QStringLiteral("personal"));
    EXPECT_EQ(row->ownerId, kUser);
    // std::pair deduces const char* for both members whatever the length of the literals, so the
    // three elements share one type, as a braced list in a range-for needs.
    for (const auto& [table, id] : {std::pair{"links", "l1"}, std::pair{"tags", "t1"}, std::pair{"categories", "c1"}}) {
        EXPECT_EQ(workspaceOf(QString::fromLatin1(table), QString::fromLatin1(id)), kPersonal) << table;
    }
    EXPECT_FALSE(rowOf(*d, QStringLiteral("l1"))->syncedAt) << "a repaired link is sent again";
}

// The local row of kind "team" is what shows the cached id to be wrong. The personal workspace has
// a row here too, under the id expected as the result.
TEST_F(WorkspaceReconciliationTest, ACachedIdNamingATeamIsDroppedAndTheIdFoundAgain) {
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kTeam));
    WorkspacesCompanion team = WorkspacesCompanion::insert(QStringLiteral("team"), QStringLiteral("owner-2"));
    team.id = kTeam;
    await(d->db->insert(team));
    WorkspacesCompanion personal = WorkspacesCompanion::insert(QStringLiteral("personal"), kUser);
    personal.id = kPersonal;
    await(d->db->insert(personal));

    EXPECT_EQ(reconcile(), kPersonal);
    // The return value alone would not show this: a stale entry left in storage would give the
    // next run the team's id to start from again.
    EXPECT_EQ(cached(), std::optional<QString>(kPersonal));
}

TEST_F(WorkspaceReconciliationTest, AProbeNamingATeamChangesNothing) {
    backend->putLink(serverLink(QStringLiteral("p"), kPersonal, QStringLiteral("p")));
    // The server's team list does not know the team, but the device does.
    WorkspacesCompanion team = WorkspacesCompanion::insert(QStringLiteral("team"), QStringLiteral("owner-2"));
    // The id is kPersonal on purpose. It is the workspace the server's link "p" names, so the id
    // found there collides with a row this device holds as a team.
    team.id = kPersonal;
    await(d->db->insert(team));
    legacyRows();

    // With the found id refused, the result falls back to the user's id. Nothing is cached, so a
    // later run is not bound to the refused id, and the legacy link stays where it was.
    EXPECT_EQ(reconcile(), kUser);
    EXPECT_FALSE(cached());
    EXPECT_EQ(workspaceOf(QStringLiteral("links"), QStringLiteral("l1")), kUser);
}

TEST_F(WorkspaceReconciliationTest, AProbedIdTakesOverTheLocalPersonalWorkspaceWithItsCursorAndMediaPaths) {
    // The old id (the user's) has an "_": it must not act as a wildcard in the media paths.
    const QString serverId = QStringLiteral("ws_srv%1");
    // The new id is awkward as well: "%" and "_" are LIKE wildcards and "%1" is a QString::arg
    // placeholder, so it must pass through as plain text. This user gets a device of its own,
    // sharing the fixture's server and clock.
    backend->addUser(QStringLiteral("user_p"), QStringLiteral("token_p"), serverId);
    auto p = std::make_unique<LayerDevice>(backend->apiBase(), clock, QStringLiteral("device_p"), QStringLiteral("user_p"),
                                           QStringLiteral("token_p"));
    Json remote = serverLink(QStringLiteral("r"), serverId, QStringLiteral("r"));
    remote["user_id"] = "user_p";
    backend->putLink(remote);
    // Ten days back, so that a creation time or cursor carried over differs from one stamped
    // during the move. The version of 4 serves the same end.
    const QDateTime created = clock->now().addDays(-10);
    WorkspacesCompanion former = WorkspacesCompanion::insert(QStringLiteral("personal"), QStringLiteral("user_p"));
    former.id = QStringLiteral("user_p");
    former.createdAt = created;
    former.version = 4;
    await(p->db->insert(former));
    const auto linkWith = [&](const QString& id, const QString& media) {
        LinksCompanion c = localLink(id, QStringLiteral("user_p"), id);
        c.userId = QStringLiteral("user_p");
        c.remoteMediaPath = std::optional<QString>(media);
        await(p->db->insert(c));
    };
    // The one path that really begins with the old id's folder. It should become
    // "ws_srv%1/m1/a.png", with the rest of the path unchanged.
    linkWith(QStringLiteral("m1"), QStringLiteral("user_p/m1/a.png"));
    // Paths of other folders that LIKE "user_p/%" would take ("_" matching any letter, and letters
    // of either case).
    linkWith(QStringLiteral("m2"), QStringLiteral("userXp/m2/b.png"));
    linkWith(QStringLiteral("m3"), QStringLiteral("USER_P/m3/c.png"));
    // The sync cursor is looked up by device, user and workspace together. If it stayed under the
    // old workspace id, a lookup with the new one would not find the time of the last sync.
    SyncMetaCompanion meta;
    meta.deviceId = QStringLiteral("device_p");
    meta.userId = QStringLiteral("user_p");
    meta.workspaceId = QStringLiteral("user_p");
    meta.lastSyncAt = std::optional<QDateTime>(created);
    meta.lastSyncStatus = QStringLiteral("differential");
    await(p->db->syncMetaDao().upsertSyncMeta(meta));

    auto run = [&]() -> QCoro::Task<QString> {
        co_return co_await p->layer->workspaceReconciler()->reconcileIfNeeded(QStringLiteral("user_p"),
                                                                              QStringLiteral("device_p"));
    };
    EXPECT_EQ(drive(run()), serverId);

    EXPECT_EQ(await(p->db->linksDao().getLinkRowById(QStringLiteral("m1")))->workspaceId,
              std::optional<QString>(serverId));
    EXPECT_EQ(await(p->db->linksDao().getLinkRowById(QStringLiteral("m1")))->remoteMediaPath,
              std::optional<QString>(serverId + QStringLiteral("/m1/a.png")));
    EXPECT_EQ(await(p->db->linksDao().getLinkRowById(QStringLiteral("m2")))->remoteMediaPath,
              std::optional<QString>(QStringLiteral("userXp/m2/b.png")));
    EXPECT_EQ(await(p->db->linksDao().getLinkRowById(QStringLiteral("m3")))->remoteMediaPath,
              std::optional<QString>(QStringLiteral("USER_P/m3/c.png")));
    const std::optional<SyncMetaData> moved =
        await(p->db->syncMetaDao().getSyncMeta(QStringLiteral("device_p"), QStringLiteral("user_p"), serverId));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->lastSyncAt, std::optional<QDateTime>(created));
    EXPECT_EQ(moved->lastSyncStatus, QStringLiteral("differential"));
    // The cursor is moved, not copied: the entry under the old id must be gone, as must the old
    // workspace row checked next.
    EXPECT_FALSE(await(p->db->syncMetaDao().getSyncMeta(QStringLiteral("device_p"), QStringLiteral("user_p"),
                                                        QStringLiteral("user_p"))));
    EXPECT_FALSE(await(p->db->workspacesDao().getById(QStringLiteral("user_p"))));
    const std::optional<WorkspaceEntry> row = await(p->db->workspacesDao().getById(serverId));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->createdAt, created);
    EXPECT_EQ(row->version, 4);
    EXPECT_EQ(await(p->storage->read(PersonalWorkspaceReconciler::storageKey(QStringLiteral("user_p")))),
              std::optional<QString>(serverId));
}

TEST_F(WorkspaceReconciliationTest, APurgeRemovesTheWorkspaceWithItsFilesAndLeavesTheOthers) {
    for (const QString& ws : {kPersonal, kTeam}) {
        WorkspacesCompanion w = WorkspacesCompanion::insert(ws == kTeam ? QStringLiteral("team") : QStringLiteral("personal"),
                                                            kUser);
        w.id = ws;
        await(d->db->insert(w));
    }
    // Setting the deleted flag leaves the row in the table with its path, so the purge still has a
    // file to find through it.
    const auto fileLink = [&](const QString& id, const QString& ws, const QString& path, bool deleted) {
        LinksCompanion c = localLink(id, ws, id);
        c.localMediaPath = std::optional<QString>(path);
        c.isDeleted = deleted;
        await(d->db->insert(c));
    };
    const QString teamFile = d->writeFile(QStringLiteral("media/team.png"), "t");
    const QString deletedFile = d->writeFile(QStringLiteral("documents/old.pdf"), "d");
    const QString mine = d->writeFile(QStringLiteral("media/mine.png"), "m");
    // A directory apart from the device's own folder, removed when the test ends.
    QTemporaryDir elsewhere;
    const QString foreign = elsewhere.filePath(QStringLiteral("keep.png"));
    {
        // The block ends the QFile's life before the purge runs, which flushes and closes the
        // file.
        QFile f(foreign);
        f.open(QIODevice::WriteOnly);
        f.write("k");
    }
    fileLink(QStringLiteral("t1"), kTeam, teamFile, false);
    fileLink(QStringLiteral("t2"), kTeam, deletedFile, true);
    fileLink(QStringLiteral("t3"), kTeam, foreign, false);
    // A relative path that climbs out of its folder. No file is made for it; the count of the
    // team's links below shows that its row goes with the others.
    fileLink(QStringLiteral("t4"), kTeam, QStringLiteral("../../escape.png"), false);
    fileLink(QStringLiteral("p1"), kPersonal, mine, false);
    await(d->db->insert(tagRow(QStringLiteral("tt"), kTeam, QStringLiteral("team tag"))));
    await(d->db->tagsDao().setTagsForLink(QStringLiteral("t1"), {QStringLiteral("tt")}));
    // An entry of another workspace carrying the team's tag: the pairing goes with the tag.
    await(d->db->tagsDao().addTagToLink(QStringLiteral("p1"), QStringLiteral("tt")));
    TeamMembersCompanion member;
    member.workspaceId = kTeam;
    member.userId = kUser;
    await(d->db->insert(member));

    // The true is there to give drive a value and is not checked. The effects are read from disk
    // and from the tables.
    auto run = [&]() -> QCoro::Task<bool> {
        co_await d->layer->workspacePurge()->purge(kTeam);
        co_return true;
    };
    drive(run());

    EXPECT_FALSE(d->hasFile(teamFile));
    EXPECT_FALSE(d->hasFile(deletedFile)) << "deleted entries' files go too";
    EXPECT_TRUE(QFileInfo::exists(foreign)) << "a file outside the documents folder is never deleted";
    EXPECT_TRUE(d->hasFile(mine));
    // Pairings are counted by link id. The pattern 't%' takes in the team's entries t1 to t4 but
    // not p1, so p1's pairing with the team's tag needs the separate count by tag further down.
    for (const char* table : {"links", "tags", "team_members", "link_tags"}) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table) +
                            (QString::fromLatin1(table) == QStringLiteral("link_tags")
                                 ? QStringLiteral(" WHERE link_id LIKE 't%'")
                                 : QStringLiteral(" WHERE workspace_id = 'ws-team'"));
        // A plain COUNT also sees rows flagged as deleted, so t2 has to be really gone and not
        // just hidden.
        EXPECT_EQ(await(d->db->customSelectValue(sql)).toInt(), 0) << table;
    }
    EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE tag_id = 'tt'"))).toInt(),
              0)
        << "a pairing names the purged workspace's tag";
    EXPECT_FALSE(await(d->db->workspacesDao().getById(kTeam)));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("p1")));
}

// The four rows moved are the links g1 and g2, the tag and the device. The guest's workspace row
// is not part of that count.
TEST_F(WorkspaceReconciliationTest, GuestRowsMoveToTheUserOnceDeletedOnesIncluded) {
    GuestMigrationService& migration = *d->layer->guestMigration();
    LinksCompanion guestLink = localLink(QStringLiteral("g1"), kGuestUserId, QStringLiteral("Guest"));
    guestLink.userId = kGuestUserId;
    guestLink.syncedAt = std::optional<QDateTime>(clock->now());
    await(d->db->insert(guestLink));
    LinksCompanion gone = localLink(QStringLiteral("g2"), kGuestUserId, QStringLiteral("Gone"));
    gone.userId = kGuestUserId;
    gone.isDeleted = true;
    await(d->db->insert(gone));
    TagsCompanion tag = tagRow(QStringLiteral("gt"), kGuestUserId, QStringLiteral("guest tag"));
    tag.userId = kGuestUserId;
    await(d->db->insert(tag));
    DevicesCompanion device;
    device.id = QStringLiteral("dev-g");
    device.userId = kGuestUserId;
    await(d->db->insert(device));
    // Moves the clock past the time of the inserts, so that the updatedAt check below can tell a
    // stamp made by the migration from an earlier one.
    clock->advance(std::chrono::minutes(1));

    // The order matters. Migrating the guest to itself comes first, while there are still rows to
    // move, and must move none; the 4 that follows confirms they were all left. The last call
    // finds nothing more, so repeating the migration is harmless.
    EXPECT_EQ(await(migration.migrateGuestData(kGuestUserId)), 0);
    EXPECT_EQ(await(migration.migrateGuestData(kUser)), 4);
    EXPECT_EQ(await(migration.migrateGuestData(kUser)), 0);

    const std::optional<LinkEntry> moved = rowOf(*d, QStringLiteral("g1"));
    EXPECT_EQ(moved->userId, kUser);
    // The workspace becomes the user's id, not the personal workspace's real id. That is the same
    // form as the legacy rows above, which the reconciler then moves on.
    EXPECT_EQ(moved->workspaceId, std::optional<QString>(kUser));
    EXPECT_FALSE(moved->syncedAt);
    EXPECT_EQ(moved->updatedAt, clock->now());
    EXPECT_EQ(rowOf(*d, QStringLiteral("g2"))->userId, kUser);
    EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral("SELECT user_id FROM devices WHERE id = 'dev-g'"))).toString(),
              kUser);
    EXPECT_TRUE(await(d->db->workspacesDao().getById(kGuestUserId))) << "the guest's workspace row stays";
}

} // namespace
} // namespace qn::test
