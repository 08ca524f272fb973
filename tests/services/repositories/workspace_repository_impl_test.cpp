/*
 * Checks the team and invite repositories against a fake server and the test database. A refresh
 * takes the server's team list into the workspaces table, and later reads are checked against what
 * is stored there, sometimes with direct SQL. Both repositories share one fake auth object, so
 * clearing its user signs both out. Server answers are set up before the call that uses them. One
 * table of operations is run twice, once with a refusing server and once with remote sources that
 * throw, to fix which error message a caller gets.
 */
#include "services/repositories/invite_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"

#include "core/errors/quorvelin_api_exception.h"
#include "database/daos/team_members_dao.h"
#include "database/daos/workspaces_dao.h"
#include "backend/remote/mobile_invite_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"

#include "services/repositories/repository_fixture.h"
#include "core/domain/fakes/fake_auth_repository.h"

namespace qn {
namespace {

using test::expectThrows;

const QString WorkspaceRepositoryImplTestU = QStringLiteral("user-1");

// A team as the list endpoint gives it: it has the caller's role but no owner id, so the
// repository can name the owner only when that role is owner.
Json team(const char* id, const char* name, const char* role, int members) {
    return Json{{"id", id}, {"name", name}, {"role", role}, {"member_count", members},
                {"created_at", "2026-01-05T10:00:00.000Z"}, {"max_team_size", 8}};
}

// A displayName left out is sent as JSON null, not as a missing key.
Json member(const char* userId, const char* role, Json displayName = nullptr) {
    return Json{{"user_id", userId}, {"role", role}, {"joined_at", "2026-01-06T10:00:00.000Z"},
                {"display_name", std::move(displayName)}};
}

class WorkspaceRepositoryTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        auth = test::FakeAuthRepository::signedIn(WorkspaceRepositoryImplTestU);
        remote = std::make_shared<MobileWorkspaceRemoteSourceImpl>(client, clock, tasks);
        repo = std::make_unique<WorkspaceRepositoryImpl>(db().workspacesDao(), db().teamMembersDao(), remote, auth, clock,
                                                         tasks);
        invites = std::make_unique<InviteRepositoryImpl>(std::make_shared<MobileInviteRemoteSourceImpl>(client, clock), auth);
    }

    void teams(const std::vector<Json>& list) {
        Json data = Json::array();
        for (const Json& t : list) {
            data.push_back(t);
        }
        server.enqueue("GET", api("/teams"), ok(Json{{"data", data}}));
    }

    std::shared_ptr<test::FakeAuthRepository> auth;
    std::shared_ptr<MobileWorkspaceRemoteSource> remote;
    std::unique_ptr<WorkspaceRepositoryImpl> repo;
    std::unique_ptr<InviteRepositoryImpl> invites;
};

TEST_F(WorkspaceRepositoryTest, RefreshStoresTeamsWithWhatTheListCannotTell) {
    // The user is a plain member of Club, so its owner is unknown and stored as an empty string;
    // the role in Mine is owner, so the signed-in user's id is filled in.
    teams({team("t-member", "Club", "member", 3), team("t-owned", "Mine", "owner", 1)});
    await(repo->refreshFromRemote());

    const auto club = await(repo->getWorkspace("t-member"));
    ASSERT_TRUE(club);
    EXPECT_EQ(club->ownerId, QString());
    EXPECT_EQ(club->kind, QStringLiteral("team"));
    EXPECT_EQ(club->role, QStringLiteral("member"));
    EXPECT_EQ(club->memberCount, 3);
    EXPECT_EQ(club->maxTeamSize, 8);
    EXPECT_EQ(club->version, 1);
    EXPECT_EQ(await(repo->getWorkspace("t-owned"))->ownerId, WorkspaceRepositoryImplTestU);

    // What the device learnt stays: the owner, the local update time and version, and a team
    // marked deleted here comes back while the server still lists it.
    exec(QStringLiteral("UPDATE workspaces SET owner_id = 'someone', version = 4, updated_at = 500, is_deleted = 1 "
                        "WHERE id = 't-member'"));
    teams({team("t-member", "Club renamed", "member", 4)});
    // Name and member count come from the second list, unlike the columns set by hand above. The
    // column updated_at holds epoch seconds, so 500 reads back as 500.
    await(repo->refreshFromRemote(true));
    const auto again = await(repo->getWorkspace("t-member"));
    EXPECT_EQ(again->ownerId, QStringLiteral("someone"));
    EXPECT_EQ(again->version, 4);
    EXPECT_EQ(again->updatedAt.toSecsSinceEpoch(), 500);
    EXPECT_FALSE(again->isDeleted);
    EXPECT_EQ(again->name, QStringLiteral("Club renamed"));
    EXPECT_EQ(again->memberCount, 4);
}

