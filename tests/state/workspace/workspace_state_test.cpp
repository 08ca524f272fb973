/*
 * Exercises workspace selection, membership and write permission: the rule functions are called
 * directly, while the stateful classes run over the repository implementation, a database and a
 * scripted HTTP server. The fixture builds the repository and the auth notifier; a test puts rows
 * and preferences in place, signs a user in or out and builds the models it looks at. Changes
 * reach those models through the event loop, so a check after a sign-in or a database write waits
 * in pumpUntil, which returns false after five seconds instead of throwing. Rules with many
 * branches are driven by tables of cases whose name field becomes the test name.
 */
#include "state/workspace/active_workspace.h"
#include "state/workspace/can_write_in_workspace.h"
#include "state/workspace/default_save_workspace_notifier.h"
#include "state/workspace/personal_workspace.h"
#include "state/team/team_members_model.h"
#include "state/workspace/workspace_entry_count.h"
#include "state/workspace/workspace_rules.h"
#include "state/workspace/workspaces_model.h"

#include "database/daos/team_members_dao.h"
#include "database/daos/workspaces_dao.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "services/repositories/workspace_repository_impl.h"
#include "core/domain/entities/link_entity.h"
#include "state/account/auth_state_notifier.h"

#include "services/repositories/repository_fixture.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "state/state_test_support.h"
#include "support/memory_preferences_store.h"
#include "support/qt_print.h"
#include "support/model_checks.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;
using test::pumpUntil;

// The same text serves as user id and as the id of the synthetic personal workspace, so several
// expectations below compare a workspace id with this constant.
const QString WorkspaceStateTestU = QStringLiteral("user-1");
// A fixed instant in UTC, handed to the rules as the current time so that createdAt can be
// compared exactly.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Builds a team whose name equals its id. The ids passed in begin with 't', which the SaveTarget
// test relies on to tell a team from a personal workspace.
WorkspaceEntity team(const QString& id, std::optional<QString> role = std::nullopt) {
    WorkspaceEntity w;
    w.id = id;
    w.kind = QStringLiteral("team");
    w.name = id;
    w.role = std::move(role);
    return w;
}

// ---- the shared rules -------------------------------------------------------------------------------

TEST(WorkspaceRulesTest, KeysAndTheSyntheticPersonalWorkspace) {
    // The user id is part of both keys; that is what keeps the choices of two accounts apart in
    // one preferences store.
    EXPECT_EQ(activeWorkspacePrefsKey(WorkspaceStateTestU), QStringLiteral("active_workspace_id_user-1"));
    EXPECT_EQ(defaultSaveWorkspacePrefsKey(WorkspaceStateTestU), QStringLiteral("default_save_workspace_id_user-1"));
    // Made from the user id and a time alone, without a database row. Id and owner are both the
    // user id, so code that finds that id in a workspace field can take it as the personal one.
    const WorkspaceEntity synthetic = personalWorkspaceEntity(WorkspaceStateTestU, kNow);
    EXPECT_EQ(synthetic.id, WorkspaceStateTestU);
    EXPECT_EQ(synthetic.ownerId, WorkspaceStateTestU);
    EXPECT_TRUE(synthetic.isPersonal());
    EXPECT_FALSE(synthetic.name);
    EXPECT_EQ(synthetic.maxTeamSize, 1);
    EXPECT_EQ(synthetic.version, 1);
    EXPECT_EQ(synthetic.createdAt, kNow);
    EXPECT_FALSE(synthetic.role);
}

