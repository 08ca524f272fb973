/*
 * Fixes the rules that turn an entry's stored values into what a card shows, such as its icon,
 * badges, age, file name and tags, along with a few rules for workspace views. A table row holds
 * the inputs and the expected result, a parameterized fixture receives one row at a time, and the
 * test body passes its inputs to the function under test. Rules that need no table are plain
 * tests. The tests share no state, so their order does not matter. Where several inputs compete,
 * rows with conflicting values pin down which one wins.
 */
#include "state/components/card_rules.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn::card_rules {
namespace {

// ---- Favicon dispatch ----

struct FaviconCase {
    // Becomes the last part of the test's name through the lambda below the table. GoogleTest
    // needs it to be unique within the table and made of letters, digits and underscores only.
    const char* name;
    QString sourceType;
    QString localMediaPath;
    QString url;
    FaviconKind expected;
};

class FaviconKindTest : public ::testing::TestWithParam<FaviconCase> {};

TEST_P(FaviconKindTest, FirstMatchWins) {
    const FaviconCase& c = GetParam();
    EXPECT_EQ(faviconKind(c.sourceType, c.localMediaPath, c.url), c.expected);
}

// The document type is tested before the address, so a PDF with a YouTube link keeps the document
// icon. A picture path, in either letter case, beats a web address. A PDF path under another
// source type counts for nothing, and the address decides: brand, then site icon. Without a usable
// host, as for "hello", the letter remains.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, FaviconKindTest,
    ::testing::Values(
        FaviconCase{"pdfWithYouTubeAddress", "document_pdf", "", "https://youtube.com/watch?v=1", FaviconKind::document},
        FaviconCase{"markdownDocument", "document_markdown", "notes/a.md", "", FaviconKind::document},
        FaviconCase{"upperCaseJpg", "image", "media/PHOTO.JPG", "https://example.com", FaviconKind::imageThumbnail},
        FaviconCase{"heifPicture", "share_intent", "media/a.heif", "", FaviconKind::imageThumbnail},
        FaviconCase{"pdfPathButNotADocument", "share_intent", "media/a.pdf", "https://example.com/x",
                    FaviconKind::siteIcon},
        FaviconCase{"youtubeShortLink", "share_intent", "", "https://youtu.be/abc", FaviconKind::brand},
        FaviconCase{"tiktok", "share_intent", "", "https://www.tiktok.com/@a/video/1", FaviconKind::brand},
        FaviconCase{"webAddress", "share_intent", "", "https://news.example.org/a", FaviconKind::siteIcon},
        FaviconCase{"bareWord", "manual", "", "hello", FaviconKind::letter},
        FaviconCase{"nothing", "manual", "", "", FaviconKind::letter}),
    [](const auto& info) { return std::string(info.param.name); });

struct DomainCase {
    QString url;
    // Empty when the address has no host, which is distinct from an empty string.
    std::optional<QString> expected;
};

class ExtractDomainTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(ExtractDomainTest, HostWithoutLeadingWww) {
    EXPECT_EQ(extractDomain(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ExtractDomainTest,
    ::testing::Values(DomainCase{"https://www.blog.example.com/x", QStringLiteral("blog.example.com")},
                      DomainCase{"https://example.com:8080/a", QStringLiteral("example.com")},
                      DomainCase{"http://wwwexample.com", QStringLiteral("wwwexample.com")},
                      DomainCase{"bareword", std::nullopt}, DomainCase{"", std::nullopt},
                      DomainCase{"https://", std::nullopt}));

struct LetterCase {
    QString url;
    QString title;
    QString initial;
    QString label;
};

class LetterCircleTest : public ::testing::TestWithParam<LetterCase> {};

TEST_P(LetterCircleTest, InitialAndLabel) {
    const LetterCase& c = GetParam();
    EXPECT_EQ(initialLetter(c.url, c.title), c.initial);
    EXPECT_EQ(domainOrTitle(c.url, c.title), c.label);
}

// The domain comes first, then the title, then "?" with an empty label. An address without a host
// is not used as text itself: "bareword" with the title "idea" gives "I", not "B".
INSTANTIATE_TEST_SUITE_P(
    Letters, LetterCircleTest,
    ::testing::Values(LetterCase{"https://www.github.com/x", "Repo", "G", "github.com"},
                      LetterCase{"", "zebra notes", "Z", "zebra notes"},
                      LetterCase{"bareword", "", "?", ""},
                      LetterCase{"bareword", "idea", "I", "idea"}));

struct HashCase {
    QString text;
    int index;
    QRgb colour;
};

class HashColorTest : public ::testing::TestWithParam<HashCase> {};

// Index and colour are checked separately, so a changed hash and a reordered palette both show up.
// Either would give existing entries another colour.
TEST_P(HashColorTest, PaletteEntryOfTheWrappingHash) {
    EXPECT_EQ(hashColorIndex(GetParam().text), GetParam().index);
    EXPECT_EQ(hashColor(GetParam().text).rgba(), GetParam().colour);
}

// The short rows agree with a hash that multiplies by 31, adds the next character and is taken
// modulo 10: "a" is 97, index 7; "ab" is 97 * 31 + 98 = 3105, index 5; "abc" is 3105 * 31 + 99 =
// 96354, index 4.
INSTANTIATE_TEST_SUITE_P(
    Texts, HashColorTest,
    ::testing::Values(HashCase{"", 0, 0xFF5C6BC0}, HashCase{"a", 7, 0xFFEC407A}, HashCase{"ab", 5, 0xFFFF7043},
                      HashCase{"abc", 4, 0xFF42A5F5},
                      // Long enough to wrap the 64-bit hash past its sign several times.
                      HashCase{"a-very-long-domain-name.example.com", 9, 0xFF78909C}));

struct PixelCase {
    double size;
    double ratio;
    int expected;
};

class FaviconPixelSizeTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(FaviconPixelSizeTest, ClampedToTheServiceRange) {
    EXPECT_EQ(faviconPixelSize(GetParam().size, GetParam().ratio), GetParam().expected);
}

// Size times ratio, held between 16 and 256 and given as a whole number: 32 * 10 = 320 becomes
// 256, 8 * 1 = 8 becomes 16, and 33 * 1.25 = 41.25 becomes 41.
INSTANTIATE_TEST_SUITE_P(Sizes, FaviconPixelSizeTest,
                         ::testing::Values(PixelCase{32, 1.5, 48}, PixelCase{32, 10, 256}, PixelCase{8, 1, 16},
                                           PixelCase{33, 1.25, 41}));

// ---- Type badge ----

struct KindCase {
    const char* name;
    QString sourceType;
    std::optional<QString> url;
    QString localMediaPath;
    ContentKind expected;
};

class ContentKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ContentKindTest, FirstMatchWins) {
    const KindCase& c = GetParam();
    EXPECT_EQ(resolveContentKind(c.sourceType, c.url, c.localMediaPath), c.expected);
}

// A document type wins over the address, so a PDF with a YouTube link stays a PDF. Hosts match in
// any letter case and with a subdomain, as M.YOUTUBE.COM and vm.tiktok.com show. Vimeo counts as
// video by its address alone. A picture path decides when the address is empty, and an entry with
// neither address nor path falls to text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ContentKindTest,
    ::testing::Values(
        KindCase{"pdfWithYouTube", "document_pdf", QStringLiteral("https://youtube.com/x"), "", ContentKind::pdf},
        KindCase{"docText", "document_text", std::nullopt, "a.txt", ContentKind::docText},
        KindCase{"markdown", "document_markdown", std::nullopt, "a.md", ContentKind::markdown},
        KindCase{"youtube", "share_intent", QStringLiteral("https://M.YOUTUBE.COM/watch"), "", ContentKind::youtube},
        KindCase{"tiktokShort", "share_intent", QStringLiteral("https://vm.tiktok.com/ZM"), "", ContentKind::tiktok},
        KindCase{"vimeoVideo", "video", QStringLiteral("https://vimeo.com/1"), "", ContentKind::video},
        KindCase{"vimeoAddress", "share_intent", QStringLiteral("https://vimeo.com/1"), "", ContentKind::video},
        KindCase{"pathWithoutUrl", "share_intent", QStringLiteral(""), "media/a.png", ContentKind::image},
        KindCase{"imageType", "image", QStringLiteral("https://example.com/a.png"), "", ContentKind::image},
        KindCase{"webLink", "share_intent", QStringLiteral("https://example.com"), "", ContentKind::link},
        KindCase{"manualNote", "manual", std::nullopt, "", ContentKind::text}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Processing badge ----

struct ReasonCase {
    QString state;
    bool consent;
    bool offline;
    bool shown;
    PendingReason expected;
};

class PendingReasonTest : public ::testing::TestWithParam<ReasonCase> {};

// Badge and reason are separate questions: an entry can show the badge and still have no reason,
// as a failed or processing one does.
TEST_P(PendingReasonTest, OnlyPendingEntriesHaveAReason) {
    const ReasonCase& c = GetParam();
    EXPECT_EQ(showsProcessingBadge(c.state), c.shown);
    EXPECT_EQ(pendingReason(c.state, c.consent, c.offline), c.expected);
}

// Missing consent is tested before the network, so a pending entry without consent reports
// needsConsent even while offline. A failed entry with both problems reports none. The state is
// matched as a whole: "pending_reprocess" does not count as pending and shows no badge.
INSTANTIATE_TEST_SUITE_P(
    States, PendingReasonTest,
    ::testing::Values(ReasonCase{"pending", false, false, true, PendingReason::needsConsent},
                      ReasonCase{"pending", false, true, true, PendingReason::needsConsent},
                      ReasonCase{"pending", true, true, true, PendingReason::offline},
                      ReasonCase{"pending", true, false, true, PendingReason::none},
                      ReasonCase{"failed", false, true, true, PendingReason::none},
                      ReasonCase{"processing", false, false, true, PendingReason::none},
                      ReasonCase{"pending_reprocess", false, false, false, PendingReason::none},
                      ReasonCase{"completed", true, false, false, PendingReason::none},
                      ReasonCase{"partial", true, false, false, PendingReason::none},
                      ReasonCase{"none", true, false, false, PendingReason::none}));

// ---- Card texts ----

struct AgeCase {
    // Negative for a time that lies ahead of now.
    qint64 secondsAgo;
    RelativeAge expected;
};

class RelativeAgeTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(RelativeAgeTest, WholeUnitsOfTheDifference) {
    // A fixed moment in UTC keeps the ages independent of the clock and the local time zone.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(relativeAge(now, now.addSecs(-GetParam().secondsAgo)), GetParam().expected);
}

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Units are cut, not rounded: 23 h 59 min is 23 hours, and 29 days are 4 weeks. Months start at 30
// days and years at 365, so 364 days give 364 / 30 = 12 months rather than a year. A time five
// minutes ahead reads as now instead of a negative age.
INSTANTIATE_TEST_SUITE_P(
    Ages, RelativeAgeTest,
    ::testing::Values(AgeCase{59, {AgeUnit::now, 0}}, AgeCase{59 * kMinute, {AgeUnit::minutes, 59}},
                      AgeCase{23 * kHour + 59 * kMinute, {AgeUnit::hours, 23}}, AgeCase{6 * kDay, {AgeUnit::days, 6}},
                      AgeCase{29 * kDay, {AgeUnit::weeks, 4}}, AgeCase{30 * kDay, {AgeUnit::months, 1}},
                      AgeCase{364 * kDay, {AgeUnit::months, 12}}, AgeCase{365 * kDay, {AgeUnit::years, 1}},
                      AgeCase{-5 * kMinute, {AgeUnit::now, 0}}));

struct FileNameCase {
    QString local;
    QString remote;
    QString title;
    QString expected;
};

class FileRowFilenameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileRowFilenameTest, LastPathPieceElseTitle) {
    const FileNameCase& c = GetParam();
    EXPECT_EQ(fileRowFilename(c.local, c.remote, c.title), c.expected);
}

// Backslashes separate pieces as well as slashes do. A path that ends in a separator has no last
// piece, so the next source is tried: "media/folder/" gives way to the remote path, and with
// "bucket/" there as well the title is used.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileRowFilenameTest,
    ::testing::Values(FileNameCase{"C:\\Users\\me\\Docs\\report.pdf", "", "Report", "report.pdf"},
                      FileNameCase{"media/folder/", "remote/u1/photo.jpg", "Photo", "photo.jpg"},
                      FileNameCase{"", "", "My note", "My note"},
                      FileNameCase{"media/", "bucket/", "Fallback", "Fallback"}));

