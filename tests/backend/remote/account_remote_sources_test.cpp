#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/mobile_account_link_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_invite_remote_source.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "backend/remote/remote_source_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

// Runs two calls side by side to their ends.
template <typename T>
std::pair<T, T> awaitBoth(QCoro::Task<T> first, QCoro::Task<T> second) {
    auto both = [](QCoro::Task<T> a, QCoro::Task<T> b) -> QCoro::Task<std::pair<T, T>> {
        T x = co_await std::move(a);
        T y = co_await std::move(b);
        co_return std::pair<T, T>{std::move(x), std::move(y)};
    };
    return test::awaitTask(both(std::move(first), std::move(second)));
}

Json teamsBody(const char* id, const char* role) {
    return Json{{"data", {{{"id", id}, {"name", "Team"}, {"role", role}, {"member_count", 2},
                           {"created_at", "2026-01-01T00:00:00Z"}, {"max_team_size", 10}}}}};
}

class WorkspaceRemoteSourceTest : public test::RemoteSourceTest {
protected:
    void SetUp() override {
        RemoteSourceTest::SetUp();
        source = std::make_shared<MobileWorkspaceRemoteSourceImpl>(client, clock, tasks);
    }
    std::shared_ptr<MobileWorkspaceRemoteSourceImpl> source;
};

TEST_F(WorkspaceRemoteSourceTest, SharesTheRequestInFlightAndCachesFor30Seconds) {
    server.enqueue("GET", api("/teams"), FakeResponse::held());
    server.setDefault("GET", api("/teams"), FakeResponse::json(200, teamsBody("t1", "owner")));
    auto firstCall = source->listTeams(false, QStringLiteral("u1"));
    auto secondCall = source->listTeams(false, QStringLiteral("u1"));
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld(FakeResponse::json(200, teamsBody("t1", "owner")));
    const auto [first, second] = awaitBoth(std::move(firstCall), std::move(secondCall));
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(second[0].id, "t1");
    EXPECT_EQ(first[0].ownerId, "u1");
    EXPECT_EQ(first[0].kind, "team");
    EXPECT_EQ(first[0].memberCount, 2);
    EXPECT_EQ(first[0].maxTeamSize, 10);

    clock->advance(29s);
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    EXPECT_EQ(server.requestCount(), 1);

    clock->advance(1s);
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(WorkspaceRemoteSourceTest, CachedListIsServedWholeEveryTimeWithin30Seconds) {
    server.setDefault("GET", api("/teams"), FakeResponse::json(200, teamsBody("t1", "owner")));
    ASSERT_EQ(await(source->listTeams(false, QStringLiteral("u1"))).size(), 1u);
    for (int call = 0; call < 3; ++call) {
        clock->advance(5s);
        const auto teams = await(source->listTeams(false, QStringLiteral("u1")));
        ASSERT_EQ(teams.size(), 1u) << "cached call " << call;
        EXPECT_EQ(teams[0].id, "t1");
        EXPECT_EQ(teams[0].ownerId, "u1");
    }
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(WorkspaceRemoteSourceTest, ForcedRequestIsNotJoinedButRefreshesTheCache) {
    server.enqueue("GET", api("/teams"), FakeResponse::held());
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("forced", "member")));
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("third", "member")));
    auto slow = source->listTeams(false, QStringLiteral("u1"));
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    auto forced = source->listTeams(true, QStringLiteral("u1"));
    auto joiner = source->listTeams(false, QStringLiteral("u1"));
    // The forced request is answered while the first one is still held.
    const auto forcedList = test::awaitTask(std::move(forced));
    server.releaseHeld(FakeResponse::json(200, teamsBody("slow", "member")));
    const auto [joinedList, slowList] = awaitBoth(std::move(joiner), std::move(slow));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(forcedList[0].id, "forced");
    EXPECT_EQ(joinedList[0].id, "slow");
    EXPECT_EQ(slowList[0].id, "slow");
    // A member's team names no owner.
    EXPECT_EQ(slowList[0].ownerId, "");
}

TEST_F(WorkspaceRemoteSourceTest, AnotherUserNeverGetsTheFormerUsersTeams) {
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("a-team", "owner")));
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("b-team", "owner")));
    EXPECT_EQ(await(source->listTeams(false, QStringLiteral("user-a")))[0].ownerId, "user-a");
    const auto forB = await(source->listTeams(false, QStringLiteral("user-b")));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(forB[0].id, "b-team");
    EXPECT_EQ(forB[0].ownerId, "user-b");
}

