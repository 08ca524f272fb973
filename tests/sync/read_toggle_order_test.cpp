// Two devices toggle the read state of one entry; the toggle made last, by the times the devices
// that made them wrote, stands on both and on the server. Here A's toggle is older than B's, and A's
// pass that takes B's record in loses its read-state request, so A still holds its own toggle while
// its row carries B's record and that record's time. A's next pass, differential or full, takes B's
// later toggle and sends nothing back over it, in a personal workspace (whose link records carry
// the read state) and in a team workspace (whose records do not).

#include "sync_test_fixture.h"

namespace qn::test {
namespace {

const QString kToggledLink = QStringLiteral("toggled-link");

enum class PassKind { Differential, Full };

struct ToggleOrderCase {
    const char* name;
    bool team;
    // A's pass that writes B's record while its read-state fetch fails.
    PassKind failing;
    // A's pass after it.
    PassKind followUp;
};

void PrintTo(const ToggleOrderCase& c, std::ostream* os) { *os << c.name; }

class ReadToggleOrderTest : public SyncPassTest, public ::testing::WithParamInterface<ToggleOrderCase> {
protected:
    QString workspace() const { return GetParam().team ? kTeam : kPersonal; }

    SyncResult pass(SyncDevice& d, PassKind kind) {
        return kind == PassKind::Full ? drive(d.fullSync(workspace(), !GetParam().team)) : drive(d.diffSync(workspace()));
    }

    // The user marks the entry read or unread on the device, as the detail screen does.
    void toggleRead(SyncDevice& d, bool isRead) {
        ASSERT_TRUE(await(d.db->linksDao().recordReadToggle(kToggledLink, isRead, clock->now())));
    }

    std::optional<bool> serverIsRead() const {
        const std::optional<Json> state = backend->userState(kUser, kToggledLink);
        return state ? std::optional<bool>((*state)["is_read"].get<bool>()) : std::nullopt;
    }
};

TEST_P(ReadToggleOrderTest, TheLaterToggleMadeElsewhereStandsEverywhere) {
    const ToggleOrderCase& c = GetParam();
    backend->putLink(serverLink(kToggledLink, workspace(), QStringLiteral("Read me")));
    std::unique_ptr<SyncDevice> b = secondDevice();
    ASSERT_TRUE(pass(*device, PassKind::Full).success);
    ASSERT_TRUE(pass(*b, PassKind::Full).success);

    // B reads the entry and syncs; A, which has not synced since, reads it too, later.
    clock->advance(std::chrono::minutes(1));
    toggleRead(*b, true);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(pass(*b, PassKind::Differential).success);
    clock->advance(std::chrono::minutes(1));
    toggleRead(*device, true);
    // Later still, B marks it unread and syncs: its record and its state go up.
    clock->advance(std::chrono::minutes(1));
    toggleRead(*b, false);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(pass(*b, PassKind::Differential).success);
    ASSERT_EQ(serverIsRead(), false);

    // A's pass takes B's newer record into its row; fetching the read states fails.
    clock->advance(std::chrono::seconds(30));
    if (c.failing == PassKind::Differential) {
        backend->setDeltaAvailable(false);
    }
    backend->failAlways(QStringLiteral("GET /link-user-state"), FakeFault::withStatus(500));
    const SyncResult failed = pass(*device, c.failing);
    EXPECT_EQ(failed.failedPhases, QStringList{QStringLiteral("link_user_state")});
    backend->clearFaults();
    backend->setDeltaAvailable(true);
    EXPECT_EQ(row(*device, kToggledLink)->updatedAt, row(*b, kToggledLink)->updatedAt) << "B's record is A's row";

    // B syncs twice more meanwhile.
    for (int i = 0; i < 2; ++i) {
        clock->advance(std::chrono::seconds(30));
        ASSERT_TRUE(pass(*b, PassKind::Differential).success);
    }

    clock->advance(std::chrono::seconds(30));
    const SyncResult followUp = pass(*device, c.followUp);
    EXPECT_TRUE(followUp.success) << followUp.failedPhases.join(QLatin1Char(',')).toStdString();
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(pass(*b, PassKind::Differential).success);

    EXPECT_FALSE(row(*device, kToggledLink)->isRead) << "A shows B's later unread";
    EXPECT_FALSE(row(*b, kToggledLink)->isRead) << "B keeps its unread";
    EXPECT_EQ(serverIsRead(), false) << "the server keeps B's unread";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReadToggleOrderTest,
    ::testing::Values(ToggleOrderCase{"PersonalDiffThenDiff", false, PassKind::Differential, PassKind::Differential},
                      ToggleOrderCase{"PersonalDiffThenFull", false, PassKind::Differential, PassKind::Full},
                      ToggleOrderCase{"PersonalFullThenDiff", false, PassKind::Full, PassKind::Differential},
                      ToggleOrderCase{"PersonalFullThenFull", false, PassKind::Full, PassKind::Full},
                      ToggleOrderCase{"TeamDiffThenDiff", true, PassKind::Differential, PassKind::Differential},
                      ToggleOrderCase{"TeamDiffThenFull", true, PassKind::Differential, PassKind::Full},
                      ToggleOrderCase{"TeamFullThenDiff", true, PassKind::Full, PassKind::Differential},
                      ToggleOrderCase{"TeamFullThenFull", true, PassKind::Full, PassKind::Full}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
