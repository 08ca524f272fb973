// Deletes between the device and the FakeBackend: the push of marked rows with partial
// confirmation, revocation, the pull of the server's deletes, and what a removal for good takes
// with it.

#include "core/errors/quorvelin_api_exception.h"
#include "database/daos/tags_dao.h"
#include "sync/soft_delete_sync.h"
#include "sync/workspace_scope.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

// Runs the delete half of a sync against a fake backend and checks both sides of it. Each test
// seeds rows on the device and records on the backend, drives a push or a pull to its end, then
// looks at the rows left and the requests recorded. A marked row stays in the table until a delete
// of it is confirmed or pulled, so a missing row stands for a finished removal. The shared clock
// decides whether a row changed after it last reached the server, so tests that depend on this
// move it between seeding and editing.
class SoftDeleteSyncTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
    }

    // The reference points into the layer that the device owns, so it is valid only while d lives.
    SoftDeleteSync& deletes() { return *d->layer->softDeletes(); }

    void markDeleted(const QString& id) {
        await(d->db->linksDao().softDeleteLink(id, kUser, clock->now()));
    }
    // A row as it stands once it reached the server.
    void insertLink(const QString& id, const std::optional<QString>& workspaceId, bool deleted = false) {
        // localLink needs a string, so a missing workspace goes in as an empty one; the next line
        // then puts the optional itself in place, which leaves a row without a workspace.
        LinksCompanion c = localLink(id, workspaceId.value_or(QString()), id);
        c.workspaceId = workspaceId;
        // Marks the row as sent at this moment. An edit counts as unsent when its updatedAt is
        // later than this, which the test with the 30 second gap relies on.
        c.syncedAt = std::optional<QDateTime>(clock->now());
        await(d->db->insert(c));
        if (deleted) {
            markDeleted(id);
        }
    }
    // Joins the ids from every recorded request to the route, in the order sent. Refused requests
    // count too, and an id sent twice is listed twice, so clear the requests first to look at one
    // push alone.
    QStringList sentIds(const QString& route) {
        QStringList ids;
        for (const RecordedRequest& r : backend->requests(route)) {
            for (const Json& id : parseJson(r.body)->value("ids", Json::array())) {
                ids << toQString(id.get<std::string>());
            }
        }
        return ids;
    }
    // Gives drive a task with a result to wait for. The id is taken by value so that the coroutine
    // holds its own copy across suspensions.
    QCoro::Task<bool> push(QString workspaceId) {
        co_await deletes().pushLocalDeletes(kUser, workspaceId);
        co_return true;
    }
    QCoro::Task<bool> pull(QString workspaceId) {
        co_await deletes().pullRemoteDeletes(workspaceId);
        co_return true;
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_F(SoftDeleteSyncTest, OnlyTheWorkspacesMarkedRowsAreSentAndOnlyConfirmedOnesGo) {
    for (const QString& id : {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")}) {
        backend->putLink(serverLink(id, kPersonal, id));
        insertLink(id, kPersonal, true);
    }
    // Three rows the push must leave alone: one not marked, one marked in another workspace and
    // one marked with no workspace.
    insertLink(QStringLiteral("alive"), kPersonal);
    insertLink(QStringLiteral("other-ws"), kTeam, true);
    insertLink(QStringLiteral("no-ws"), std::nullopt, true);
    // The batch endpoint refuses, and the single delete of the first id fails: two are confirmed.
    backend->failNext(QStringLiteral("POST /links/soft-delete-batch"), FakeFault::withStatus(400, QStringLiteral("bad")));
    // Both faults are used up by one request each: the batch fails, the single delete of d1 fails,
    // and those of d2 and d3 go through. Nothing is left to fail the second push below.
    backend->failNext(QStringLiteral("DELETE /links/{id}"), FakeFault::withStatus(400, QStringLiteral("bad")));

    drive(push(kPersonal));

    EXPECT_EQ(sentIds(QStringLiteral("POST /links/soft-delete-batch")), (QStringList{"d1", "d2", "d3"}));
    ASSERT_TRUE(rowOf(*d, QStringLiteral("d1")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("d1"))->isDeleted) << "unconfirmed: still pending";
    EXPECT_FALSE(rowOf(*d, QStringLiteral("d2")));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("d3")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("other-ws")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("no-ws")));

    // Without this the list would also hold the first push's ids and read d1, d2, d3, d1.
    backend->clearRequests();
    drive(push(kPersonal));
    EXPECT_EQ(sentIds(QStringLiteral("POST /links/soft-delete-batch")), (QStringList{"d1"}));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("d1")));
}

