/*
 * Runs the access objects for categories, workspaces, team members, API call logs and devices
 * against the fixture's database. Each test writes its own rows and compares what comes back from
 * single reads and from watches. awaitTask waits for one call to finish, while waitFor waits until
 * a watch's result meets a condition, because a watch reruns some time after the write. Where a
 * watch is tested, its first() is awaited before the write it has to follow, so the later result
 * must come from a rerun.
 */
#include "database/daos/api_call_log_dao.h"
#include "database/daos/categories_dao.h"
#include "database/daos/devices_dao.h"
#include "database/daos/team_members_dao.h"
#include "database/daos/workspaces_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

const QString SmallDaosTestU = QStringLiteral("user-u");
// A second user. Categories and links of this user must stay out of the first user's results,
// whereas a team of this user is listed like the others.
const QString SmallDaosTestV = QStringLiteral("user-v");
const QString SmallDaosTestW = QStringLiteral("ws-w");

// ---- categories ---------------------------------------------------------------------------------

class CategoriesDaoTest : public DaoTest {
protected:
    CategoriesDao& dao() { return db().categoriesDao(); }

    // Inserts through the database instead of the access object, so a row can start out deleted or
    // in a workspace.
    void addCategory(const QString& id, const QString& user, std::optional<QString> workspace, int sortOrder,
                     bool deleted = false) {
        CategoriesCompanion c;
        c.id = id;
        c.name = QStringLiteral("C ") + id;
        c.userId = user;
        c.workspaceId = workspace;
        c.sortOrder = sortOrder;
        c.isDeleted = deleted;
        awaitTask(db().insert(c));
    }
};

TEST_F(CategoriesDaoTest, CatalogueIsTheUsersLiveRowsWithoutWorkspaceBySortOrder) {
    // The rows go in against their sort order, so insertion order would fail the check. The three
    // rows after these two each break one condition and have sort order 0, so they would show up
    // at the front if they were let through.
    addCategory("second", SmallDaosTestU, std::nullopt, 2);
    addCategory("first", SmallDaosTestU, std::nullopt, 1);
    addCategory("inWorkspace", SmallDaosTestU, SmallDaosTestW, 0);
    addCategory("deleted", SmallDaosTestU, std::nullopt, 0, true);
    addCategory("theirs", SmallDaosTestV, std::nullopt, 0);
    auto watch = dao().watchAllCategories(SmallDaosTestU);
    EXPECT_EQ(idsOf(awaitTask(watch->first())), (QStringList{"first", "second"}));
    addCategory("zeroth", SmallDaosTestU, std::nullopt, 0);
    // The watch is not asked again: the third row can only appear through a rerun after the
    // insert. latest() then holds that result, with sort order 0 in front of 1 and 2.
    EXPECT_TRUE(waitFor<std::vector<Category>>(watch, [](const auto& rows) { return rows.size() == 3; }));
    EXPECT_EQ(idsOf(*watch->latest()).front(), "zeroth");

    // Found by id whatever its workspace or deletion, but only for its user.
    EXPECT_TRUE(awaitTask(dao().getCategoryById("inWorkspace", SmallDaosTestU)).has_value());
    EXPECT_TRUE(awaitTask(dao().getCategoryById("deleted", SmallDaosTestU)).has_value());
    EXPECT_FALSE(awaitTask(dao().getCategoryById("theirs", SmallDaosTestU)).has_value());
}

// One scope for the count. Without a workspace the count spans them all; includeNull adds rows
// without a workspace to a given one.
struct SmallDaosTestCountCase {
    const char* name;
    bool includeNull;
    std::optional<QString> workspace;
    int expected;
};

class CategoryCountTest : public CategoriesDaoTest, public ::testing::WithParamInterface<SmallDaosTestCountCase> {};

TEST_P(CategoryCountTest, CountsTheUsersLiveLinksOfTheCategory) {
    // Puts a link into the category "cat" unless told otherwise, so each call below needs to state
    // only what sets its row apart.
    auto add = [&](const char* id, const QString& user, std::optional<QString> ws, bool deleted = false,
                   const char* category = "cat") {
        auto c = link(QString::fromLatin1(id), user, std::move(ws));
        c.categoryId = std::optional<QString>(QString::fromLatin1(category));
        c.isDeleted = deleted;
        insert(c);
    };
    // The first four rows can count, depending on the scope: all 4 without a workspace, inW and
    // inW2 for ws-w, and noWs as a third when rows without a workspace are included. The last
    // three fail on deletion, user or category in each scope.
    add("inW", SmallDaosTestU, SmallDaosTestW);
    add("inW2", SmallDaosTestU, SmallDaosTestW);
    add("noWs", SmallDaosTestU, std::nullopt);
    add("otherWs", SmallDaosTestU, QStringLiteral("ws-other"));
    add("deleted", SmallDaosTestU, SmallDaosTestW, true);
    add("theirs", SmallDaosTestV, SmallDaosTestW);
    add("otherCategory", SmallDaosTestU, SmallDaosTestW, false, "cat2");
    const auto& p = GetParam();
    EXPECT_EQ(awaitTask(dao().getCategoryLinkCount("cat", SmallDaosTestU, p.includeNull, p.workspace)), p.expected);
}

