// The detail screen's rules by tables: the mode of an entry, its kind badge, the more button, the
// tag order, sizes and addresses.

#include "state/detail/link_detail_rules.h"

#include "support/detail_entry.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// An address, a file path and the lack of either, shared by the tables below. They are defined
// above the tables in this file and so are initialised before them.
const std::optional<QString> kDetailRulesUrl = QStringLiteral("https://news.example/a");
const std::optional<QString> kDetailRulesMedia = QStringLiteral("media/a.png");
const std::optional<QString> kDetailRulesNone;

// An entry with the screen mode and the badge label it should get.
struct ModeCase {
    const char* name;
    LinkEntity link;
    link_detail_rules::Mode mode;
    const char* badge;
};

class DetailModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DetailModes, ModeAndBadgeFollowTheSourceTypeTheFileAndTheAddress) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(link_detail_rules::detectMode(c.link), c.mode);
    EXPECT_EQ(link_detail_rules::badgeFor(c.link).value(QStringLiteral("label")).toString(), QString::fromLatin1(c.badge));
}

// The type "image" wins even with an address. For another type the address decides: with one, a
// file doesn't matter and the entry is a link; without one, the file makes it a picture. Document
// types don't need a file. For badges the host is matched without regard to case, so "YOUTU.BE"
// gives "YouTube", and a known host goes before the plain "Video" of the source type.
INSTANTIATE_TEST_SUITE_P(
    Entries, DetailModes,
    ::testing::Values(
        ModeCase{"imageWithUrl", test::detailEntry("image", kDetailRulesUrl, kDetailRulesNone), link_detail_rules::Mode::image, "Picture"},
        ModeCase{"fileAndUrlOtherType", test::detailEntry("share_intent", kDetailRulesUrl, kDetailRulesMedia), link_detail_rules::Mode::link, "Link"},
        ModeCase{"fileWithoutUrl", test::detailEntry("share_intent", kDetailRulesNone, kDetailRulesMedia), link_detail_rules::Mode::image, "Picture"},
        ModeCase{"pdfWithoutFile", test::detailEntry("document_pdf", kDetailRulesNone, kDetailRulesNone), link_detail_rules::Mode::document, "PDF"},
        ModeCase{"markdown", test::detailEntry("document_markdown", kDetailRulesNone, kDetailRulesMedia), link_detail_rules::Mode::document, "Markdown"},
        ModeCase{"text", test::detailEntry("document_text", kDetailRulesNone, kDetailRulesMedia), link_detail_rules::Mode::document, "Text"},
        ModeCase{"note", test::detailEntry("manual", kDetailRulesNone, kDetailRulesNone), link_detail_rules::Mode::link, "Link"},
        ModeCase{"youtubeShortVideo", test::detailEntry("video", QStringLiteral("https://YOUTU.BE/x"), kDetailRulesNone),
                 link_detail_rules::Mode::link, "YouTube"},
        ModeCase{"tiktok", test::detailEntry("manual", QStringLiteral("https://vm.tiktok.com/x"), kDetailRulesNone), link_detail_rules::Mode::link,
                 "TikTok"},
        ModeCase{"vimeo", test::detailEntry("manual", QStringLiteral("https://vimeo.com/1"), kDetailRulesNone), link_detail_rules::Mode::link,
                 "Video"},
        ModeCase{"video", test::detailEntry("video", kDetailRulesUrl, kDetailRulesNone), link_detail_rules::Mode::link, "Video"}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry's address, state and workspace with the user's right to write, and which of the two
// actions should be offered.
struct MoreCase {
    const char* name;
    std::optional<QString> url;
    const char* state;
    bool team;
    bool canWrite;
    bool showMore;
    bool canReProcess;
};

class DetailMoreButton : public ::testing::TestWithParam<MoreCase> {};

TEST_P(DetailMoreButton, ShowsForAnAddressOrAFinishedEntryTheUserMayChange) {
    const MoreCase& c = GetParam();
    LinkEntity link = test::detailEntry("manual", c.url, kDetailRulesNone);
    link.aiProcessingState = QString::fromLatin1(c.state);
    // A personal entry carries its owner's user id as its workspace id; a team entry carries
    // another id.
    link.workspaceId = c.team ? QStringLiteral("team-1") : link.userId;
    // In a personal workspace the user may change the entry whatever canWrite says, so the right
    // matters only for a team. The personal rows all set canWrite to true, which keeps both calls
    // in agreement.
    EXPECT_EQ(link_detail_rules::showMoreFor(link, !c.team || c.canWrite), c.showMore);
    EXPECT_EQ(link_detail_rules::canReProcessFor(link, c.canWrite), c.canReProcess);
}

// An address is enough to show the button, even for a reader or a pending entry. Without one, the
// entry must be finished and the user allowed to write: "completedNote" passes, "pendingNote" and
// "readerNoteCompleted" do not. "failed" counts as finished. Processing again needs both
// conditions in any case, so "readerWithUrl" shows the button but can't reprocess.
INSTANTIATE_TEST_SUITE_P(
    Entries, DetailMoreButton,
    ::testing::Values(MoreCase{"pendingWebLink", kDetailRulesUrl, "pending", false, true, true, false},
                      MoreCase{"completedNote", kDetailRulesNone, "completed", false, true, true, true},
                      MoreCase{"pendingNote", kDetailRulesNone, "pending", false, true, false, false},
                      MoreCase{"readerWithUrl", kDetailRulesUrl, "completed", true, false, true, false},
                      MoreCase{"readerNoteCompleted", kDetailRulesNone, "completed", true, false, false, false},
                      MoreCase{"writerNoteFailed", kDetailRulesNone, "failed", true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetailRules, TagsGoByCountAndInvalidLinkIsFoundLoosely) {
    LinkEntity link = test::detailEntry("manual", kDetailRulesUrl, kDetailRulesNone);
    auto tag = [](const char* name, int count) {
        TagEntity t;
        t.id = QString::fromLatin1(name);
        t.name = QString::fromLatin1(name);
        t.linkCount = count;
        return t;
    };
    // Given in rising order on purpose: counts 0, 3, 7 have to come out as 7, 3, 0. A count of 0
    // is left off the chip's label.
    link.tags = {tag("zero", 0), tag("three", 3), tag("seven", 7)};
    const QList<TagEntity> chips = link_detail_rules::tagsByLinkCount(link.tags);
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(link_detail_rules::tagChipLabel(chips[0]), QStringLiteral("seven (7)"));
    EXPECT_EQ(link_detail_rules::tagChipLabel(chips[1]), QStringLiteral("three (3)"));
    EXPECT_EQ(link_detail_rules::tagChipLabel(chips[2]), QStringLiteral("zero"));
    // Equal counts keep their order; a list already in order is not copied.
    const QList<TagEntity> ordered = {tag("b", 2), tag("a", 2), tag("c", 0)};
    const QList<TagEntity> same = link_detail_rules::tagsByLinkCount(ordered);
    // Comparing the data pointers shows that both lists share one buffer. QList copies are
    // implicitly shared, so the pointers would differ only if the function had rebuilt or detached
    // the list.
    EXPECT_EQ(same.constData(), ordered.constData());
    // The input c(0), b(2), a(2) becomes b, a, c: the larger count moves forward, while b stays
    // ahead of a because their counts are equal.
    EXPECT_EQ(link_detail_rules::tagsByLinkCount({tag("c", 0), tag("b", 2), tag("a", 2)}), ordered);
    EXPECT_FALSE(link_detail_rules::hasInvalidLinkTag(link));
    // Spaces around the name and capitals must not hide the marker tag.
    link.tags.append(tag("  Invalid-Link ", 1));
    EXPECT_TRUE(link_detail_rules::hasInvalidLinkTag(link));
}

TEST(DetailRules, SizesAddressesAndDates) {
    // Units change at exact powers of 1024: 1023 stays in bytes, and 1536 / 1024 gives 1.5 KB. The
    // unit is chosen before rounding, so 1048575 bytes, just under 1024 KB, shows as "1024.0 KB"
    // and not as "1.0 MB".
    EXPECT_EQ(link_detail_rules::formatFileSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(link_detail_rules::formatFileSize(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(link_detail_rules::formatFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(link_detail_rules::formatFileSize(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(link_detail_rules::shortenUrl(QStringLiteral("https://www.example.org/a")), QStringLiteral("example.org"));
    // An address without a host can't be shortened to one and is returned whole.
    EXPECT_EQ(link_detail_rules::shortenUrl(QStringLiteral("tel:+4912")), QStringLiteral("tel:+4912"));
    // Only a leading "www." is no part of the name.
    EXPECT_EQ(link_detail_rules::shortenUrl(QStringLiteral("https://shopwww.example/a")), QStringLiteral("shopwww.example"));
    EXPECT_EQ(link_detail_rules::shortenUrl(QStringLiteral("https://shop.www.example/")), QStringLiteral("shop.www.example"));
    // The second letter of the host is the Cyrillic U+0430, which looks like a Latin "a". The host
    // is shown in its ASCII form, so the two can't be confused on screen.
    EXPECT_EQ(link_detail_rules::shortenUrl(QStringLiteral(u"https://www.b\u0430nk.com/")),
              QStringLiteral("xn--bnk-6cd.com"));
    // For a picture the file path is preferred and the address is only the fallback.
    EXPECT_EQ(link_detail_rules::addressLineFor(test::detailEntry("image", kDetailRulesUrl, kDetailRulesMedia), link_detail_rules::Mode::image), *kDetailRulesMedia);
    EXPECT_EQ(link_detail_rules::addressLineFor(test::detailEntry("image", kDetailRulesUrl, kDetailRulesNone), link_detail_rules::Mode::image), *kDetailRulesUrl);
    // Set only here, because the date is the one result in this test that depends on the time
    // zone.
    const test::ScopedTimeZone utc("UTC0");
    EXPECT_EQ(link_detail_rules::formatDetailDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC)),
              QStringLiteral("04.03.2026 05:06"));
}

// Times are stored in UTC and shown on the user's clock, summer time and a day's change included.
struct DetailDateCase {
    const char* name;
    // A POSIX time zone rule. Its sign runs against the usual notation: "CET-1" is one hour ahead
    // of UTC and "EST5" five hours behind. Spelling out the rule keeps the cases independent of
    // the zone set on the machine.
    const char* zone;
    QDateTime utc;
    const char* shown;
};

class DetailDateInLocalTime : public ::testing::TestWithParam<DetailDateCase> {};

// The zone object must be in place before formatting and stay alive through it, since the
// conversion to local time happens inside formatDetailDate().
TEST_P(DetailDateInLocalTime, TheStoredInstantShowsOnTheLocalClock) {
    const test::ScopedTimeZone zone(GetParam().zone);
    EXPECT_EQ(link_detail_rules::formatDetailDate(GetParam().utc), QString::fromLatin1(GetParam().shown));
}

// In July Berlin is two hours ahead, so 23:30 on the 4th becomes 01:30 on the 5th. In New York
// 03:06 less five hours is 22:06 on the day before; on 4 March summer time, which starts on the
// second Sunday, has not begun.
INSTANTIATE_TEST_SUITE_P(
    Zones, DetailDateInLocalTime,
    ::testing::Values(
        DetailDateCase{"utc", "UTC0", QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC), "04.03.2026 05:06"},
        DetailDateCase{"berlinWinter", "CET-1CEST,M3.5.0,M10.5.0/3", QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC),
                       "04.03.2026 06:06"},
        DetailDateCase{"berlinSummer", "CET-1CEST,M3.5.0,M10.5.0/3", QDateTime(QDate(2026, 7, 4), QTime(23, 30), Qt::UTC),
                       "05.07.2026 01:30"},
        DetailDateCase{"newYorkDayBefore", "EST5EDT,M3.2.0,M11.1.0", QDateTime(QDate(2026, 3, 4), QTime(3, 6), Qt::UTC),
                       "03.03.2026 22:06"}),
    [](const auto& info) { return std::string(info.param.name); });


// A document's kind shows the same way on its badge, its file line and its file icon.
struct SourceTypeLookCase {
    // A source type with the label and icon of its file line and the icon of its badge.
    const char* name;
    const char* sourceType;
    const char* fileKind;
    const char* fileIcon;
    const char* badgeIcon;
};

class DetailSourceTypeLooks : public ::testing::TestWithParam<SourceTypeLookCase> {};

TEST_P(DetailSourceTypeLooks, BadgeFileLineAndFileIconAgree) {
    const SourceTypeLookCase& c = GetParam();
    // The entry has a file but no address, which is what makes "share_intent" count as a picture
    // on its badge.
    const LinkEntity link = test::detailEntry(c.sourceType, kDetailRulesNone, kDetailRulesMedia);
    EXPECT_EQ(link_detail_rules::fileKindLabel(link.sourceType), QString::fromLatin1(c.fileKind));
    EXPECT_EQ(link_detail_rules::fileIcon(link.sourceType), QString::fromLatin1(c.fileIcon));
    EXPECT_EQ(link_detail_rules::badgeFor(link).value(QStringLiteral("icon")).toString(), QString::fromLatin1(c.badgeIcon));
}

// For the three document types the file icon and the badge icon are the same. A picture or shared
// file has no kind of its own on the file line and gets the general "File" with the icon "file",
// while its badge shows "image".
INSTANTIATE_TEST_SUITE_P(
    Types, DetailSourceTypeLooks,
    ::testing::Values(SourceTypeLookCase{"pdf", "document_pdf", "PDF", "file-text", "file-text"},
                      SourceTypeLookCase{"text", "document_text", "Text", "file-type", "file-type"},
                      SourceTypeLookCase{"markdown", "document_markdown", "Markdown", "file-code", "file-code"},
                      SourceTypeLookCase{"picture", "image", "File", "file", "image"},
                      SourceTypeLookCase{"sharedFile", "share_intent", "File", "file", "image"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
