/*
 * Checks how a shared item becomes either parsed data or a skip reason, and how batches of such
 * items are read from and written to JSON text. The parser and the decoder are driven from tables
 * whose rows hold an input and the answer it must give. Separate tests cover cuts beside surrogate
 * pairs, the length limit of kept text and the running time on a very large text. The tests share
 * no changing state, so their order does not matter.
 */
#include "services/share_intake/share_data_parser.h"

#include "core/constants/app_constants.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qn {
namespace {

// One row of the parser table. The name becomes part of the generated test's name, so it has to be
// unique in the table and may hold only letters, digits and underscores.
struct ParseCase {
    const char* name;
    SharedMediaFile item;
    ParseResult expected;
};

// Duration and thumbnail have no parameter here and stay as a new SharedMediaFile has them; a test
// that needs them sets them on the returned object.
SharedMediaFile item(SharedMediaType type, QString path, std::optional<QString> mime = std::nullopt,
                     std::optional<QString> message = std::nullopt) {
    SharedMediaFile f;
    f.type = type;
    f.path = std::move(path);
    f.mimeType = std::move(mime);
    f.message = std::move(message);
    return f;
}

// The order of the arguments matters, as four of them have the same type: address, title, text,
// file path. An argument left out means that the field must be absent, not that it goes unchecked.
ParseResult success(SharedContentType type, std::optional<QString> url, std::optional<QString> title,
                    std::optional<QString> text = std::nullopt, std::optional<QString> filePath = std::nullopt) {
    return ParseSuccess{ParsedShareData{type, std::move(url), std::move(title), std::move(text), std::move(filePath)}};
}

// Longer than a title may be: the table expects 119 of these characters and an ellipsis, 120 in
// all, while the text itself keeps its 300.
const QString k300 = QString(300, QLatin1Char('a'));
// The NUL is character 22 of 23. QString stores its length, so the part after the NUL still
// counts, and a row can tell a refused address from one cut short at the NUL.
const QString kWithNul = QStringLiteral("https://example.org/a") + QChar(0) + QStringLiteral("b");

// The rows also fix when a message becomes the title: a url item with nothing beside its address
// takes "  A caption " trimmed, an image keeps " caption " with its blanks, and a text item
// ignores the message. Blank input without a message is empty, but a message beside a blank path
// makes the item unsupported.
std::vector<ParseCase> cases() {
    using T = SharedMediaType;
    using C = SharedContentType;
    return {
        {"UrlInsideSentence",
         item(T::url, QStringLiteral("Look  at\nhttps://example.com/a?b=1 it is   great")),
         success(C::url, QStringLiteral("https://example.com/a?b=1"), QStringLiteral("Look at it is great"))},
        {"UrlTitleFromMessage",
         item(T::url, QStringLiteral("https://example.com"), std::nullopt, QStringLiteral("  A caption ")),
         success(C::url, QStringLiteral("https://example.com"), QStringLiteral("A caption"))},
        {"UrlTypeWithoutAddressIsText", item(T::url, QStringLiteral("word")),
         success(C::text, std::nullopt, QStringLiteral("word"), QStringLiteral("word"))},
        {"UrlOnlyHasNoTitle", item(T::url, QStringLiteral("https://example.com/x")),
         success(C::url, QStringLiteral("https://example.com/x"), std::nullopt)},
        {"UrlPatternStopsAtForbiddenCharacters", item(T::text, QStringLiteral("<https://example.com/a>")),
         success(C::url, QStringLiteral("https://example.com/a"), QStringLiteral("<>"))},
        {"UrlSchemeAnyCase", item(T::text, QStringLiteral("HTTPS://Example.com")),
         success(C::url, QStringLiteral("HTTPS://Example.com"), std::nullopt)},
        {"ShortLinkVideoHost", item(T::url, QStringLiteral("https://youtu.be/abc")),
         success(C::videoLink, QStringLiteral("https://youtu.be/abc"), std::nullopt)},
        {"TextWithVideoAddress", item(T::text, QStringLiteral("see https://www.TikTok.com/@a/video/1")),
         success(C::videoLink, QStringLiteral("https://www.TikTok.com/@a/video/1"), QStringLiteral("see"))},
        {"TextIgnoresMessageForTitle",
         item(T::text, QStringLiteral("https://example.com"), std::nullopt, QStringLiteral("caption")),
         success(C::url, QStringLiteral("https://example.com"), std::nullopt)},
        {"PdfByCapitalExtension", item(T::file, QStringLiteral("/home/u/Report.PDF")),
         success(C::documentPdf, std::nullopt, QStringLiteral("Report.PDF"), std::nullopt,
                 QStringLiteral("/home/u/Report.PDF"))},
        {"MimeWinsOverExtension", item(T::file, QStringLiteral("/tmp/notes.md"), QStringLiteral("Text/Plain")),
         success(C::documentText, std::nullopt, QStringLiteral("notes.md"), std::nullopt,
                 QStringLiteral("/tmp/notes.md"))},
        {"MarkdownMime", item(T::file, QStringLiteral("/tmp/x"), QStringLiteral("text/x-markdown")),
         success(C::documentMarkdown, std::nullopt, QStringLiteral("x"), std::nullopt, QStringLiteral("/tmp/x"))},
        {"MarkdownLongExtension", item(T::image, QStringLiteral("  /tmp/a.markdown ")),
         success(C::documentMarkdown, std::nullopt, QStringLiteral("a.markdown"), std::nullopt,
                 QStringLiteral("/tmp/a.markdown"))},
        {"PathEndingInSlashHasNoTitle", item(T::file, QStringLiteral("/tmp/dir/"), QStringLiteral("application/pdf")),
         success(C::documentPdf, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("/tmp/dir/"))},
        {"WebAddressEndingInPdfIsNoDocument", item(T::file, QStringLiteral("https://example.com/paper.pdf")),
         success(C::url, QStringLiteral("https://example.com/paper.pdf"), std::nullopt)},
        // A path that arrives as an address is never taken from the disk: at most a note of its text.
        {"UrlItemWithLocalTextPathIsNoDocument", item(T::url, QStringLiteral("/tmp/x/secret.txt")),
         success(C::text, std::nullopt, QStringLiteral("/tmp/x/secret.txt"), QStringLiteral("/tmp/x/secret.txt"))},
        {"UrlItemWithPdfMimeIsNoDocument", item(T::url, QStringLiteral("/home/u/a.pdf"), QStringLiteral("application/pdf")),
         success(C::text, std::nullopt, QStringLiteral("/home/u/a.pdf"), QStringLiteral("/home/u/a.pdf"))},
        {"UrlItemWithMarkdownPathIsNoDocument", item(T::url, QStringLiteral("  /home/u/notes.md ")),
         success(C::text, std::nullopt, QStringLiteral("/home/u/notes.md"), QStringLiteral("/home/u/notes.md"))},
        {"PngFileIsTextOfItsPath", item(T::file, QStringLiteral("/home/u/pic.png")),
         success(C::text, std::nullopt, QStringLiteral("/home/u/pic.png"), QStringLiteral("/home/u/pic.png"))},
        // A control character makes an address no address, whatever its item's type.
        {"UrlWithNulIsNoAddress", item(T::url, kWithNul),
         success(C::text, std::nullopt, kWithNul, kWithNul)},
        {"TextWithEscapeHasNoAddress", item(T::text, QStringLiteral(u"https://example.org/\u001B[2J")),
         success(C::text, std::nullopt, QStringLiteral(u"https://example.org/\u001B[2J"),
                 QStringLiteral(u"https://example.org/\u001B[2J"))},
        {"VideoWithCsiControlUnsupported", item(T::video, QStringLiteral(u"https://vimeo.com/1\u009B")),
         ParseSkipped{ParseSkipReason::unsupported}},
        // So does a line or paragraph separator; one after an address ends it, as a line break does,
        // and the host after an "@" that follows never becomes the address's host.
        {"UrlWithSeparatorAsUserInfoIsNoAddress", item(T::url, QStringLiteral(u"http://\u2028@evil.example/")),
         success(C::text, std::nullopt, QStringLiteral("http:// @evil.example/"),
                 QStringLiteral(u"http://\u2028@evil.example/"))},
        {"ParagraphSeparatorEndsTheAddress",
         item(T::url, QStringLiteral(u"https://www.bank.example\u2029@evil.example/")),
         success(C::url, QStringLiteral("https://www.bank.example"), QStringLiteral("@evil.example/"))},
        {"NonWebSchemeIsText", item(T::text, QStringLiteral("ftp://example.com/file")),
         success(C::text, std::nullopt, QStringLiteral("ftp://example.com/file"),
                 QStringLiteral("ftp://example.com/file"))},
        {"LongTextTitleCut", item(T::text, k300),
         success(C::text, std::nullopt, k300.left(119) + QChar(0x2026), k300)},
        {"VideoWithoutAddressUnsupported", item(T::video, QStringLiteral("clip.mp4")),
         ParseSkipped{ParseSkipReason::unsupported}},
        {"VideoBlankIsEmpty", item(T::video, QStringLiteral("   ")), ParseSkipped{ParseSkipReason::empty}},
        {"VideoWithAddress", item(T::video, QStringLiteral("watch https://vimeo.com/1"), std::nullopt,
                                  QStringLiteral("My clip")),
         success(C::videoLink, QStringLiteral("https://vimeo.com/1"), QStringLiteral("My clip"))},
        {"VideoUnknownHostStillVideo", item(T::video, QStringLiteral("https://example.com/v")),
         success(C::videoLink, QStringLiteral("https://example.com/v"), std::nullopt)},
        {"ImageEmptyPathWithMessageUnsupported",
         item(T::image, QString(), std::nullopt, QStringLiteral("caption")),
         ParseSkipped{ParseSkipReason::unsupported}},
        {"ImageKeepsUntrimmedCaption",
         item(T::image, QStringLiteral("/tmp/shot.png"), std::nullopt, QStringLiteral(" caption ")),
         success(C::image, std::nullopt, QStringLiteral(" caption "), std::nullopt, QStringLiteral("/tmp/shot.png"))},
        {"ImageBlankCaptionNoTitle",
         item(T::image, QStringLiteral("/tmp/shot.png"), std::nullopt, QStringLiteral("  ")),
         success(C::image, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("/tmp/shot.png"))},
        {"TextBlankWithMessageUnsupported", item(T::text, QStringLiteral(" "), std::nullopt, QStringLiteral("m")),
         ParseSkipped{ParseSkipReason::unsupported}},
        {"FileEmptyIsEmpty", item(T::file, QString()), ParseSkipped{ParseSkipReason::empty}},
    };
}

class ShareDataParserTest : public ::testing::TestWithParam<ParseCase> {};

// Branches on the expected alternative, not on the returned one, so a wrong kind of answer fails
// at the null check. The fields are compared one at a time so that a failure names the field.
TEST_P(ShareDataParserTest, Parses) {
    const ParseCase& c = GetParam();
    const ParseResult result = ShareDataParser::parse(c.item);
    if (const auto* expected = std::get_if<ParseSuccess>(&c.expected)) {
        const auto* got = std::get_if<ParseSuccess>(&result);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(toString(got->data.contentType), toString(expected->data.contentType));
        EXPECT_EQ(got->data.url, expected->data.url);
        EXPECT_EQ(got->data.title, expected->data.title);
        EXPECT_EQ(got->data.text, expected->data.text);
        EXPECT_EQ(got->data.filePath, expected->data.filePath);
    } else {
        const auto* got = std::get_if<ParseSkipped>(&result);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->reason, std::get<ParseSkipped>(c.expected).reason);
    }
}