TEST(WorkspaceRulesTest, ListScope) {
    // The entity gets an id that differs from the user id, as a stored personal row has, so the
    // results below show which of the two ids the rule picked.
    const WorkspaceEntity personal = [] {
        WorkspaceEntity w = personalWorkspaceEntity(WorkspaceStateTestU, kNow);
        w.id = QStringLiteral("ws-p");
        return w;
    }();
    // The flag in the scope says whether a link without a workspace counts as belonging there. It
    // is false for a team, or links without a workspace would turn up in the team's list.
    EXPECT_EQ(resolveLinkListWorkspaceScope(team("t1"), personal, WorkspaceStateTestU), (LinkListScope{"t1", false}));
    EXPECT_EQ(resolveLinkListWorkspaceScope(personal, personal, WorkspaceStateTestU), (LinkListScope{"ws-p", true}));
    EXPECT_EQ(resolveLinkListWorkspaceScope(personal, std::nullopt, WorkspaceStateTestU), (LinkListScope{"ws-p", true}));
    // With neither an active nor a personal workspace known, the user id itself becomes the scope
    // and links without a workspace still count as personal.
    EXPECT_EQ(resolveLinkListWorkspaceScope(std::nullopt, std::nullopt, WorkspaceStateTestU), (LinkListScope{WorkspaceStateTestU, true}));
}

// One input for linkBelongsToWorkspace. A linkWorkspace of nullopt leaves the link's field
// untouched while "" sets it to an empty string; the two must lead to the same answer.
struct MembershipCase {
    const char* name;
    std::optional<const char*> linkWorkspace;
    const char* scopeWorkspace;
    bool treatNullAsPersonal;
    bool belongs;
};

class Membership : public ::testing::TestWithParam<MembershipCase> {};

TEST_P(Membership, OfALinkInTheListScope) {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    // Assigned just when the case gives a value, so that the missing and the empty workspace
    // remain two different inputs.
    if (GetParam().linkWorkspace) {
        link.workspaceId = QString::fromUtf8(*GetParam().linkWorkspace);
    }
    EXPECT_EQ(linkBelongsToWorkspace(link, QString::fromUtf8(GetParam().scopeWorkspace), GetParam().treatNullAsPersonal, WorkspaceStateTestU),
              GetParam().belongs);
}