TEST_F(WorkspaceRepositoryTest, RefreshEndsQuietlyOnAServerFailureAndNeedsAUser) {
    server.enqueue("GET", api("/teams"), apiError(403, "nope"));
    // A refused refresh must not throw; the check after it shows that no team row was written.
    await(repo->refreshFromRemote(true));
    EXPECT_EQ(value("SELECT COUNT(*) FROM workspaces WHERE kind = 'team'").toInt(), 0);
    auth->user.reset();
    server.clearRequests();
    await(repo->refreshFromRemote(true));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WorkspaceRepositoryTest, WatchTeamsShowsStoredTeamsFirstThenWhatTheServerSays) {
    WorkspacesCompanion stored = WorkspacesCompanion::insert(QStringLiteral("team"), QString());
    stored.id = QStringLiteral("t1");
    stored.name = std::optional<QString>(QStringLiteral("Stored"));
    await(db().insert(stored));
    // The answer is held back until releaseHeld(), so the first value below can only be the stored
    // row, which has no role yet.
    server.setDefault("GET", api("/teams"), test::FakeResponse::held());

    test::StreamRecorder<QList<WorkspaceEntity>> rec;
    rec.listen(repo->watchTeams());
    ASSERT_TRUE(rec.waitForValues(1));
    ASSERT_EQ(rec.values.back().size(), 1);
    EXPECT_FALSE(rec.values.back().front().role);

    // The request must have reached the server before the release, or there would be no held
    // request to answer.
    ASSERT_TRUE(server.waitForRequests(1));
    server.releaseHeld(ok(Json{{"data", Json::array({team("t1", "Stored", "owner", 2)})}}));
    ASSERT_TRUE(test::pumpUntil([&] { return rec.values.back().front().role.has_value(); }));
    EXPECT_EQ(rec.values.back().front().role, QStringLiteral("owner"));
    EXPECT_EQ(rec.values.back().front().memberCount, 2);
}

TEST_F(WorkspaceRepositoryTest, MembersCarryTheirTrimmedDisplayNames) {
    // Display names are trimmed: padded Ada becomes Ada, while three spaces and null both give no
    // name at all, not an empty string.
    server.enqueue("GET", api("/teams/t1/members"),
                   ok(Json{{"data", Json::array({member("user-1", "owner", "  Ada  "), member("user-2", "member", "   "),
                                                 member("user-3", "member")})}}));
    test::StreamRecorder<QList<TeamMemberEntity>> rec;
    rec.listen(repo->watchMembers("t1"));
    // Waits for the full list because the stream may first give what is stored, which is fewer
    // than three members here.
    ASSERT_TRUE(test::pumpUntil([&] { return !rec.values.empty() && rec.values.back().size() == 3; }));
    // A reference into the recorder, so it is read before the next await, which could bring in
    // another value.
    const auto& members = rec.values.back();
    EXPECT_EQ(members[0].displayName, QStringLiteral("Ada"));
    EXPECT_FALSE(members[1].displayName);
    EXPECT_FALSE(members[2].displayName);
    EXPECT_EQ(members[1].role, QStringLiteral("member"));
    // Watching the members does not create a workspace row for their team.
    EXPECT_EQ(await(repo->getWorkspace("t1")), std::nullopt);
}

