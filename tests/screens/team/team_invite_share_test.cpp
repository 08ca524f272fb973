// Handing out team invites: the invite address, the e-mail with its encoded parts, the sender label
// and the share sheet's answers.

#include "screens/team/team_invite_share.h"

#include "core/config/build_settings.h"
#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "services/share/share_sheet.h"
#include "support/await.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

// Checks how a team invite becomes something a person can send. The link functions are called
// directly with good, blank and absent input, and the sender label runs through a table of cases.
// The message tests share one English text scope and put a recording share sheet or a launcher
// lambda in place of the outside world, then read back what it received. Asynchronous calls run
// through awaitTask, so a result is complete before it is checked, and failures are expected as
// false, not as exceptions.
TEST(TeamInviteLinkTest, TheAddressIsTheSitesJoinPathWithTheTokenAsItIs) {
    EXPECT_EQ(teamInviteDeepLink(QStringLiteral("https://site.example"), QStringLiteral("T1")),
              QStringLiteral("https://site.example/join/T1"));
    // Without a site argument the compiled build settings supply it. The leading space survives,
    // so this builder does not trim; resolveTeamInviteLink does that before building.
    EXPECT_EQ(teamInviteDeepLink(QStringLiteral(" T1")), BuildSettings::compiled().webSiteUrl + "/join/ T1");
    EXPECT_TRUE(BuildSettings::compiled().webSiteUrl.startsWith(QStringLiteral("https://")));
}

