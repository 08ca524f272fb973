// A link moved to another workspace here while a sync pass of its old workspace decides: the server
// moves its copy and the row here says the new workspace, as the move sheet leaves them. The pass
// read the row (or the server's listing) before the move: it must not write the server's old row of
// the old workspace over the moved row, nor send the row as it read it, and the devices and the
// server must end with the link where it was moved.

#include "backend/network/cancel_token.h"
#include "database/daos/tags_dao.h"
#include "services/models/mobile_link_record_companion.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/tag_sync_helpers.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

enum class MovedInPass { Differential, Full };

struct MoveRaceCase {
    const char* name;
    MovedInPass pass;
    // The phase at whose write the move lands.
    const char* phase;
    // The row holds an edit made here and not sent yet when the pass begins (the move sends it
    // first); otherwise another device retitled the link, and the pass has its row to write.
    bool editedHereBefore = false;
};

void PrintTo(const MoveRaceCase& c, std::ostream* os) { *os << c.name; }

const QString kMovedLinkId = QStringLiteral("moved-1");
const QString kRetitledThere = QStringLiteral("Retitled on the other device");

QString movedTextOf(const Json& record, const char* key) { return toQString(record.value(key, std::string())); }

class MovingTest : public SyncPassTest {
protected:
    // What the move sheet does (the link repository's move): an edit not sent yet goes first, the
    // server moves its copy, its answer replaces the row here, and the link's tags are given again
    // as tags of the target workspace.
    QCoro::Task<> moveHere(SyncDevice& d, QString linkId, QString targetWorkspaceId) {
        const std::optional<LinkEntry> stored = co_await d.db->linksDao().getLinkRowById(linkId);
        if (!stored->syncedAt || stored->updatedAt > *stored->syncedAt) {
            co_await sync_pass::pushLinkRecords(*d.linkRemote, *d.db, kUser, stored->workspaceId.value_or(kPersonal),
                                                {LinkEntryToRemote::toRemoteMap(*stored)}, {});
            LinksCompanion synced;
            synced.syncedAt = std::optional<QDateTime>(clock->now());
            co_await d.db->update(synced, QStringLiteral("id = ?"), {linkId});
        }
        const MobileLinkRecord moved =
            co_await d.linkRemote->moveLink(linkId, std::make_shared<CancelToken>(), false, targetWorkspaceId);
        co_await d.db->linksDao().upsertLink(MobileLinkRecordToCompanion::toLinksCompanion(moved, clock->now()));
        co_await rebindLinkTagsToWorkspace(d.db->tagsDao(), linkId, moved.id, targetWorkspaceId, kUser, clock);
    }

    // A differential pass of each workspace of the device, as the engine runs them.
    void syncBoth(SyncDevice& d) {
        EXPECT_TRUE(drive(d.diffSync(kPersonal)).success);
        EXPECT_TRUE(drive(d.diffSync(kTeam)).success);
    }
};

class MoveDuringPassTest : public MovingTest, public ::testing::WithParamInterface<MoveRaceCase> {
protected:
    SyncResult runRacedPass() {
        return GetParam().pass == MovedInPass::Full ? drive(device->fullSync(kPersonal, true))
                                                    : drive(device->diffSync(kPersonal));
    }
};