// Names come from the rows instead of an index, so inserting a row leaves the other test names,
// and filters that use them, unchanged.
INSTANTIATE_TEST_SUITE_P(Items, ShareDataParserTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareDataParserTitle, CutNeverSplitsASurrogatePair) {
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, at positions 118 and 119 of a 124-unit text. A plain cut
    // after 119 units would end on the first half of the pair, so the title has to end before it.
    const QString text = QString(118, QLatin1Char('x')) + emoji + QStringLiteral("tail");
    const QString title = ShareDataParser::truncateForTitle(text);
    EXPECT_LE(title.size(), 120);
    // This is the last unit before the ellipsis. The size check gives only an upper bound, because
    // leaving out the pair makes the title shorter than 120.
    EXPECT_FALSE(title.at(title.size() - 2).isHighSurrogate());
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
}

// A shared text is kept to the length the editor accepts for typed content, cut between
// characters; its address and title still come from the text as shared.
TEST(ShareDataParserLongText, IsKeptToTheEditorsContentLimit) {
    constexpr qsizetype kLimit = AppConstants::kMaxContentChars;
    const QString emoji = QStringLiteral("\U0001F600");
    // With kLimit - 1 letters in front, the pair would take the last allowed unit and the one
    // after it. It is left out whole, so the kept text ends one unit below the limit.
    const QString longText = QString(kLimit - 1, QLatin1Char('a')) + emoji + QStringLiteral(" tail");
    const ParseResult result = ShareDataParser::parse(item(SharedMediaType::text, longText));
    const auto* parsed = std::get_if<ParseSuccess>(&result);
    ASSERT_NE(parsed, nullptr);
    ASSERT_TRUE(parsed->data.text.has_value());
    EXPECT_EQ(parsed->data.text->size(), kLimit - 1);
    EXPECT_EQ(parsed->data.title->size(), 120);

    // The limit counts after trimming: the item is kLimit + 4 units long, yet its text comes back
    // whole, which also shows that the limit is inclusive.
    const QString atLimit = QString(kLimit, QLatin1Char('b'));
    const ParseResult exact = ShareDataParser::parse(item(SharedMediaType::text, QStringLiteral("  ") + atLimit + "  "));
    EXPECT_EQ(std::get<ParseSuccess>(exact).data.text, atLimit);
}

