// Devices whose clock runs apart from the server's: the server lists changes by its own clock, so a
// cursor taken from the times devices write (the newest updated_at) must never pass the server's own
// time, or a device stops seeing what another device changes and later pushes its stale copy over it.

#include "sync_test_fixture.h"

namespace qn::test {
namespace {

struct ClockApartCase {
    const char* name;
    // How far the devices' clock runs ahead of the server's (behind when negative).
    int devicesAheadSeconds;
    // Full passes only, or differential passes after the first.
    bool full;
};

void PrintTo(const ClockApartCase& c, std::ostream* os) { *os << c.name; }

class ServerClockApartTest : public SyncPassTest, public ::testing::WithParamInterface<ClockApartCase> {
protected:
    SyncResult pass(SyncDevice& d) {
        return GetParam().full ? drive(d.fullSync(kPersonal, true)) : drive(d.diffSync(kPersonal));
    }
    // The cursor the device keeps is below the server's time.
    void expectCursorBehindServer(SyncDevice& d, const char* when) {
        const std::optional<SyncMetaData> m = meta(d, kPersonal);
        ASSERT_TRUE(m && m->lastSyncAt) << when;
        EXPECT_LT(*m->lastSyncAt, backend->serverTime()) << when << " (" << d.deviceId.toStdString() << ")";
    }
};

TEST_P(ServerClockApartTest, AnotherDevicesEditArrivesAndIsNotWrittenOver) {
    backend->setServerClockOffset(std::chrono::seconds(-GetParam().devicesAheadSeconds));
    std::unique_ptr<SyncDevice> b = secondDevice();
    await(device->db->insert(localLink(QStringLiteral("shared"), kPersonal, QStringLiteral("Original"))));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    ASSERT_TRUE(drive(b->fullSync(kPersonal, true)).success);
    expectCursorBehindServer(*device, "after A's first pass");
    expectCursorBehindServer(*b, "after B's first pass");

    // B renames the entry and sends it.
    clock->advance(std::chrono::seconds(5));
    LinksCompanion retitle;
    retitle.title = QStringLiteral("Edited on B");
    editLocal(*b, QStringLiteral("shared"), retitle);
    ASSERT_TRUE(pass(*b).success);
    EXPECT_EQ((*backend->link(QStringLiteral("shared")))["title"], "Edited on B");
    expectCursorBehindServer(*b, "after B's push");

    // A's next pass brings B's edit.
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(pass(*device).success);
    EXPECT_EQ(row(*device, QStringLiteral("shared"))->title, QStringLiteral("Edited on B"));
    expectCursorBehindServer(*device, "after A's pull");

    // A marks it a favourite: its push keeps B's title on the server.
    clock->advance(std::chrono::seconds(5));
    LinksCompanion favourite;
    favourite.isFavorite = true;
    editLocal(*device, QStringLiteral("shared"), favourite);
    ASSERT_TRUE(pass(*device).success);
    const Json onServer = *backend->link(QStringLiteral("shared"));
    EXPECT_EQ(onServer["title"], "Edited on B");
    EXPECT_EQ(onServer["is_favorite"], true);
    expectCursorBehindServer(*device, "after A's push");

    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(pass(*b).success);
    EXPECT_EQ(row(*b, QStringLiteral("shared"))->title, QStringLiteral("Edited on B"));
    EXPECT_TRUE(row(*b, QStringLiteral("shared"))->isFavorite);
}

// A cursor an earlier pass left past the server's time (as the passes made it before) comes back
// below it with the next pass, so the changes the server takes meanwhile are listed again.
TEST_P(ServerClockApartTest, ACursorLeftPastTheServersTimeComesBack) {
    backend->setServerClockOffset(std::chrono::seconds(-GetParam().devicesAheadSeconds));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    SyncMetaCompanion ahead;
    ahead.deviceId = device->deviceId;
    ahead.userId = kUser;
    ahead.workspaceId = kPersonal;
    ahead.lastSyncAt = std::optional<QDateTime>(backend->serverTime().addSecs(3600));
    await(device->db->syncMetaDao().upsertSyncMeta(ahead));

    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(pass(*device).success);
    expectCursorBehindServer(*device, "after the pass");
    backend->putLink(serverLink(QStringLiteral("later"), kPersonal, QStringLiteral("Later")));
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(pass(*device).success);
    EXPECT_TRUE(row(*device, QStringLiteral("later")).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ServerClockApartTest,
    ::testing::Values(ClockApartCase{"DevicesAnHourAhead", 3600, false}, ClockApartCase{"DevicesAnHourBehind", -3600, false},
                      ClockApartCase{"DevicesAMinuteAhead", 60, false}, ClockApartCase{"DevicesAMinuteBehind", -60, false},
                      ClockApartCase{"DevicesAnHourAheadFull", 3600, true},
                      ClockApartCase{"DevicesAMinuteAheadFull", 60, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What counts as changed here is weighed by this device's own clock, never against the cursor (a
// time of the server's clock): with the devices ahead of the server, rows pulled from it must not go
// back up as changes made here; with the devices behind, an edit made here must not look older
// than the last pass and be missed.
class ChangedHereClockTest : public ServerClockApartTest {
protected:
    void SetUp() override {
        SyncPassTest::SetUp();
        backend->setServerClockOffset(std::chrono::seconds(-GetParam().devicesAheadSeconds));
    }
    void addTag(SyncDevice& d, const QString& id, const QString& name) {
        TagsCompanion tag;
        tag.id = id;
        tag.name = name;
        tag.userId = kUser;
        tag.workspaceId = std::optional<QString>(kPersonal);
        tag.createdAt = clock->now();
        tag.updatedAt = std::optional<QDateTime>(clock->now());
        await(d.db->insert(tag));
    }
    // A rename as the tag's editor writes it: the new name, version + 1, changed now.
    void renameTag(SyncDevice& d, const QString& id, const QString& name) {
        const std::vector<Tag> rows =
            await(d.db->selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {id}));
        ASSERT_EQ(rows.size(), 1u);
        TagsCompanion edit;
        edit.name = name;
        edit.version = rows.front().version + 1;
        edit.updatedAt = std::optional<QDateTime>(clock->now());
        await(d.db->update(edit, QStringLiteral("id = ?"), {id}));
    }
    // The records of one kind the server received since the requests were cleared.
    int recordsSent(const QString& route) const {
        int n = 0;
        for (const RecordedRequest& r : backend->requests(route)) {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            if (body.is_object() && body.contains("records") && body["records"].is_array()) {
                n += static_cast<int>(body["records"].size());
            }
        }
        return n;
    }
};

// B's entry and tag reach A; A's next pass has nothing of its own to send.
TEST_P(ChangedHereClockTest, RowsPulledFromTheServerAreNotSentBack) {
    std::unique_ptr<SyncDevice> b = secondDevice();
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    clock->advance(std::chrono::seconds(5));
    await(b->db->insert(localLink(QStringLiteral("from-b"), kPersonal, QStringLiteral("Made on B"))));
    addTag(*b, QStringLiteral("tag-b"), QStringLiteral("made-on-b"));
    ASSERT_TRUE(drive(b->fullSync(kPersonal, true)).success);

    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(pass(*device).success);
    ASSERT_TRUE(row(*device, QStringLiteral("from-b")).has_value());

    clock->advance(std::chrono::seconds(5));
    backend->clearRequests();
    ASSERT_TRUE(pass(*device).success);
    EXPECT_EQ(recordsSent(QStringLiteral("POST /links/batch")), 0) << "a pulled entry went back up";
    EXPECT_EQ(recordsSent(QStringLiteral("POST /tags/batch")), 0) << "a pulled tag went back up";
    if (!GetParam().full) {
        // A full pass sends every read state by design; a differential one only those changed here.
        EXPECT_EQ(recordsSent(QStringLiteral("POST /link-user-state/batch")), 0) << "a pulled read state went back up";
    }
}

// An entry's favourite and read state and a tag's name changed here after a pass go up with the
// next one.
TEST_P(ChangedHereClockTest, AnEditMadeHereAfterAPassIsSent) {
    await(device->db->insert(localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Mine"))));
    addTag(*device, QStringLiteral("tag-mine"), QStringLiteral("before"));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    ASSERT_TRUE(backend->link(QStringLiteral("mine")).has_value());

    clock->advance(std::chrono::seconds(5));
    LinksCompanion edit;
    edit.isFavorite = true;
    edit.isRead = true;
    edit.readAt = std::optional<QDateTime>(clock->now());
    editLocal(*device, QStringLiteral("mine"), edit);
    renameTag(*device, QStringLiteral("tag-mine"), QStringLiteral("after"));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(pass(*device).success);

    EXPECT_EQ((*backend->link(QStringLiteral("mine")))["is_favorite"], true);
    const std::optional<Json> state = backend->userState(kUser, QStringLiteral("mine"));
    ASSERT_TRUE(state.has_value()) << "the read toggle never went up";
    EXPECT_EQ((*state)["is_read"], true);
    EXPECT_EQ(serverNames()[QStringLiteral("tag-mine")], QStringLiteral("after"));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ChangedHereClockTest,
    ::testing::Values(ClockApartCase{"DevicesAnHourAhead", 3600, false}, ClockApartCase{"DevicesAnHourBehind", -3600, false},
                      ClockApartCase{"DevicesAMinuteAhead", 60, false}, ClockApartCase{"DevicesAMinuteBehind", -60, false},
                      ClockApartCase{"DevicesAnHourAheadFull", 3600, true},
                      ClockApartCase{"DevicesAnHourBehindFull", -3600, true},
                      ClockApartCase{"DevicesAMinuteAheadFull", 60, true},
                      ClockApartCase{"DevicesAMinuteBehindFull", -60, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