TEST_P(MoveDuringPassTest, TheMovedRowStaysInItsNewWorkspaceAndEveryDeviceFollows) {
    const MoveRaceCase& c = GetParam();
    // Both devices hold the link in the personal workspace, tagged, as the last sync left it.
    backend->putLink(serverLink(kMovedLinkId, kPersonal, QStringLiteral("Original")));
    backend->putTag(serverTag(QStringLiteral("tag-1"), kPersonal, QStringLiteral("reading")));
    auto other = secondDevice();
    for (SyncDevice* d : {device.get(), other.get()}) {
        ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
        ASSERT_TRUE(drive(d->fullSync(kTeam, false)).success);
    }
    await(device->db->tagsDao().setTagsForLink(kMovedLinkId, {QStringLiteral("tag-1")}));
    clock->advance(std::chrono::minutes(5));
    if (c.editedHereBefore) {
        LinksCompanion favourite;
        favourite.isFavorite = true;
        editLocal(*device, kMovedLinkId, favourite);
    }
    const QString title = c.editedHereBefore ? QStringLiteral("Original") : kRetitledThere;
    if (!c.editedHereBefore) {
        // The pass here has a server row of the personal workspace to write.
        backend->patchLink(kMovedLinkId, Json{{"title", toStdString(kRetitledThere)}, {"version", 2}});
    }
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    device->beforePhaseWrite = [&](QString at) -> QCoro::Task<> {
        if (at != QLatin1String(c.phase) || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        co_await moveHere(*device, kMovedLinkId, kTeam);
    };

    const SyncResult raced = runRacedPass();

    ASSERT_EQ(reached, 1) << "the pass reached the phase's write once";
    EXPECT_TRUE(raced.success) << raced.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(row(*device, kMovedLinkId)->workspaceId, std::optional<QString>(kTeam))
        << "the move made here during the pass stays";
    EXPECT_EQ(movedTextOf(*backend->link(kMovedLinkId), "workspace_id"), kTeam) << "the server keeps it in the team";

    // The next passes, here and on the other device; then an edit here goes out from the team.
    device->beforePhaseWrite = {};
    clock->advance(std::chrono::seconds(30));
    syncBoth(*device);
    syncBoth(*other);
    clock->advance(std::chrono::seconds(30));
    LinksCompanion note;
    note.description = std::optional<QString>(QStringLiteral("Edited after the move"));
    editLocal(*device, kMovedLinkId, note);
    clock->advance(std::chrono::seconds(30));
    syncBoth(*device);
    syncBoth(*other);

    const Json server = *backend->link(kMovedLinkId);
    EXPECT_EQ(movedTextOf(server, "workspace_id"), kTeam) << "no pass moved it back on the server";
    EXPECT_EQ(movedTextOf(server, "title"), title);
    EXPECT_EQ(movedTextOf(server, "description"), QStringLiteral("Edited after the move"));
    EXPECT_EQ(server.value("is_favorite", false), c.editedHereBefore) << "the edit made before the pass reached it";
    for (SyncDevice* d : {device.get(), other.get()}) {
        const std::optional<LinkEntry> held = row(*d, kMovedLinkId);
        ASSERT_TRUE(held.has_value()) << d->deviceId.toStdString();
        EXPECT_EQ(held->workspaceId, std::optional<QString>(kTeam)) << d->deviceId.toStdString();
        EXPECT_EQ(held->title, title) << d->deviceId.toStdString();
        EXPECT_EQ(held->description, std::optional<QString>(QStringLiteral("Edited after the move")))
            << d->deviceId.toStdString();
        EXPECT_EQ(held->isFavorite, c.editedHereBefore) << d->deviceId.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, MoveDuringPassTest,
    ::testing::Values(MoveRaceCase{"DiffTags", MovedInPass::Differential, "tags"},
                      MoveRaceCase{"DiffLinks", MovedInPass::Differential, "links"},
                      MoveRaceCase{"FullLinks", MovedInPass::Full, "links"},
                      // The move lands after the links phase wrote: it was always kept.
                      MoveRaceCase{"DiffLinkUserState", MovedInPass::Differential, "link_user_state"},
                      // The row held an unsent edit, which the move sends first: the pass must not
                      // send the row as it read it after the move.
                      MoveRaceCase{"DiffLinksEditedBefore", MovedInPass::Differential, "links", true},
                      MoveRaceCase{"FullLinksEditedBefore", MovedInPass::Full, "links", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The full pass folds Z, a row saved here again while offline (never sent, the content of H), into
// H, a link the server holds that has an edit here not sent yet. The fold is made of H as read: a
// move or a title edit of H landing while the pass decides is kept here and reaches the server.
struct FoldRaceCase {
    const char* name;
    // The move to the team; otherwise a title edit.
    bool moved;
};

void PrintTo(const FoldRaceCase& c, std::ostream* os) { *os << c.name; }

class FoldDuringPassTest : public MovingTest, public ::testing::WithParamInterface<FoldRaceCase> {};

TEST_P(FoldDuringPassTest, TheSurvivorKeepsTheChangeMadeWhileThePassDecides) {
    const FoldRaceCase& c = GetParam();
    const QString typed = QStringLiteral("Typed during the pass");
    backend->putLink(serverLink(kMovedLinkId, kPersonal, QStringLiteral("Original")));
    auto other = secondDevice();
    for (SyncDevice* d : {device.get(), other.get()}) {
        ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
        ASSERT_TRUE(drive(d->fullSync(kTeam, false)).success);
    }
    clock->advance(std::chrono::minutes(5));
    LinksCompanion note;
    note.description = std::optional<QString>(QStringLiteral("Noted here"));
    editLocal(*device, kMovedLinkId, note);
    LinksCompanion again = localLink(QStringLiteral("saved-again"), kPersonal, QStringLiteral("Saved again"));
    again.url = row(*device, kMovedLinkId)->url;
    again.contentHash = row(*device, kMovedLinkId)->contentHash;
    await(device->db->insert(again));
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    device->beforePhaseWrite = [&](QString at) -> QCoro::Task<> {
        if (at != QLatin1String("links") || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        if (c.moved) {
            co_await moveHere(*device, kMovedLinkId, kTeam);
            co_return;
        }
        co_await retitleHere(*device->db, kMovedLinkId, typed);
    };

    const SyncResult raced = drive(device->fullSync(kPersonal, true));

    ASSERT_EQ(reached, 1);
    EXPECT_TRUE(raced.success) << raced.failedPhases.join(QLatin1Char(',')).toStdString();
    const QString workspace = c.moved ? kTeam : kPersonal;
    const QString title = c.moved ? QStringLiteral("Original") : typed;
    EXPECT_EQ(row(*device, kMovedLinkId)->workspaceId, std::optional<QString>(workspace));
    EXPECT_EQ(row(*device, kMovedLinkId)->title, title);
    EXPECT_EQ(movedTextOf(*backend->link(kMovedLinkId), "workspace_id"), workspace) << "not sent as the pass read it";

    device->beforePhaseWrite = {};
    clock->advance(std::chrono::seconds(30));
    syncBoth(*device);
    syncBoth(*other);
    const Json server = *backend->link(kMovedLinkId);
    EXPECT_EQ(movedTextOf(server, "workspace_id"), workspace);
    EXPECT_EQ(movedTextOf(server, "title"), title);
    EXPECT_EQ(movedTextOf(server, "description"), QStringLiteral("Noted here"));
    for (SyncDevice* d : {device.get(), other.get()}) {
        const std::optional<LinkEntry> held = row(*d, kMovedLinkId);
        ASSERT_TRUE(held.has_value()) << d->deviceId.toStdString();
        EXPECT_EQ(held->workspaceId, std::optional<QString>(workspace)) << d->deviceId.toStdString();
        EXPECT_EQ(held->title, title) << d->deviceId.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FoldDuringPassTest,
                         ::testing::Values(FoldRaceCase{"Moved", true}, FoldRaceCase{"Retitled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server stamps a move with its own clock, which may run ahead of the devices'. The moved row
// here is as the server holds it, no change made here: when another device moves the entry back,
// this device's next passes follow it instead of sending the place it moved it to over the later
// move.
struct MoveClockCase {
    const char* name;
    // How far the server's clock runs ahead of the devices' (behind when negative).
    int serverAheadSeconds;
    MovedInPass pass;
};

void PrintTo(const MoveClockCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveAnswerClockTest : public MovingTest, public ::testing::WithParamInterface<MoveClockCase> {
protected:
    void syncBothAs(SyncDevice& d, MovedInPass pass) {
        if (pass == MovedInPass::Full) {
            EXPECT_TRUE(drive(d.fullSync(kPersonal, true)).success);
            EXPECT_TRUE(drive(d.fullSync(kTeam, false)).success);
            return;
        }
        syncBoth(d);
    }
};

TEST_P(MoveAnswerClockTest, AnotherDevicesLaterMoveIsFollowed) {
    const MoveClockCase& c = GetParam();
    backend->setServerClockOffset(std::chrono::seconds(c.serverAheadSeconds));
    backend->putLink(serverLink(kMovedLinkId, kPersonal, QStringLiteral("Original")));
    auto other = secondDevice();
    for (SyncDevice* d : {device.get(), other.get()}) {
        ASSERT_TRUE(drive(d->fullSync(kPersonal, true)).success);
        ASSERT_TRUE(drive(d->fullSync(kTeam, false)).success);
    }
    clock->advance(std::chrono::seconds(30));
    await(moveHere(*device, kMovedLinkId, kTeam));
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*row(*device, kMovedLinkId)))
        << "the move answer counts as sent";
    clock->advance(std::chrono::seconds(10));
    syncBothAs(*other, c.pass);
    ASSERT_EQ(row(*other, kMovedLinkId)->workspaceId, std::optional<QString>(kTeam));
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*row(*other, kMovedLinkId)))
        << "the pulled move counts as sent";

    clock->advance(std::chrono::seconds(10));
    await(moveHere(*other, kMovedLinkId, kPersonal));
    clock->advance(std::chrono::seconds(10));
    syncBothAs(*device, c.pass);

    EXPECT_EQ(movedTextOf(*backend->link(kMovedLinkId), "workspace_id"), kPersonal)
        << "the first move was sent back over the later one";
    EXPECT_EQ(row(*device, kMovedLinkId)->workspaceId, std::optional<QString>(kPersonal));
    clock->advance(std::chrono::seconds(10));
    syncBothAs(*other, c.pass);
    EXPECT_EQ(row(*other, kMovedLinkId)->workspaceId, std::optional<QString>(kPersonal));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MoveAnswerClockTest,
    ::testing::Values(MoveClockCase{"ServerAnHourAhead", 3600, MovedInPass::Differential},
                      MoveClockCase{"ServerAMinuteAhead", 60, MovedInPass::Differential},
                      MoveClockCase{"ServerAnHourBehind", -3600, MovedInPass::Differential},
                      MoveClockCase{"ServerAMinuteBehind", -60, MovedInPass::Differential},
                      MoveClockCase{"ServerAnHourAheadFull", 3600, MovedInPass::Full},
                      MoveClockCase{"ServerAMinuteAheadFull", 60, MovedInPass::Full}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass pushes 1,201 rows in three requests. While the first is out, one row of the third
// request is moved to the team, or one row of the first is retitled here: the third request does
// not carry the moved row back, and the retitled row stays unsent until the next pass sends it.
struct BatchRaceCase {
    const char* name;
    MovedInPass pass;
    bool moved;
};

void PrintTo(const BatchRaceCase& c, std::ostream* os) { *os << c.name; }

class BatchedPushTest : public MovingTest, public ::testing::WithParamInterface<BatchRaceCase> {};

TEST_P(BatchedPushTest, ARowChangedWhileAnEarlierRequestIsOutIsNotSentAsRead) {
    const BatchRaceCase& c = GetParam();
    constexpr int kRows = 1201;
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    const auto idAt = [](int i) { return QStringLiteral("bulk-%1").arg(i, 4, 10, QLatin1Char('0')); };
    std::vector<LinksCompanion> rows;
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(localLink(idAt(i), kPersonal, QStringLiteral("Saved %1").arg(i)));
    }
    auto insertAll = [rows](db::DbConnection& conn) {
        conn.transaction([&](db::DbConnection& tx) {
            for (const LinksCompanion& r : rows) {
                tx.insert(r);
            }
        });
    };
    await(device->db->run(std::move(insertAll)));
    const QString raced = c.moved ? idAt(kRows - 1) : idAt(0);
    const QString typed = QStringLiteral("Typed while the first request was out");
    clock->advance(std::chrono::seconds(30));

    QList<Json> requests;
    QObject context;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &context, [&](const RecordedRequest& r) {
        if (r.method != "POST" || !r.path.endsWith(QStringLiteral("/links/batch"))) {
            return;
        }
        requests << r.json();
        if (requests.size() > 1) {
            return;
        }
        // Within the second the pass began in: its times alone cannot tell the edit from the row sent.
        const std::optional<LinkEntry> stored = row(*device, raced);
        LinksCompanion edit;
        edit.version = stored->version + 1;
        edit.updatedAt = clock->now();
        if (c.moved) {
            // What the move sheet leaves: the server's copy in the team, and its answer here.
            Json moved = LinkEntryToRemote::toRemoteMap(*stored);
            moved["workspace_id"] = toJson(kTeam);
            moved["version"] = stored->version + 1;
            backend->putLink(moved);
            edit.workspaceId = std::optional<QString>(kTeam);
            edit.syncedAt = std::optional<QDateTime>(clock->now());
        } else {
            edit.title = typed;
        }
        await(device->db->update(edit, QStringLiteral("id = ?"), {raced}));
    });

    const SyncResult result =
        c.pass == MovedInPass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success);
    ASSERT_EQ(requests.size(), 3) << "three requests of at most 500";
    const auto carries = [](const Json& request, const QString& id) {
        for (const Json& record : request["records"]) {
            if (movedTextOf(record, "id") == id) {
                return true;
            }
        }
        return false;
    };
    ASSERT_EQ(carries(requests[0], raced), !c.moved) << "the raced row's request";
    EXPECT_FALSE(carries(requests[1], raced) || carries(requests[2], raced)) << "not sent as the pass read it";
    const std::optional<LinkEntry> here = row(*device, raced);
    if (c.moved) {
        EXPECT_EQ(here->workspaceId, std::optional<QString>(kTeam));
        EXPECT_EQ(movedTextOf(*backend->link(raced), "workspace_id"), kTeam) << "the server keeps it in the team";
        return;
    }
    EXPECT_TRUE(sync_pass::changedSinceLastPush(*here)) << "the edit counts as sent and never reaches the server";
    QObject::disconnect(&backend->http(), nullptr, &context, nullptr);
    clock->advance(std::chrono::seconds(30));
    EXPECT_TRUE(drive(device->diffSync(kPersonal)).success);
    EXPECT_EQ(movedTextOf(*backend->link(raced), "title"), typed);
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*row(*device, raced)));
}

INSTANTIATE_TEST_SUITE_P(Requests, BatchedPushTest,
                         ::testing::Values(BatchRaceCase{"DiffMovedInTheThird", MovedInPass::Differential, true},
                                           BatchRaceCase{"DiffRetitledInTheFirst", MovedInPass::Differential, false},
                                           BatchRaceCase{"FullMovedInTheThird", MovedInPass::Full, true},
                                           BatchRaceCase{"FullRetitledInTheFirst", MovedInPass::Full, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