TEST(CardTextsTest, InvalidLinkTagIgnoresCaseAndSurroundingSpace) {
    EXPECT_TRUE(hasInvalidLinkTag({QStringLiteral("news"), QStringLiteral("  Invalid-Link ")}));
    // The whole tag has to match; a space for the hyphen or an added letter is enough to miss.
    EXPECT_FALSE(hasInvalidLinkTag({QStringLiteral("invalid link"), QStringLiteral("invalid-links")}));
    EXPECT_FALSE(hasInvalidLinkTag({}));
}

struct MetaCase {
    const char* name;
    QString sourceType;
    QString url;
    QString fileName;
    QString category;
    QStringList tags;
    QString expected;
};

class CompactMetaTextTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(CompactMetaTextTest, JoinsTheNonEmptyParts) {
    const MetaCase& c = GetParam();
    EXPECT_EQ(compactMetaText(c.sourceType, c.url, c.fileName, c.category, c.tags), c.expected);
}

// Only the first tag is used, so "b" does not appear. For the captured document the file name
// takes the place of the domain, although an address is present. An address without a host adds no
// part, and no separator is left in front of "Work".
INSTANTIATE_TEST_SUITE_P(
    Meta, CompactMetaTextTest,
    ::testing::Values(MetaCase{"webLink", "share_intent", "https://www.example.com/a", "", "News", {"a", "b"},
                               "example.com · News · a"},
                      MetaCase{"nothing", "manual", "", "", "", {}, ""},
                      MetaCase{"fileCapture", "document_pdf", "https://example.com", "report.pdf", "", {"x"},
                               "report.pdf · x"},
                      MetaCase{"noHost", "share_intent", "bareword", "", "Work", {}, "Work"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
    QString name;
    int count;
    bool detailed;
    QString expected;
};

class TagLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TagLabelTest, CutOnOneLineCountedWhenWrapped) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(tagLabel(c.name, c.count, c.detailed), c.expected);
}