TEST_F(WorkspaceRemoteSourceTest, FailureReachesJoinersAndKeepsTheCache) {
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("t1", "owner")));
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    clock->advance(31s);
    server.enqueue("GET", api("/teams"), FakeResponse::held());
    auto firstCall = source->listTeams(false, QStringLiteral("u1"));
    auto joinedCall = source->listTeams(false, QStringLiteral("u1"));
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld(apiError(403, "forbidden", "no"));
    EXPECT_THROW(awaitBoth(std::move(firstCall), std::move(joinedCall)), QuorvelinApiException);
    EXPECT_EQ(server.requestCount(), 2);
    // The failed request is no longer in flight: the next call asks again.
    server.enqueue("GET", api("/teams"), FakeResponse::json(200, teamsBody("t2", "owner")));
    EXPECT_EQ(await(source->listTeams(false, QStringLiteral("u1")))[0].id, "t2");
}

TEST_F(WorkspaceRemoteSourceTest, ChangesDropTheCachedList) {
    server.setDefault("GET", api("/teams"), FakeResponse::json(200, teamsBody("t1", "member")));
    server.enqueue("POST", api("/teams"), FakeResponse::json(201, Json{{"data", {{"id", "new"}, {"name", "N"}, {"role", "member"}}}}));
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    const WorkspaceEntity created = await(source->createTeam(QStringLiteral("N"), QStringLiteral("u1")));
    EXPECT_EQ(created.ownerId, "u1");
    EXPECT_EQ(server.requestsTo(api("/teams"))[1].json(), (Json{{"name", "N"}}));
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    EXPECT_EQ(server.requestsTo(api("/teams")).size(), 3);

    server.enqueue("DELETE", api("/teams/t1"), apiError(409, nullptr, "busy"));
    EXPECT_THROW(await(source->deleteTeam(QStringLiteral("t1"))), QuorvelinApiException);
    (void)await(source->listTeams(false, QStringLiteral("u1")));
    EXPECT_EQ(server.requestsTo(api("/teams")).size(), 3) << "a failed change keeps the cache";
}

TEST_F(WorkspaceRemoteSourceTest, MembersCarryTheAskedWorkspace) {
    server.enqueue("GET", api("/teams/t1/members"), FakeResponse::json(200, Json{{"data", {{{"user_id", "u2"},
        {"display_name", "Bo"}, {"email", "bo@example.org"}, {"joined_at", "2026-01-01T00:00:00Z"}}}}}));
    const auto members = await(source->listMembers(QStringLiteral("t1")));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].workspaceId, "t1");
    EXPECT_EQ(members[0].role, "member");
    EXPECT_EQ(members[0].displayName, QString("Bo"));
    EXPECT_FALSE(members[0].secondaryLabel.has_value());
}

class SettingsRemoteSourceTest : public test::RemoteSourceTest {
protected:
    void SetUp() override {
        RemoteSourceTest::SetUp();
        source = std::make_shared<MobileSettingsRemoteSourceImpl>(client, [this] { return user; }, clock, tasks);
    }
    QString user = QStringLiteral("user-a");
    std::shared_ptr<MobileSettingsRemoteSourceImpl> source;
};

