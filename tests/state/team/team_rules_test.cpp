// The team screens' data rules, by tables: member labels, invite days and reuse, the grapheme caps
// of the text fields, the dissolve progress, ownership, the switcher's selection and the invite
// token in pasted or scanned text.

#include "state/team/team_rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace qn {
namespace {

using namespace team_rules;

// Every expiry and day count below is an offset from this one instant, so the results don't depend
// on the real clock. UTC has no daylight saving shifts, so 7 * 86400 seconds is exactly seven
// days.
const QDateTime kTeamRulesTestNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// A name or email of only spaces counts as missing, and the surrounding spaces are trimmed from
// the value that is shown. An id of seven characters is shown bare, while from eight on its first
// eight follow "User ", so the long id ending in 6666 becomes "User 0d7c5a2e".
TEST(TeamRulesTest, MemberLabelFallsBackFromNameToEmailToId) {
    struct Case {
        const char* name;
        const char* email;
        const char* id;
        const char* expected;
    };
    for (const Case& c : {Case{"  Ada  ", "ada@example.com", "u1", "Ada"}, Case{" ", " bob@example.com ", "u1", "bob@example.com"},
                          Case{"", "", "short7x", "short7x"}, Case{"", "", "12345678", "User 12345678"},
                          Case{"", "", "0d7c5a2e-1111-2222-3333-444455556666", "User 0d7c5a2e"}}) {
        EXPECT_EQ(memberLabel(QString::fromUtf8(c.name), QString::fromUtf8(c.email), QString::fromUtf8(c.id)),
                  QString::fromUtf8(c.expected))
            << c.id;
    }
}

// Only whole days count: 7 * 86400 - 1 = 604799 seconds is one second short of a week and gives 6,
// and an hour gives 0. A time already past gives 0 rather than a negative number, and 400 days are
// cut to 365.
TEST(TeamRulesTest, DaysUntilTruncatesAndStaysWithinAYear) {
    struct Case {
        qint64 seconds;
        int days;
    };
    for (const Case& c : {Case{7 * 86400, 7}, Case{7 * 86400 - 1, 6}, Case{3600, 0}, Case{-5 * 86400, 0},
                          Case{400LL * 86400, 365}}) {
        EXPECT_EQ(daysUntil(kTeamRulesTestNow.addSecs(c.seconds), kTeamRulesTestNow), c.days) << c.seconds;
    }
}

struct CapCase {
    // Becomes part of the gtest test name, so it must be unique within the suite and use just
    // letters, digits and underscores.
    const char* name;
    QString text;
    // Counted in graphemes, not in QChars; the two differ as soon as a text holds emoji or
    // combining marks.
    int max;
    QString expected;
    // The count for the uncut text, not for the expected result, so it may exceed max.
    int graphemes;
};

class GraphemeCapTest : public testing::TestWithParam<CapCase> {};

// Cap and count run on the same text so that both are held to the same idea of a character. If
// they disagreed, a field could show a count over its limit for text that the cap lets through.
TEST_P(GraphemeCapTest, CutsAfterWholeUserPerceivedCharacters) {
    const CapCase& c = GetParam();
    EXPECT_EQ(capGraphemes(c.text, c.max), c.expected);
    EXPECT_EQ(graphemeCount(c.text), c.graphemes);
}

// Two UTF-16 units but one grapheme. A cap by QString length would keep 32 of these at a limit of
// 64, where the case below expects 64.
const QString kCombined = QStringLiteral("e\u0301");                           // é as e + accent
// Three emoji of two UTF-16 units each plus two joiners make 8 units. The expected 64 families are
// therefore 512 units long, and a cut inside one would leave a smaller family or a dangling
// joiner.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
// Neither half is a flag alone, so a cut between the two code points would show a stray letter
// symbol.
const QString kFlag = QStringLiteral("\U0001F1E9\U0001F1EA");                 // regional indicators
const QString kThumb = QStringLiteral("\U0001F44D\U0001F3FD");                // emoji + skin tone

// Most rows put the limit right where a wrong cut would split a sequence. In FlagIsOne, a, b and
// the flag use up the limit of 3, and c and d bring the full count to 5. In
// SkinToneStaysWithItsEmoji, 63 letters plus one thumb reach 64, so the first thumb keeps its tone
// and the second is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Caps, GraphemeCapTest,
    testing::Values(CapCase{"Ascii64", QString(70, u'a'), 64, QString(64, u'a'), 70},
                    CapCase{"ShortStays", QStringLiteral("Team"), 64, QStringLiteral("Team"), 4},
                    CapCase{"CombiningMarksCountOnce", kCombined.repeated(70), 64, kCombined.repeated(64), 70},
                    CapCase{"ZwjSequenceIsOne", kFamily.repeated(65), 64, kFamily.repeated(64), 65},
                    CapCase{"FlagIsOne", QStringLiteral("ab") + kFlag + QStringLiteral("cd"), 3,
                            QStringLiteral("ab") + kFlag, 5},
                    CapCase{"SkinToneStaysWithItsEmoji", QString(63, u'x') + kThumb + kThumb, 64,
                            QString(63, u'x') + kThumb, 65},
                    CapCase{"JoinInput128", QString(129, u't'), 128, QString(128, u't'), 129}),
    [](const testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// Builds an invite where each argument drives one condition of the rules, so that a table row can
// differ from the fresh one in a single point. An empty expires stands for an expiry that isn't
// known.
TeamInviteEntity invite(int uses, int maxUses, std::optional<QDateTime> expires, bool revoked,
                        const char* link = "https://example.test/join/abcdefgh") {
    TeamInviteEntity i;
    i.id = QStringLiteral("i1");
    i.uses = uses;
    i.maxUses = maxUses;
    i.expiresAt = expires;
    // Revocation is expressed by the presence of a time, so an invite that isn't revoked must
    // leave the field unset.
    if (revoked) {
        i.revokedAt = kTeamRulesTestNow.addDays(-1);
    }
    // A null link leaves deepLink at its default, which is how a listed invite without a link is
    // modelled.
    if (link) {
        i.deepLink = QString::fromUtf8(link);
    }
    return i;
}

// Two separate questions are asked of each invite. Being usable depends on revocation and
// remaining uses and takes no current time, so an invite that expired a second ago still
// qualifies. Being shareable also needs a known expiry that lies ahead and a link to hand out.
TEST(TeamRulesTest, AnExpiredInviteIsShownButNeverHandedOutAgain) {
    struct Case {
        const char* what;
        TeamInviteEntity invite;
        bool usable;
        bool shareable;
    };
    const Case cases[] = {
        {"fresh", invite(0, 20, kTeamRulesTestNow.addDays(7), false), true, true},
        {"expired", invite(0, 20, kTeamRulesTestNow.addSecs(-1), false), true, false},
        {"used up", invite(20, 20, kTeamRulesTestNow.addDays(7), false), false, false},
        {"revoked", invite(0, 20, kTeamRulesTestNow.addDays(7), true), false, false},
        {"no expiry known", invite(0, 20, std::nullopt, false), true, false},
        {"listed, without a link", invite(0, 20, kTeamRulesTestNow.addDays(7), false, nullptr), true, false},
    };
    for (const Case& c : cases) {
        // With a list of one, finding the first usable invite turns into a yes or no answer about
        // that invite.
        EXPECT_EQ(firstUsableInvite({c.invite}).has_value(), c.usable) << c.what;
        EXPECT_EQ(inviteIsShareable(c.invite, kTeamRulesTestNow), c.shareable) << c.what;
    }
    // The first usable one in list order wins.
    const auto first = firstUsableInvite({invite(20, 20, kTeamRulesTestNow, false), invite(1, 20, kTeamRulesTestNow.addDays(-3), false)});
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(first);
    // The use count tells the two apart: the first invite is used up at 20 of 20 and skipped, and
    // the second is returned although it expired three days ago.
    EXPECT_EQ(first->uses, 1);
}

// The total is limited to 0..999999 and done to 0..total, and the fraction is taken from the
// limited values. So 9 of 4 shows 4 of 4 and 1.0, and 5 of 5000000 gives 5.0 / 999999. A total of
// 0 yields the fraction 0.0 instead of a division by zero, even when done is 3.
TEST(TeamRulesTest, DissolveProgressIsClamped) {
    struct Case {
        int done, total, shownDone, shownTotal;
        double fraction;
    };
    for (const Case& c : {Case{0, 0, 0, 0, 0.0}, Case{3, 0, 0, 0, 0.0}, Case{1, 4, 1, 4, 0.25}, Case{9, 4, 4, 4, 1.0},
                          Case{-2, 4, 0, 4, 0.0}, Case{5, 5000000, 5, 999999, 5.0 / 999999}}) {
        const DissolveProgress p = dissolveProgress(c.done, c.total);
        EXPECT_EQ(p.done, c.shownDone) << c.done << "/" << c.total;
        EXPECT_EQ(p.total, c.shownTotal) << c.done << "/" << c.total;
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.done << "/" << c.total;
    }
}

TEST(TeamRulesTest, OwnershipComesFromTheMembersElseFromTheTeamRecord) {
    TeamMemberEntity owner;
    owner.userId = QStringLiteral("me");
    owner.role = QStringLiteral("owner");
    // Same user id as the owner entry, so the role alone decides the outcome.
    TeamMemberEntity member = owner;
    member.role = QStringLiteral("member");
    WorkspaceEntity ownedTeam;
    ownedTeam.id = QStringLiteral("t");
    ownedTeam.role = QStringLiteral("owner");
    // Carries no role, so ownership can come only from ownerId matching the user.
    WorkspaceEntity byOwnerId;
    byOwnerId.id = QStringLiteral("t");
    byOwnerId.ownerId = QStringLiteral("me");
    WorkspaceEntity notOwned;
    notOwned.id = QStringLiteral("t");
    notOwned.role = QStringLiteral("member");
    struct Case {
        const char* what;
        // Empty means the members aren't loaded, and the team record then has to answer.
        std::optional<QList<TeamMemberEntity>> members;
        std::optional<WorkspaceEntity> team;
        QString user;
        bool owner;
    };
    // Without a user id the answer is no, even where both the member list and the team record hold
    // an owner.
    const Case cases[] = {
        {"no user", QList<TeamMemberEntity>{owner}, ownedTeam, QString(), false},
        {"members say owner", QList<TeamMemberEntity>{owner}, std::nullopt, QStringLiteral("me"), true},
        {"member, no team", QList<TeamMemberEntity>{member}, std::nullopt, QStringLiteral("me"), false},
        {"members not loaded, team role", std::nullopt, ownedTeam, QStringLiteral("me"), true},
        {"team owner id", std::nullopt, byOwnerId, QStringLiteral("me"), true},
        {"team says member", QList<TeamMemberEntity>{member}, notOwned, QStringLiteral("me"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveIsOwner(c.members, c.team, c.user), c.owner) << c.what;
    }
}

// Team rows match by id. For the personal workspace the user's own id may stand in on either side:
// row "p-record" matches the active id "me", and row "me" matches the active id "p-other". The
// active kind must be personal too, so row "me" stays unselected while team t1 is active. An empty
// active id selects nothing.
TEST(TeamRulesTest, TheSwitcherSelectsTheActiveRow) {
    struct Case {
        const char* what;
        const char* rowId;
        const char* rowKind;
        const char* activeId;
        const char* activeKind;
        bool selected;
    };
    for (const Case& c : {Case{"no active workspace", "p1", "personal", "", "personal", false},
                          Case{"same id", "t1", "team", "t1", "team", true},
                          Case{"other team", "t2", "team", "t1", "team", false},
                          Case{"personal by user id", "p-record", "personal", "me", "personal", true},
                          Case{"placeholder personal row", "me", "personal", "p-other", "personal", true},
                          Case{"personal row, team active", "me", "personal", "t1", "team", false}}) {
        EXPECT_EQ(isSelectedWorkspace(QString::fromUtf8(c.rowId), QString::fromUtf8(c.rowKind),
                                      QString::fromUtf8(c.activeId), QString::fromUtf8(c.activeKind),
                                      QStringLiteral("me")),
                  c.selected)
            << c.what;
    }
}

// ---- the invite token in pasted or scanned text ----

struct TokenCase {
    const char* name;
    const char* input;
    // Empty means that the input must be refused.
    std::optional<const char*> token;
};

class ParseInviteTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ParseInviteTokenTest, ReducesPastedTextToAWellFormedTokenOrNone) {
    // The explicit optional type gives both branches a common type, and holding a QString makes
    // the comparison go by content rather than by pointer.
    const std::optional<QString> expected =
        GetParam().token ? std::optional<QString>(QString::fromUtf8(*GetParam().token)) : std::nullopt;
    EXPECT_EQ(parseInviteTokenInput(QString::fromUtf8(GetParam().input)), expected);
}

// In a link the token ends at a query, a fragment or white space, while a further path segment
// refuses the whole input. Bare text needs at least eight characters: "abcdefg" has seven and
// fails, "abcdefgh" passes. The nonAscii input has ten characters, so its letters are the reason
// for refusal and not its length; for tooLong it is the reverse.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ParseInviteTokenTest,
    ::testing::Values(
        TokenCase{"empty", "", std::nullopt}, TokenCase{"blank", "   \n", std::nullopt},
        TokenCase{"addressWithSpaces", "  https://quorvelin.example/join/AbC123xyz  ", "AbC123xyz"},
        TokenCase{"addressWithQuery", "https://quorvelin.example/join/AbC123xyz?auto=1", "AbC123xyz"},
        TokenCase{"addressWithFragment", "https://quorvelin.example/join/AbC123xyz#top", "AbC123xyz"},
        TokenCase{"appLinkPath", "https://quorvelin.example/de/join/tok_en-1", "tok_en-1"},
        TokenCase{"furtherSegment", "https://quorvelin.example/join/AbC123xyz/more", std::nullopt},
        TokenCase{"textAroundLink", "Join us: quorvelin.example/join/AbC123xyz see you", "AbC123xyz"},
        TokenCase{"textWithQuery", "see /join/AbC123xyz?auto=1 now", "AbC123xyz"},
        TokenCase{"emptyAfterJoin", "https://quorvelin.example/join/", std::nullopt},
        TokenCase{"bareSeven", "abcdefg", std::nullopt}, TokenCase{"bareEight", "abcdefgh", "abcdefgh"},
        TokenCase{"bareWithSpace", "abcd efgh", std::nullopt}, TokenCase{"words", "hello there world", std::nullopt},
        TokenCase{"bareWithSlash", "abcd/efgh", std::nullopt},
        // Well formed only: what would change an API path or a stored value is refused.
        TokenCase{"encodedSlash", "https://quorvelin.example/join/abc%2F..%2Fx", std::nullopt},
        TokenCase{"dots", "https://quorvelin.example/join/..", std::nullopt},
        TokenCase{"dotsInText", "go to /join/.. now", std::nullopt},
        TokenCase{"unsafeCharacters", "tok<script>en", std::nullopt},
        TokenCase{"nonAscii", "tökentöken", std::nullopt},
        TokenCase{"tooLong", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
