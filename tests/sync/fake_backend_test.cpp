// The fake backend itself: the server rules the sync tests (and the convergence tests built on it)
// rely on, exercised through the real remote sources.

#include "backend/network/mobile_api_json.h"
#include "core/errors/quorvelin_api_exception.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

// Seeds an in-process server with links and tags, calls it through the fixture device's real
// remote sources, and checks both what the client got back and what the server holds afterwards.
// Records put straight into the backend stand for state that was there before, while calls wrapped
// in drive take the same path as a sync, their exceptions reaching the test. Server times are
// compared for exact equality, which works because the tests move the shared clock themselves. A
// parameterised variant repeats the time checks with the server's clock set ahead of and behind
// the devices'.
class FakeBackendTest : public SyncPassTest {};

TEST_F(FakeBackendTest, PagesByCursorAndSelectsChangesByServerStamp) {
    backend->setPageCap(3);
    for (int i = 0; i < 7; ++i) {
        backend->putLink(serverLink(QStringLiteral("l%1").arg(i), kPersonal, QStringLiteral("L")));
    }
    // The clock moves on both sides of the cursor, so the seven links are stamped before it and
    // the late one after it, with no stamp equal to the cursor.
    clock->advance(std::chrono::seconds(1));
    const QDateTime between = backend->serverTime();
    clock->advance(std::chrono::seconds(1));
    // Written later, though its own updated_at claims an old time: the change is still seen.
    backend->putLink(serverLink(QStringLiteral("late"), kPersonal, QStringLiteral("Late"), 1,
                                QStringLiteral("2020-01-01T00:00:00.000Z")));

    const RemoteSyncPage<> all = drive(device->linkRemote->fetchAllWithMeta(kPersonal));
    EXPECT_EQ(all.records.size(), 8u);
    // Eight links at three a page take three requests (3, 3 and 2). The count is read before the
    // changes fetch, so it covers the full listing alone.
    EXPECT_EQ(backend->count(QStringLiteral("GET /links")), 3);
    const RemoteSyncPage<> changed = drive(device->linkRemote->fetchChangesSinceWithMeta(between, kPersonal));
    ASSERT_EQ(changed.records.size(), 1u);
    EXPECT_EQ(changed.records[0]["id"], "late");
    EXPECT_EQ(changed.serverTime, backend->serverTime());
}

TEST_F(FakeBackendTest, DropsContentHashDuplicatesAndSameNamedTags) {
    backend->putLink(serverLink(QStringLiteral("holder"), kPersonal, QStringLiteral("H")));
    Json dup = serverLink(QStringLiteral("dup"), kPersonal, QStringLiteral("D"));
    // Matches the hash the fixture gives the link "holder", which is "hash-" followed by its id;
    // the two records differ in everything else that identifies them.
    dup["content_hash"] = "hash-holder";
    std::vector<MobileContentHashCollision> seen;
    const auto upserted = drive(device->linkRemote->upsertBatch(
        {dup, serverLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("F"))}, kPersonal,
        [&seen](const std::vector<MobileContentHashCollision>& c) { seen = c; }));
    // Of the two links sent only "fresh" is written. The duplicate is not an error: the batch goes
    // through, and the callback names the dropped id together with the id that already holds the
    // content.
    EXPECT_EQ(upserted, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].droppedId, QStringLiteral("dup"));
    EXPECT_EQ(seen[0].existingId, std::optional<QString>(QStringLiteral("holder")));

    // The two names differ only in the case of a non-ASCII letter, so a comparison that folds
    // ASCII alone would let the second tag in and the count would be 1.
    backend->putTag(serverTag(QStringLiteral("a"), kPersonal, QStringLiteral("Äpfel")));
    EXPECT_EQ(drive(device->tagRemote->upsertBatch({serverTag(QStringLiteral("b"), kPersonal, QStringLiteral("äpfel"))},
                                                   kPersonal)),
              0);
}

// Two live links of one content hash (left from before the server refused copies): each is still
// updated under its own id, whichever of them the hash check would name as the holder.
TEST_F(FakeBackendTest, ALinkHeldUnderItsIdIsUpdatedWhenAnotherSharesItsHash) {
    // Putting records directly sets up the shared hash, a state an upsert would not produce, since
    // the duplicate check above drops the second holder.
    for (const QString& id : {QStringLiteral("a-held"), QStringLiteral("z-other")}) {
        Json link = serverLink(id, kPersonal, QStringLiteral("Before"));
        link["content_hash"] = "shared";
        backend->putLink(link);
    }
    Json edit = serverLink(QStringLiteral("a-held"), kPersonal, QStringLiteral("After"), 2);
    edit["content_hash"] = "shared";
    std::vector<MobileContentHashCollision> seen;
    EXPECT_EQ(drive(device->linkRemote->upsertBatch({edit}, kPersonal,
                                                    [&seen](const std::vector<MobileContentHashCollision>& c) { seen = c; })),
              1);
    // Stays empty only if the edit was not reported as a collision with "z-other"; the id has to
    // be matched before the hash.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(backend->link(QStringLiteral("a-held"))->value("title", std::string()), "After");
}

