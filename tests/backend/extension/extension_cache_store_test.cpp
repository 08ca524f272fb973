// The extension snapshot in the host's storage, the workspace choice and the revocation reset.

#include "ext_api_test_fixture.h"

#include "backend/extension/extension_cache_store.h"
#include "backend/extension/extension_snapshot.h"
#include "backend/extension/extension_workspace_preferences.h"
#include "backend/network/mobile_api_json.h"

namespace qn::test {
namespace {

// A single tag is enough for the snapshot to count as having data. The fixed UTC time makes
// snapshots built by separate calls compare equal, which the round-trip test needs.
ExtensionSnapshot snapshotWithTag(std::optional<QString> userId) {
    ExtensionSnapshot s;
    s.tags.push_back(ExtTagModel{QStringLiteral("t1"), QStringLiteral("Tag"), 2});
    s.refreshedAt = QDateTime(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC);
    s.userId = std::move(userId);
    return s;
}

// Gives the stored form, so a test can plant a snapshot in the bridge without writeSnapshot, which
// would also stamp an owner on it and record the user.
QString textOf(const ExtensionSnapshot& s) { return QString::fromUtf8(dumpJson(s.toJson())); }

class ExtensionCacheStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeExtensionBridge> bridge = std::make_shared<FakeExtensionBridge>();

    ExtensionSnapshot read(std::optional<QString> userId) {
        return awaitTask(ExtensionCacheStore::readSnapshot(bridge, std::move(userId)));
    }
};

TEST_F(ExtensionCacheStoreTest, WrittenSnapshotReadsBackForItsOwnUser) {
    awaitTask(ExtensionCacheStore::writeSnapshot(bridge, snapshotWithTag(std::nullopt), QStringLiteral("u1")));
    EXPECT_EQ(bridge->recordedUser, QStringLiteral("u1"));
    // The snapshot was handed over without an owner and comes back with "u1": writeSnapshot puts
    // the given user into it. Without that stamp, the next read for a known user would clear it.
    EXPECT_EQ(read(QStringLiteral("u1")), snapshotWithTag(QStringLiteral("u1")));
    EXPECT_EQ(bridge->snapshotRemovals, 0);
}

struct StaleCase {
    const char* name;
    std::optional<QString> storedUser;
    bool withData;
    std::optional<QString> reader;
    bool kept;
};

// GoogleTest finds this function by argument-dependent lookup and shows the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class ExtensionStaleTest : public ExtensionCacheStoreTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(ExtensionStaleTest, AnotherUsersSnapshotIsClearedNeverShown) {
    const StaleCase& c = GetParam();
    ExtensionSnapshot stored = c.withData ? snapshotWithTag(c.storedUser) : ExtensionSnapshot{};
    // Set here for the cases without data as well, since those start from a default snapshot that
    // has no owner.
    stored.userId = c.storedUser;
    bridge->snapshotText = textOf(stored);
    const ExtensionSnapshot got = read(c.reader);
    if (c.kept) {
        EXPECT_EQ(got, stored);
        EXPECT_TRUE(bridge->snapshotText.has_value());
    } else {
        EXPECT_EQ(got, ExtensionSnapshot::empty());
        EXPECT_FALSE(bridge->snapshotText.has_value());
    }
}

// A snapshot is cleared when it has data, the reader is known and the owner is a different user or
// missing. A reader without an id gives no ground for clearing, and a snapshot without data has
// nothing to hide, so "noDataOtherUser" keeps it although the users differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionStaleTest,
    ::testing::Values(StaleCase{"otherUser", QStringLiteral("u1"), true, QStringLiteral("u2"), false},
                      StaleCase{"sameUser", QStringLiteral("u1"), true, QStringLiteral("u1"), true},
                      StaleCase{"noOwnerKnownReader", std::nullopt, true, QStringLiteral("u1"), false},
                      StaleCase{"unknownReader", QStringLiteral("u1"), true, std::nullopt, true},
                      StaleCase{"noDataOtherUser", QStringLiteral("u1"), false, QStringLiteral("u2"), true}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

class ExtensionUnreadableTest : public ExtensionCacheStoreTest, public ::testing::WithParamInterface<QString> {};

TEST_P(ExtensionUnreadableTest, ClearsTheStoreAndGivesTheEmptySnapshot) {
    bridge->snapshotText = GetParam();
    EXPECT_EQ(read(QStringLiteral("u1")), ExtensionSnapshot::empty());
    EXPECT_FALSE(bridge->snapshotText.has_value());
    // The text is removed once, so the next read finds nothing stored and does not meet the same
    // unreadable text again.
    EXPECT_EQ(bridge->snapshotRemovals, 1);
}

// The texts fail at different depths: valid JSON that is no object, no JSON at all, a list key
// holding a string, and a tag without its required link_count. One bad tag is enough to drop the
// whole snapshot.
INSTANTIATE_TEST_SUITE_P(Texts, ExtensionUnreadableTest,
                         ::testing::Values(QStringLiteral("[1,2]"), QStringLiteral("not json"),
                                           QStringLiteral(R"({"links":"x"})"),
                                           QStringLiteral(R"({"tags":[{"id":"t","name":"n"}]})")));

TEST_F(ExtensionCacheStoreTest, NothingStoredGivesTheEmptySnapshotWithoutClearing) {
    // A null string and an empty one both mean that nothing is stored. Neither counts as
    // unreadable, so removeSnapshot is not called.
    for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional<QString>(QString())}) {
        bridge->snapshotText = stored;
        EXPECT_EQ(read(QStringLiteral("u1")), ExtensionSnapshot::empty());
    }
    EXPECT_EQ(bridge->snapshotRemovals, 0);
}

