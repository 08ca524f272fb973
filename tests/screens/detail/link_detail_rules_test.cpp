// The detail screen's rules by tables: the mode of an entry, its kind badge, the more button, the
// content placeholder, the tag order, sizes and addresses.

#include "screens/detail/link_detail_view.h"
#include "screens/detail/markdown_body.h"

#include "l10n/app_localizations.h"
#include "core/utils/content_locale.h"
#include "l10n/localization_scope.h"

#include "support/scoped_time_zone.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Checks the rules behind the detail screen by calling static functions of LinkDetailView, and
// fillMarkdownBody(), with entries made by hand; no window, backend or model takes part.
// linkDetailRulesTestEntry() gives a pending entry of the user "u1" with an optional address and
// file, and a test then changes the fields its rule reads. What a function takes from its
// surroundings is pinned by an object that has to stay alive during the call: a LocalizationScope
// for the language, a ScopedTimeZone for the clock.
LinkEntity linkDetailRulesTestEntry(const char* sourceType, std::optional<QString> url, std::optional<QString> media) {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.userId = QStringLiteral("u1");
    link.sourceType = QString::fromLatin1(sourceType);
    link.url = std::move(url);
    link.localMediaPath = std::move(media);
    link.aiProcessingState = QStringLiteral("pending");
    return link;
}

const std::optional<QString> kUrl = QStringLiteral("https://news.example/a");
const std::optional<QString> kMedia = QStringLiteral("media/a.png");
// No value at all, which is not the same as an empty address or path.
const std::optional<QString> kNone;

struct ModeCase {
    // Becomes the end of the test's name, so it has to be unique in its table and made of letters,
    // digits and underscores, as GoogleTest demands. The other tables here do the same.
    const char* name;
    LinkEntity link;
    LinkDetailView::Mode mode;
    const char* badge;
};

class DetailModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DetailModes, ModeAndBadgeFollowTheSourceTypeTheFileAndTheAddress) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(LinkDetailView::detectMode(c.link), c.mode);
    // The badge is a map; its label is the part compared.
    EXPECT_EQ(LinkDetailView::badgeFor(c.link).value(QStringLiteral("label")).toString(), QString::fromLatin1(c.badge));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DetailModes,
    ::testing::Values(
        ModeCase{"imageWithUrl", linkDetailRulesTestEntry("image", kUrl, kNone), LinkDetailView::Mode::image, "Picture"},
        ModeCase{"fileAndUrlOtherType", linkDetailRulesTestEntry("share_intent", kUrl, kMedia), LinkDetailView::Mode::link, "Link"},
        ModeCase{"fileWithoutUrl", linkDetailRulesTestEntry("share_intent", kNone, kMedia), LinkDetailView::Mode::image, "Picture"},
        ModeCase{"pdfWithoutFile", linkDetailRulesTestEntry("document_pdf", kNone, kNone), LinkDetailView::Mode::document, "PDF"},
        ModeCase{"markdown", linkDetailRulesTestEntry("document_markdown", kNone, kMedia), LinkDetailView::Mode::document, "Markdown"},
        ModeCase{"text", linkDetailRulesTestEntry("document_text", kNone, kMedia), LinkDetailView::Mode::document, "Text"},
        ModeCase{"note", linkDetailRulesTestEntry("manual", kNone, kNone), LinkDetailView::Mode::link, "Link"},
        ModeCase{"youtubeShortVideo", linkDetailRulesTestEntry("video", QStringLiteral("https://YOUTU.BE/x"), kNone),
                 LinkDetailView::Mode::link, "YouTube"},
        ModeCase{"tiktok", linkDetailRulesTestEntry("manual", QStringLiteral("https://vm.tiktok.com/x"), kNone), LinkDetailView::Mode::link,
                 "TikTok"},
        ModeCase{"vimeo", linkDetailRulesTestEntry("manual", QStringLiteral("https://vimeo.com/1"), kNone), LinkDetailView::Mode::link,
                 "Video"},
        ModeCase{"video", linkDetailRulesTestEntry("video", kUrl, kNone), LinkDetailView::Mode::link, "Video"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MoreCase {
    const char* name;
    std::optional<QString> url;
    const char* state;
    // False puts the entry in the user's own workspace, true in a team's.
    bool team;
    bool canWrite;
    bool showMore;
    bool canReProcess;
};

class DetailMoreButton : public ::testing::TestWithParam<MoreCase> {};

TEST_P(DetailMoreButton, ShowsForAnAddressOrAFinishedEntryTheUserMayChange) {
    const MoreCase& c = GetParam();
    LinkEntity link = linkDetailRulesTestEntry("manual", c.url, kNone);
    link.aiProcessingState = QString::fromLatin1(c.state);
    // An own workspace carries the user's id, so equal ids mean the entry is personal.
    link.workspaceId = c.team ? QStringLiteral("team-1") : link.userId;
    // The right to change is worked out here: an own entry may be changed by its user, a team's
    // only with write access.
    EXPECT_EQ(LinkDetailView::showMoreFor(link, !c.team || c.canWrite), c.showMore);
    EXPECT_EQ(LinkDetailView::canReProcessFor(link, c.canWrite), c.canReProcess);
}

// An address is enough for the button, even for a reader or a pending entry. Without one, the
// entry has to be completed or failed and the user able to write. Processing again needs both of
// these whatever the address: the reader's completed link has the button but not that choice.
INSTANTIATE_TEST_SUITE_P(
    Entries, DetailMoreButton,
    ::testing::Values(MoreCase{"pendingWebLink", kUrl, "pending", false, true, true, false},
                      MoreCase{"completedNote", kNone, "completed", false, true, true, true},
                      MoreCase{"pendingNote", kNone, "pending", false, true, false, false},
                      MoreCase{"readerWithUrl", kUrl, "completed", true, false, true, false},
                      MoreCase{"readerNoteCompleted", kNone, "completed", true, false, false, false},
                      MoreCase{"writerNoteFailed", kNone, "failed", true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceholderCase {
    const char* name;
    const char* state;
    // The stored error, with its marker in front; no value means that none was recorded.
    std::optional<QString> error;
    const char* expected;
};

class DetailPlaceholder : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(DetailPlaceholder, ExplainsWhyThereIsNoContentYet) {
    const PlaceholderCase& c = GetParam();
    // Fixes English, so the expected texts do not depend on the machine's language.
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    LinkEntity link = linkDetailRulesTestEntry("manual", kUrl, kNone);
    link.aiProcessingState = QString::fromLatin1(c.state);
    link.aiProcessingError = c.error;
    // Read as UTF-8 because of the "…" in one of the texts.
    EXPECT_EQ(LinkDetailView::contentPlaceholderCopy(*scope.localizations(), link), QString::fromUtf8(c.expected));
}

// Neighbouring string literals are joined by the compiler but a named pointer is not, so the case
// with details below repeats this sentence; a change of wording has to be made in both.
const char* const kFailed = "Processing failed. Open the menu and use re-process, or save the link again while online.";
const char* const kPending =
    "Content will appear when AI processing completes. Stay online so the server can extract text from this link.";

// The error loses its marker: "noretry:Page gone" adds "Details: Page gone" after an empty line.
// "retry:" has nothing behind the colon, so the details are left out altogether. "partial" and
// "pending_reprocess" share the waiting text, while "completed" without content says that nothing
// was stored.
INSTANTIATE_TEST_SUITE_P(
    States, DetailPlaceholder,
    ::testing::Values(
        PlaceholderCase{"processing", "processing", kNone, "Extracting content from the link…"},
        PlaceholderCase{"failedAlone", "failed", kNone, kFailed},
        PlaceholderCase{"failedWithDetail", "failed", QStringLiteral("noretry:Page gone"),
                        "Processing failed. Open the menu and use re-process, or save the link again while online."
                        "\n\nDetails: Page gone"},
        PlaceholderCase{"failedEmptyDetail", "failed", QStringLiteral("retry:"), kFailed},
        PlaceholderCase{"completed", "completed", kNone,
                        "No content was stored for this link. Use re-process in the menu to try extraction again."},
        PlaceholderCase{"partial", "partial", kNone, kPending},
        PlaceholderCase{"pendingReprocess", "pending_reprocess", kNone, kPending}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetailRules, TagsGoByCountWithTheFirstHighlightedAndInvalidLinkIsFoundLoosely) {
    LinkEntity link = linkDetailRulesTestEntry("manual", kUrl, kNone);
    auto tag = [](const char* name, int count) {
        TagEntity t;
        t.id = QString::fromLatin1(name);
        t.name = QString::fromLatin1(name);
        t.linkCount = count;
        return t;
    };
    // In rising order, so the chips' falling order has to come from the rule.
    link.tags = {tag("zero", 0), tag("three", 3), tag("seven", 7)};
    const QVariantList chips = LinkDetailView::tagChipsFor(link);
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0].toMap().value("label").toString(), QStringLiteral("seven (7)"));
    EXPECT_TRUE(chips[0].toMap().value("highlighted").toBool());
    EXPECT_EQ(chips[1].toMap().value("label").toString(), QStringLiteral("three (3)"));
    EXPECT_FALSE(chips[1].toMap().value("highlighted").toBool());
    EXPECT_EQ(chips[2].toMap().value("label").toString(), QStringLiteral("zero"));
    EXPECT_FALSE(LinkDetailView::hasInvalidLinkTag(link));
    // Spaces around the name and capital letters do not keep the tag from being recognised.
    link.tags.append(tag("  Invalid-Link ", 1));
    EXPECT_TRUE(LinkDetailView::hasInvalidLinkTag(link));
}

TEST(DetailRules, SizesAddressesAndDates) {
    // Below 1024 the size is in whole bytes. The unit is chosen before rounding: 1048575 is one
    // byte short of a megabyte, so it stays in KB and 1023.999 is rounded up to "1024.0 KB". One
    // byte more gives "1.0 MB".
    EXPECT_EQ(LinkDetailView::formatFileSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(LinkDetailView::formatFileSize(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(LinkDetailView::formatFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(LinkDetailView::formatFileSize(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(LinkDetailView::shortenUrl(QStringLiteral("https://www.example.org/a")), QStringLiteral("example.org"));
    // An address without a host cannot be shortened and is shown whole.
    EXPECT_EQ(LinkDetailView::shortenUrl(QStringLiteral("tel:+4912")), QStringLiteral("tel:+4912"));
    // For a picture the file's path goes before the address, which is used when there is no file.
    EXPECT_EQ(LinkDetailView::addressLineFor(linkDetailRulesTestEntry("image", kUrl, kMedia), LinkDetailView::Mode::image), *kMedia);
    EXPECT_EQ(LinkDetailView::addressLineFor(linkDetailRulesTestEntry("image", kUrl, kNone), LinkDetailView::Mode::image), *kUrl);
    // The date is shown on the local clock, so the zone is pinned to UTC for the rest of this
    // test.
    const test::ScopedTimeZone utc("UTC0");
    EXPECT_EQ(LinkDetailView::formatDetailDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC)),
              QStringLiteral("04.03.2026 05:06"));
}

// Times are stored in UTC and shown on the user's clock, summer time and a day's change included.
struct DetailDateCase {
    const char* name;
    // A POSIX time zone rule, which carries its own summer time dates. Its sign counts the other
    // way round from the usual notation: "CET-1" is one hour ahead of UTC, "EST5" five hours
    // behind.
    const char* zone;
    QDateTime utc;
    const char* shown;
};

class DetailDateInLocalTime : public ::testing::TestWithParam<DetailDateCase> {};

TEST_P(DetailDateInLocalTime, TheStoredInstantShowsOnTheLocalClock) {
    // Has to outlive the call below, which reads the zone in force.
    const test::ScopedTimeZone zone(GetParam().zone);
    EXPECT_EQ(LinkDetailView::formatDetailDate(GetParam().utc), QString::fromLatin1(GetParam().shown));
}

// Berlin adds one hour in March, 05:06 to 06:06, and two in July, so 23:30 becomes 01:30 on the
// next day. New York is five hours behind on 4 March, as its summer time starts on the second
// Sunday of that month, so 03:06 becomes 22:06 on the day before.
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

TEST(DetailRules, MarkdownLinksAreColouredAndKeepTheirTarget) {
    QTextDocument document;
    fillMarkdownBody(document, QStringLiteral("# Big\n\nText with [a link](https://a.example/)"),
                     MarkdownBodyLook{2.0, QColor("#112233"), QColor("#eeeeee"), 1.0, QColor()});
    // The heading is a block of its own, so the last block is the paragraph with the link.
    const QTextBlock paragraph = document.lastBlock();
    bool found = false;
    // A fragment is a run of text with one format, so the link stands apart from the plain words
    // before it.
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor()) {
            found = true;
            EXPECT_EQ(format.anchorHref(), QStringLiteral("https://a.example/"));
            // The first colour of the look handed in above.
            EXPECT_EQ(format.foreground().color(), QColor("#112233"));
            EXPECT_TRUE(format.fontUnderline());
        }
    }
    // Without this the test would pass on a paragraph with no link in it, as the checks inside the
    // loop would not run.
    EXPECT_TRUE(found);
}

} // namespace
} // namespace qn
