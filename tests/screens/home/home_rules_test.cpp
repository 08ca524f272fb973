// The home screen's rules without a window: the window of built cards, the list identity, the
// addresses it opens and the texts it chooses.

#include "screens/home/home_rules.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The site pages test passes this as the base address, while the expected values in its cases
// spell the same address out, so a change here has to be made there too.
const QString kSite = QStringLiteral("https://quorvelin.example");

struct WindowCase {
    // The lambda given to the suite turns this into part of the gtest case name, so it must be
    // unique within the suite and hold just letters, digits or underscores.
    const char* name;
    int window;
    int links;
    double offset;
    // The largest scroll offset, so maxExtent - offset is the distance left to the end: 4000 -
    // 3519 = 481 px in one case, 4000 - 3520 = 480 px in the next.
    double maxExtent;
    int expected;
};

class LinkListWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LinkListWindowTest, WidensByOneStepOnlyNearTheEnd) {
    const WindowCase& c = GetParam();
    EXPECT_EQ(LinkListWindow::afterScroll(c.window, c.links, c.offset, c.maxExtent), c.expected);
}

// The threshold of 480 px is inclusive: 481 px left keeps 50 cards, 480 px left gives 50 + 50 =
// 100. The step is capped by the list, so 100 becomes 120 and not 150. A window already larger
// than the list is not cut down: 50 stays 50 with 30 links, even with no distance left.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkListWindowTest,
    ::testing::Values(WindowCase{"FarFromTheEnd", 50, 120, 100, 4000, 50},
                      WindowCase{"JustOutside480", 50, 120, 3519, 4000, 50},
                      WindowCase{"Exactly480FromTheEnd", 50, 120, 3520, 4000, 100},
                      WindowCase{"AtTheEnd", 100, 120, 8000, 8000, 120},
                      WindowCase{"AllBuilt", 120, 120, 9000, 9000, 120},
                      WindowCase{"ShortList", 50, 30, 0, 0, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// The scroll bar stands for the whole list: 50 cards of 60 px built, the other rows at 60 px.
struct OffsetCase {
    const char* name;
    double offset;
    double viewHeight;
    // Index of the entry at the view's top once the offset is past the built cards, or -1 while it
    // is still among them.
    int rowAtTop;
    int window;
};

class LinkListOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(LinkListOffsetTest, BuildsCardsDownToWhereTheBarPoints) {
    const OffsetCase& c = GetParam();
    EXPECT_EQ(LinkListWindow::rowAtOffset(c.offset, 3000, 50, 5000, 60), c.rowAtTop);
    // The second function takes the view's bottom edge, offset + viewHeight, not its top, so a
    // view that starts among the cards but ends below them still widens the window.
    EXPECT_EQ(LinkListWindow::reaching(50, 5000, c.offset + c.viewHeight, 3000, 50, 60), c.window);
}

// Row and window follow from the distance past the 3000 px of cards. EndingPastTheCards: the
// bottom is 3300, 300 / 60 = 5 rows past 50, plus a margin of 50 gives 105. InsideARow: the top is
// 60059 px past, which rounds down to row 50 + 1000 = 1050; the bottom is 60659 px past, which
// rounds up to 1011 rows, so 50 + 1011 + 50 = 1111. Beyond the end the row stops at 4999, the last
// index, and the window at 5000, the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkListOffsetTest,
    ::testing::Values(OffsetCase{"AmongTheCards", 1000, 600, -1, 50},
                      OffsetCase{"EndingPastTheCards", 2700, 600, -1, 105},
                      OffsetCase{"PastTheCards", 3000 + 60 * 1000, 600, 1050, 1110},
                      OffsetCase{"InsideARow", 3000 + 60 * 1000 + 59, 600, 1050, 1111},
                      OffsetCase{"AtTheEnd", 3000 + 60 * 4940, 600, 4990, 5000},
                      OffsetCase{"BeyondTheEnd", 3000 + 60 * 6000, 600, 4999, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkListOffset, AWholeListBuiltHasNoRowsPastTheCards) {
    EXPECT_EQ(LinkListWindow::rowAtOffset(9000, 3000, 50, 50, 60), -1);
    EXPECT_EQ(LinkListWindow::reaching(50, 50, 9600, 3000, 50, 60), 50);
    // A window is never narrowed here: the bottom at 9600 needs 50 + 6600 / 60 + 50 = 210 cards,
    // yet the 900 already asked for stay.
    EXPECT_EQ(LinkListWindow::reaching(900, 5000, 9600, 3000, 50, 60), 900);
}

TEST(LinkListWindowBuilt, IsTheSmallerOfWindowAndLinks) {
    EXPECT_EQ(LinkListWindow::built(50, 120), 50);
    EXPECT_EQ(LinkListWindow::built(50, 30), 30);
    EXPECT_EQ(LinkListWindow::built(50, 0), 0);
}

struct IdentityCase {
    const char* name;
    // Each identity is given as the list's length, then its first and its last entry.
    LinkListIdentity before;
    LinkListIdentity after;
    bool differs;
};

class LinkListIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(LinkListIdentityTest, LengthAndEndsDecide) {
    const IdentityCase& c = GetParam();
    EXPECT_EQ(c.after.differsFrom(c.before), c.differs);
}

// OneDeleted keeps both ends, so the length alone tells the lists apart; NewFirst and NewLast keep
// the length, so one end has to.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkListIdentityTest,
    ::testing::Values(IdentityCase{"SameEndsSameLength", {100, "a", "z"}, {100, "a", "z"}, false},
                      IdentityCase{"OneDeleted", {100, "a", "z"}, {99, "a", "z"}, true},
                      IdentityCase{"NewFirst", {100, "a", "z"}, {100, "b", "z"}, true},
                      IdentityCase{"NewLast", {100, "a", "z"}, {100, "a", "y"}, true},
                      IdentityCase{"BothEmpty", {0, "", ""}, {0, "", ""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A place kept at rows 3 (the view's top, 20 px into it) and 5 (current) of the entries a to j,
// looked up in the entries as they stand later.
struct PlaceCase {
    const char* name;
    QStringList later;
    // Expected rows are indexes into the later list, not the old one; -1 means that no entry to
    // return to was found.
    int top;
    int current;
};

class LinkListPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LinkListPlaceTest, FindsItsEntriesOrTheirNeighbours) {
    const PlaceCase& c = GetParam();
    const QStringList before{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const LinkListPlace place(before, 3, 20, 5);
    EXPECT_EQ(place.topRowIn(c.later), c.top);
    EXPECT_EQ(place.currentRowIn(c.later), c.current);
    // The pixels into the top row are kept as given, whatever the later list holds, even when the
    // top entry is gone.
    EXPECT_DOUBLE_EQ(place.intoTop(), 20);
}

// The place follows entries, not row numbers: top is "d" and current is "f". With "f" deleted, "g"
// has moved up to row 5. With "f" and "g" both deleted the answer is "e" at row 4, not "h" at row
// 5, so the previous entry is tried before one further down. An entry added above shifts both rows
// by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkListPlaceTest,
    ::testing::Values(PlaceCase{"Unchanged", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 3, 5},
                      PlaceCase{"CurrentDeletedGivesTheNext", {"a", "b", "c", "d", "e", "g", "h", "i", "j"}, 3, 5},
                      PlaceCase{"CurrentAndNextDeletedGiveThePrevious", {"a", "b", "c", "d", "e", "h", "i", "j"}, 3, 4},
                      PlaceCase{"TopDeletedGivesTheNext", {"a", "b", "c", "e", "f", "g", "h", "i", "j"}, 3, 4},
                      PlaceCase{"AnEntryAddedAbove", {"new", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 4, 6},
                      PlaceCase{"AllGone", {"x", "y"}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// "c" has no next entry, so the search falls to "b" at row 1. A place made from an empty list
// counts as empty although rows 0 are passed with it.
TEST(LinkListPlace, TheLastEntryDeletedGivesTheOneBeforeIt) {
    const LinkListPlace place({"a", "b", "c"}, 0, 0, 2);
    EXPECT_EQ(place.currentRowIn({"a", "b"}), 1);
    EXPECT_EQ(place.topRowIn({"a", "b"}), 0);
    EXPECT_TRUE(LinkListPlace().isEmpty());
    EXPECT_TRUE(LinkListPlace({}, 0, 0, 0).isEmpty());
}

struct DownloadCase {
    const char* name;
    const char* url;
    const char* language;
    const char* expected; // "" for none
};

class LocalizedDownloadTest : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(LocalizedDownloadTest, GivesThePageInTheLanguage) {
    const DownloadCase& c = GetParam();
    const std::optional<QUrl> url = localizedAppsDownloadUrl(QString::fromUtf8(c.url), QString::fromUtf8(c.language));
    if (std::string(c.expected).empty()) {
        EXPECT_FALSE(url.has_value());
    } else {
        // An assertion that ends the test here, because the next line dereferences the optional.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), QString::fromUtf8(c.expected));
    }
}

// An apps page carries the language in its path: "/en/apps" has its segment replaced, "/apps/"
// gains one and loses the trailing slash, and the lang parameter goes while other parameters, port
// and fragment stay. Any other page takes lang as a parameter, but one already there wins, so
// "lang=it" survives a request for "fr". A scheme other than the web's or a missing host gives no
// address.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalizedDownloadTest,
    ::testing::Values(
        DownloadCase{"AppsPageTakesTheLanguagePathAndDropsLang", "https://q.example/en/apps?lang=en&ref=x#top", "de",
                     "https://q.example/de/apps?ref=x#top"},
        DownloadCase{"AppsPageWithOnlyLangHasNoQuery", "https://q.example:8443/apps/?lang=fr", "de",
                     "https://q.example:8443/de/apps"},
        DownloadCase{"OtherPageGetsLang", "https://q.example/download?x=1", "fr",
                     "https://q.example/download?x=1&lang=fr"},
        DownloadCase{"OtherPageKeepsItsLang", "https://q.example/download?lang=it", "fr",
                     "https://q.example/download?lang=it"},
        DownloadCase{"NotAWebAddress", "ftp://q.example/apps", "de", ""},
        DownloadCase{"NoHost", "https:///apps", "de", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct PageCase {
    const char* language;
    const char* releaseNotes;
    const char* help;
};

class SitePagesTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(SitePagesTest, KnownLanguagesElseEnglish) {
    const PageCase& c = GetParam();
    EXPECT_EQ(releaseNotesUri(kSite, QString::fromUtf8(c.language)).toString(), QString::fromUtf8(c.releaseNotes));
    EXPECT_EQ(shareHelpPageUri(kSite, QString::fromUtf8(c.language)).toString(), QString::fromUtf8(c.help));
}

// The language is trimmed and its case ignored. The two pages know different sets of languages: "
// FR " gives French release notes but the English help page, while "th" gives English for both.
// Without a name lambda gtest numbers these cases; the language could not serve as a name, since "
// FR " contains spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SitePagesTest,
    ::testing::Values(PageCase{"de", "https://quorvelin.example/de/journal/release-notes",
                               "https://quorvelin.example/de/help/share"},
                      PageCase{" FR ", "https://quorvelin.example/fr/journal/release-notes",
                               "https://quorvelin.example/en/help/share"},
                      PageCase{"th", "https://quorvelin.example/en/journal/release-notes",
                               "https://quorvelin.example/en/help/share"},
                      PageCase{"DE", "https://quorvelin.example/de/journal/release-notes",
                               "https://quorvelin.example/de/help/share"}));

// The decision goes by scheme, so a store address needs no web host, and a local file is refused
// like ftp.
TEST(StoreLink, OpensOnlyWebAndStoreSchemes) {
    EXPECT_TRUE(isOpenableStoreLink(QUrl(QStringLiteral("https://store.example/app"))));
    EXPECT_TRUE(isOpenableStoreLink(QUrl(QStringLiteral("ms-windows-store://pdp/?productid=1"))));
    EXPECT_FALSE(isOpenableStoreLink(QUrl(QStringLiteral("ftp://store.example/app"))));
    EXPECT_FALSE(isOpenableStoreLink(QUrl(QStringLiteral("file:///etc/passwd"))));
}

TEST(ClipboardPreview, TheAddressElseTheTextCutAfter57) {
    const QString sixty(60, u'a');
    EXPECT_EQ(clipboardPreviewText(QString(), sixty), sixty);
    // 61 characters are one too many: the first 57 plus three dots make 60 again, the longest text
    // shown whole.
    EXPECT_EQ(clipboardPreviewText(QString(), sixty + u'b'), QString(57, u'a') + QStringLiteral("..."));
    EXPECT_EQ(clipboardPreviewText(QStringLiteral("https://a.example/x"), QStringLiteral("see https://a.example/x now")),
              QStringLiteral("https://a.example/x"));
}

// A copied address that reads as another (a full-width solidus or any other letter outside ASCII
// before the "@", an override) shows the host it opens.
TEST(ClipboardPreview, TheAddressShowsTheHostItOpens) {
    // Everything before the "@" is user information, so the host is evil.example. The look-alike
    // solidus is shown as its UTF-8 bytes, %EF%BC%8F, and can no longer pass for the end of a host
    // name.
    EXPECT_EQ(clipboardPreviewText(QStringLiteral(u"https://www.bank.example\uFF0Flogin@evil.example/"), QString()),
              QStringLiteral("https://www.bank.example%EF%BC%8Flogin@evil.example/"));
    EXPECT_EQ(clipboardPreviewText(QStringLiteral(u"https://\u202Egro.knab.www@evil.example/"), QString()),
              QStringLiteral("https://%E2%80%AEgro.knab.www@evil.example/"));
    EXPECT_EQ(clipboardPreviewText(QStringLiteral(u"https://www.bank.example\u2215@evil.example/"), QString()),
              QStringLiteral("https://www.bank.example%E2%88%95@evil.example/"));
}

TEST(ReadAloud, NeedsALongDescriptionOrASummaryAndNoFile) {
    const QString forty(40, u'x');
    EXPECT_TRUE(hasReadAloudText(QStringLiteral("manual"), forty, QString()));
    // The description is measured after trimming: 39 letters with four spaces around them are 43
    // characters but still fall short of 40.
    EXPECT_FALSE(hasReadAloudText(QStringLiteral("manual"), QStringLiteral("  ") + QString(39, u'x') + QStringLiteral("  "),
                                  QString()));
    EXPECT_TRUE(hasReadAloudText(QStringLiteral("manual"), QString(), QStringLiteral("A summary")));
    EXPECT_FALSE(hasReadAloudText(QStringLiteral("manual"), QString(), QStringLiteral("   ")));
    // The entry's type decides first: a PDF is refused even with a description and a summary that
    // would each be enough for a manual entry.
    EXPECT_FALSE(hasReadAloudText(QStringLiteral("document_pdf"), forty, QStringLiteral("A summary")));
}


} // namespace
} // namespace qn