// Many megabytes of shared text are parsed in one pass: words, blanks, and address-like starts
// that never become an address.
TEST(ShareDataParserLongText, HugeTextsParseQuickly) {
    QString huge;
    const QString chunk = QStringLiteral("word http:// https:/ \t\n x ");
    // The loop overshoots by less than one chunk, so this room is enough to build the text without
    // a reallocation: 806,597 chunks make 20,971,522 units, 2 over the target.
    huge.reserve(20 * 1024 * 1024 + chunk.size());
    while (huge.size() < 20 * 1024 * 1024) {
        huge += chunk;
    }
    QElapsedTimer timer;
    timer.start();
    // Both types look for an address, find none and fall back to plain text, so the kept text
    // reaches the full limit either way. The time check covers the two runs together.
    for (const SharedMediaType type : {SharedMediaType::text, SharedMediaType::url}) {
        const ParseResult result = ShareDataParser::parse(item(type, huge));
        EXPECT_EQ(std::get<ParseSuccess>(result).data.text->size(), AppConstants::kMaxContentChars);
    }
    // Generous for a sanitizer build on a busy machine.
    EXPECT_LT(timer.elapsed(), 15000);
}

// Compares the whole dump, so the order of the lines, the word null for an absent value and the
// lack of a final line break all count.
TEST(ShareDataParserDump, ListsEveryFieldWithNullForAbsent) {
    SharedMediaFile f = item(SharedMediaType::file, QStringLiteral("/a.pdf"), QStringLiteral("application/pdf"));
    f.duration = 12;
    EXPECT_EQ(ShareDataParser::buildRawDump(f),
              QStringLiteral("--- Share Intent Raw Data ---\ntype: file\npath: /a.pdf\nmimeType: application/pdf\n"
                             "message: null\nthumbnail: null\nduration: 12"));
}