// With no workspace given, rows without one are counted already, so the flag makes no difference
// and both of the first cases expect 4.
INSTANTIATE_TEST_SUITE_P(Scopes, CategoryCountTest,
                         ::testing::Values(SmallDaosTestCountCase{"NoWorkspace", false, std::nullopt, 4},
                                           SmallDaosTestCountCase{"NoWorkspaceFlagIgnored", true, std::nullopt, 4},
                                           SmallDaosTestCountCase{"Workspace", false, QStringLiteral("ws-w"), 2},
                                           SmallDaosTestCountCase{"WorkspaceWithNull", true, QStringLiteral("ws-w"), 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- workspaces ---------------------------------------------------------------------------------

class WorkspacesDaoTest : public DaoTest {
protected:
    WorkspacesDao& dao() { return db().workspacesDao(); }

    // The offset shifts the creation time by seconds. It matters only where the newest of several
    // personal workspaces is chosen.
    void addWorkspace(const QString& id, const QString& kind, const QString& owner, std::optional<QString> name,
                      int createdOffset = 0) {
        WorkspacesCompanion c;
        c.id = id;
        c.kind = kind;
        c.ownerId = owner;
        c.name = name;
        c.createdAt = now().addSecs(createdOffset);
        awaitTask(dao().upsertWorkspace(c));
    }
};

TEST_F(WorkspacesDaoTest, TeamsByNameWithoutDeletedOnesWhichGetByIdStillFinds) {
    // The names run against the insertion order and the ids, so t2 before t1 proves sorting by
    // name. The owners differ because teams are listed whoever owns them, and the personal
    // workspace must not appear.
    addWorkspace("t1", "team", SmallDaosTestU, QStringLiteral("Beta"));
    addWorkspace("t2", "team", SmallDaosTestV, QStringLiteral("Alpha"));
    addWorkspace("p", "personal", SmallDaosTestU, std::nullopt);
    auto watch = dao().watchTeams();
    EXPECT_EQ(idsOf(awaitTask(dao().getAllTeams())), (QStringList{"t2", "t1"}));
    EXPECT_EQ(idsOf(awaitTask(watch->first())), (QStringList{"t2", "t1"}));

    const QDateTime first = now().addSecs(10);
    EXPECT_EQ(awaitTask(dao().markDeleted("t2", first)), 1);
    EXPECT_EQ(idsOf(awaitTask(dao().getAllTeams())), QStringList{"t1"});
    EXPECT_TRUE(waitFor<std::vector<WorkspaceEntry>>(watch, [](const auto& rows) { return rows.size() == 1; }));
    auto row = awaitTask(dao().getById("t2"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isDeleted);
    // Compared in whole seconds, so a fraction lost in storage does not matter.
    EXPECT_EQ(row->deletedAt->toSecsSinceEpoch(), first.toSecsSinceEpoch());
    EXPECT_EQ(row->version, 1);

    // Marking again moves the times once more.
    const QDateTime second = now().addSecs(20);
    EXPECT_EQ(awaitTask(dao().markDeleted("t2", second)), 1);
    row = awaitTask(dao().getById("t2"));
    EXPECT_EQ(row->deletedAt->toSecsSinceEpoch(), second.toSecsSinceEpoch());
    EXPECT_EQ(row->updatedAt.toSecsSinceEpoch(), second.toSecsSinceEpoch());
    // Zero means that no row has this id. A team that was already deleted still counted as 1
    // above, so the result does not tell whether the mark was new.
    EXPECT_EQ(awaitTask(dao().markDeleted("missing", second)), 0);
}

TEST_F(WorkspacesDaoTest, WatchByIdEmitsNoneUntilTheRowExists) {
    auto watch = dao().watchById("w");
    // The watch delivers an empty result at once instead of holding back until there is a row, so
    // first() completes here.
    EXPECT_FALSE(awaitTask(watch->first()).has_value());
    addWorkspace("w", "team", SmallDaosTestU, QStringLiteral("Team"));
    EXPECT_TRUE(waitFor<std::optional<WorkspaceEntry>>(watch, [](const auto& row) { return row.has_value(); }));
    // A deleted row is still the row of that id.
    awaitTask(dao().markDeleted("w", now()));
    // The row is tested before its flag is read, because this watch can also deliver an empty
    // optional.
    EXPECT_TRUE(waitFor<std::optional<WorkspaceEntry>>(watch, [](const auto& row) { return row && row->isDeleted; }));
}

TEST_F(WorkspacesDaoTest, PersonalByOwnerTakesTheNewestOfTwoLiveRows) {
    // A new database already holds the guest's personal workspace.
    EXPECT_EQ(awaitTask(dao().getPersonalByOwnerId(kGuestUserId))->id, kGuestUserId);
    EXPECT_FALSE(awaitTask(dao().getPersonalByOwnerId(SmallDaosTestU)).has_value());

    addWorkspace("older", "personal", SmallDaosTestU, std::nullopt, 1);
    // Created at offset 9, later than both personal rows at 1 and 5. If the kind were not checked,
    // this team would win as the newest.
    addWorkspace("team", "team", SmallDaosTestU, QStringLiteral("T"), 9);
    EXPECT_EQ(awaitTask(dao().getPersonalByOwnerId(SmallDaosTestU))->id, "older");
    auto watch = dao().watchPersonalByOwnerId(SmallDaosTestU);
    EXPECT_EQ(awaitTask(watch->first())->id, "older");

    // Offset 5 beats offset 1, so this row takes over both in the single read and in the watch
    // that is already running.
    addWorkspace("newer", "personal", SmallDaosTestU, std::nullopt, 5);
    EXPECT_EQ(awaitTask(dao().getPersonalByOwnerId(SmallDaosTestU))->id, "newer");
    EXPECT_TRUE(waitFor<std::optional<WorkspaceEntry>>(watch, [](const auto& row) { return row && row->id == "newer"; }));

    // The choice is made anew from the live rows at each read, so deleting the newest brings the
    // older one back.
    awaitTask(dao().markDeleted("newer", now()));
    EXPECT_EQ(awaitTask(dao().getPersonalByOwnerId(SmallDaosTestU))->id, "older");
}

TEST_F(WorkspacesDaoTest, UpsertChangesOnlyCarriedColumnsButNeedsKindAndOwner) {
    addWorkspace("w", "team", SmallDaosTestU, QStringLiteral("Old"));
    // Deleting first fills columns that the rename does not carry. If the upsert wrote defaults
    // for those, the renamed team would come back to life.
    awaitTask(dao().markDeleted("w", now()));
    WorkspacesCompanion rename;
    rename.id = QStringLiteral("w");
    rename.kind = QStringLiteral("team");
    rename.ownerId = SmallDaosTestU;
    rename.name = std::optional<QString>(QStringLiteral("New"));
    awaitTask(dao().upsertWorkspace(rename));
    auto row = awaitTask(dao().getById("w"));
    EXPECT_EQ(row->name, QStringLiteral("New"));
    EXPECT_TRUE(row->deletedAt.has_value());
    EXPECT_TRUE(row->isDeleted);

    // The row exists and only its name would change, but kind and owner are still demanded. The
    // refusal must come without any write, which the unchanged name shows.
    WorkspacesCompanion noKind;
    noKind.id = QStringLiteral("w");
    noKind.name = std::optional<QString>(QStringLiteral("Newer"));
    EXPECT_THROW(awaitTask(dao().upsertWorkspace(noKind)), db::InvalidDataException);
    EXPECT_EQ(awaitTask(dao().getById("w"))->name, QStringLiteral("New"));
}

// ---- team members -------------------------------------------------------------------------------

class TeamMembersDaoTest : public DaoTest {
protected:
    TeamMembersDao& dao() { return db().teamMembersDao(); }

    static TeamMembersCompanion member(const QString& ws, const QString& user, const QString& role, QDateTime joined) {
        TeamMembersCompanion c;
        c.workspaceId = ws;
        c.userId = user;
        c.role = role;
        c.joinedAt = joined;
        return c;
    }
    // Joins user and role into one string such as "late:member", so a single list comparison
    // checks order and roles together.
    static QStringList users(const std::vector<TeamMemberEntry>& rows) {
        QStringList out;
        for (const auto& r : rows) {
            out << r.userId + QLatin1Char(':') + r.role;
        }
        return out;
    }
};

TEST_F(TeamMembersDaoTest, MembersEarliestFirstAndUpsertRewritesTheRole) {
    auto watch = dao().watchMembers(SmallDaosTestW);
    EXPECT_TRUE(awaitTask(watch->first()).empty());
    // The later member stands first in the batch, so the expected order can only come from the
    // joining time. The row of the other workspace must stay out of the watch and also survive the
    // removals at the end.
    auto batch = std::vector<TeamMembersCompanion>{member(SmallDaosTestW, "late", "member", now().addSecs(10)),
                                                   member(SmallDaosTestW, "early", "member", now()),
                                                   member("ws-other", "x", "member", now())};
    awaitTask(dao().upsertMembers(batch));
    EXPECT_TRUE(waitFor<std::vector<TeamMemberEntry>>(watch, [](const auto& rows) { return rows.size() == 2; }));
    EXPECT_EQ(users(*watch->latest()), (QStringList{"early:member", "late:member"}));

    // The same workspace and user address the same row, so the count stays at two. The joining
    // time is kept, which leaves "late" at the back where the condition looks for the new role.
    awaitTask(dao().upsertMember(member(SmallDaosTestW, "late", "owner", now().addSecs(10))));
    EXPECT_TRUE(waitFor<std::vector<TeamMemberEntry>>(
        watch, [](const auto& rows) { return rows.size() == 2 && rows.back().role == "owner"; }));

    EXPECT_EQ(awaitTask(dao().removeMember(SmallDaosTestW, "early")), 1);
    EXPECT_EQ(awaitTask(dao().removeMember(SmallDaosTestW, "never-cached")), 0);
    // Only "late" is left in this workspace by now, hence one removed row.
    EXPECT_EQ(awaitTask(dao().removeAllForWorkspace(SmallDaosTestW)), 1);
    EXPECT_TRUE(waitFor<std::vector<TeamMemberEntry>>(watch, [](const auto& rows) { return rows.empty(); }));
    // The one remaining row is user x in the other workspace, so clearing a workspace does not
    // reach beyond it.
    EXPECT_EQ(value("SELECT COUNT(*) FROM team_members").toInt(), 1);
}

TEST_F(TeamMembersDaoTest, UpsertMembersWritesAllOrNothing) {
    // An empty batch is allowed and must complete without an exception.
    awaitTask(dao().upsertMembers({}));
    TeamMembersCompanion noUser;
    noUser.workspaceId = SmallDaosTestW;
    // The valid member comes before the incomplete one on purpose: a batch written row by row
    // would leave it behind when the second fails, and the count below would be 1.
    auto batch = std::vector<TeamMembersCompanion>{member(SmallDaosTestW, "a", "member", now()), noUser};
    EXPECT_THROW(awaitTask(dao().upsertMembers(batch)), db::InvalidDataException);
    EXPECT_EQ(value("SELECT COUNT(*) FROM team_members").toInt(), 0);
}

TEST_F(TeamMembersDaoTest, MembersWatchFollowsADeleteOfItsWorkspaceRow) {
    awaitTask(dao().upsertMember(member(SmallDaosTestW, "a", "member", now())));
    auto watch = dao().watchMembers(SmallDaosTestW);
    awaitTask(watch->first());
    // Taken after the first run has finished, so a higher count means a rerun.
    const int runs = watch->runCount();
    // The deleted row is the guest's workspace, not the one being watched. The member rows do not
    // change, so the test compares run counts instead of results: a delete in the workspaces table
    // alone has to rerun the watch.
    awaitTask(db().deleteWhere(WorkspacesTable::info(), QStringLiteral("id = ?"), {kGuestUserId}));
    EXPECT_TRUE(pumpUntil([&] { return watch->runCount() > runs; }));
}

// ---- API call log and devices -------------------------------------------------------------------

TEST_F(DaoTest, ApiCallLogNewestFirstPerLink) {
    // Written as plain SQL that leaves out the completion time and the duration, so both are NULL
    // and must read back as empty optionals.
    auto addLog = [&](const char* id, const char* linkId, int offset) {
        exec(QStringLiteral("INSERT INTO api_call_log (id, link_id, transaction_id, call_type, state, created_at) "
                            "VALUES (?, ?, 'tx', 'process', 'done', ?)"),
             {QString::fromLatin1(id), QString::fromLatin1(linkId), now().addSecs(offset)});
    };
    addLog("old", "l", 1);
    addLog("new", "l", 2);
    // The newest entry of all belongs to another link, so it would come first if the link were not
    // checked.
    addLog("other", "l2", 3);
    auto logs = awaitTask(db().apiCallLogDao().getLogsByLinkId("l"));
    EXPECT_EQ(idsOf(logs), (QStringList{"new", "old"}));
    EXPECT_FALSE(logs.front().completedAt.has_value());
    EXPECT_FALSE(logs.front().durationMs.has_value());
    EXPECT_TRUE(awaitTask(db().apiCallLogDao().getLogsByLinkId("none")).empty());
}

TEST_F(DaoTest, EveryAccessObjectIsMadeOncePerDatabase) {
    // Addresses are compared, not contents: repeated calls must give the same object, and that
    // object must refer back to the database it came from.
    EXPECT_EQ(&db().devicesDao(), &db().devicesDao());
    EXPECT_EQ(&db().devicesDao().database(), &db());
    EXPECT_EQ(&db().linksDao(), &db().linksDao());
    EXPECT_EQ(&db().syncMetaDao(), &db().syncMetaDao());
}

} // namespace