// On one line a name of up to ten characters stays whole, and a longer one is cut to nine plus the
// ellipsis: "eleven-char" has 11 and becomes "eleven-ch…". The count appears only in the detailed
// form, and a count of 0 is left out there too.
INSTANTIATE_TEST_SUITE_P(
    Labels, TagLabelTest,
    ::testing::Values(LabelCase{"sixteen-letters!", 3, false, "sixteen-l…"},
                      LabelCase{"sixteen-letters!", 3, true, "sixteen-letters! (3)"},
                      LabelCase{"exactly-10", 0, false, "exactly-10"}, LabelCase{"exactly-10", 0, true, "exactly-10"},
                      LabelCase{"eleven-char", 1, false, "eleven-ch…"}));

struct FitCase {
    const char* name;
    double width;
    std::optional<QString> category;
    QStringList tags;
    // The first number counts what is shown, the category included, and the second the tags left
    // over. With a category and three tags, {2, 2} means the category and one tag are shown and
    // two tags are not.
    TagRowFit expected;
};

class TagRowFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(TagRowFitTest, EstimatedWidthsWithRoomForTheOverflowBadge) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fitTagRow(c.width, c.category, c.tags), c.expected);
}

// The widths agree with 12 plus 6.2 per character, or 6.8 for the first tag, which is why
// "tenletters" counts as 80 first and 74 after that. Gaps are 4, and 36.4 is kept for the overflow
// badge while more tags follow. The first item shows even when it is too wide, so a row with tags
// is not left empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, TagRowFitTest,
    ::testing::Values(
        // 43 + 36.4 fits, 43 + 4 + 80 + 36.4 = 163.4 fits, 127 + 4 + 74 + 36.4 = 241.4 does not.
        FitCase{"categoryAndOneTag", 200, QStringLiteral("Tech!"), {"tenletters", "tenletters", "tenletters"}, {2, 2}},
        FitCase{"oneWideTagStillShows", 50, std::nullopt, {"a-tag-far-too-wide"}, {1, 0}},
        FitCase{"firstOfManyTooWide", 40, std::nullopt, {"wide-tag", "b"}, {1, 1}},
        // The last candidate needs no reserve: 43 + 4 + 18.8 = 65.8 (102.2 with it).
        FitCase{"lastNeedsNoReserve", 80, QStringLiteral("Tech!"), {"a"}, {2, 0}},
        FitCase{"allFit", 1000, QStringLiteral("News"), {"a", "b", "c"}, {4, 0}},
        FitCase{"nothingToShow", 200, std::nullopt, {}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinesFitCase {
    const char* name;
    double width;
    int lines;
    std::optional<QString> category;
    // May be shorter than the full tag list, so the number left over has to come from tagCount.
    QStringList labels;
    // Every tag of the entry; the labels are those of the first ones.
    int tagCount;
    TagRowFit expected;
};

class TagLinesFitTest : public ::testing::TestWithParam<LinesFitCase> {};

TEST_P(TagLinesFitTest, WrapsOverItsLinesWithRoomForTheOverflowBadgeOnTheLast) {
    const LinesFitCase& c = GetParam();
    EXPECT_EQ(fitTagLines(c.width, c.lines, c.category, c.labels, c.tagCount), c.expected);
}

// With one line, that line is also the last, so the reserve applies at once: a second "abc" would
// need 32.4 + 4 + 30.6 + 36.4 = 103.4 of 100, which leaves {1, 2}. A tag too wide for its line
// still takes it, and "b" moves to the next. With 10000 tags and two labels, 10000 - 2 = 9998 are
// left over.
INSTANTIATE_TEST_SUITE_P(
    Lines, TagLinesFitTest,
    ::testing::Values(
        // Line 1: 32.4 + 4 + 30.6 = 67 (101.6 with the third); line 2: 30.6 + 36.4 = 67, then
        // 30.6 + 4 + 30.6 + 36.4 = 101.6 does not fit.
        LinesFitCase{"twoLines", 100, 2, std::nullopt, {"abc", "abc", "abc", "abc", "abc"}, 5, {3, 2}},
        LinesFitCase{"lastLineNeedsNoReserveForTheLastTag", 100, 2, std::nullopt, {"abc", "abc", "abc", "abc"}, 4, {4, 0}},
        LinesFitCase{"categoryFirst", 1000, 3, QStringLiteral("News"), {"a", "b"}, 2, {3, 0}},
        LinesFitCase{"thousandsOfTagsLabelledInPart", 1000, 3, std::nullopt, {"a", "b"}, 10000, {2, 9998}},
        LinesFitCase{"oneWideTagStillShows", 50, 3, std::nullopt, {"a-tag-far-too-wide", "b"}, 2, {2, 0}},
        LinesFitCase{"oneLine", 100, 1, std::nullopt, {"abc", "abc", "abc"}, 3, {1, 2}},
        LinesFitCase{"nothingToShow", 200, 3, std::nullopt, {}, 0, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The labels made for the first `tagLinesCapacity` tags are never all taken, however short the
// tags: the area is full before the labels run out.
TEST(TagLinesCapacityTest, HoldsMoreLabelsThanTheLinesShow) {
    // The widths start at nothing and at 18, just under the 18.2 or 18.8 estimated for a single
    // letter, and go up to a wide area.
    for (const double width : {0.0, 18.0, 120.0, 333.0, 1400.0}) {
        for (const int lines : {1, 3}) {
            const int capacity = tagLinesCapacity(width, lines);
            // One-letter labels take the least room, so as many as possible fit, which is the
            // hardest case for the capacity.
            const QStringList labels(capacity, QStringLiteral("x"));
            // Five more tags than labels, so no label stands for the entry's last tag.
            const TagRowFit fit = fitTagLines(width, lines, std::nullopt, labels, capacity + 5);
            EXPECT_LT(fit.taken, capacity) << width << " " << lines;
        }
    }
}

// ---- Workspace views ----

struct InitialsCase {
    QString name;
    QString expected;
};

class AvatarInitialsTest : public ::testing::TestWithParam<InitialsCase> {};

TEST_P(AvatarInitialsTest, FromTheFirstWords) {
    EXPECT_EQ(avatarInitialsFromName(GetParam().name), GetParam().expected);
}

// Two or more words give the first letters of the first two, so "picard" adds nothing. A single
// word gives its first two letters, or one if it has no more. Spaces, tabs and line breaks around
// or between words are ignored, and a name made of nothing else gives "?".
INSTANTIATE_TEST_SUITE_P(Names, AvatarInitialsTest,
                         ::testing::Values(InitialsCase{"   ", "?"}, InitialsCase{"", "?"}, InitialsCase{"ann", "AN"},
                                           InitialsCase{"q", "Q"}, InitialsCase{"ada    lovelace", "AL"},
                                           InitialsCase{"jean luc picard", "JL"},
                                           InitialsCase{"\tzoë\n", "ZO"}));

TEST(LucideIconTest, KnownNamesExactlyElseAnEmptyCircle) {
    EXPECT_EQ(lucideIconFile(QStringLiteral("users")), QStringLiteral("users"));
    // Two names for one icon: the results are compared with each other, so the file behind them
    // can change without breaking this.
    EXPECT_EQ(lucideIconFile(QStringLiteral("move")), lucideIconFile(QStringLiteral("folder-input")));
    EXPECT_EQ(lucideIconFile(QStringLiteral("Users")), QStringLiteral("circle"));
    EXPECT_EQ(lucideIconFile(QStringLiteral("sparkles")), QStringLiteral("circle"));
}

TEST(WorkspaceSelectorTest, CurrentOptionFallsBackToTheFirst) {
    const QStringList ids{QStringLiteral("p"), QStringLiteral("t1"), QStringLiteral("t2")};
    EXPECT_EQ(selectorCurrentIndex(ids, QStringLiteral("t2")), 2);
    // An unknown id selects the first option, index 0. Without options there is no first one, and
    // the result is -1, so a caller must check before using it as an index.
    EXPECT_EQ(selectorCurrentIndex(ids, QStringLiteral("gone")), 0);
    EXPECT_EQ(selectorCurrentIndex({}, QStringLiteral("p")), -1);
}

} // namespace
} // namespace qn::card_rules
