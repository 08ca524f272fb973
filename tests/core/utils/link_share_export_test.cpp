#include "core/utils/link_share_export.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using Mode = LinkShareOutboundMode;

LinkEntity makeEntry() {
    LinkEntity e;
    e.id = QStringLiteral("id-1");
    e.userId = QStringLiteral("user");
    e.sourceType = QStringLiteral("manual");
    e.aiProcessingState = QStringLiteral("none");
    return e;
}

const LinkShareExportSectionTitles kHeadings{QStringLiteral("Link"), QStringLiteral("Summary"),
                                             QStringLiteral("Content"), QStringLiteral("Related links")};

// ---- visual kind and share modes ----

struct ModesCase {
    const char* name;
    QString sourceType;
    std::optional<QString> url;
    std::optional<QString> localMediaPath;
    QString title;
    LinkDetailVisualKind kind;
    std::vector<Mode> modes;
};

class ShareModesTest : public ::testing::TestWithParam<ModesCase> {};

TEST_P(ShareModesTest, OffersTheModesOfTheKindInOrder) {
    const auto& c = GetParam();
    LinkEntity e = makeEntry();
    e.sourceType = c.sourceType;
    e.url = c.url;
    e.localMediaPath = c.localMediaPath;
    e.title = c.title;
    EXPECT_EQ(classifyLinkVisual(e), c.kind);
    EXPECT_EQ(orderedShareModes(e), c.modes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareModesTest,
    ::testing::Values(
        ModesCase{"ImageWithFileAndUrl", QStringLiteral("image"), QStringLiteral("https://a.example/p.jpg"),
                  QStringLiteral("media/p.jpg"), QStringLiteral("Pic"), LinkDetailVisualKind::image,
                  {Mode::linkWithTitle, Mode::shareLocalImageWithCaption, Mode::exportMarkdown, Mode::exportHtml,
                   Mode::downloadLocalFile}},
        ModesCase{"NoteWithNothing", QStringLiteral("manual"), std::nullopt, std::nullopt, QStringLiteral("  "),
                  LinkDetailVisualKind::link, {Mode::exportMarkdown, Mode::exportHtml}},
        ModesCase{"NoteWithTitle", QStringLiteral("manual"), QString(), std::nullopt, QStringLiteral("Note"),
                  LinkDetailVisualKind::link, {Mode::linkWithTitle, Mode::exportMarkdown, Mode::exportHtml}},
        ModesCase{"LocalFileWithoutUrlIsImage", QStringLiteral("clipboard"), QString(), QStringLiteral("f.png"),
                  QStringLiteral("T"), LinkDetailVisualKind::image,
                  {Mode::shareLocalImageWithCaption, Mode::exportMarkdown, Mode::exportHtml, Mode::downloadLocalFile}},
        ModesCase{"WebLinkWithFile", QStringLiteral("manual"), QStringLiteral("https://a.example"),
                  QStringLiteral("f.bin"), QString(), LinkDetailVisualKind::link,
                  {Mode::linkWithTitle, Mode::exportMarkdown, Mode::exportHtml, Mode::downloadLocalFile}},
        ModesCase{"DocumentWithFile", QStringLiteral("document_pdf"), std::nullopt, QStringLiteral("d.pdf"),
                  QStringLiteral("Doc"), LinkDetailVisualKind::document,
                  {Mode::shareLocalDocumentFile, Mode::exportMarkdown, Mode::exportHtml, Mode::downloadLocalFile}},
        ModesCase{"DocumentWithoutFileButUrl", QStringLiteral("document_text"), QStringLiteral("https://a.example"),
                  QString(), QStringLiteral("Doc"), LinkDetailVisualKind::document,
                  {Mode::linkWithTitle, Mode::exportMarkdown, Mode::exportHtml}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- download file name ----

struct FileNameCase {
    const char* name;
    std::optional<QString> path;
    QString title;
    QString expected;
};

class SuggestedFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(SuggestedFileNameTest, CleansTitleAndKeepsExtension) {
    EXPECT_EQ(suggestedDownloadFileName(GetParam().path, GetParam().title), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestedFileNameTest,
    ::testing::Values(
        FileNameCase{"UpperCaseExtensionAndUnsafeTitle", QStringLiteral("media/Photo.JPEG"),
                     QStringLiteral(" Trip: day 1/2 "), QStringLiteral("Trip_ day 1_2.jpeg")},
        FileNameCase{"AllUnsafeCharacters", QStringLiteral("a.txt"), QStringLiteral("a\\b/c:d*e?f\"g<h>i|j"),
                     QStringLiteral("a_b_c_d_e_f_g_h_i_j.txt")},
        FileNameCase{"BlankTitle", QStringLiteral("x.pdf"), QStringLiteral("   "), QStringLiteral("quorvelin-file.pdf")},
        FileNameCase{"NoPath", std::nullopt, QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"EmptyPath", QString(), QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"TrailingDot", QStringLiteral("dir/name."), QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"OnlyLeadingDot", QStringLiteral("dir/.hidden"), QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"DotInFolderOnly", QStringLiteral("C:\\my.folder\\file"), QStringLiteral("T"),
                     QStringLiteral("T.bin")},
        FileNameCase{"BackslashPath", QStringLiteral("C:\\docs\\report.Md"), QStringLiteral("T"),
                     QStringLiteral("T.md")},
        FileNameCase{"ExtensionWithSymbol", QStringLiteral("a.tar-gz"), QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"ExtensionOf17Kept", QStringLiteral("a.abcdefghijklmnopq"), QStringLiteral("T"),
                     QStringLiteral("T.abcdefghijklmnopq")},
        FileNameCase{"ExtensionOf18Dropped", QStringLiteral("a.abcdefghijklmnopqr"), QStringLiteral("T"),
                     QStringLiteral("T.bin")},
        FileNameCase{"ExtensionFollowedByLineBreak", QStringLiteral("a.jpg\n"), QStringLiteral("T"),
                     QStringLiteral("T.bin")},
        FileNameCase{"NonAsciiExtension", QStringLiteral("a.jp\u00e9"), QStringLiteral("T"), QStringLiteral("T.bin")},
        FileNameCase{"DigitsInExtensionKept", QStringLiteral("clip.MP4"), QStringLiteral("T"), QStringLiteral("T.mp4")},
        FileNameCase{"TitleEndingInTheExtension", QStringLiteral("files/sample-note.txt"),
                     QStringLiteral("sample-note.txt"), QStringLiteral("sample-note.txt")},
        FileNameCase{"TitleEndingInTheExtensionInCapitals", QStringLiteral("files/Scan.PDF"), QStringLiteral("Scan.PDF"),
                     QStringLiteral("Scan.PDF")},
        FileNameCase{"TitleEndingInAnotherExtension", QStringLiteral("files/a.txt"), QStringLiteral("notes.md"),
                     QStringLiteral("notes.md.txt")},
        FileNameCase{"TitleThatIsOnlyTheExtension", QStringLiteral("files/a.txt"), QStringLiteral(".txt"),
                     QStringLiteral(".txt.txt")},
        FileNameCase{"LongTitleCut", QStringLiteral("a.png"), QString(100, QLatin1Char('x')),
                     QString(80, QLatin1Char('x')) + QStringLiteral(".png")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuggestedFileNameTest, CutNeverSplitsASurrogatePair) {
    const QString title = QString(79, QLatin1Char('x')) + QStringLiteral("\U0001F600yy");
    EXPECT_EQ(suggestedDownloadFileName(QStringLiteral("a.png"), title), QString(79, QLatin1Char('x')) + ".png");
}

// ---- plain text ----

struct StripCase {
    const char* name;
    QString html;
    QString text;
};

class StripHtmlTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHtmlTest, TurnsMarkupIntoText) { EXPECT_EQ(stripHtmlToPlainText(GetParam().html), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, StripHtmlTest,
    ::testing::Values(
        StripCase{"Empty", QString(), QString()},
        StripCase{"LineBreakTag", QStringLiteral("one<BR/>two<br >three"), QStringLiteral("one\ntwo\nthree")},
        StripCase{"Paragraphs", QStringLiteral("<p>first</p><p>second</p >"), QStringLiteral("first\n second")},
        StripCase{"ListAndDiv", QStringLiteral("<ul><li>a</li><li>b</li></ul><div>c</div>"),
                  QStringLiteral("a\n b\n c")},
        StripCase{"EntitiesAfterTags", QStringLiteral("&lt;b&gt; &amp;amp; &quot;q&quot; &#39;s&apos;&nbsp;x"),
                  QStringLiteral("<b> &amp; \"q\" 's' x")},
        StripCase{"BlanksCollapsedLinesKept", QStringLiteral("a \t\f\v b\n\n\n\n\nc"), QStringLiteral("a b\n\nc")},
        StripCase{"Trimmed", QStringLiteral("  <span>x</span>  "), QStringLiteral("x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainTextTest, TitleAndLink) {
    LinkEntity e = makeEntry();
    EXPECT_EQ(buildLinkWithTitlePlainText(e), QString());
    e.title = QStringLiteral(" Title ");
    EXPECT_EQ(buildLinkWithTitlePlainText(e), QStringLiteral("Title"));
    e.url = QStringLiteral(" https://a.example ");
    EXPECT_EQ(buildLinkWithTitlePlainText(e), QStringLiteral("Title\nhttps://a.example"));
    e.title = QString();
    EXPECT_EQ(buildLinkWithTitlePlainText(e), QStringLiteral("https://a.example"));
}

// What is shared of an address names the host it opens: characters that would hide part of it are
// written escaped in every text, while the entry keeps its address as stored.
struct SharedAddressCase {
    const char* name;
    QString url;
    QString shown;
    // The address's paragraph in the HTML document.
    QString htmlParagraph;
};

void PrintTo(const SharedAddressCase& c, std::ostream* os) { *os << c.name; }

class SharedAddressTextTest : public ::testing::TestWithParam<SharedAddressCase> {};

TEST_P(SharedAddressTextTest, EveryTextNamesTheRealHost) {
    const SharedAddressCase& c = GetParam();
    LinkEntity e = makeEntry();
    e.url = c.url;
    e.extractedUrls = {ExtractedUrlEntity{QString(), c.url, std::nullopt, QStringLiteral("url")}};
    EXPECT_EQ(buildLinkWithTitlePlainText(e), c.shown);
    EXPECT_EQ(buildMarkdownExport(e, kHeadings),
              QStringLiteral("# ") + c.shown + QStringLiteral("\n\n## Link\n") + c.shown +
                  QStringLiteral("\n\nRelated links\n- ") + c.shown);
    const QString html = buildHtmlExport(e, kHeadings);
    EXPECT_TRUE(html.contains(QStringLiteral("<title>") + c.shown + QStringLiteral("</title>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<p>") + c.htmlParagraph + QStringLiteral("</p>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<li>") + c.htmlParagraph + QStringLiteral("</li>"))) << html.toStdString();
    EXPECT_EQ(e.url, c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SharedAddressTextTest,
    ::testing::Values(
        // No address at all: written as text, escaped.
        SharedAddressCase{"LineSeparator", QStringLiteral(u"https://www.bank.example\u2028@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A8@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A8@evil.example/")},
        SharedAddressCase{"ParagraphSeparator", QStringLiteral(u"https://www.bank.example\u2029@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A9@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A9@evil.example/")},
        // Addresses that open: the link goes where its text says.
        SharedAddressCase{"IdeographicSpace", QStringLiteral(u"https://www.bank.example\u3000@evil.example/"),
                          QStringLiteral("https://www.bank.example%E3%80%80@evil.example/"),
                          QStringLiteral("<a href=\"https://www.bank.example%E3%80%80@evil.example/\">"
                                         "https://www.bank.example%E3%80%80@evil.example/</a>")},
        SharedAddressCase{"FullWidthSolidus", QStringLiteral(u"https://www.bank.example\uFF0Flogin@evil.example/"),
                          QStringLiteral("https://www.bank.example%EF%BC%8Flogin@evil.example/"),
                          QStringLiteral("<a href=\"https://www.bank.example%EF%BC%8Flogin@evil.example/\">"
                                         "https://www.bank.example%EF%BC%8Flogin@evil.example/</a>")},
        SharedAddressCase{"DivisionSlash", QStringLiteral(u"https://www.bank.example\u2215@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%88%95@evil.example/"),
                          QStringLiteral("<a href=\"https://www.bank.example%E2%88%95@evil.example/\">"
                                         "https://www.bank.example%E2%88%95@evil.example/</a>")},
        SharedAddressCase{"PlainSpace", QStringLiteral("https://www.bank.example @evil.example/"),
                          QStringLiteral("https://www.bank.example%20@evil.example/"),
                          QStringLiteral("<a href=\"https://www.bank.example%20@evil.example/\">"
                                         "https://www.bank.example%20@evil.example/</a>")},
        SharedAddressCase{"Override", QStringLiteral(u"https://\u202Egro.knab.www@evil.example/"),
                          QStringLiteral("https://%E2%80%AEgro.knab.www@evil.example/"),
                          QStringLiteral("<a href=\"https://%E2%80%AEgro.knab.www@evil.example/\">"
                                         "https://%E2%80%AEgro.knab.www@evil.example/</a>")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- documents ----

class ExportTest : public ::testing::Test {
protected:
    LinkEntity full() {
        LinkEntity e = makeEntry();
        e.title = QStringLiteral(" A & B ");
        e.url = QStringLiteral("https://a.example/?x=1&y=\"2\"");
        e.contentSummary = QStringLiteral("  Short <summary>  ");
        e.description = QStringLiteral("<p>Body</p>text");
        e.extractedUrls = {ExtractedUrlEntity{QString(), QStringLiteral("https://b.example"), QStringLiteral(" B site "),
                                              QStringLiteral("url")},
                           ExtractedUrlEntity{QString(), QStringLiteral("http://c.example"), QStringLiteral("  "),
                                              QStringLiteral("url")}};
        return e;
    }
};

TEST_F(ExportTest, HtmlDocumentOfAFullEntry) {
    const QString expected = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\"/>\n"
        "<title>A &amp; B</title>\n"
        "</head>\n"
        "<body>\n"
        "<h1>A &amp; B</h1>\n"
        "<h2>Link</h2>\n"
        "<p><a href=\"https://a.example/?x=1&amp;y=&quot;2&quot;\">https://a.example/?x=1&amp;y=\"2\"</a></p>\n"
        "<h2>Summary</h2>\n"
        "<p>Short &lt;summary&gt;</p>\n"
        "<h2>Content</h2>\n"
        "<pre style=\"white-space:pre-wrap;font-family:system-ui,sans-serif\">\n"
        "Body\n"
        "text\n"
        "</pre>\n"
        "<h2>Related links</h2><ul>\n"
        "<li><a href=\"https://b.example\">https://b.example</a> \u2014 B site</li>\n"
        "<li><a href=\"http://c.example\">http://c.example</a></li>\n"
        "</ul>\n"
        "</body>\n"
        "</html>");
    EXPECT_EQ(buildHtmlExport(full(), kHeadings).toStdString(), expected.toStdString());
}

TEST_F(ExportTest, HtmlWritesOtherSchemesAsText) {
    LinkEntity e = makeEntry();
    e.title = QStringLiteral("T");
    e.url = QStringLiteral("javascript:alert(\"x\")");
    e.extractedUrls = {ExtractedUrlEntity{QString(), QStringLiteral("data:text/html,<script>1</script>"),
                                          std::nullopt, QStringLiteral("url")},
                       ExtractedUrlEntity{QString(), QStringLiteral("https://ok.example"), std::nullopt,
                                          QStringLiteral("url")}};
    const QString html = buildHtmlExport(e, kHeadings);
    EXPECT_TRUE(html.contains(QStringLiteral("<p>javascript:alert(\"x\")</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li>data:text/html,&lt;script&gt;1&lt;/script&gt;</li>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li><a href=\"https://ok.example\">https://ok.example</a></li>")));
    EXPECT_EQ(html.count(QStringLiteral("href=")), 1);
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
}

TEST_F(ExportTest, EntryWithoutTitleOrUrl) {
    const LinkEntity e = makeEntry();
    EXPECT_EQ(buildHtmlExport(e, kHeadings),
              QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                             "<title>Quorvelin</title>\n</head>\n<body>\n<h1>Quorvelin</h1>\n\n</body>\n</html>"));
    LinkEntity withBody = e;
    withBody.rawInformation = QStringLiteral("raw");
    EXPECT_TRUE(buildMarkdownExport(withBody, kHeadings).startsWith(QStringLiteral("# \n\n## Content\nraw")));
    // An empty address still stands as the heading.
    LinkEntity emptyUrl = e;
    emptyUrl.url = QString();
    EXPECT_TRUE(buildHtmlExport(emptyUrl, kHeadings).contains(QStringLiteral("<title></title>")));
}

TEST_F(ExportTest, MarkdownDocumentOfAFullEntry) {
    EXPECT_EQ(buildMarkdownExport(full(), kHeadings),
              QStringLiteral("# A & B\n\n## Link\nhttps://a.example/?x=1&y=\"2\"\n\n## Summary\nShort <summary>\n\n"
                             "## Content\nBody\ntext\n\nRelated links\n- https://b.example \u2014 B site\n"
                             "- http://c.example"));
}

TEST_F(ExportTest, MarkdownTitleFallsBackToUrl) {
    LinkEntity e = makeEntry();
    e.url = QStringLiteral("https://a.example");
    EXPECT_EQ(buildMarkdownExport(e, kHeadings), QStringLiteral("# https://a.example\n\n## Link\nhttps://a.example"));
}

TEST_F(ExportTest, BodyPrefersDescriptionAndIsCapped) {
    LinkEntity e = makeEntry();
    e.description = QStringLiteral("   ");
    e.rawInformation = QStringLiteral("raw text");
    EXPECT_TRUE(buildMarkdownExport(e, kHeadings).endsWith(QStringLiteral("## Content\nraw text")));

    e.description = QString(200000, QLatin1Char('d'));
    const QString md = buildMarkdownExport(e, kHeadings);
    EXPECT_TRUE(md.endsWith(QString(119995, QLatin1Char('d')) + QStringLiteral("\n\n[\u2026]")));
    EXPECT_FALSE(md.contains(QString(119996, QLatin1Char('d'))));
}

struct BodyCapCase {
    const char* name;
    qsizetype length;
    bool cut;
};

class ExportBodyCapTest : public ::testing::TestWithParam<BodyCapCase> {};

TEST_P(ExportBodyCapTest, LongBodiesEndInAnEllipsisLine) {
    LinkEntity e = makeEntry();
    e.description = QString(GetParam().length, QLatin1Char('d'));
    const QString expectedBody = GetParam().cut ? QString(119995, QLatin1Char('d')) + QStringLiteral("\n\n[\u2026]")
                                                : *e.description;
    EXPECT_TRUE(buildMarkdownExport(e, kHeadings).endsWith(QStringLiteral("## Content\n") + expectedBody));
    // The same capped body sits in the HTML document's preformatted block.
    EXPECT_TRUE(buildHtmlExport(e, kHeadings)
                    .contains(QStringLiteral("sans-serif\">\n") + expectedBody + QStringLiteral("\n</pre>")));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExportBodyCapTest,
                         ::testing::Values(BodyCapCase{"AtTheLimit", 120000, false},
                                           BodyCapCase{"OneOverTheLimit", 120001, true},
                                           BodyCapCase{"FarOver", 200000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