TEST_F(ExtensionCacheStoreTest, HostFailureGivesTheEmptySnapshot) {
    // The getters now throw; the read has to swallow that, because callers expect an empty
    // snapshot and not an exception from the host.
    bridge->failReads = true;
    EXPECT_EQ(read(QStringLiteral("u1")), ExtensionSnapshot::empty());
}

TEST(ExtensionSnapshotTest, JsonWritesRefreshedAtAlwaysAndUserOnlyWhenKnown) {
    const Json out = ExtensionSnapshot{}.toJson();
    // The lists are written even when empty and refreshed_at is written as null, but user_id is
    // left out, so a reader can tell an unknown owner by the missing key.
    EXPECT_EQ(out.dump(), R"({"links":[],"categories":[],"tags":[],"refreshed_at":null})");
    EXPECT_EQ(snapshotWithTag(QStringLiteral("u")).toJson()["user_id"], "u");
}

TEST(ExtensionSnapshotTest, ReadSkipsNonObjectsAndDropsBadTimeAndEmptyUser) {
    // The number 1 in the list is skipped and the category after it is kept, which gives a size of
    // 1 and makes hasData true. An unreadable time and an empty user id become absent values and
    // do not fail the read.
    const Json in{{"categories", Json::array({1, {{"id", "c"}, {"name", "C"}}})},
                  {"refreshed_at", "soon"},
                  {"user_id", ""}};
    const ExtensionSnapshot s = ExtensionSnapshot::fromJson(in);
    EXPECT_EQ(s.categories.size(), 1u);
    EXPECT_FALSE(s.refreshedAt.has_value());
    EXPECT_FALSE(s.userId.has_value());
    EXPECT_TRUE(s.hasData());
}

TEST_F(ExtensionCacheStoreTest, PurgeClearsOnlyWhenTheRecordedUserChanged) {
    bridge->snapshotText = textOf(snapshotWithTag(QStringLiteral("u1")));
    bridge->recordedUser = QStringLiteral("u1");
    // The same user as recorded leaves the snapshot alone. The call with "u2" then clears it and
    // records "u2", so a further call for that user would find no change.
    awaitTask(ExtensionCacheStore::purgeIfStaleUser(bridge, QStringLiteral("u1")));
    EXPECT_TRUE(bridge->snapshotText.has_value());
    awaitTask(ExtensionCacheStore::purgeIfStaleUser(bridge, QStringLiteral("u2")));
    EXPECT_FALSE(bridge->snapshotText.has_value());
    EXPECT_EQ(bridge->recordedUser, QStringLiteral("u2"));
    // An empty id is no user: it must not replace the record, or the next real user would look
    // like a change.
    awaitTask(ExtensionCacheStore::purgeIfStaleUser(bridge, QString()));
    EXPECT_EQ(bridge->recordedUser, QStringLiteral("u2"));
}

TEST_F(ExtensionCacheStoreTest, RevocationClearsAndSelectsThePersonalWorkspace) {
    bridge->snapshotText = textOf(snapshotWithTag(QStringLiteral("u1")));
    bridge->workspaceSelection = QStringLiteral("team-1");
    awaitTask(ExtensionWorkspaceRevoked::resetToPersonal(bridge, QStringLiteral("u1")));
    EXPECT_FALSE(bridge->snapshotText.has_value());
    // The personal workspace is chosen by storing the user's own id as the selection, the same id
    // that personalOption carries.
    EXPECT_EQ(bridge->workspaceSelection, QStringLiteral("u1"));
}