TEST_F(SoftDeleteSyncTest, AWorkspaceWithoutMarkedRowsMakesNoRequest) {
    insertLink(QStringLiteral("alive"), kPersonal);
    drive(push(kPersonal));
    // Empty delete lists must not cause a request either; the count below covers every route.
    drive(deletes().applyRemoteDeletedIds({}, {}, {}).then([] { return true; }));
    EXPECT_EQ(backend->count(QStringLiteral("*")), 0);
}

// A link source whose batch delete reports the revoked workspace (the real one falls back to
// single deletes and drops what they refuse).
class RevokingLinkRemote : public MobileLinkRemoteSourceImpl {
public:
    using MobileLinkRemoteSourceImpl::MobileLinkRemoteSourceImpl;
    // There is no co_await or co_return here, so this is a plain function and throws at the call
    // itself, not when a task is awaited. The caller's coroutine meets the exception either way.
    QCoro::Task<QStringList> softDeleteBatch(QStringList, QString) override {
        throw QuorvelinApiException(QStringLiteral("Access revoked"), 403, QStringLiteral("workspace_access_revoked"));
    }
};

TEST_F(SoftDeleteSyncTest, ARevokedWorkspaceStopsThePushBeforeTheTags) {
    insertLink(QStringLiteral("gone"), kTeam, true);
    TagsCompanion tag = tagRow(QStringLiteral("tag-x"), kTeam, QStringLiteral("x"));
    // A marked tag gives the push something to send after the links; without it the zero count of
    // tag requests below would prove nothing.
    tag.isDeleted = true;
    await(d->db->insert(tag));
    // Built by hand because the device's own layer uses the ordinary link source; it still works
    // on the device's database.
    SoftDeleteSync revoking(*d->db, std::make_shared<RevokingLinkRemote>(d->client),
                            std::make_shared<MobileTagRemoteSource>(d->client),
                            []() -> QCoro::Task<QString> { co_return QString(); });
    // The closure captures by reference and the coroutine reads it while running, so it is kept in
    // a named variable that outlives the drive call.
    auto pushTeam = [&]() -> QCoro::Task<bool> {
        co_await revoking.pushLocalDeletes(kUser, kTeam);
        co_return true;
    };

    // The 403 with the revoked code must come out as the exception that names the workspace. An
    // exception of another type is not caught here and fails the test.
    try {
        drive(pushTeam());
        FAIL() << "the push went on";
    } catch (const WorkspaceAccessRevokedException& e) {
        EXPECT_EQ(e.workspaceId(), kTeam);
    }
    EXPECT_EQ(backend->count(QStringLiteral("POST /tags/soft-delete-batch")), 0);
    EXPECT_TRUE(rowOf(*d, QStringLiteral("gone")));
}

TEST_F(SoftDeleteSyncTest, AServerThatRefusesEveryDeleteLeavesTheRowsPendingQuietly) {
    insertLink(QStringLiteral("d1"), kPersonal, true);
    insertLink(QStringLiteral("d2"), kPersonal, true);
    // Unlike failNext, these faults stay in place, so the batch and the single deletes of both ids
    // are refused.
    backend->failAlways(QStringLiteral("POST /links/soft-delete-batch"), FakeFault::withStatus(400, QStringLiteral("bad")));
    backend->failAlways(QStringLiteral("DELETE /links/{id}"), FakeFault::withStatus(400, QStringLiteral("bad")));
    // Created before the push so that it is there to collect the lines the push writes.
    SyncLogLines lines;
    drive(push(kPersonal));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("d1")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("d2")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Failed to push local links")));
}