// The user id is an alias of the personal workspace: a link filed under user-1 belongs to ws-p
// when the flag is on, yet not to t1 with the flag off. The lambda at the end turns the name into
// the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, Membership,
    ::testing::Values(MembershipCase{"NoWorkspaceInPersonal", std::nullopt, "ws-p", true, true},
                      MembershipCase{"EmptyWorkspaceInPersonal", "", "ws-p", true, true},
                      MembershipCase{"NoWorkspaceInTeam", std::nullopt, "t1", false, false},
                      MembershipCase{"SameWorkspace", "t1", "t1", false, true},
                      MembershipCase{"UserIdInPersonal", "user-1", "ws-p", true, true},
                      MembershipCase{"UserIdInTeam", "user-1", "t1", false, false},
                      MembershipCase{"OtherTeam", "t2", "t1", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two teams and no stored personal workspace give three options: the synthetic personal one at
// index 0, then the teams in the order given, which puts t2 at index 2.
TEST(WorkspaceRulesTest, DestinationsStartWithThePersonalWorkspace) {
    const QList<WorkspaceEntity> teams{team("t1"), team("t2")};
    const auto withoutStored = workspaceDestinationOptions(std::nullopt, teams, WorkspaceStateTestU, kNow);
    ASSERT_EQ(withoutStored.size(), 3);
    EXPECT_EQ(withoutStored[0].id, WorkspaceStateTestU);
    EXPECT_EQ(withoutStored[2].id, QStringLiteral("t2"));
    // A team handed in as "personal" is not taken as one.
    EXPECT_EQ(workspaceDestinationOptions(team("t9"), teams, WorkspaceStateTestU, kNow)[0].id, WorkspaceStateTestU);
}

// One input for the capture target. Each of the three optional fields stands for the answer of one
// lookup, nullopt meaning that the lookup finds nothing.
struct SaveCase {
    const char* name;
    std::optional<const char*> active;
    std::optional<const char*> stored;
    std::optional<const char*> userId;
    const char* expected;
};

class SaveTarget : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveTarget, OfANewCapture) {
    const SaveCase& c = GetParam();
    // The optional is spelled out in the first branch so that the conditional has a type to which
    // nullopt can convert.
    const auto opt = [](std::optional<const char*> v) {
        return v ? std::optional<QString>(QString::fromUtf8(*v)) : std::nullopt;
    };
    const QList<WorkspaceEntity> teams{team("t1"), team("t2")};
    // The resolver takes lookups instead of values, so this table can cover the combinations
    // without building the notifiers. Their order in the call is active workspace, stored default,
    // teams, user id.
    const QString target = resolveCaptureWorkspaceIdWith(
        [&]() -> std::optional<WorkspaceEntity> {
            if (!c.active) {
                return std::nullopt;
            }
            // A leading 't' marks a team; user-1 takes the other branch and yields the synthetic
            // personal workspace.
            return QString::fromUtf8(*c.active).startsWith('t') ? team(QString::fromUtf8(*c.active))
                                                                  : personalWorkspaceEntity(WorkspaceStateTestU, kNow);
        },
        [&] { return opt(c.stored); }, [&] { return teams; }, [&] { return opt(c.userId); });
    EXPECT_EQ(target, QString::fromUtf8(c.expected));
}

// Shows the precedence. An active team beats a stored one, so t2 wins over t1. With a personal
// workspace active, the stored t1 is used, but t-gone is not among t1 and t2 and falls back to
// user-1. A stored ws-p is no team either and also ends as the user id. Without a user the result
// is a fixed id.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTarget,
    ::testing::Values(SaveCase{"ActiveTeamWins", "t2", "t1", "user-1", "t2"},
                      SaveCase{"StoredTeam", "user-1", "t1", "user-1", "t1"},
                      SaveCase{"TeamLeft", "user-1", "t-gone", "user-1", "user-1"},
                      SaveCase{"StoredPersonal", std::nullopt, "ws-p", "user-1", "user-1"},
                      SaveCase{"NothingStored", std::nullopt, std::nullopt, "user-1", "user-1"},
                      SaveCase{"Guest", std::nullopt, std::nullopt, std::nullopt, "00000000-0000-4000-a000-000000000001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceRulesTest, OnlyATeamsOwnerMovesALinkOut) {
    // An empty id, the user id and the stored personal id are three ways of saying personal.
    // Anything else is a team, even when the personal id is not known, as with t1 below.
    EXPECT_FALSE(linkSourceIsTeamWorkspace(QString(), QStringLiteral("ws-p"), WorkspaceStateTestU));
    EXPECT_FALSE(linkSourceIsTeamWorkspace(WorkspaceStateTestU, QStringLiteral("ws-p"), WorkspaceStateTestU));
    EXPECT_FALSE(linkSourceIsTeamWorkspace(QStringLiteral("ws-p"), QStringLiteral("ws-p"), WorkspaceStateTestU));
    EXPECT_TRUE(linkSourceIsTeamWorkspace(QStringLiteral("t1"), std::nullopt, WorkspaceStateTestU));
    // The second argument tells whether the link lies in a team. Inside one, a missing role is
    // refused just like a member's; outside one the role plays no part.
    EXPECT_TRUE(canMoveLinkOutOfWorkspace(QStringLiteral("owner"), true));
    EXPECT_FALSE(canMoveLinkOutOfWorkspace(QStringLiteral("member"), true));
    EXPECT_FALSE(canMoveLinkOutOfWorkspace(std::nullopt, true));
    EXPECT_TRUE(canMoveLinkOutOfWorkspace(std::nullopt, false));
}

// ---- the state over the real repository --------------------------------------------------------------

class WorkspaceStateTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        // The base comes first because the lines after it use the server, database, client and
        // clock inherited from it.
        RepositoryTest::SetUp();
        // Default answer for the team list, so a test that lets a model ask the server gets an
        // empty list without scripting it.
        server.setDefault("GET", api("/teams"), ok(Json{{"data", Json::array()}}));
        remote = std::make_shared<MobileWorkspaceRemoteSourceImpl>(client, clock, tasks);
        // Reads and writes rows through the two DAOs and reaches the server through the remote
        // source, which therefore has to be created before it.
        workspaces = std::make_shared<WorkspaceRepositoryImpl>(db().workspacesDao(), db().teamMembersDao(), remote,
                                                               auth, clock, tasks);
        authState = std::make_unique<AuthStateNotifier>(auth);
    }
    void TearDown() override {
        // The active workspace holds a raw pointer to the auth notifier and shares the repository,
        // so it is released while both still exist and before the base takes its part down.
        active.reset();
        RepositoryTest::TearDown();
    }

    // Kind and owner are the arguments of insert, id and name travel in the companion. The wait
    // means that the row is in the database when this returns, so a model built next can find it.
    void storeWorkspace(const QString& id, const QString& kind, const QString& owner) {
        WorkspacesCompanion others;
        others.id = id;
        others.name = std::optional<QString>(id);
        awaitTask(db().workspacesDao().upsertWorkspace(WorkspacesCompanion::insert(kind, owner, others)));
    }
    // Writes one membership and waits for it. The role is stored as plain text; the tests use
    // owner, member and viewer.
    void storeMember(const QString& workspaceId, const QString& userId, const QString& role) {
        TeamMembersCompanion m;
        m.workspaceId = workspaceId;
        m.userId = userId;
        m.role = role;
        m.joinedAt = now();
        awaitTask(db().teamMembersDao().upsertMember(std::move(m)));
    }
    // Called by the test rather than by SetUp, because the workspace chosen at the start depends
    // on the rows, preferences and sign-in that the test has prepared by then.
    void makeActive() {
        ActiveWorkspaceDeps deps;
        deps.authState = authState.get();
        deps.preferences = preferences;
        deps.workspaces = workspaces;
        // Just counts. A test can thus see that a switch asked for a sync without a sync taking
        // place.
        deps.triggerBackgroundSync = [this]() -> QCoro::Task<> {
            ++backgroundSyncs;
            co_return;
        };
        deps.clock = clock;
        deps.tasks = tasks;
        active = std::make_unique<ActiveWorkspace>(std::move(deps));
    }
    // Both conditions are tested in one step, so an id that shows while the workspace is still
    // loading is not taken for the final one.
    bool activeIs(const QString& id) {
        return pumpUntil([&] { return !active->isLoading() && active->workspaceId() == id; });
    }
    // An absent key reads as an empty string here, so a test that needs to prove absence asks the
    // map with contains instead.
    QString storedActive() const { return preferences->values.value(activeWorkspacePrefsKey(WorkspaceStateTestU)); }

    std::shared_ptr<test::ScriptedAuthRepository> auth = std::make_shared<test::ScriptedAuthRepository>();
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<MobileWorkspaceRemoteSource> remote;
    std::shared_ptr<WorkspaceRepositoryImpl> workspaces;
    std::unique_ptr<AuthStateNotifier> authState;
    // Declared after the notifier and the repository it uses, so it is also destroyed before them
    // if the test ends without the reset in TearDown.
    std::unique_ptr<ActiveWorkspace> active;
    // Raised by the trigger given in makeActive. The framework builds a new fixture for each test,
    // so it starts at zero.
    int backgroundSyncs = 0;
};