// Writes to the stub end normally and keep nothing, so the same calls can run on a platform
// without an extension host and read back as empty.
TEST(ExtensionStubTest, DesktopStubStoresNothing) {
    auto stub = std::make_shared<ExtensionBridgeStub>();
    awaitTask(ExtensionCacheStore::writeSnapshot(stub, snapshotWithTag(std::nullopt), QStringLiteral("u1")));
    EXPECT_EQ(awaitTask(ExtensionCacheStore::readSnapshot(stub, QStringLiteral("u1"))), ExtensionSnapshot::empty());
    awaitTask(ExtensionWorkspaceRevoked::resetToPersonal(stub, QStringLiteral("u1")));
    EXPECT_EQ(awaitTask(stub->getWorkspaceSelection()), std::nullopt);
}

// ---- Workspace choice ----

TEST(ExtensionWorkspaceSelectionTest, StoredSelectionMustStillBeOffered) {
    // The list carries the personal option under the user's id and one team. "t1" is on offer and
    // is kept; "gone" is not, so the choice falls back to "u1", as it does when nothing was
    // stored.
    const std::vector<ExtensionWorkspaceOption> options{
        ExtensionWorkspacePreferences::personalOption(QStringLiteral("u1"), QStringLiteral("My Links")),
        {QStringLiteral("t1"), QStringLiteral("Team"), true}};
    EXPECT_EQ(ExtensionWorkspacePreferences::resolveInitialSelection(options, QStringLiteral("t1"), "u1"), "t1");
    EXPECT_EQ(ExtensionWorkspacePreferences::resolveInitialSelection(options, QStringLiteral("gone"), "u1"), "u1");
    EXPECT_EQ(ExtensionWorkspacePreferences::resolveInitialSelection(options, std::nullopt, "u1"), "u1");
}

TEST(ExtensionWorkspaceSelectionTest, PersonalOrNoSelectionSendsNoWorkspaceFilter) {
    using P = ExtensionWorkspacePreferences;
    // A selection equal to the user's own id means personal and gives no filter. Without a known
    // user that comparison cannot match, so in the last case "t1" is passed on.
    EXPECT_EQ(P::apiWorkspaceId(QStringLiteral("u1"), QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(P::apiWorkspaceId(QString(), QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(P::apiWorkspaceId(std::nullopt, QStringLiteral("u1")), std::nullopt);
    EXPECT_EQ(P::apiWorkspaceId(QStringLiteral("t1"), QStringLiteral("u1")), QStringLiteral("t1"));
    EXPECT_EQ(P::apiWorkspaceId(QStringLiteral("t1"), std::nullopt), QStringLiteral("t1"));
}

Json team(const char* id, const char* name) {
    return Json{{"id", id}, {"name", name}, {"role", "member"}, {"member_count", 1}, {"max_team_size", 5}};
}

TEST_F(ExtApiTest, FetchOptionsOffersPersonalThenTeamsByName) {
    // The teams are queued as beta, Alpha, gamma, so the expected labels can only come from
    // sorting; the personal option stays in front of the sorted part.
    server.enqueue("GET", QStringLiteral("/api/v1/mobile/teams"),
                   FakeResponse::json(200, Json{{"data", Json::array({team("b", "beta"), team("a", "Alpha"),
                                                                       team("g", "gamma")})}}));
    // fetchOptions takes shared ownership, so the fixture's client is moved out and is null for
    // the rest of the test.
    std::shared_ptr<ExtApiClient> shared = std::move(client);
    const auto options = drive(ExtensionWorkspacePreferences::fetchOptions(shared, QStringLiteral("u1")));
    QStringList labels;
    for (const auto& o : options) {
        labels << o.label;
    }
    EXPECT_EQ(labels, (QStringList{"My Links", "Alpha", "beta", "gamma"}));
    EXPECT_EQ(options[0], (ExtensionWorkspaceOption{QStringLiteral("u1"), QStringLiteral("My Links"), false}));
    EXPECT_EQ(options[1], (ExtensionWorkspaceOption{QStringLiteral("a"), QStringLiteral("Alpha"), true}));
}

TEST_F(ExtApiTest, FetchOptionsWithoutTeamListOffersPersonalOnly) {
    // A 404 for the team list is taken as "no teams", so the call still succeeds and offers the
    // personal workspace.
    server.setDefault("GET", QStringLiteral("/api/v1/mobile/teams"), FakeResponse::json(404, Json::object()));
    std::shared_ptr<ExtApiClient> shared = std::move(client);
    const auto options = drive(ExtensionWorkspacePreferences::fetchOptions(shared, QStringLiteral("u1")));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_FALSE(options[0].isTeam);
}

} // namespace
} // namespace qn::test