TEST_F(SoftDeleteSyncTest, PulledDeletesRemoveLinksWithTheirPairingsAndUnsharedFiles) {
    const QString shared = d->writeFile(QStringLiteral("media/shared.png"), "one");
    const QString own = d->writeFile(QStringLiteral("media/own.png"), "two");
    // Resolves to a sibling of the documents folder: for a folder /tmp/abc the file is
    // /tmp/outside-abc. The folder's name in it keeps devices with different folders apart.
    const QString outside = QDir(d->documents).absoluteFilePath(QStringLiteral("../outside-") +
                                                                  QFileInfo(d->documents).fileName());
    {
        QFile f(outside);
        f.open(QIODevice::WriteOnly);
        f.write("keep");
    }
    // gone-shared and keeps-shared name the same file, and only the first is deleted on the
    // server, so that file must outlive the removal.
    const std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("gone-own"), own}, {QStringLiteral("gone-shared"), shared},
        {QStringLiteral("keeps-shared"), shared}, {QStringLiteral("gone-outside"), outside}};
    for (const auto& [id, path] : rows) {
        LinksCompanion c = localLink(id, kPersonal, id);
        c.localMediaPath = std::optional<QString>(path);
        c.syncedAt = std::optional<QDateTime>(clock->now());
        await(d->db->insert(c));
        backend->putLink(serverLink(id, kPersonal, id));
    }
    await(d->db->insert(tagRow(QStringLiteral("t1"), kPersonal, QStringLiteral("tag"))));
    await(d->db->tagsDao().setTagsForLink(QStringLiteral("gone-own"), {QStringLiteral("t1")}));
    for (const QString& id : {QStringLiteral("gone-own"), QStringLiteral("gone-shared"), QStringLiteral("gone-outside")}) {
        backend->softDeleteLink(id);
    }
    backend->putTag(serverTag(QStringLiteral("t-gone"), kPersonal, QStringLiteral("old")));
    backend->softDeleteTag(QStringLiteral("t-gone"));
    await(d->db->insert(tagRow(QStringLiteral("t-gone"), kPersonal, QStringLiteral("old"))));

    drive(pull(kPersonal));

    EXPECT_FALSE(rowOf(*d, QStringLiteral("gone-own")));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("gone-shared")));
    EXPECT_TRUE(rowOf(*d, QStringLiteral("keeps-shared")));
    EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE link_id = ?"),
                                             {QStringLiteral("gone-own")}))
                  .toInt(),
              0);
    EXPECT_FALSE(d->hasFile(own));
    EXPECT_TRUE(d->hasFile(shared)) << "another entry still names it";
    EXPECT_TRUE(QFileInfo::exists(outside)) << "never a file outside the documents folder";
    EXPECT_FALSE(await(d->db->customSelectSingle(QStringLiteral("SELECT id FROM tags WHERE id = 't-gone'"))));
    // The file lies outside the device's folder, so it is removed by hand. The checks above are
    // EXPECTs, which do not return early, so a failed one does not skip this.
    QFile::remove(outside);
}

TEST_F(SoftDeleteSyncTest, APulledDeleteKeepsALinkEditedHereSinceItsLastPush) {
    for (const QString& id : {QStringLiteral("edited"), QStringLiteral("untouched"), QStringLiteral("deleted-here")}) {
        backend->putLink(serverLink(id, kPersonal, id));
        insertLink(id, kPersonal);
        backend->softDeleteLink(id);
    }
    // Puts the edit 30 seconds after the syncedAt that insertLink wrote, which is what makes it an
    // unsent change.
    clock->advance(std::chrono::seconds(30));
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited after the last push");
    edit.updatedAt = clock->now();
    await(d->db->update(edit, QStringLiteral("id = ?"), {QStringLiteral("edited")}));
    // Also changed after the last push, but by a delete: both sides agree that the row goes, so it
    // is not kept as an edit would be.
    markDeleted(QStringLiteral("deleted-here"));

    drive(pull(kPersonal));

    ASSERT_TRUE(rowOf(*d, QStringLiteral("edited"))) << "its edit goes out with the next push";
    EXPECT_EQ(rowOf(*d, QStringLiteral("edited"))->title, QStringLiteral("Edited after the last push"));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("untouched")));
    EXPECT_FALSE(rowOf(*d, QStringLiteral("deleted-here")));
}

TEST_F(SoftDeleteSyncTest, AFailedTagPullKeepsTheLinkRemovalsAndIsOneLogLine) {
    insertLink(QStringLiteral("gone"), kPersonal);
    backend->putLink(serverLink(QStringLiteral("gone"), kPersonal, QStringLiteral("gone")));
    backend->softDeleteLink(QStringLiteral("gone"));
    // Only the tag listing fails. The link deletes must still be applied, and the error must end
    // in the log and not reach the caller.
    backend->failAlways(QStringLiteral("GET /tags"), FakeFault::withStatus(503));
    SyncLogLines lines;

    drive(pull(kPersonal));

    EXPECT_FALSE(rowOf(*d, QStringLiteral("gone")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed to pull tags deletes: ")));
}

TEST_F(SoftDeleteSyncTest, DeltaDeletesNeverRemoveAGlobalCatalogueCategory) {
    // No workspaceId is set, which is what makes this category global. Both ids go in the same
    // delete list below, so the workspace alone decides which row is removed.
    CategoriesCompanion global;
    global.id = QStringLiteral("c-global");
    global.name = QStringLiteral("Global");
    await(d->db->insert(global));
    CategoriesCompanion own;
    own.id = QStringLiteral("c-own");
    own.name = QStringLiteral("Own");
    own.workspaceId = std::optional<QString>(kPersonal);
    await(d->db->insert(own));

    drive(deletes()
              .applyRemoteDeletedIds({QStringLiteral("c-global"), QStringLiteral("c-own")}, {}, {})
              .then([] { return true; }));

    EXPECT_TRUE(await(d->db->customSelectSingle(QStringLiteral("SELECT id FROM categories WHERE id = 'c-global'"))));
    EXPECT_FALSE(await(d->db->customSelectSingle(QStringLiteral("SELECT id FROM categories WHERE id = 'c-own'"))));
}

} // namespace
} // namespace qn::test