// The server's clock may run ahead of the devices' or behind it: its own times follow its offset.
TEST_F(FakeBackendTest, TheServerClockKeepsItsOffset) {
    // 61 minutes behind, so the expected server time is the device clock less 3660 seconds.
    backend->setServerClockOffset(std::chrono::seconds(-3660));
    EXPECT_EQ(backend->serverTime(), clock->now().toUTC().addSecs(-3660));
    const RemoteSyncPage<> all = drive(device->linkRemote->fetchAllWithMeta(kPersonal));
    EXPECT_EQ(all.serverTime, backend->serverTime());
}

TEST_F(FakeBackendTest, AMoveOrCopyIntoAWorkspaceHoldingTheContentIsRefused) {
    Json there = serverLink(QStringLiteral("there"), kTeam, QStringLiteral("T"));
    there["content_hash"] = "same";
    backend->putLink(there);
    Json mine = serverLink(QStringLiteral("mine"), kPersonal, QStringLiteral("M"));
    mine["content_hash"] = "same";
    backend->putLink(mine);

    // Both rounds expect a refusal, and a refused move must leave the link where it was, so the
    // copy round starts from the same state.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        try {
            if (copy) {
                drive(device->linkRemote->copyLink(QStringLiteral("mine"), nullptr, false, kTeam));
            } else {
                drive(device->linkRemote->moveLink(QStringLiteral("mine"), nullptr, false, kTeam));
            }
            // Records the failure without leaving the test, so the copy is still tried when the
            // move was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const QuorvelinApiException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("link_already_in_workspace"));
            EXPECT_EQ(e.existingLinkId(), std::optional<QString>(QStringLiteral("there")));
        }
    }
    EXPECT_EQ((*backend->link(QStringLiteral("mine")))["workspace_id"], toStdString(kPersonal));

    // Once the link there is deleted, the move goes through.
    backend->softDeleteLink(QStringLiteral("there"));
    // A soft-deleted link no longer counts as holding the content, though its hash is the same as
    // before.
    drive(device->linkRemote->moveLink(QStringLiteral("mine"), nullptr, false, kTeam));
    EXPECT_EQ((*backend->link(QStringLiteral("mine")))["workspace_id"], toStdString(kTeam));
}

TEST_F(FakeBackendTest, SoftDeletesCountUnknownIdsAndRefuseOtherWorkspaces) {
    backend->putLink(serverLink(QStringLiteral("here"), kPersonal, QStringLiteral("H")));
    backend->putLink(serverLink(QStringLiteral("team"), kTeam, QStringLiteral("T")));
    const QStringList confirmed = drive(device->linkRemote->softDeleteBatch(
        {QStringLiteral("here"), QStringLiteral("never-seen"), QStringLiteral("team")}, kPersonal));
    // The batch answer does not add up, so the client deletes one by one: the team link is
    // deleted through its own path, as the owner may.
    EXPECT_TRUE(confirmed.contains(QStringLiteral("here")));
    // An id the server never had counts as deleted: the wanted end state already holds, so the
    // client gets a confirmation for it.
    EXPECT_TRUE(confirmed.contains(QStringLiteral("never-seen")));
    // One step up in version, although the id went out in the batch and again on its own.
    EXPECT_EQ((*backend->link(QStringLiteral("here")))["version"], 2);
    // The unknown id leaves no deletion record behind, and the team link belongs to another
    // workspace's list, so "here" stands alone.
    EXPECT_EQ(drive(device->linkRemote->fetchDeletedIds(kPersonal)), QStringList{"here"});
}

TEST_F(FakeBackendTest, FaultsArePerCallScriptableAndRandomFaultsFollowTheSeed) {
    // The fault is used up by two calls to this route; the third goes through with no clearing
    // needed.
    backend->failNext(QStringLiteral("GET /tags"), FakeFault::withStatus(404), 2);
    EXPECT_THROW(drive(device->tagRemote->fetchAllWithMeta(kPersonal)), NetworkException);
    EXPECT_THROW(drive(device->tagRemote->fetchAllWithMeta(kPersonal)), NetworkException);
    EXPECT_NO_THROW(drive(device->tagRemote->fetchAllWithMeta(kPersonal)));
    backend->revokeAccess(kUser, kTeam);
    try {
        drive(device->linkRemote->fetchAllWithMeta(kTeam));
        FAIL();
    } catch (const QuorvelinApiException& e) {
        EXPECT_EQ(e.statusCode(), 403);
        EXPECT_EQ(e.code(), QStringLiteral("workspace_access_revoked"));
    }

    // Runs twelve calls under one seed and writes each as a character, "." for an answer and "x"
    // for a fault, so two runs can be compared as strings.
    auto faultsFor = [&](quint32 seed) {
        // Clearing and seeding again restarts the sequence; without it the second run would not
        // begin where the first did.
        backend->clearFaults();
        backend->setRandomFaults(seed, 0.5, {FakeFault::withStatus(400)}, {QStringLiteral("GET /link-user-state")});
        QString pattern;
        for (int i = 0; i < 12; ++i) {
            try {
                drive(device->stateRemote->fetchChangesSinceWithMeta(clock->now(), kPersonal));
                pattern += QLatin1Char('.');
            } catch (const QuorvelinApiException&) {
                pattern += QLatin1Char('x');
            }
        }
        return pattern;
    };
    const QString first = faultsFor(7);
    EXPECT_EQ(faultsFor(7), first);
    // Equal patterns alone would also come from a generator that fails every call or none, so both
    // outcomes must occur.
    EXPECT_TRUE(first.contains(QLatin1Char('x')) && first.contains(QLatin1Char('.'))) << first.toStdString();
}