TEST(TeamInviteLinkTest, TheBackendsAddressWinsElseTheTrimmedTokensElseNone) {
    const QString built = teamInviteDeepLink(QStringLiteral("tok12345"));
    EXPECT_EQ(resolveTeamInviteLink(QStringLiteral(" https://given/join/x "), QStringLiteral("tok12345")),
              QStringLiteral("https://given/join/x"));
    // A backend address made of spaces counts as none, and the token is trimmed before use, so
    // both forms of tok12345 give the same link.
    EXPECT_EQ(resolveTeamInviteLink(QStringLiteral("   "), QStringLiteral("  tok12345 ")), built);
    EXPECT_EQ(resolveTeamInviteLink(std::nullopt, QStringLiteral("tok12345")), built);
    EXPECT_EQ(resolveTeamInviteLink(QStringLiteral(" "), QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(resolveTeamInviteLink(std::nullopt, std::nullopt), std::nullopt);
}

struct SenderCase {
    std::optional<const char*> name;
    std::optional<const char*> email;
    const char* label;
};

class SenderLabelTest : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderLabelTest, NamesTheSenderByWhatIsGiven) {
    // Keeps nullopt as nullopt: an empty QString here would turn the absent case into the blank
    // one, and both have to be covered.
    const auto text = [](std::optional<const char*> v) {
        return v ? std::optional<QString>(QString::fromUtf8(*v)) : std::nullopt;
    };
    EXPECT_EQ(teamInviteSenderLabel(text(GetParam().name), text(GetParam().email)), QString::fromUtf8(GetParam().label));
}

// A name that equals the e-mail apart from case is shown once, in the name's own spelling. A blank
// name falls back to the e-mail, and with neither the product name is used.
INSTANTIATE_TEST_SUITE_P(
    Senders, SenderLabelTest,
    ::testing::Values(SenderCase{"Ada", "ada@example.com", "Ada (ada@example.com)"},
                      SenderCase{" Ada ", " ada@example.com ", "Ada (ada@example.com)"},
                      SenderCase{"ADA@example.com", "ada@example.com", "ADA@example.com"},
                      SenderCase{"Ada", std::nullopt, "Ada"}, SenderCase{"  ", "ada@example.com", "ada@example.com"},
                      SenderCase{std::nullopt, std::nullopt, "Quorvelin Professional"},
                      SenderCase{" ", "", "Quorvelin Professional"}));

class InviteMessagesTest : public ::testing::Test {
protected:
    const AppLocalizations& en() { return *scope.localizations(); }
    // The callback pins the language to English, because the expected texts below are English
    // literals.
    LocalizationScope scope{[] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString()};
};

TEST_F(InviteMessagesTest, TheEmailGreetsThenNamesTeamProductSenderAndAddress) {
    const QString body = composeTeamInviteEmail(QStringLiteral("Ada"), en(), QStringLiteral("https://s/join/T"),
                                                QStringLiteral("Recipes"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hi,\n\nYou are invited to join Team Recipes with Quorvelin "
                                               "Professional Shared Library.\n\nInvited from: Ada\n\nhttps://s/join/T\n\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("sent by the team owner Ada.")));
}

// Stores what shareText receives before it answers, so the arguments can be read even when the
// call ends in an exception. An empty outcome selects the throwing path.
class RecordingShareSheet : public ShareSheet {
public:
    std::optional<ShareSheetOutcome> outcome = ShareSheetOutcome::dismissed;
    QString text;
    QString subject;
    std::optional<QRectF> anchor;
    QCoro::Task<ShareSheetOutcome> share(std::optional<QString>, QList<ShareSheetFile>) override {
        co_return ShareSheetOutcome::unavailable;
    }
    QCoro::Task<ShareSheetOutcome> shareText(QString t, QString s, std::optional<QRectF> a) override {
        text = std::move(t);
        subject = std::move(s);
        anchor = a;
        // Thrown inside a coroutine, the exception is kept in the task and reaches the caller at
        // its co_await.
        if (!outcome) {
            throw std::runtime_error("the sheet broke");
        }
        co_return *outcome;
    }
};

TEST_F(InviteMessagesTest, SharingHandsTextSubjectAndAnchorAndSaysWhetherASheetShowed) {
    auto sheet = std::make_shared<RecordingShareSheet>();
    const QRectF anchor(10, 20, 120, 40);
    // The sheet answers dismissed here and the result is still true: it tells that a sheet was
    // shown, not that anything was sent.
    EXPECT_TRUE(test::awaitTask(shareTeamInviteLink(sheet, anchor, QStringLiteral("https://s/join/T"), en(),
                                                    QStringLiteral("Recipes"))));
    EXPECT_EQ(sheet->subject, QStringLiteral("Join Team Recipes with Quorvelin Professional Shared Library"));
    EXPECT_EQ(sheet->text,
              QStringLiteral("Join Team Recipes with Quorvelin Professional Shared Library\nhttps://s/join/T"));
    EXPECT_EQ(sheet->anchor, anchor);

    sheet->outcome = ShareSheetOutcome::unavailable;
    EXPECT_FALSE(test::awaitTask(shareTeamInviteLink(sheet, std::nullopt, QStringLiteral("x"), en(), QStringLiteral("R"))));
    sheet->outcome = std::nullopt;
    // With no outcome the sheet throws. shareTeamInviteLink has to turn that into false, or
    // awaitTask would raise it in this test.
    EXPECT_FALSE(test::awaitTask(shareTeamInviteLink(sheet, std::nullopt, QStringLiteral("x"), en(), QStringLiteral("R"))));
    // This desktop's sheet is unavailable.
    EXPECT_FALSE(test::awaitTask(shareTeamInviteLink(std::make_shared<UnavailableShareSheet>(), std::nullopt,
                                                     QStringLiteral("x"), en(), QStringLiteral("R"))));
}

TEST_F(InviteMessagesTest, TheEmailArrivesIntactBecauseEveryPartIsEncoded) {
    QUrl opened;
    // The captures of a coroutine lambda live in the lambda object, so it is held in a named
    // variable that outlasts the wait.
    const ExternalLaunch launch = [&opened](QUrl url) -> QCoro::Task<bool> {
        opened = url;
        co_return true;
    };
    // The inputs carry &, #, ? and =, which would split or cut off the mailto query if they went
    // in raw.
    ASSERT_TRUE(test::awaitTask(emailTeamInviteLink(launch, QStringLiteral("https://s/join/T?auto=1&x=2"),
                                                    QStringLiteral("Ada & Bob"), en(), QStringLiteral("R&D #1"))));
    EXPECT_EQ(opened.scheme(), QStringLiteral("mailto"));
    // No recipient is filled in; the user picks one in the mail application.
    EXPECT_TRUE(opened.path().isEmpty());
    const QString encoded = opened.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("mailto:?subject=Join%20Team%20R%26D%20%231%20with")));
    EXPECT_FALSE(encoded.contains(u' '));
    EXPECT_FALSE(encoded.contains(u'\n'));
    // QUrlQuery splits at & before decoding, so a raw & in the team name would have ended the
    // subject at "Join Team R".
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Join Team R&D #1 with Quorvelin Professional Shared Library"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              composeTeamInviteEmail(QStringLiteral("Ada & Bob"), en(), QStringLiteral("https://s/join/T?auto=1&x=2"),
                                     QStringLiteral("R&D #1")));
}

TEST_F(InviteMessagesTest, AFailedLaunchIsFalseNeverAnException) {
    const ExternalLaunch refuses = [](QUrl) -> QCoro::Task<bool> { co_return false; };
    const ExternalLaunch throws = [](QUrl) -> QCoro::Task<bool> {
        // The co_return after this throw is what makes the lambda a coroutine. Without it the
        // exception would leave the call itself, before there is a task to await.
        throw std::runtime_error("no mail application");
        co_return true;
    };
    EXPECT_FALSE(test::awaitTask(emailTeamInviteLink(refuses, QStringLiteral("l"), QStringLiteral("s"), en(), QStringLiteral("t"))));
    EXPECT_FALSE(test::awaitTask(emailTeamInviteLink(throws, QStringLiteral("l"), QStringLiteral("s"), en(), QStringLiteral("t"))));
    // An empty launcher is a plain false too.
    EXPECT_FALSE(test::awaitTask(emailTeamInviteLink({}, QStringLiteral("l"), QStringLiteral("s"), en(), QStringLiteral("t"))));
}

} // namespace
} // namespace qn