TEST_F(SettingsRemoteSourceTest, SharesOneRequestAndServesCopies) {
    server.enqueue("GET", api("/settings"), FakeResponse::held());
    server.setDefault("GET", api("/settings"), FakeResponse::json(200, Json{{"data", {{"theme", "dark"}}}}));
    auto firstCall = source->getSettings();
    auto secondCall = source->getSettings();
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld(FakeResponse::json(200, Json{{"data", {{"theme", "dark"}}}}));
    auto [first, second] = awaitBoth(std::move(firstCall), std::move(secondCall));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(first, (Json{{"theme", "dark"}}));
    first["theme"] = "light";
    EXPECT_EQ(await(source->getSettings())["theme"], "dark");
    EXPECT_EQ(server.requestCount(), 1);
    clock->advance(30s);
    (void)await(source->getSettings());
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(SettingsRemoteSourceTest, CachedMapIsServedWholeEveryTimeWithin30Seconds) {
    server.setDefault("GET", api("/settings"), FakeResponse::json(200, Json{{"data", {{"theme", "dark"}}}}));
    EXPECT_EQ(await(source->getSettings()), (Json{{"theme", "dark"}}));
    for (int call = 0; call < 3; ++call) {
        clock->advance(5s);
        Json settings = await(source->getSettings());
        EXPECT_EQ(settings, (Json{{"theme", "dark"}})) << "cached call " << call;
        settings["theme"] = "changed by the caller";
    }
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SettingsRemoteSourceTest, UpsertedMapIsServedWholeEveryTime) {
    server.enqueue("PUT", api("/settings"), FakeResponse::json(200, Json{{"data", {{"theme", "blue"}}}}));
    (void)await(source->upsertSettings(Json{{"theme", "blue"}}));
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(await(source->getSettings()), (Json{{"theme", "blue"}})) << "cached call " << call;
    }
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SettingsRemoteSourceTest, AccountSwitchNeverServesTheFormerUsersSettings) {
    server.enqueue("GET", api("/settings"), FakeResponse::held());
    server.enqueue("GET", api("/settings"), FakeResponse::json(200, Json{{"data", {{"owner", "b"}}}}));
    server.enqueue("GET", api("/settings"), FakeResponse::json(200, Json{{"data", {{"owner", "b"}}}}));
    auto forA = source->getSettings();
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    user = QStringLiteral("user-b");
    const Json b = test::awaitTask(source->getSettings());
    // A's answer comes last.
    server.releaseHeld(FakeResponse::json(200, Json{{"data", {{"owner", "a"}}}}));
    const Json a = test::awaitTask(std::move(forA));
    EXPECT_EQ(a["owner"], "a");
    EXPECT_EQ(b["owner"], "b");
    EXPECT_EQ(server.requestCount(), 2);
    // A's answer came last and fills the cache, but for A only: B is served B's map.
    EXPECT_EQ(await(source->getSettings())["owner"], "b");
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(await(source->getSettings())["owner"], "b");
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(SettingsRemoteSourceTest, UpsertAnswerBecomesTheCache) {
    server.enqueue("PUT", api("/settings"), FakeResponse::json(200, Json{{"data", {{"theme", "blue"}}}}));
    EXPECT_EQ(await(source->upsertSettings(Json{{"theme", "blue"}})), (Json{{"theme", "blue"}}));
    EXPECT_EQ(await(source->getSettings()), (Json{{"theme", "blue"}}));
    EXPECT_EQ(server.requestCount(), 1);
}

class AccountSideSourcesTest : public test::RemoteSourceTest {};

TEST_F(AccountSideSourcesTest, CreatedInviteHasFixedUsesAndCreationTimeNow) {
    MobileInviteRemoteSourceImpl source(client, clock);
    server.enqueue("POST", api("/teams/t1/invites"), FakeResponse::json(200, Json{{"invite_id", "i1"},
        {"token", "tok"}, {"deep_link", "quorvelin://invite/tok"}, {"qr_payload", "qr"},
        {"expires_at", "2026-02-01T00:00:00Z"}, {"max_uses", 99}}));
    const TeamInviteEntity invite = await(source.createInvite(QStringLiteral("t1"), QStringLiteral("member")));
    EXPECT_EQ(invite.id, "i1");
    EXPECT_EQ(invite.workspaceId, "t1");
    EXPECT_EQ(invite.maxUses, 20);
    EXPECT_EQ(invite.uses, 0);
    EXPECT_EQ(invite.createdAt, clock->now());
    EXPECT_FALSE(invite.revokedAt.has_value());
    EXPECT_EQ(server.requests()[0].json(), (Json{{"role", "member"}}));
}

struct MergeCase {
    const char* code;
    const char* expectedType; // nullptr: the API exception itself
};

class MergeErrorTest : public test::RemoteSourceTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeErrorTest, MapsTheBackendCodes) {
    MobileAccountLinkRemoteSourceImpl source(client);
    server.setDefault("POST", api("/account-link/tickets/tk/execute"), apiError(409, GetParam().code, "Backend says no"));
    try {
        (void)await(source.executeMergeTicket(QStringLiteral("tk")));
        FAIL();
    } catch (const AppException& error) {
        ASSERT_NE(GetParam().expectedType, nullptr) << error.typeName().toStdString();
        EXPECT_EQ(error.typeName(), GetParam().expectedType);
        EXPECT_EQ(error.message(), "Backend says no");
        EXPECT_TRUE(test::causeAs<QuorvelinApiException>(error.cause()).has_value());
    } catch (const QuorvelinApiException& error) {
        EXPECT_EQ(GetParam().expectedType, nullptr);
        EXPECT_EQ(error.statusCode(), 409);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, MergeErrorTest,
                         ::testing::Values(MergeCase{"merge_disabled", "MergeDisabledException"},
                                           MergeCase{"merge_already_in_flight", "MergeAlreadyInFlightException"},
                                           MergeCase{"recent_auth_required", "RecentAuthRequiredException"},
                                           MergeCase{"something_else", nullptr}, MergeCase{nullptr, nullptr}));

TEST_F(AccountSideSourcesTest, CancelMapsMergeDisabledAndExecuteCopiesTheResult) {
    MobileAccountLinkRemoteSourceImpl source(client);
    server.enqueue("DELETE", api("/account-link/tickets/tk"), apiError(403, "merge_disabled", "Disabled"));
    EXPECT_THROW(await(source.cancelMergeTicket(QStringLiteral("tk"))), MergeDisabledException);
    server.enqueue("POST", api("/account-link/tickets/tk/execute"), FakeResponse::json(200,
        Json{{"status", "running"}, {"phase", "links"}, {"done", 3}, {"total", "9"}}));
    const auto result = await(source.executeMergeTicket(QStringLiteral("tk")));
    EXPECT_EQ(result, (AccountMergeExecuteResult{"running", QString("links"), 3, 9, std::nullopt}));
}

TEST_F(AccountSideSourcesTest, DevicesAndImport) {
    MobileDeviceRemoteSourceImpl devices(client);
    server.enqueue("POST", api("/devices"), FakeResponse::json(200, Json{{"data", {{"id", "d1"}, {"platform", "windows"}}}}));
    const Json stored = await(devices.upsert(Json{{"id", "d1"}}));
    EXPECT_EQ(stored["id"], "d1");
    EXPECT_TRUE(stored["device_name"].is_null());
    server.enqueue("GET", api("/devices"), FakeResponse::json(200, Json{{"data", {{{"id", "d1"}}, {{"id", "d2"}}}}}));
    EXPECT_EQ(await(devices.fetchAll()).size(), 2u);
    server.enqueue("GET", api("/devices"), apiError(401, nullptr, "no"));
    EXPECT_THROW(await(devices.fetchAll()), QuorvelinApiException);

    MobileLinksImportRemoteSource import(client);
    server.enqueue("POST", api("/links/import"), FakeResponse::json(200, Json{{"imported", 2}, {"skipped", 1},
        {"got_content", 1}, {"items", {{{"url", "https://a"}}}}}));
    const LinksImportSummary summary =
        await(import.importLinks(Json{{"links", Json::array()}}, true, std::nullopt, QStringLiteral("w")));
    EXPECT_EQ(summary.imported, 2);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.gotContent, 1);
    EXPECT_EQ(summary.aiProcessed, 0);
}