TEST_F(WorkspaceStateTest, AGuestWorksInTheSyntheticPersonalWorkspaceAndCannotSwitch) {
    auth->signOutNow();
    makeActive();
    // No pumping is needed: a guest's workspace is expected to be there as soon as the object is
    // built.
    ASSERT_TRUE(active->workspace());
    EXPECT_EQ(active->workspaceId(), kGuestUserId);
    EXPECT_TRUE(active->workspace()->isPersonal());

    // For a guest the switch yields an empty result instead of an exception, and the preferences
    // stay empty. A signed-in user who names an unknown team gets an exception, as a later test
    // shows.
    EXPECT_FALSE(awaitTask(active->switchWorkspace(QStringLiteral("t1"))));
    EXPECT_EQ(active->workspaceId(), kGuestUserId);
    EXPECT_TRUE(preferences->values.isEmpty());

    WorkspacesModel teams(authState.get(), workspaces);

    const auto teamChecks = test::checkModel(&teams);
    TeamMembersModel members(QStringLiteral("t1"), authState.get(), workspaces);
    const auto memberChecks = test::checkModel(&members);
    PersonalWorkspace personal(authState.get(), workspaces, clock);
    EXPECT_EQ(teams.count(), 0);
    EXPECT_FALSE(teams.isLoading());
    EXPECT_EQ(members.count(), 0);
    EXPECT_EQ(personal.workspaceId(), kGuestUserId);
    // The request log proves that the models built above asked the server for no teams on behalf
    // of a guest.
    EXPECT_TRUE(server.requestsTo(api("/teams")).isEmpty());
}