TEST_F(FakeBackendTest, DeltaCutsLongListsAndFlagsThem) {
    backend->setDeltaLimit(2);
    for (int i = 0; i < 3; ++i) {
        backend->putLink(serverLink(QStringLiteral("l%1").arg(i), kPersonal, QStringLiteral("L")));
    }
    // The cursor lies an hour back, so all three links count as changed and the limit of two is
    // what shortens the list.
    const MobileSyncDeltaPage page =
        drive(device->client->getSyncDelta(clock->now().addSecs(-3600), kPersonal));
    EXPECT_EQ(page.links.size(), 2u);
    EXPECT_TRUE(page.truncated.links);
    // The flag is kept per list: the links were cut from three to two, while no tags were there to
    // cut.
    EXPECT_FALSE(page.truncated.tags);
    EXPECT_EQ(page.links[0]["is_read"], false) << "personal links carry the caller's read state";
}

// The server's clock set apart from the devices': the server's own times follow it, the times a
// device sends are kept as sent.
class FakeBackendClockTest : public FakeBackendTest, public ::testing::WithParamInterface<int> {};

TEST_P(FakeBackendClockTest, ServerTimesFollowTheServerClockAndSentTimesAreKept) {
    const std::chrono::seconds offset(GetParam());
    backend->setServerClockOffset(offset);
    const QDateTime serverNow = clock->now().toUTC().addSecs(offset.count());
    EXPECT_EQ(backend->serverTime(), serverNow);

    const QString sent = QStringLiteral("2026-03-01T08:00:00.000Z");
    backend->putLink(serverLink(QStringLiteral("kept"), kPersonal, QStringLiteral("K"), 1, sent));
    backend->putLink(serverLink(QStringLiteral("gone"), kPersonal, QStringLiteral("G")));
    backend->softDeleteLink(QStringLiteral("gone"));

    const RemoteSyncPage<> all = drive(device->linkRemote->fetchAllWithMeta(kPersonal));
    EXPECT_EQ(all.serverTime, serverNow);
    EXPECT_EQ((*backend->link(QStringLiteral("kept")))["updated_at"], toStdString(sent));
    // A soft delete is stamped by the server, so this time follows the offset, unlike the sent one
    // above. It is compared as a parsed time, not as text.
    EXPECT_EQ(mobile_json::coerceDateTimeOrNullAt(*backend->link(QStringLiteral("gone")), "updated_at"), serverNow);
    const MobileSyncDeltaPage page = drive(device->client->getSyncDelta(serverNow.addSecs(-7200), kPersonal));
    EXPECT_EQ(page.serverTime, serverNow);
    const RemoteSyncPage<> states = drive(device->stateRemote->fetchChangesSinceWithMeta(serverNow, kPersonal));
    EXPECT_EQ(states.serverTime, serverNow);

    // Changes are selected by the server's stamps: a cursor at the devices' time misses what the
    // server stamped before it when the devices run ahead, and sees it when they run behind.
    const QDateTime before = serverNow.addSecs(-1);
    const RemoteSyncPage<> changed = drive(device->linkRemote->fetchChangesSinceWithMeta(before, kPersonal));
    // Both count as changes: the deleted link is still listed, and "kept" is selected by when the
    // server stored it, whatever its own updated_at says.
    EXPECT_EQ(changed.records.size(), 2u);
    const RemoteSyncPage<> atDevice = drive(device->linkRemote->fetchChangesSinceWithMeta(clock->now(), kPersonal));
    // With an offset of 3600 the stamps lie an hour after the device's cursor and both records
    // come; with -60 they lie a minute before it and none do.
    EXPECT_EQ(atDevice.records.size(), offset.count() > 0 ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, FakeBackendClockTest, ::testing::Values(3600, -3600, 60, -60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const int s = info.param;
                             // Gives names such as AheadAnHour for 3600 and BehindAMinute for -60.
                             // Test names must be unique, so a further offset like 120 would clash
                             // with 60 unless this naming changes too.
                             return std::string(s > 0 ? "Ahead" : "Behind") + (std::abs(s) >= 3600 ? "AnHour" : "AMinute");
                         });

} // namespace
} // namespace qn::test