TEST_F(WorkspaceRepositoryTest, LeavingATeamDropsItHere) {
    teams({team("t1", "Club", "member", 3)});
    await(repo->refreshFromRemote());
    await(db().teamMembersDao().upsertMembers(
        {TeamMembersCompanion{QStringLiteral("t1"), WorkspaceRepositoryImplTestU, QStringLiteral("member"), now(), {}},
         TeamMembersCompanion{QStringLiteral("t1"), QStringLiteral("user-2"), QStringLiteral("owner"), now(), {}}}));
    server.enqueue("DELETE", api("/teams/t1/members/user-1"), test::FakeResponse::empty(204));

    // Removing oneself means leaving: the team row stays but is marked deleted and loses role and
    // member count, and both member rows go, user-2's included. No member list is fetched
    // afterwards; the DELETE went to the longer path and does not count in the last check.
    await(repo->removeMember("t1", WorkspaceRepositoryImplTestU));
    const auto left = await(repo->getWorkspace("t1"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->isDeleted);
    EXPECT_FALSE(left->role);
    EXPECT_FALSE(left->memberCount);
    EXPECT_EQ(value("SELECT COUNT(*) FROM team_members WHERE workspace_id = 't1'").toInt(), 0);
    EXPECT_TRUE(server.requestsTo(api("/teams/t1/members")).isEmpty());
}

TEST_F(WorkspaceRepositoryTest, RemovingAnotherMemberRefreshesTheMembersInTheBackground) {
    teams({team("t1", "Club", "owner", 2)});
    await(repo->refreshFromRemote());
    await(db().teamMembersDao().upsertMember(TeamMembersCompanion{QStringLiteral("t1"), QStringLiteral("user-2"),
                                                                  QStringLiteral("member"), now(), {}}));
    server.enqueue("DELETE", api("/teams/t1/members/user-2"), test::FakeResponse::empty(204));
    // Queued before removeMember() because the refresh starts by itself and nothing here awaits
    // it.
    server.enqueue("GET", api("/teams/t1/members"), ok(Json{{"data", Json::array({member("user-1", "owner")})}}));

    await(repo->removeMember("t1", "user-2"));
    EXPECT_FALSE(await(repo->getWorkspace("t1"))->isDeleted);
    EXPECT_EQ(value("SELECT COUNT(*) FROM team_members WHERE user_id = 'user-2'").toInt(), 0);
    // Three requests: the team list, the DELETE and the background member list. The stored count
    // falls from 2 to 1 only once that last answer is processed, hence the pumping.
    ASSERT_TRUE(server.waitForRequests(3));
    ASSERT_TRUE(test::pumpUntil([&] { return await(repo->getWorkspace("t1"))->memberCount == 1; }));
}

TEST_F(WorkspaceRepositoryTest, CreatingATeamMakesTheUserItsOwner) {
    server.enqueue("POST", api("/teams"), ok(Json{{"data", team("t9", "New", "owner", 1)}}));
    const WorkspaceEntity created = await(repo->createTeam("New"));
    EXPECT_EQ(created.id, QStringLiteral("t9"));
    EXPECT_EQ(created.ownerId, WorkspaceRepositoryImplTestU);
    EXPECT_EQ(server.requestsTo(api("/teams")).front().json()["name"], "New");
    EXPECT_EQ(value("SELECT role FROM team_members WHERE workspace_id = 't9' AND user_id = 'user-1'").toString(),
              QStringLiteral("owner"));
    // The owner's joining time comes from the clock, not from the created_at in the answer, which
    // is 5 January.
    EXPECT_EQ(value("SELECT joined_at FROM team_members WHERE workspace_id = 't9'").toLongLong(), now().toSecsSinceEpoch());
    const auto stored = await(repo->getWorkspace("t9"));
    EXPECT_EQ(stored->role, QStringLiteral("owner"));
    EXPECT_EQ(stored->memberCount, 1);
}

TEST_F(WorkspaceRepositoryTest, DeleteAndDissolve) {
    teams({team("t1", "Club", "owner", 2)});
    await(repo->refreshFromRemote());
    // Starting the dissolution reports progress, 3 of 10, and leaves the stored team as it was; it
    // is deleteTeam() that marks it deleted. This answer also has no data envelope.
    server.enqueue("POST", api("/teams/t1/dissolve"), ok(Json{{"status", "running"}, {"done", 3}, {"total", 10}}));
    EXPECT_EQ(await(repo->dissolveTeam("t1")), (WorkspaceDissolveProgress{QStringLiteral("running"), 3, 10}));
    EXPECT_FALSE(await(repo->getWorkspace("t1"))->isDeleted);

    server.enqueue("DELETE", api("/teams/t1"), test::FakeResponse::empty(204));
    await(repo->deleteTeam("t1"));
    const auto gone = await(repo->getWorkspace("t1"));
    EXPECT_TRUE(gone->isDeleted);
    EXPECT_FALSE(gone->role);
}

struct TeamFailureCase {
    const char* name;
    // Takes both repositories as arguments, so the same case can run on the fixture's pair and on
    // the broken pair.
    std::function<QCoro::Task<>(WorkspaceRepositoryImpl&, InviteRepositoryImpl&)> call;
    const char* fallback;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class TeamFailureTest : public WorkspaceRepositoryTest, public ::testing::WithParamInterface<TeamFailureCase> {};

// A server error carries the server's message; a broken exchange the operation's own text.
TEST_P(TeamFailureTest, ServerErrorsCarryTheServersMessage) {
    // Answers whatever path is requested, so one handler serves the whole table, and it does not
    // matter how many requests an operation makes.
    server.setHandler([](const test::RecordedRequest&) { return test::FakeResponse::json(403, Json{{"error", {{"message", "Not allowed here"}}}}); });
    auto e = expectThrows<NetworkException>([&] { await(GetParam().call(*repo, *invites)); });
    EXPECT_EQ(e.message(), QStringLiteral("Not allowed here"));
    EXPECT_TRUE(test::causeAs<QuorvelinApiException>(e.cause()).has_value());
}


// Remote sources whose every call fails with something that is not an answer of the server.
struct BrokenWorkspaceRemote final : MobileWorkspaceRemoteSource {
    // These are plain functions with no co_await or co_return: the exception leaves at the call
    // itself, before a task exists. The repository therefore has to make the call inside the part
    // that turns failures into NetworkException.
    QCoro::Task<std::vector<WorkspaceEntity>> listTeams(bool, QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<std::vector<TeamMemberEntity>> listMembers(QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<WorkspaceEntity> createTeam(QString, QString) override { throw std::runtime_error("broken"); }
    void invalidateTeamsCache() override {}
    QCoro::Task<> removeMember(QString, QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<> deleteTeam(QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<MobileDissolveProgress> dissolveTeam(QString) override { throw std::runtime_error("broken"); }
};

struct BrokenInviteRemote final : MobileInviteRemoteSource {
    QCoro::Task<std::vector<TeamInviteEntity>> listInvites(QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<TeamInviteEntity> createInvite(QString, QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<InvitePreviewEntity> previewByToken(QString) override { throw std::runtime_error("broken"); }
    QCoro::Task<AcceptInviteResult> acceptByToken(QString) override { throw std::runtime_error("broken"); }
};

TEST_P(TeamFailureTest, OtherFailuresGetTheOperationsOwnText) {
    // Uses the same signed-in auth, since otherwise the sign-in check would fail first with its
    // own message.
    WorkspaceRepositoryImpl broken(db().workspacesDao(), db().teamMembersDao(), std::make_shared<BrokenWorkspaceRemote>(),
                                   auth, clock, tasks);
    InviteRepositoryImpl brokenInvites(std::make_shared<BrokenInviteRemote>(), auth);
    const auto e = expectThrows<NetworkException>([&] { await(GetParam().call(broken, brokenInvites)); });
    EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().fallback));
    EXPECT_TRUE(e.cause());
}

// test::discard drops the result of a task, because call has to return a Task without a value;
// removeMember and deleteTeam already do. RemoveMember names user-2, not the signed-in user, so it
// takes the path for removing others.
INSTANTIATE_TEST_SUITE_P(
    Operations, TeamFailureTest,
    ::testing::Values(
        TeamFailureCase{"CreateTeam", [](auto& r, auto&) { return test::discard(r.createTeam("x")); }, "Failed to create team"},
        TeamFailureCase{"RemoveMember", [](auto& r, auto&) { return r.removeMember("t1", "user-2"); }, "Failed to remove team member"},
        TeamFailureCase{"DeleteTeam", [](auto& r, auto&) { return r.deleteTeam("t1"); }, "Failed to delete team"},
        TeamFailureCase{"DissolveTeam", [](auto& r, auto&) { return test::discard(r.dissolveTeam("t1")); }, "Failed to dissolve team"},
        TeamFailureCase{"CreateInvite", [](auto&, auto& i) { return test::discard(i.createInvite("t1", "member")); }, "Failed to create invite"},
        TeamFailureCase{"ListInvites", [](auto&, auto& i) { return test::discard(i.listInvites("t1")); }, "Failed to list invites"},
        TeamFailureCase{"PreviewInvite", [](auto&, auto& i) { return test::discard(i.previewByToken("tok")); }, "Failed to preview invite"},
        TeamFailureCase{"AcceptInvite", [](auto&, auto& i) { return test::discard(i.acceptByToken("tok")); }, "Failed to accept invite"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceRepositoryTest, TeamAndInviteChangesNeedASignedInUserButThePreviewDoesNot) {
    auth->user.reset();
    // The lambdas create their task when called, so call() sits inside expectThrows and an
    // exception is caught there whether it comes at once or on await.
    for (auto call : std::vector<std::function<QCoro::Task<>()>>{
             [&] { return test::discard(repo->createTeam("x")); }, [&] { return test::discard(invites->createInvite("t1", "member")); },
             [&] { return test::discard(invites->listInvites("t1")); }, [&] { return test::discard(invites->acceptByToken("tok")); }}) {
        const auto e = expectThrows<NetworkException>([&] { await(call()); });
        EXPECT_EQ(e.message(), QStringLiteral("Authentication required"));
    }
    EXPECT_EQ(server.requestCount(), 0);

    // The preview answer carries its fields at the top level, with no data envelope, and is read
    // while still signed out.
    server.enqueue("GET", api("/invites/tok"),
                   ok(Json{{"team_name", "Club"}, {"inviter_display_name", "Ada"}, {"member_count", 2}, {"is_full", false}}));
    const InvitePreviewEntity preview = await(invites->previewByToken("tok"));
    EXPECT_EQ(preview.teamName, QStringLiteral("Club"));
    EXPECT_EQ(preview.memberCount, 2);
}

TEST_F(WorkspaceRepositoryTest, ACreatedInviteAdmitsTwentyPeople) {
    server.enqueue("POST", api("/teams/t1/invites"),
                   ok(Json{{"invite_id", "i1"}, {"token", "secret"}, {"deep_link", "quorvelin://join/secret"},
                           {"qr_payload", "q"}, {"expires_at", "2026-04-01T00:00:00Z"}}));
    // The answer states neither a limit nor a use count, so 20 and 0 are filled in on this side,
    // and the workspace id comes from the argument.
    const TeamInviteEntity invite = await(invites->createInvite("t1", "member"));
    EXPECT_EQ(invite.maxUses, 20);
    EXPECT_EQ(invite.uses, 0);
    EXPECT_EQ(invite.workspaceId, QStringLiteral("t1"));
    EXPECT_EQ(server.requestsTo(api("/teams/t1/invites")).front().json()["role"], "member");

    // Being a member already is a successful result with its flag set, not an error.
    server.enqueue("POST", api("/invites/tok/accept"), ok(Json{{"workspace_id", "t1"}, {"role", "member"}, {"already_member", true}}));
    EXPECT_EQ(await(invites->acceptByToken("tok")), (AcceptInviteResult{QStringLiteral("t1"), QStringLiteral("member"), true}));
}

} // namespace
} // namespace qn