TEST_F(WorkspaceStateTest, StartsInTheStoredPersonalWorkspaceWhenNothingIsStored) {
    storeWorkspace("ws-p", "personal", WorkspaceStateTestU);
    auth->signIn(WorkspaceStateTestU);
    makeActive();
    EXPECT_TRUE(activeIs(QStringLiteral("ws-p")));
    // The start picked ws-p by itself; such an automatic choice is not written to the preferences,
    // which record what the user switched to.
    EXPECT_FALSE(preferences->values.contains(activeWorkspacePrefsKey(WorkspaceStateTestU)));
}

TEST_F(WorkspaceStateTest, AStoredTeamThatIsGoneStartsInTheSyntheticPersonalWorkspace) {
    // Names a team for which no row is stored. The start falls back to the synthetic workspace but
    // leaves this preference as it is, in contrast to a team that is deleted while active.
    preferences->values[activeWorkspacePrefsKey(WorkspaceStateTestU)] = QStringLiteral("t-gone");
    auth->signIn(WorkspaceStateTestU);
    makeActive();
    EXPECT_TRUE(activeIs(WorkspaceStateTestU));
    EXPECT_EQ(storedActive(), QStringLiteral("t-gone"));
}

TEST_F(WorkspaceStateTest, SwitchingRemembersTheWorkspaceAndSyncsAtOnce) {
    storeWorkspace("t1", "team", WorkspaceStateTestU);
    auth->signIn(WorkspaceStateTestU);
    makeActive();
    // Waits for the first load to end, so that the switch below starts from a settled state.
    ASSERT_TRUE(activeIs(WorkspaceStateTestU));

    const auto switched = awaitTask(active->switchWorkspace(QStringLiteral("t1")));
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->id, QStringLiteral("t1"));
    EXPECT_EQ(active->workspaceId(), QStringLiteral("t1"));
    EXPECT_TRUE(active->isTeam());
    EXPECT_EQ(storedActive(), QStringLiteral("t1"));
    // Pumped rather than checked directly, since the sync may be triggered after the switch has
    // already given its result.
    EXPECT_TRUE(pumpUntil([&] { return backgroundSyncs == 1; }));

    // The failure is reported twice: thrown to the caller and kept in hasError and errorText. FAIL
    // returns from the test, so a switch that does not throw ends the test as failed.
    try {
        awaitTask(active->switchWorkspace(QStringLiteral("t-unknown")));
        FAIL() << "no failure";
    } catch (const ValidationException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Workspace not found"));
    }
    EXPECT_TRUE(active->hasError());
    EXPECT_EQ(active->errorText(), QStringLiteral("Workspace not found"));
    // A failed switch must not disturb the remembered choice.
    EXPECT_EQ(storedActive(), QStringLiteral("t1"));
}

// One outcome of losing the active team. personalStored decides whether the row ws-p exists before
// sign-in, and with it whether the fallback is that row or the synthetic workspace named by the
// user id.
struct GoneTeamCase {
    const char* name;
    bool personalStored;
    const char* fallback;
};

