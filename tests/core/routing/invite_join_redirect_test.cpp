#include "core/routing/invite_join_redirect.h"

#include "support/await.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace qn {
namespace {

using std::nullopt;

TEST(InviteTokenTest, AcceptsUrlSafeTokensOfSaneLength) {
    EXPECT_TRUE(isValidInviteToken(u"T"));
    EXPECT_TRUE(isValidInviteToken(u"a1B2-c3_d4.e5~f6"));
    EXPECT_TRUE(isValidInviteToken(QString(kMaxInviteTokenLength, u'x')));

    EXPECT_FALSE(isValidInviteToken(u""));
    EXPECT_FALSE(isValidInviteToken(QString(kMaxInviteTokenLength + 1, u'x')));
    EXPECT_FALSE(isValidInviteToken(u"with space"));
    EXPECT_FALSE(isValidInviteToken(u"a/b"));
    EXPECT_FALSE(isValidInviteToken(u"abc%2Fdef"));
    EXPECT_FALSE(isValidInviteToken(u"<script>"));
    EXPECT_FALSE(isValidInviteToken(u"tök"));
    EXPECT_FALSE(isValidInviteToken(u".."));
    EXPECT_FALSE(isValidInviteToken(u"."));
}

TEST(JoinLocationTest, TakesOneWellFormedSegmentAfterJoin) {
    EXPECT_TRUE(isJoinInviteLocation(u"/join/T"));
    EXPECT_EQ(joinInviteTokenFromLocation(u"/join/T"), QStringLiteral("T"));

    for (const char16_t* location : {u"/join/", u"/join", u"/join/a/b", u"/join/a%20b", u"/joinX/T", u"/", u"join/T"}) {
        EXPECT_FALSE(isJoinInviteLocation(location)) << QString::fromUtf16(location).toStdString();
        EXPECT_EQ(joinInviteTokenFromLocation(location), nullopt);
    }
    EXPECT_EQ(joinInvitePath(QStringLiteral("  T  ")), QStringLiteral("/join/T"));
}

struct IncomingCase {
    const char* uri;
    std::optional<QString> location;
};

class IncomingUriTest : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(IncomingUriTest, MapsToTheCanonicalJoinLocation) {
    EXPECT_EQ(joinInviteLocationFromIncomingUri(QUrl(QString::fromUtf8(GetParam().uri))), GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(
    InviteLinks, IncomingUriTest,
    ::testing::Values(IncomingCase{"quorvelin://join/T", QStringLiteral("/join/T")},
                      IncomingCase{"quorvelin://join/T?auto=1", QStringLiteral("/join/T?auto=1")},
                      IncomingCase{"quorvelin://join/T?auto=0", QStringLiteral("/join/T")},
                      IncomingCase{"quorvelin://join/T/more", QStringLiteral("/join/T")},
                      IncomingCase{"quorvelin://join/%20T%20", QStringLiteral("/join/T")},
                      IncomingCase{"quorvelin://join", nullopt},
                      IncomingCase{"quorvelin://join/", nullopt},
                      IncomingCase{"quorvelin://join//T", nullopt},
                      IncomingCase{"quorvelin://join/bad%3Ctoken%3E", nullopt},
                      IncomingCase{"https://site.example/join/T?auto=1", QStringLiteral("/join/T?auto=1")},
                      IncomingCase{"/join/T", QStringLiteral("/join/T")},
                      IncomingCase{"/join/a/b", nullopt},
                      IncomingCase{"/join/a%2Fb", nullopt},
                      IncomingCase{"quorvelin://share?url=https://x.example", nullopt},
                      IncomingCase{"/settings", nullopt}));

struct AuthCase {
    bool signedIn;
    const char16_t* location;
    bool autoJoin;
    std::optional<QString> pending;
    std::optional<QString> expected;
};

class AuthRedirectTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthRedirectTest, FollowsTheFirstRuleThatHolds) {
    const AuthCase& c = GetParam();
    EXPECT_EQ(authRedirect(c.signedIn, c.location, c.autoJoin, c.pending), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AuthRedirectTest,
    ::testing::Values(
        // Guests are kept out of the signed-in-only areas, and only those.
        AuthCase{false, u"/profile", false, nullopt, QStringLiteral("/auth")},
        AuthCase{false, u"/profile/account-link", false, nullopt, QStringLiteral("/auth")},
        AuthCase{false, u"/sync/conflicts", false, nullopt, QStringLiteral("/auth")},
        AuthCase{false, u"/device-pairing", false, nullopt, QStringLiteral("/auth")},
        AuthCase{false, u"/settings", false, nullopt, nullopt},
        AuthCase{false, u"/account", false, nullopt, nullopt},
        AuthCase{false, u"/auth", false, QStringLiteral("T"), nullopt},
        AuthCase{false, u"/", false, QStringLiteral("T"), nullopt},
        // A signed-in user with a parked invite goes to it from the entry points.
        AuthCase{true, u"/", false, QStringLiteral(" T "), QStringLiteral("/join/T")},
        AuthCase{true, u"/auth", true, QStringLiteral("T"), QStringLiteral("/join/T?auto=1")},
        AuthCase{true, u"/settings", true, QStringLiteral("T"), nullopt},
        AuthCase{true, u"/auth", false, QStringLiteral("   "), QStringLiteral("/")},
        AuthCase{true, u"/auth", false, nullopt, QStringLiteral("/")},
        AuthCase{true, u"/", false, nullopt, nullopt},
        AuthCase{true, u"/profile", false, nullopt, nullopt},
        // A malformed parked token is no target (it would bounce between the error page and home).
        AuthCase{true, u"/", false, QStringLiteral("a/b"), nullopt},
        AuthCase{true, u"/auth", false, QStringLiteral("a b"), QStringLiteral("/")}));

struct Parked {
    std::optional<QString> token;
    int calls = 0;
};

ParkInvite recordTo(Parked& parked) {
    return [&parked](QString token) -> QCoro::Task<> {
        parked.token = std::move(token);
        ++parked.calls;
        co_return;
    };
}

TEST(ResolveJoinInviteRedirectTest, GuestOpeningAnInviteParksItAndSignsIn) {
    Parked parked;
    const auto target = test::awaitTask(
        resolveJoinInviteRedirect(true, false, QStringLiteral("/join/T"), recordTo(parked), false, nullopt));
    EXPECT_EQ(target, QStringLiteral("/auth"));
    EXPECT_EQ(parked.token, QStringLiteral("T"));
}

TEST(ResolveJoinInviteRedirectTest, SignedInUserStaysOnTheInviteAndParksNothing) {
    Parked parked;
    const auto target = test::awaitTask(
        resolveJoinInviteRedirect(false, true, QStringLiteral("/join/T"), recordTo(parked), false, nullopt));
    EXPECT_EQ(target, nullopt);
    EXPECT_EQ(parked.calls, 0);
}

TEST(ResolveJoinInviteRedirectTest, EitherAutoJoinFlagAsksForAutoJoin) {
    Parked parked;
    for (const auto& [uriAuto, parkedAuto] : {std::pair{true, false}, std::pair{false, true}}) {
        const auto target = test::awaitTask(resolveJoinInviteRedirect(uriAuto, true, QStringLiteral("/"),
                                                                      recordTo(parked), parkedAuto, QStringLiteral("T")));
        EXPECT_EQ(target, QStringLiteral("/join/T?auto=1"));
    }
    const auto plain = test::awaitTask(
        resolveJoinInviteRedirect(false, true, QStringLiteral("/"), recordTo(parked), false, QStringLiteral("T")));
    EXPECT_EQ(plain, QStringLiteral("/join/T"));
    EXPECT_EQ(parked.calls, 0);
}

TEST(AddressForLogTest, DropsQueryFragmentUserInfoAndInviteTokens) {
    EXPECT_EQ(addressForLog(QUrl(QStringLiteral("https://user:pw@evil.example/cb?code=SECRET&state=x#access_token=Y"))),
              QStringLiteral("https://evil.example/cb"));
    EXPECT_EQ(addressForLog(QUrl(QStringLiteral("/join/SECRETTOKEN?auto=1"))), QStringLiteral("/join/<token>"));
    EXPECT_EQ(addressForLog(QUrl(QStringLiteral("quorvelin://join/SECRETTOKEN"))),
              QStringLiteral("quorvelin://join/<token>"));
    EXPECT_EQ(addressForLog(QUrl(QStringLiteral("/nowhere/else"))), QStringLiteral("/nowhere/else"));
}

} // namespace
} // namespace qn
