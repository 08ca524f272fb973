// Messages with parameters and the plural message, as the screens call them.

#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"

#include <QVariant>

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

std::unique_ptr<AppLocalizations> messagesTestCatalogue(const char* language, const char* region = nullptr) {
    return lookupAppLocalizations(region ? AppLocale(QString::fromLatin1(language), QString::fromLatin1(region))
                                         : AppLocale(QString::fromLatin1(language)));
}

struct MessagesTestPluralCase {
    const char* language;
    const char* region;
    qint64 count;
    const char16_t* expected;
};

class FilterActiveCountTest : public ::testing::TestWithParam<MessagesTestPluralCase> {};

TEST_P(FilterActiveCountTest, ChoosesTheFormByTheLanguagesPluralRule) {
    const MessagesTestPluralCase& c = GetParam();
    EXPECT_EQ(messagesTestCatalogue(c.language, c.region)->filterActiveCount(c.count), QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, FilterActiveCountTest,
    ::testing::Values(MessagesTestPluralCase{"en", nullptr, 0, u"0 filters active"}, MessagesTestPluralCase{"en", nullptr, 1, u"1 filter active"},
                      MessagesTestPluralCase{"en", nullptr, 2, u"2 filters active"},
                      MessagesTestPluralCase{"en", nullptr, 1234, u"1234 filters active"},
                      MessagesTestPluralCase{"de", nullptr, 1, u"1 Filter aktiv"}, MessagesTestPluralCase{"de", nullptr, 3, u"3 Filter aktiv"},
                      MessagesTestPluralCase{"es", nullptr, 1, u"1 filtro en uso"}, MessagesTestPluralCase{"es", nullptr, 0, u"0 filtros en uso"},
                      MessagesTestPluralCase{"fr", nullptr, 0, u"0 filtre en vigueur"}, MessagesTestPluralCase{"fr", nullptr, 1, u"1 filtre en vigueur"},
                      MessagesTestPluralCase{"fr", nullptr, 2, u"2 filtres en vigueur"},
                      MessagesTestPluralCase{"it", nullptr, 1, u"1 filtro attivo"}, MessagesTestPluralCase{"it", nullptr, 2, u"2 filtri attivi"},
                      MessagesTestPluralCase{"ms", nullptr, 1, u"1 penapis aktif"}, MessagesTestPluralCase{"pt", nullptr, 0, u"0 filtro em uso"},
                      MessagesTestPluralCase{"pt", nullptr, 1, u"1 filtro em uso"}, MessagesTestPluralCase{"pt", nullptr, 2, u"2 filtros em uso"},
                      MessagesTestPluralCase{"th", nullptr, 2, u"ใช้ตัวกรองอยู่ 2 รายการ"},
                      MessagesTestPluralCase{"vi", nullptr, 2, u"Đang bật 2 bộ lọc"},
                      MessagesTestPluralCase{"zh", nullptr, 1, u"已启用 1 个过滤器"},
                      MessagesTestPluralCase{"zh", "HK", 2, u"已啟用 2 個篩選器"}));

TEST(MessagesTest, WholeNumbersAreDigitsWithoutGrouping) {
    const auto en = messagesTestCatalogue("en");
    EXPECT_EQ(en->linksImportSummaryImported(1234), QStringLiteral("Imported: 1234"));
    EXPECT_EQ(messagesTestCatalogue("de")->linksImportSummaryImported(1234567), QStringLiteral("Importiert: 1234567"));
    EXPECT_EQ(en->teamSettingsMembersHeader(3, 5), QStringLiteral("Members (3/5)"));
}

TEST(MessagesTest, RelativeTimesPutTheCountBeforeTheUnit) {
    const auto en = messagesTestCatalogue("en");
    EXPECT_EQ(en->relativeTimeMinutes(5), QStringLiteral("5m"));
    EXPECT_EQ(en->relativeTimeHours(3), QStringLiteral("3h"));
    EXPECT_EQ(en->relativeTimeWeeks(2), QStringLiteral("2w"));
    EXPECT_EQ(en->relativeTimeMonths(4), QStringLiteral("4mo"));
    EXPECT_EQ(en->relativeTimeNow(), QStringLiteral("now"));
}

TEST(MessagesTest, CategoryLinkCountsAreTwoMessages) {
    const auto en = messagesTestCatalogue("en");
    EXPECT_EQ(en->categoriesLinkCount(1), QStringLiteral("1 link"));
    EXPECT_EQ(en->categoriesLinkCountPlural(0), QStringLiteral("0 links"));
    EXPECT_EQ(en->categoriesLinkCountPlural(2), QStringLiteral("2 links"));
}

TEST(MessagesTest, InviteTextsTakeTheEditionNameAndRepeatTheSender) {
    const auto en = messagesTestCatalogue("en");
    const QString edition = QStringLiteral("Quorvelin Professional");
    EXPECT_EQ(en->teamInviteShareMessage(QStringLiteral("Recipes"), edition, QStringLiteral("https://example.com/join/t")),
              QStringLiteral("Join Team Recipes with Quorvelin Professional Shared Library\nhttps://example.com/join/t"));
    EXPECT_EQ(en->teamInviteEmailSubject(QStringLiteral("Recipes"), edition),
              QStringLiteral("Join Team Recipes with Quorvelin Professional Shared Library"));
    const QString body =
        en->teamInviteEmailBody(QStringLiteral("Recipes"), edition, QStringLiteral("ann@example.com"), QStringLiteral("LINK"));
    EXPECT_EQ(body.count(QStringLiteral("ann@example.com")), 2);
    EXPECT_TRUE(body.startsWith(QStringLiteral("You are invited to join Team Recipes with Quorvelin Professional Shared Library.\n\n")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("sent by the team owner ann@example.com.\n\nBest regards")));
    // The Chinese texts name the edition first.
    const auto zh = messagesTestCatalogue("zh");
    const QString zhSubject = zh->teamInviteEmailSubject(QStringLiteral("Recipes"), edition);
    EXPECT_LT(zhSubject.indexOf(edition), zhSubject.indexOf(QStringLiteral("Recipes")));
    EXPECT_EQ(zh->accountLinkProgressStep(1, 3), QStringLiteral("共 3 步，第 1 步"));
}

TEST(MessagesTest, ArgumentsAreNeverScannedForPlaceholders) {
    const auto en = messagesTestCatalogue("en");
    EXPECT_EQ(en->inviteAcceptDescription(QStringLiteral("{2}"), QStringLiteral("%1")),
              QStringLiteral("{2} invited you to join %1 on Quorvelin."));
    EXPECT_EQ(en->duplicateDialogContent(QStringLiteral("Pasta \"al dente\"")),
              QStringLiteral("A link with this URL is already saved as \"Pasta \"al dente\"\". Would you like to "
                             "re-process it with fresh content?"));
}

TEST(MessagesTest, ParametersOfAnyKindShowTheirTextForm) {
    const auto en = messagesTestCatalogue("en");
    EXPECT_EQ(en->tagBadgeSemanticLabel(QVariant(42)), QStringLiteral("Tag: 42"));
    EXPECT_EQ(en->settingsVersion(QStringLiteral("1.4.0 (12)")), QStringLiteral("Version 1.4.0 (12)"));
    EXPECT_EQ(en->shareErrorSnackbar(QStringLiteral("NetworkException: offline")),
              QStringLiteral("Error: NetworkException: offline"));
}

} // namespace
} // namespace qn