// Uses WithParamInterface because WorkspaceStateTest already brings the test base class;
// TestWithParam would add it a second time.
class GoneTeam : public WorkspaceStateTest, public ::testing::WithParamInterface<GoneTeamCase> {};

TEST_P(GoneTeam, DeletedWhileActiveGivesWayToThePersonalWorkspace) {
    if (GetParam().personalStored) {
        storeWorkspace("ws-p", "personal", WorkspaceStateTestU);
    }
    storeWorkspace("t1", "team", WorkspaceStateTestU);
    preferences->values[activeWorkspacePrefsKey(WorkspaceStateTestU)] = QStringLiteral("t1");
    auth->signIn(WorkspaceStateTestU);
    makeActive();
    ASSERT_TRUE(activeIs(QStringLiteral("t1")));

    // Nothing is called on the active workspace here. It has to notice the deletion through the
    // database and move on by itself.
    awaitTask(db().workspacesDao().markDeleted(QStringLiteral("t1"), now()));

    EXPECT_TRUE(activeIs(QString::fromUtf8(GetParam().fallback)));
    // The fallback also replaces t1 in the preferences, so the next start does not look for the
    // deleted team.
    EXPECT_EQ(storedActive(), QString::fromUtf8(GetParam().fallback));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoneTeam,
                         ::testing::Values(GoneTeamCase{"ToTheStoredOne", true, "ws-p"},
                                           GoneTeamCase{"ToTheSyntheticOne", false, "user-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceStateTest, AnotherUserGetsTheirOwnActiveWorkspace) {
    storeWorkspace("t1", "team", WorkspaceStateTestU);
    storeWorkspace("t2", "team", QStringLiteral("user-2"));
    preferences->values[activeWorkspacePrefsKey(WorkspaceStateTestU)] = QStringLiteral("t1");
    preferences->values[activeWorkspacePrefsKey(QStringLiteral("user-2"))] = QStringLiteral("t2");
    auth->signIn(WorkspaceStateTestU);
    makeActive();
    ASSERT_TRUE(activeIs(QStringLiteral("t1")));

    // The user changes without a sign-out in between. The same object must follow the auth state
    // and read the preference under the new user's key, which gives t2.
    auth->signIn(QStringLiteral("user-2"));
    EXPECT_TRUE(activeIs(QStringLiteral("t2")));
    auth->signOutNow();
    EXPECT_TRUE(activeIs(kGuestUserId));
}

TEST_F(WorkspaceStateTest, ListsFollowTheDatabaseAndAskTheServerForTeams) {
    // Stored in the order t-b, t-a, so finding t-a in the first row below shows that the list is
    // sorted and does not follow insertion.
    storeWorkspace("t-b", "team", WorkspaceStateTestU);
    storeWorkspace("t-a", "team", WorkspaceStateTestU);
    storeMember("t-a", WorkspaceStateTestU, "owner");
    storeMember("t-a", QStringLiteral("user-2"), "viewer");
    auth->signIn(WorkspaceStateTestU);

    WorkspacesModel teams(authState.get(), workspaces);

    const auto teamChecks = test::checkModel(&teams);
    TeamMembersModel members(QStringLiteral("t-a"), authState.get(), workspaces);
    const auto memberChecks = test::checkModel(&members);
    PersonalWorkspace personal(authState.get(), workspaces, clock);
    // The three load independently of one another; one combined wait keeps the checks below from
    // reading a half-filled state.
    ASSERT_TRUE(pumpUntil([&] { return teams.count() == 2 && members.count() == 2 && !personal.isLoading(); }));
    EXPECT_EQ(teams.data(teams.index(0), WorkspacesModel::IdRole).toString(), QStringLiteral("t-a"));
    EXPECT_EQ(personal.workspaceId(), WorkspaceStateTestU);
    // The refresh runs in the background, so the log is read after a request has arrived.
    EXPECT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(server.requestsTo(api("/teams")).isEmpty());

    // Until now the personal workspace was the synthetic one with the user id. The new row must
    // replace it without the object being rebuilt.
    storeWorkspace("ws-p", "personal", WorkspaceStateTestU);
    EXPECT_TRUE(pumpUntil([&] { return personal.workspaceId() == QStringLiteral("ws-p"); }));
}

// One input for the write check. signedInAs of nullopt means signed out, and workspaceId names the
// workspace whose members are loaded.
struct WriteCase {
    const char* name;
    std::optional<const char*> signedInAs;
    const char* workspaceId;
    std::optional<const char*> role; // the user's membership; none: not a member
    bool canWrite;
};

class WritePermission : public WorkspaceStateTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WritePermission, InAWorkspace) {
    const WriteCase& c = GetParam();
    storeWorkspace("ws-p", "personal", WorkspaceStateTestU);
    // The team's owner column names user-2 in each case, so what user-1 may do follows from the
    // membership row alone. The Owner case gives user-1 the role owner without changing that
    // column.
    storeWorkspace("t1", "team", QStringLiteral("user-2"));
    storeMember("t1", QStringLiteral("user-2"), "owner");
    if (c.role) {
        storeMember("t1", WorkspaceStateTestU, QString::fromUtf8(*c.role));
    }
    if (c.signedInAs) {
        auth->signIn(QString::fromUtf8(*c.signedInAs));
    } else {
        auth->signOutNow();
    }
    TeamMembersModel members(QString::fromUtf8(c.workspaceId), authState.get(), workspaces);
    const auto memberChecks = test::checkModel(&members);
    PersonalWorkspace personal(authState.get(), workspaces, clock);
    // Takes raw pointers to the notifier and both models, so it is declared last and goes first at
    // the end of the scope.
    CanWriteInWorkspace permission(authState.get(), &members, &personal);
    ASSERT_TRUE(pumpUntil([&] { return !members.isLoading() && !personal.isLoading(); }));
    EXPECT_EQ(permission.canWrite(), c.canWrite);
}

// ws-p and user-1 have no membership rows, yet writing is allowed there because the id is
// recognised as personal. In t1 the role decides: member and owner may write, a viewer or a user
// without a row may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePermission,
    ::testing::Values(WriteCase{"SignedOut", std::nullopt, "t1", "member", false},
                      WriteCase{"Member", "user-1", "t1", "member", true},
                      WriteCase{"Owner", "user-1", "t1", "owner", true},
                      WriteCase{"Viewer", "user-1", "t1", "viewer", false},
                      WriteCase{"NotAMember", "user-1", "t1", std::nullopt, false},
                      WriteCase{"SyntheticPersonal", "user-1", "user-1", std::nullopt, true},
                      WriteCase{"StoredPersonal", "user-1", "ws-p", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceStateTest, WritingIsAllowedWhileTheMemberListIsUnknown) {
    auth->signIn(WorkspaceStateTestU);
    TeamMembersModel members(QStringLiteral("t1"), authState.get(), workspaces);
    const auto memberChecks = test::checkModel(&members);
    PersonalWorkspace personal(authState.get(), workspaces, clock);
    CanWriteInWorkspace permission(authState.get(), &members, &personal);
    // Must be checked before the event loop runs, since the list can finish loading as soon as it
    // does.
    ASSERT_TRUE(members.isLoading());
    // An unknown list counts as permission. Once it has loaded and holds no row for this user, the
    // same question is answered with no.
    EXPECT_TRUE(permission.canWrite());
    ASSERT_TRUE(pumpUntil([&] { return !members.isLoading() && !personal.isLoading(); }));
    EXPECT_FALSE(permission.canWrite());
}

TEST_F(WorkspaceStateTest, TheDefaultSaveWorkspaceIsKeptPerUser) {
    auth->signIn(WorkspaceStateTestU);
    DefaultSaveWorkspaceNotifier defaultSave(authState.get(), preferences);
    WorkspacesModel teams(authState.get(), workspaces);
    const auto teamChecks = test::checkModel(&teams);
    EXPECT_FALSE(defaultSave.workspaceId());
    // Nothing is stored yet, so the resolver falls back to the user id as the personal
    // destination.
    EXPECT_EQ(resolveDefaultSaveWorkspaceId(defaultSave, *authState, teams), WorkspaceStateTestU);

    storeWorkspace("t1", "team", WorkspaceStateTestU);
    // A stored team counts just while it is in the teams model, so the test waits for t1 to be
    // listed before it sets the default.
    ASSERT_TRUE(pumpUntil([&] { return teams.count() == 1; }));
    defaultSave.setWorkspaceId(QStringLiteral("t1"));
    EXPECT_EQ(preferences->values.value(defaultSaveWorkspacePrefsKey(WorkspaceStateTestU)), QStringLiteral("t1"));
    EXPECT_EQ(resolveDefaultSaveWorkspaceId(defaultSave, *authState, teams), QStringLiteral("t1"));

    // The team left: the personal destination, as the user id.
    awaitTask(db().workspacesDao().markDeleted(QStringLiteral("t1"), now()));
    ASSERT_TRUE(pumpUntil([&] { return teams.count() == 0; }));
    EXPECT_EQ(resolveDefaultSaveWorkspaceId(defaultSave, *authState, teams), WorkspaceStateTestU);

    auth->signOutNow();
    // Signing out moves the notifier to the guest's key, where nothing is stored. The t1 saved for
    // user-1 stays in the preferences.
    EXPECT_FALSE(defaultSave.workspaceId());
    defaultSave.setWorkspaceId(QStringLiteral("ws-x"));
    EXPECT_EQ(preferences->values.value(defaultSaveWorkspacePrefsKey(kGuestUserId)), QStringLiteral("ws-x"));
    // Setting no workspace removes the key altogether; it does not leave an empty value behind.
    defaultSave.setWorkspaceId(std::nullopt);
    EXPECT_FALSE(preferences->values.contains(defaultSaveWorkspacePrefsKey(kGuestUserId)));

    // A broken store reads as none and a write failure is ignored.
    preferences->broken = true;
    auth->signIn(WorkspaceStateTestU);
    // The store still holds t1 for user-1 from above, so an empty answer here comes from the
    // failing read and not from a missing key.
    EXPECT_FALSE(defaultSave.workspaceId());
    defaultSave.setWorkspaceId(QStringLiteral("t1"));
    // The write failed, but the new choice is kept in memory for as long as the notifier lives.
    EXPECT_EQ(defaultSave.workspaceIdText(), QStringLiteral("t1"));
}

// Records the arguments of each count request and answers 7, so a test can check for whom the
// count was asked.
class CountingLinks : public test::FakeLinkRepository {
public:
    QCoro::Task<int> countLinksInWorkspace(QString userId, bool legacy, std::optional<QString> workspaceId) override {
        // An entry reads like "user-1 legacy ws-p"; a missing workspace id appears as a dash.
        calls << userId + (legacy ? QStringLiteral(" legacy ") : QStringLiteral(" ")) + workspaceId.value_or("-");
        co_return 7;
    }
    QStringList calls;
};

TEST_F(WorkspaceStateTest, EntryCountsAreForTheCurrentUserOrTheGuest) {
    auto links = std::make_shared<CountingLinks>();
    // Nobody is signed in yet, so the first count is made for the guest.
    WorkspaceEntryCount count(QStringLiteral("ws-p"), true, authState.get(), links, tasks);
    ASSERT_TRUE(pumpUntil([&] { return !count.isLoading(); }));
    EXPECT_EQ(count.count(), 7);

    auth->signIn(WorkspaceStateTestU);
    // Waits for the second call as well. Right after the sign-in isLoading could still be false
    // because the new count has not begun.
    ASSERT_TRUE(pumpUntil([&] { return links->calls.size() == 2 && !count.isLoading(); }));
    EXPECT_EQ(links->calls, (QStringList{kGuestUserId + " legacy ws-p", "user-1 legacy ws-p"}));
}

} // namespace
} // namespace qn