struct DeviceFailureCase {
    const char* name;
    bool upsert;
    bool apiError;         // otherwise the answer cannot be read
    const char* logPrefix; // nullptr: nothing is logged
};

class DeviceFailureTest : public test::RemoteSourceTest, public ::testing::WithParamInterface<DeviceFailureCase> {};

TEST_P(DeviceFailureTest, ReraisesUnchangedAndLogsOnlyUnexpectedFailures) {
    const DeviceFailureCase& c = GetParam();
    MobileDeviceRemoteSourceImpl devices(client);
    const FakeResponse answer =
        c.apiError ? apiError(400, "boom", "Refused") : FakeResponse::json(200, Json{{"data", "not a record"}});
    server.setDefault("*", api("/devices"), answer);
    test::LogCapture logs;
    bool apiFailure = false;
    bool otherFailure = false;
    try {
        if (c.upsert) {
            (void)await(devices.upsert(Json{{"id", "d1"}}));
        } else {
            (void)await(devices.fetchAll());
        }
    } catch (const QuorvelinApiException& error) {
        apiFailure = true;
        EXPECT_EQ(error.statusCode(), 400);
    } catch (const std::exception&) {
        otherFailure = true;
    }
    EXPECT_EQ(apiFailure, c.apiError);
    EXPECT_EQ(otherFailure, !c.apiError);
    const auto lines = logs.withTag(QStringLiteral("DeviceRemote"));
    if (c.logPrefix == nullptr) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].isError);
        EXPECT_TRUE(lines[0].message.startsWith(QString::fromUtf8(c.logPrefix))) << lines[0].message.toStdString();
        EXPECT_GT(lines[0].message.size(), QString::fromUtf8(c.logPrefix).size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DeviceFailureTest,
    ::testing::Values(DeviceFailureCase{"UpsertApiError", true, true, nullptr},
                      DeviceFailureCase{"FetchApiError", false, true, nullptr},
                      DeviceFailureCase{"UpsertUnreadableAnswer", true, false, "Error upserting device: "},
                      DeviceFailureCase{"FetchUnreadableAnswer", false, false, "Error fetching devices: "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