// One row of the decoder table. The size is read only when valid is true; rows that must throw
// carry 0 there just to fill the field.
struct BatchCase {
    const char* name;
    std::optional<QString> text;
    bool valid;
    int size;
};

class SharedBatchDecodeTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(SharedBatchDecodeTest, Decodes) {
    const BatchCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(decodeSharedMediaBatch(c.text).size(), c.size);
    } else {
        EXPECT_THROW(decodeSharedMediaBatch(c.text), ShareBatchFormatException);
    }
}

// Absent text and "[]" both give an empty batch, while text that is not a JSON array throws. An
// element needs a path and a type; a null message is accepted, and a duration of 1.5 is refused,
// not rounded. Rows that decode check only the count, and the round trip below checks the values.
INSTANTIATE_TEST_SUITE_P(
    Texts, SharedBatchDecodeTest,
    ::testing::Values(BatchCase{"NullIsEmpty", std::nullopt, true, 0},
                      BatchCase{"EmptyArray", QStringLiteral("[]"), true, 0},
                      BatchCase{"Full", QStringLiteral(R"([{"path":"/a","type":"file","mimeType":"text/plain",)"
                                                       R"("message":"m","thumbnail":"t","duration":5}])"),
                                true, 1},
                      BatchCase{"NullOptionals", QStringLiteral(R"([{"path":"a","type":"url","message":null}])"),
                                true, 1},
                      BatchCase{"NotJson", QStringLiteral("[{"), false, 0},
                      BatchCase{"NotArray", QStringLiteral(R"({"path":"a","type":"url"})"), false, 0},
                      BatchCase{"ElementNotObject", QStringLiteral(R"(["a"])"), false, 0},
                      BatchCase{"MissingPath", QStringLiteral(R"([{"type":"url"}])"), false, 0},
                      BatchCase{"MissingType", QStringLiteral(R"([{"path":"a"}])"), false, 0},
                      BatchCase{"UnknownType", QStringLiteral(R"([{"path":"a","type":"audio"}])"), false, 0},
                      BatchCase{"FractionalDuration", QStringLiteral(R"([{"path":"a","type":"url","duration":1.5}])"),
                                false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first item has each field set that the dump lists, the second only type and path, so the
// comparison covers values and absent fields alike.
TEST(SharedBatchCodec, RoundTrips) {
    SharedMediaFile f = item(SharedMediaType::image, QStringLiteral("/p.png"), QStringLiteral("image/png"),
                             QStringLiteral("hi"));
    f.thumbnail = QStringLiteral("/t.png");
    f.duration = 3;
    const SharedMediaBatch batch{f, item(SharedMediaType::url, QStringLiteral("https://e.com"))};
    EXPECT_EQ(decodeSharedMediaBatch(encodeSharedMediaBatch(batch)), batch);
}

} // namespace
} // namespace qn
