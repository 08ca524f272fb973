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

} // namespace
} // namespace qn::test
