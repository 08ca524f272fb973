// A team link's record does not carry the reader's read state: a toggle made here goes up as the
// record (which stamps the row synced) and, on its own, through the read-state exchange. When only
// the record got there (the exchange failed, or the editor pushed the entry by itself) the next full
// pass must not take the server's older state over the toggle: it keeps it and sends it. So too when
// another device has meanwhile pulled the record: it sends back no state it only pulled.

#include "sync/sync_pass_support.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

const QString kToggledLinkId = QStringLiteral("team-link-1");

// How the toggled link's record reached the server while its read state did not.
enum class RecordOnly {
    // A differential pass sent the record; the read-state request failed.
    DiffPassStatePushFailed,
    // A differential pass without the delta sent the record; fetching the read states failed.
    DiffPassStateFetchFailed,
    // A full pass sent the record; the read-state request failed.
    FullPassStatePushFailed,
    // The editor pushed the entry by itself after a later edit (a retitle), as it does on save.
    PushedAlone,
};

struct RecordOnlyCase {
    const char* name;
    RecordOnly how;
    // Another device syncs before the full pass: it pulls the record and sends its state back.
    bool echoedThere = false;
};

void PrintTo(const RecordOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadStateBehindRecordTest : public SyncPassTest, public ::testing::WithParamInterface<RecordOnlyCase> {
protected:
    // Gets the record to the server the way the case says, and not the read state.
    void sendRecordOnly() {
        const QString stateBatch = QStringLiteral("POST /link-user-state/batch");
        switch (GetParam().how) {
        case RecordOnly::DiffPassStatePushFailed: {
            backend->failAlways(stateBatch, FakeFault::withStatus(500));
            const SyncResult pass = drive(device->diffSync(kTeam));
            EXPECT_EQ(pass.failedPhases, QStringList{QStringLiteral("link_user_state")});
            break;
        }
        case RecordOnly::DiffPassStateFetchFailed: {
            backend->setDeltaAvailable(false);
            backend->failAlways(QStringLiteral("GET /link-user-state"), FakeFault::withStatus(500));
            const SyncResult pass = drive(device->diffSync(kTeam));
            EXPECT_EQ(pass.failedPhases, QStringList{QStringLiteral("link_user_state")});
            break;
        }
        case RecordOnly::FullPassStatePushFailed: {
            backend->failAlways(stateBatch, FakeFault::withStatus(500));
            const SyncResult pass = drive(device->fullSync(kTeam, false));
            EXPECT_EQ(pass.failedPhases, QStringList{QStringLiteral("link_user_state")});
            break;
        }
        case RecordOnly::PushedAlone: {
            clock->advance(std::chrono::seconds(10));
            LinksCompanion retitle;
            retitle.title = QStringLiteral("Retitled here");
            editLocal(*device, kToggledLinkId, retitle);
            const std::optional<LinkEntry> stored = row(*device, kToggledLinkId);
            await(sync_pass::pushLinkRecords(*device->linkRemote, *device->db, kUser, kTeam,
                                             {LinkEntryToRemote::toRemoteMap(*stored)}, {}));
            await(sync_pass::stampLinkSyncedIfAsSent(*device->db, *stored, clock->now()));
            break;
        }
        }
        backend->clearFaults();
        const std::optional<LinkEntry> stored = row(*device, kToggledLinkId);
        ASSERT_TRUE(stored->syncedAt.has_value());
        EXPECT_GE(*stored->syncedAt, stored->updatedAt) << "the record went up and the row is stamped synced";
        EXPECT_EQ(backend->userState(kUser, kToggledLinkId).value()["is_read"], false)
            << "the server still holds the older state";
    }
};

TEST_P(ReadStateBehindRecordTest, TheNextFullPassKeepsTheToggleAndSendsIt) {
    const RecordOnlyCase& c = GetParam();
    backend->putLink(serverLink(kToggledLinkId, kTeam, QStringLiteral("Read me")));
    backend->setUserState(kUser, kToggledLinkId, false);
    ASSERT_TRUE(drive(device->fullSync(kTeam, false)).success);
    ASSERT_EQ(backend->userState(kUser, kToggledLinkId).value()["is_read"], false);
    std::unique_ptr<SyncDevice> other;
    if (c.echoedThere) {
        other = secondDevice();
        ASSERT_TRUE(drive(other->fullSync(kTeam, false)).success);
    }
    clock->advance(std::chrono::minutes(5));
    // Marked read here, as the detail screen does: the read state, updated_at and version change.
    LinksCompanion read;
    read.isRead = true;
    read.readAt = std::optional<QDateTime>(clock->now());
    editLocal(*device, kToggledLinkId, read);
    clock->advance(std::chrono::seconds(30));
    sendRecordOnly();
    clock->advance(std::chrono::seconds(30));
    if (other) {
        ASSERT_TRUE(drive(other->diffSync(kTeam)).success);
        const std::optional<Json> echoed = backend->userState(kUser, kToggledLinkId);
        ASSERT_EQ((*echoed)["is_read"], false) << "the other device sends back no state it only pulled";
        clock->advance(std::chrono::seconds(30));
    }

    const SyncResult full = drive(device->fullSync(kTeam, false));

    EXPECT_TRUE(full.success) << full.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(row(*device, kToggledLinkId)->isRead) << "the toggle made here stays";
    const std::optional<Json> state = backend->userState(kUser, kToggledLinkId);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["is_read"], true) << "and reaches the server";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReadStateBehindRecordTest,
    ::testing::Values(RecordOnlyCase{"DiffPassStatePushFailed", RecordOnly::DiffPassStatePushFailed},
                      RecordOnlyCase{"DiffPassStateFetchFailed", RecordOnly::DiffPassStateFetchFailed},
                      RecordOnlyCase{"FullPassStatePushFailed", RecordOnly::FullPassStatePushFailed},
                      RecordOnlyCase{"PushedAlone", RecordOnly::PushedAlone},
                      RecordOnlyCase{"DiffPassStatePushFailedThenEchoed", RecordOnly::DiffPassStatePushFailed, true},
                      RecordOnlyCase{"PushedAloneThenEchoed", RecordOnly::PushedAlone, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
