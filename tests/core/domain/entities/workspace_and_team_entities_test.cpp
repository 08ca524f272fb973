/*
 * Tests the records around workspaces and accounts: workspaces, team members, invites, users,
 * linked identities and a few small results. Much of it fixes what identity means for each type:
 * an id for workspaces and invites, a pair of values for members and identities, and the whole
 * contents for the small results. Where equality ignores a field, copies are checked field by
 * field instead. The rest covers workspaces built locally or from a team list, and the yes-or-no
 * answers drawn from kind, invite usage and user id.
 */
#include "core/domain/entities/team_invite_entity.h"
#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/entities/workspace_entity.h"

#include <gtest/gtest.h>

#include <QSet>

namespace qn {
namespace {

const QDateTime kWorkspaceAndTeamEntitiesTestNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// The kind is matched exactly. "Team" with a capital is neither team nor personal, so code must
// not treat one answer as the opposite of the other.
TEST(WorkspaceEntity, KindDecidesTeamOrPersonal) {
    WorkspaceEntity workspace;
    workspace.kind = QStringLiteral("team");
    EXPECT_TRUE(workspace.isTeam());
    EXPECT_FALSE(workspace.isPersonal());
    workspace.kind = QStringLiteral("personal");
    EXPECT_FALSE(workspace.isTeam());
    EXPECT_TRUE(workspace.isPersonal());
    workspace.kind = QStringLiteral("Team");
    EXPECT_FALSE(workspace.isTeam());
    EXPECT_FALSE(workspace.isPersonal());
}

TEST(WorkspaceEntity, PersonalWorkspaceBuiltOnTheClient) {
    // The user id serves as both the workspace id and the owner id, and the one time given fills
    // createdAt and updatedAt alike.
    const WorkspaceEntity workspace = WorkspaceEntity::personal(QStringLiteral("u1"), kWorkspaceAndTeamEntitiesTestNow);
    EXPECT_EQ(workspace.id, QStringLiteral("u1"));
    EXPECT_EQ(workspace.ownerId, QStringLiteral("u1"));
    EXPECT_TRUE(workspace.isPersonal());
    EXPECT_FALSE(workspace.name.has_value());
    EXPECT_EQ(workspace.maxTeamSize, 1);
    EXPECT_EQ(workspace.version, 1);
    EXPECT_EQ(workspace.createdAt, kWorkspaceAndTeamEntitiesTestNow);
    EXPECT_EQ(workspace.updatedAt, kWorkspaceAndTeamEntitiesTestNow);
    // Role and member count stay absent instead of being filled with made-up values; the absent
    // name is printed as null in the text below.
    EXPECT_FALSE(workspace.role.has_value());
    EXPECT_FALSE(workspace.memberCount.has_value());
    EXPECT_EQ(workspace.toString(), QStringLiteral("WorkspaceEntity(id: u1, kind: personal, name: null)"));
}

// The last argument is the current user's id. It becomes the owner only when the role is "owner",
// because a plain member's role does not tell who the owner is.
TEST(WorkspaceEntity, TeamFromServerListKnowsOwnerOnlyForOwnerRole) {
    const WorkspaceEntity owned = WorkspaceEntity::fromTeamList(QStringLiteral("t1"), QStringLiteral("Crew"), 5,
                                                                QStringLiteral("owner"), 3, kWorkspaceAndTeamEntitiesTestNow, QStringLiteral("me"));
    EXPECT_EQ(owned.ownerId, QStringLiteral("me"));
    EXPECT_TRUE(owned.isTeam());
    EXPECT_EQ(owned.updatedAt, kWorkspaceAndTeamEntitiesTestNow);
    EXPECT_EQ(owned.memberCount, 3);
    EXPECT_EQ(owned.toString(), QStringLiteral("WorkspaceEntity(id: t1, kind: team, name: Crew)"));

    const WorkspaceEntity joined = WorkspaceEntity::fromTeamList(QStringLiteral("t2"), QStringLiteral("Other"), 5,
                                                                 QStringLiteral("member"), 2, kWorkspaceAndTeamEntitiesTestNow, QStringLiteral("me"));
    // An unknown owner is left as an empty string. QString treats null and empty as equal, so this
    // check accepts either.
    EXPECT_EQ(joined.ownerId, QString());
    EXPECT_EQ(joined.role, QStringLiteral("member"));
}

TEST(WorkspaceEntity, EqualById) {
    WorkspaceEntity a = WorkspaceEntity::personal(QStringLiteral("u1"), kWorkspaceAndTeamEntitiesTestNow);
    WorkspaceEntity b = a;
    // A new name and version must leave both equality and hash unchanged, as only the id counts.
    b.name = QStringLiteral("Renamed");
    b.version = 4;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

// Keeps the name, label and joining time constant, so members made here differ only in workspace,
// user and role.
TeamMemberEntity member(const QString& workspaceId, const QString& userId, const QString& role) {
    return TeamMemberEntity{workspaceId, userId, role, kWorkspaceAndTeamEntitiesTestNow, QStringLiteral("Ann"), QStringLiteral("ann@x.test")};
}

TEST(TeamMemberEntity, EqualByWorkspaceAndUser) {
    // The same user in two workspaces is two different members, while a change of role within one
    // workspace is still the same member.
    EXPECT_NE(member("w1", "u1", "owner"), member("w2", "u1", "owner"));
    EXPECT_EQ(member("w1", "u1", "owner"), member("w1", "u1", "member"));
    EXPECT_EQ(qHash(member("w1", "u1", "owner")), qHash(member("w1", "u1", "member")));
    // Three entries collapse to two, because the owner and member versions of w1/u1 share one key.
    // The outer parentheses protect the commas from the macro.
    EXPECT_EQ((QSet<TeamMemberEntity>{member("w1", "u1", "owner"), member("w1", "u1", "member"),
                                      member("w1", "u2", "member")})
                  .size(),
              2);
}

TEST(TeamMemberEntity, CopyWithClearsOnlyTheNamedField) {
    const TeamMemberEntity original = member("w1", "u1", "owner");
    // A present but empty update clears displayName; the fields not named, including the other
    // optional one, must come through unchanged.
    const TeamMemberEntity cleared = original.copyWith({.displayName = {std::nullopt}});
    EXPECT_FALSE(cleared.displayName.has_value());
    EXPECT_EQ(cleared.secondaryLabel, QStringLiteral("ann@x.test"));
    EXPECT_EQ(cleared.role, QStringLiteral("owner"));
    EXPECT_EQ(cleared.joinedAt, kWorkspaceAndTeamEntitiesTestNow);

    const TeamMemberEntity kept = original.copyWith();
    EXPECT_EQ(kept.displayName, QStringLiteral("Ann"));
    EXPECT_EQ(kept.secondaryLabel, QStringLiteral("ann@x.test"));

    const TeamMemberEntity relabelled = original.copyWith({.secondaryLabel = {QStringLiteral("Design")}});
    EXPECT_EQ(relabelled.secondaryLabel, QStringLiteral("Design"));
    EXPECT_EQ(relabelled.displayName, QStringLiteral("Ann"));
    EXPECT_EQ(original.toString(), QStringLiteral("TeamMemberEntity(workspaceId: w1, userId: u1, role: owner)"));
}

// Equality by id would hide a lost field, so the copy is checked through its token, expiry and use
// count.
TEST(TeamInviteEntity, CopyIsFieldForFieldAndEqualityById) {
    TeamInviteEntity invite;
    invite.id = QStringLiteral("i1");
    invite.workspaceId = QStringLiteral("w1");
    invite.token = QStringLiteral("tok");
    invite.maxUses = 2;
    invite.uses = 1;
    invite.expiresAt = kWorkspaceAndTeamEntitiesTestNow;
    const TeamInviteEntity copy = invite.copyWith();
    EXPECT_EQ(copy.token, invite.token);
    EXPECT_EQ(copy.expiresAt, invite.expiresAt);
    EXPECT_EQ(copy.uses, 1);
    // One of two uses is spent, so the invite can still be used. The cases below vary only uses
    // and revokedAt.
    EXPECT_TRUE(copy.isUsable());

    TeamInviteEntity other = invite;
    // Two of two uses exhausts the invite, though it remains equal to the original by id.
    other.uses = 2;
    EXPECT_EQ(other, invite);
    EXPECT_FALSE(other.isUsable());
    // Resets the count so that the revocation alone is left to make the invite unusable.
    other.uses = 0;
    other.revokedAt = kWorkspaceAndTeamEntitiesTestNow;
    EXPECT_FALSE(other.isUsable());
    EXPECT_EQ(invite.toString(), QStringLiteral("TeamInviteEntity(id: i1, workspaceId: w1)"));
}

TEST(InviteResults, CompareByAllFields) {
    const InvitePreviewEntity preview{QStringLiteral("Crew"), QStringLiteral("Ann"), 3, false};
    InvitePreviewEntity otherPreview = preview;
    EXPECT_EQ(preview, otherPreview);
    EXPECT_EQ(qHash(preview), qHash(otherPreview));
    // Removing an optional name is enough to make two previews unequal, so absent values take part
    // in the comparison.
    otherPreview.inviterDisplayName.reset();
    EXPECT_NE(preview, otherPreview);

    const AcceptInviteResult result{QStringLiteral("w1"), QStringLiteral("member"), false};
    AcceptInviteResult otherResult = result;
    EXPECT_EQ(result, otherResult);
    otherResult.alreadyMember = true;
    EXPECT_NE(result, otherResult);
    // A result built without values starts with the role "member", not with an empty string.
    EXPECT_EQ(AcceptInviteResult{}.role, QStringLiteral("member"));
}

// The comparison is on the exact text, with no UUID normalisation: the second id differs only by a
// capital A and is not a guest, and neither is an empty id.
TEST(UserEntity, OnlyTheExactGuestIdIsGuest) {
    EXPECT_TRUE(UserEntity{.id = QStringLiteral("00000000-0000-4000-a000-000000000001")}.isGuest());
    EXPECT_FALSE(UserEntity{.id = QStringLiteral("00000000-0000-4000-A000-000000000001")}.isGuest());
    EXPECT_FALSE(UserEntity{.id = QStringLiteral("00000000-0000-4000-a000-000000000002")}.isGuest());
    EXPECT_FALSE(UserEntity{.id = QString()}.isGuest());
}

// The attached JSON data is ignored by equality and hash. The same id under another provider is a
// different identity, so the id alone must not be used as a key.
TEST(AppUserIdentity, EqualByIdAndProvider) {
    AppUserIdentity google{QStringLiteral("id1"), QStringLiteral("google"), Json{{"email", "a@x.test"}}};
    AppUserIdentity sameWithOtherData{QStringLiteral("id1"), QStringLiteral("google"), Json::object()};
    AppUserIdentity apple{QStringLiteral("id1"), QStringLiteral("apple"), Json::object()};
    EXPECT_EQ(google, sameWithOtherData);
    EXPECT_EQ(qHash(google), qHash(sameWithOtherData));
    EXPECT_NE(google, apple);
    EXPECT_EQ(google.toString(), QStringLiteral("AppUserIdentity(id: id1, provider: google)"));
}

// Progress values differ as soon as the state or one number does, so moving from 3 to 4 can be
// seen by comparing with the previous value.
TEST(SmallResults, DissolveProgressAndMergeTicketCompareByAllFields) {
    const WorkspaceDissolveProgress running{QStringLiteral("running"), 3, 10};
    EXPECT_EQ(running, (WorkspaceDissolveProgress{QStringLiteral("running"), 3, 10}));
    EXPECT_EQ(qHash(running), qHash(WorkspaceDissolveProgress{QStringLiteral("running"), 3, 10}));
    EXPECT_NE(running, (WorkspaceDissolveProgress{QStringLiteral("running"), 4, 10}));
    EXPECT_NE(running, (WorkspaceDissolveProgress{QStringLiteral("done"), 3, 10}));

    const AccountMergeTicketCreated ticket{QStringLiteral("t1")};
    // No extra parentheses are needed here, unlike above, since these braces contain no comma that
    // the macro could split on.
    EXPECT_EQ(ticket, AccountMergeTicketCreated{QStringLiteral("t1")});
    EXPECT_EQ(qHash(ticket), qHash(AccountMergeTicketCreated{QStringLiteral("t1")}));
    EXPECT_NE(ticket, AccountMergeTicketCreated{QStringLiteral("t2")});
}

} // namespace
} // namespace qn
