/*
 * Tests how a text from the command line, a drop or a shortcut file becomes a share item, an
 * address for the router, or nothing. The tables start with the single steps: picking an argument,
 * decoding, finding the address in a share URI or shortcut, and writing the JSON. The
 * classification table then checks the outcome of the whole path against a FakeFileSystem. One
 * rule runs through the address tables: a web address passes only with a lower-case http or https
 * scheme, valid UTF-8, and no raw control character or line separator.
 */
#include "host/core/share_item.h"

#include "fake_file_system.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using namespace std::string_literals;

// ---- which argument a second start hands over ----------------------------------------------------

struct HandOverCase {
    const char* name;
    std::vector<std::string> arguments;
    // An empty string stands for no usable argument.
    std::string expected;
};

class FirstHandOverArgumentTest : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(FirstHandOverArgumentTest, PicksTheFirstUsableArgument) {
    EXPECT_EQ(firstHandOverArgument(GetParam().arguments), GetParam().expected);
}

// The choice goes by form alone; no file system is asked, so a path need not exist. Position
// decides between usable arguments, not their kind: the path wins over the address because it
// comes first. Usable are paths that start with a slash or backslash, drive paths, and addresses
// with a lower-case http, https or quorvelin scheme. A lone ":" is too short for a drive path,
// which has its colon in second place.
INSTANTIATE_TEST_SUITE_P(
    Arguments, FirstHandOverArgumentTest,
    ::testing::Values(
        HandOverCase{"None", {}, ""},
        HandOverCase{"OnlyEmpty", {"", ""}, ""},
        HandOverCase{"PathBeforeAddress", {"/home/u/a.pdf", "https://example.org"}, "/home/u/a.pdf"},
        HandOverCase{"EmptySkipped", {"", "https://example.org/x"}, "https://example.org/x"},
        HandOverCase{"RelativePathMailAndCapitalsSkipped",
                     {"notes.txt", "mailto:a@b.c", "HTTPS://EXAMPLE.ORG", "Quorvelin://join/T"},
                     ""},
        HandOverCase{"InviteLinkForwarded", {"--flag", "quorvelin://join/T"}, "quorvelin://join/T"},
        HandOverCase{"HttpForwarded", {"http://a.b"}, "http://a.b"},
        HandOverCase{"DrivePath", {"x", "C:\\Users\\u\\a.png"}, "C:\\Users\\u\\a.png"},
        HandOverCase{"BackslashPath", {"\\\\server\\share\\f"}, "\\\\server\\share\\f"},
        HandOverCase{"OneCharacterIsNoDrivePath", {":"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the command line as the program receives it ---------------------------------------------------

// Bytes that are no UTF-8 text become empty arguments, in their place: they are never handed over,
// and the next usable argument is.
TEST(CommandLineArgumentsTest, BytesThatAreNoTextBecomeEmpty) {
    // The second entry holds bytes that never occur in UTF-8. In the fourth, \xC3 opens a two-byte
    // sequence, but \x28 is no continuation byte. The trailing nullptr ends the list as in a real
    // argv and is not part of the count.
    const char* argv[] = {"quorvelin", "https://example.org/\xFF\xFE", "https://example.org/caf\xC3\xA9",
                          "/home/u/\xC3\x28.pdf", "quorvelin://join/T", nullptr};
    // The first entry is the program's own name and is left out, so a count of 5 gives four
    // arguments.
    const std::vector<std::string> arguments = collectCommandLineArguments(5, argv);
    EXPECT_EQ(arguments, (std::vector<std::string>{"", "https://example.org/caf\xC3\xA9", "", "quorvelin://join/T"}));
    EXPECT_EQ(firstHandOverArgument(arguments), "https://example.org/caf\xC3\xA9");
    // A count of 2 leaves only the invalid address, now empty, so there is nothing to hand over.
    EXPECT_EQ(firstHandOverArgument(collectCommandLineArguments(2, argv)), "");
    EXPECT_TRUE(collectCommandLineArguments(1, argv).empty());
}

// ---- percent-decoding and share URIs --------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, Decodes) { EXPECT_EQ(percentDecode(GetParam().input), GetParam().expected); }

// A percent sign counts only with two hex digits behind it, in either case; otherwise it stays and
// decoding goes on with the next character. In "%%41" the first sign stays and "%41" becomes A. A
// bare plus is a blank, while "%2B" gives a real plus, because what has been decoded is not
// decoded again.
INSTANTIATE_TEST_SUITE_P(
    Values, PercentDecodeTest,
    ::testing::Values(DecodeCase{"Plain", "abc", "abc"},
                      DecodeCase{"Encoded", "https%3A%2F%2Fa.b%2fc", "https://a.b/c"},
                      DecodeCase{"SingleDigitAtEnd", "a%4", "a%4"},
                      DecodeCase{"PercentAtEnd", "a%", "a%"},
                      DecodeCase{"NonHexLetters", "a%zzb", "a%zzb"},
                      DecodeCase{"PlusIsBlank", "a+b", "a b"},
                      DecodeCase{"EncodedPlusIsPlus", "a%2Bb", "a+b"},
                      DecodeCase{"PercentBeforeEncoded", "%%41", "%A"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShareUrlCase {
    const char* name;
    // A std::string and not a C string, so that a case written with the s suffix can carry a NUL
    // in its middle.
    std::string input;
    std::optional<std::string> expected;
};

// Control characters and separators have to be looked for after decoding, because "%00" or
// "%0D%0A" in a share URI turn into real ones only then. In a plain web address, which is not
// decoded, "a%00b" stays harmless text and passes. The UTF-8 check covers sequences that look well
// formed too: \xED\xA0\x80 would be the surrogate U+D800 and is refused.
class ParseShareUrlTest : public ::testing::TestWithParam<ShareUrlCase> {};

TEST_P(ParseShareUrlTest, FindsTheAddress) { EXPECT_EQ(parseShareUrl(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Uris, ParseShareUrlTest,
    ::testing::Values(
        ShareUrlCase{"EncodedAddress", "quorvelin://share?url=https%3A%2F%2Fexample.org%2Fa%3Fb%3D1", "https://example.org/a?b=1"},
        ShareUrlCase{"EmptyValue", "quorvelin://share?url=", std::nullopt},
        ShareUrlCase{"OtherKeyFirst", "quorvelin://share?x=1&url=https://a.b", "https://a.b"},
        ShareUrlCase{"CutAtAmpersand", "quorvelin://share?url=https://a.b/?x=1&y=2", "https://a.b/?x=1"},
        ShareUrlCase{"KeyInsideLongerKey", "quorvelin://share?myurl=https://a.b", "https://a.b"},
        ShareUrlCase{"NoQuestionMark", "quorvelin://share/url=https://a.b", std::nullopt},
        ShareUrlCase{"NoUrlKey", "quorvelin://share?text=hi", std::nullopt},
        ShareUrlCase{"OnlyPrefixCompared", "quorvelin://shared-thing?url=http://x", "http://x"},
        // Any web page can open a share address: it carries a web address or nothing.
        ShareUrlCase{"PlainTextIsNothing", "quorvelin://share?url=hello+world", std::nullopt},
        ShareUrlCase{"LocalPathIsNothing", "quorvelin://share?url=%2Ftmp%2Fx%2Fsecret.txt", std::nullopt},
        ShareUrlCase{"UnencodedLocalPathIsNothing", "quorvelin://share?url=/home/u/notes.md", std::nullopt},
        ShareUrlCase{"DrivePathIsNothing", "quorvelin://share?url=C%3A%5Cdoc.pdf", std::nullopt},
        ShareUrlCase{"FileAddressIsNothing", "quorvelin://share?url=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
        ShareUrlCase{"ScriptIsNothing", "quorvelin://share?url=javascript%3Aalert(1)", std::nullopt},
        ShareUrlCase{"DataAddressIsNothing", "quorvelin://share?url=data%3Atext%2Fhtml%2C%3Cb%3Ex", std::nullopt},
        ShareUrlCase{"CapitalSchemeInsideIsNothing", "quorvelin://share?url=HTTPS%3A%2F%2Fa.b", std::nullopt},
        ShareUrlCase{"BlankBeforeAddressIsNothing", "quorvelin://share?url=+https%3A%2F%2Fa.b", std::nullopt},
        ShareUrlCase{"InvalidUtf8Refused", "quorvelin://share?url=%FF%FEabc", std::nullopt},
        ShareUrlCase{"OverlongUtf8Refused", "quorvelin://share?url=%C0%AF", std::nullopt},
        ShareUrlCase{"Utf8Kept", "quorvelin://share?url=https%3A%2F%2Fa.b%2Fcaf%C3%A9", "https://a.b/caf\xC3\xA9"},
        ShareUrlCase{"WebAddressAsItStands", "https://example.org/%41", "https://example.org/%41"},
        ShareUrlCase{"WebAddressWithInvalidUtf8IsNothing", "https://example.org/\xFF\xFE", std::nullopt},
        ShareUrlCase{"WebAddressWithSurrogateIsNothing", "http://example.org/\xED\xA0\x80", std::nullopt},
        ShareUrlCase{"WebAddressWithCutSequenceIsNothing", "https://example.org/caf\xC3", std::nullopt},
        ShareUrlCase{"WebAddressUtf8Kept", "https://example.org/caf\xC3\xA9", "https://example.org/caf\xC3\xA9"},
        ShareUrlCase{"CapitalSchemeIsNothing", "HTTP://example.org", std::nullopt},
        // Control characters inside an address, encoded in a share address or as they came.
        ShareUrlCase{"EncodedNulRefused", "quorvelin://share?url=https%3A%2F%2Fexample.org%2Fa%00b", std::nullopt},
        ShareUrlCase{"EncodedLineBreakRefused", "quorvelin://share?url=https://example.org/a%0D%0ASet-Cookie:x", std::nullopt},
        ShareUrlCase{"EncodedDeleteRefused", "quorvelin://share?url=https://example.org/a%7F", std::nullopt},
        ShareUrlCase{"EncodedC1ControlRefused", "quorvelin://share?url=https://example.org/a%C2%9Bb", std::nullopt},
        ShareUrlCase{"NulRefused", "https://example.org/a\0b"s, std::nullopt},
        ShareUrlCase{"TabRefused", "https://example.org/a\tb", std::nullopt},
        ShareUrlCase{"EscapeRefused", "https://example.org/\x1B[2J", std::nullopt},
        ShareUrlCase{"C1ControlRefused", "https://example.org/a\xC2\x85", std::nullopt},
        ShareUrlCase{"LetterAfterC1RangeKept", "https://example.org/\xC2\xA0\xC3\x80", "https://example.org/\xC2\xA0\xC3\x80"},
        ShareUrlCase{"EncodedControlStaysEncoded", "https://example.org/a%00b", "https://example.org/a%00b"},
        // A line or paragraph separator breaks the line before the "@": the host after it would be
        // hidden wherever the address is shown.
        ShareUrlCase{"LineSeparatorRefused", "https://www.bank.example\xE2\x80\xA8@evil.example/", std::nullopt},
        ShareUrlCase{"ParagraphSeparatorRefused", "https://www.bank.example\xE2\x80\xA9@evil.example/", std::nullopt},
        ShareUrlCase{"EncodedLineSeparatorRefused",
                     "quorvelin://share?url=https%3A%2F%2Fwww.bank.example%E2%80%A8%40evil.example%2F", std::nullopt},
        ShareUrlCase{"EncodedParagraphSeparatorRefused",
                     "quorvelin://share?url=https://www.bank.example%E2%80%A9@evil.example/", std::nullopt},
        ShareUrlCase{"NeighbourOfTheSeparatorsKept", "https://example.org/\xE2\x80\xA6\xE2\x80\xAA",
                     "https://example.org/\xE2\x80\xA6\xE2\x80\xAA"},
        ShareUrlCase{"EncodedSeparatorStaysEncoded", "https://example.org/a%E2%80%A8b", "https://example.org/a%E2%80%A8b"},
        ShareUrlCase{"InviteIsNoShare", "quorvelin://join/T", std::nullopt},
        ShareUrlCase{"OtherScheme", "ftp://a.b", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- shortcut files -------------------------------------------------------------------------------

struct ShortcutCase {
    const char* name;
    std::string content;
    // nullopt where no line holds a usable address; classification then treats the shortcut as an
    // ordinary file.
    std::optional<std::string> expected;
};

class ShortcutTest : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ShortcutTest, ReadsTheAddress) { EXPECT_EQ(readInternetShortcutUrl(GetParam().content), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Files, ShortcutTest,
    ::testing::Values(
        ShortcutCase{"Typical", "[InternetShortcut]\r\nURL=https://example.org/a\r\n", "https://example.org/a"},
        ShortcutCase{"LowerCaseKeyTrailingBlanks", "url=http://a.b \r\r", "http://a.b"},
        ShortcutCase{"OtherSchemeSkippedNextTaken", "URL=ftp://a.b\nURL=https://c.d", "https://c.d"},
        ShortcutCase{"OnlyOtherScheme", "URL=file:///etc/passwd\n", std::nullopt},
        ShortcutCase{"LeadingBlankNotRemoved", " URL=https://a.b\n", std::nullopt},
        ShortcutCase{"AnySection", "[Other]\nURL=https://a.b\n", "https://a.b"},
        ShortcutCase{"ShortLines", "URL\nU\n\n", std::nullopt},
        ShortcutCase{"ControlCharacterSkippedNextTaken", "URL=https://a.b/\0x\nURL=https://a.b/\x01\nURL=https://c.d"s,
                     "https://c.d"},
        ShortcutCase{"TrailingTabRefused", "URL=https://a.b/\t\n", std::nullopt},
        ShortcutCase{"LineSeparatorSkippedNextTaken", "URL=https://a.b\xE2\x80\xA8@c.d/\nURL=https://e.f", "https://e.f"},
        ShortcutCase{"InvalidUtf8Refused", "URL=https://a.b/\xFF\n", std::nullopt},
        ShortcutCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- JSON of one item -----------------------------------------------------------------------------

struct JsonCase {
    const char* name;
    // Already the finished result: urlItemJson or fileItemJson runs while the table is built, so
    // one case type serves both functions and the test body only compares.
    std::string json;
    std::string expected;
};

class ItemJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ItemJsonTest, WritesOneItem) { EXPECT_EQ(GetParam().json, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Items, ItemJsonTest,
    ::testing::Values(
        JsonCase{"Url", urlItemJson("https://a.b/?q=\"x\""), R"([{"path":"https://a.b/?q=\"x\"","type":"url"}])"},
        JsonCase{"BackslashesBecomeSlashes", fileItemJson("C:\\Users\\a.pdf"), R"([{"path":"C:/Users/a.pdf","type":"file"}])"},
        JsonCase{"CarriageReturnEscaped", urlItemJson("a\rb\nc\\d"), R"([{"path":"a\u000db\nc\\d","type":"url"}])"},
        JsonCase{"NonAsciiCopied", urlItemJson("caf\xC3\xA9"), "[{\"path\":\"caf\xC3\xA9\",\"type\":\"url\"}]"},
        JsonCase{"ImageByExtension", fileItemJson("/home/u/Shot.PNG"), R"([{"path":"/home/u/Shot.PNG","type":"image"}])"},
        JsonCase{"JpegImage", fileItemJson("/p/a.jpeg"), R"([{"path":"/p/a.jpeg","type":"image"}])"},
        JsonCase{"DocumentStaysFile", fileItemJson("/p/a.md"), R"([{"path":"/p/a.md","type":"file"}])"},
        JsonCase{"ExtensionOnlyInFolderName", fileItemJson("/p/x.png/readme"), R"([{"path":"/p/x.png/readme","type":"file"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- classification --------------------------------------------------------------------------------

struct ClassifyCase {
    const char* name;
    std::string text;
    // Empty braces mean that the text leads to nothing. Otherwise the second value is the item's
    // JSON, or for an address the text exactly as it came in.
    Classified expected;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {
protected:
    // googletest builds a new fixture for every case, so each one starts with exactly these
    // entries.
    ClassifyTest() {
        files.addFile("/home/u/doc.pdf", "%PDF");
        files.addFile("/home/u/photo.jpg");
        files.addDirectory("/home/u/folder");
        // Exists, but is neither a regular file nor a directory: existence alone must not make an
        // item.
        files.addOther("/dev/null");
        // Capitals in the file name and a lower-case key inside, so both comparisons have to
        // ignore case for the address to be found.
        files.addFile("/home/u/Site.URL", "[InternetShortcut]\r\nurl=https://example.org/s\r\n");
        files.addFile("/home/u/ftp.url", "[InternetShortcut]\nURL=ftp://example.org\n");
        // \x07 is a control character, so the shortcut yields no address and is shared as the file
        // it is.
        files.addFile("/home/u/ctl.url", "[InternetShortcut]\nURL=https://example.org/\x07\n");
        files.addFile("/home/u/sep.url", "[InternetShortcut]\nURL=https://www.bank.example\xE2\x80\xA8@evil.example/\n");
        // kind() reports a regular file, but read() yields nothing. A shortcut that cannot be read
        // must still become an item of type file.
        files.addFile("/home/u/locked.url");
        files.makeUnreadable("/home/u/locked.url");
        // The same text is an existing path and a valid web address, which shows whether the file
        // system or the address rule comes first.
        files.addFile("https://example.org/file-named-like-an-address", "");
    }
    FakeFileSystem files;
};

TEST_P(ClassifyTest, Classifies) { EXPECT_EQ(classifyShareArgument(GetParam().text, files), GetParam().expected); }

using K = Classified::Kind;
// An existing file wins over the reading as an address. That holds only for the text itself, not
// for what a share URI carries: "%2Fhome%2Fu%2Fdoc.pdf" decodes to a file present in the fixture,
// yet the result is nothing, as a web page could otherwise share local files. A share URI without
// a usable address is not passed to the router either. Other quorvelin addresses go there with
// query and fragment untouched, provided that their bytes are valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"File", "/home/u/doc.pdf", {K::item, R"([{"path":"/home/u/doc.pdf","type":"file"}])"}},
        ClassifyCase{"Image", "/home/u/photo.jpg", {K::item, R"([{"path":"/home/u/photo.jpg","type":"image"}])"}},
        ClassifyCase{"Directory", "/home/u/folder", {}},
        ClassifyCase{"DeviceIsNoFile", "/dev/null", {}},
        ClassifyCase{"MissingFile", "/home/u/gone.pdf", {}},
        ClassifyCase{"Empty", "", {}},
        ClassifyCase{"RelativePath", "doc.pdf", {}},
        ClassifyCase{"ShortcutInCapitals", "/home/u/Site.URL", {K::item, R"([{"path":"https://example.org/s","type":"url"}])"}},
        ClassifyCase{"ShortcutWithOtherScheme", "/home/u/ftp.url", {K::item, R"([{"path":"/home/u/ftp.url","type":"file"}])"}},
        ClassifyCase{"UnreadableShortcut", "/home/u/locked.url", {K::item, R"([{"path":"/home/u/locked.url","type":"file"}])"}},
        ClassifyCase{"WebAddress", "https://example.org/a", {K::item, R"([{"path":"https://example.org/a","type":"url"}])"}},
        ClassifyCase{"ExistingFileWins", "https://example.org/file-named-like-an-address",
                     {K::item, R"([{"path":"https://example.org/file-named-like-an-address","type":"file"}])"}},
        ClassifyCase{"ShareUri", "quorvelin://share?url=https%3A%2F%2Fa.b%2Fc", {K::item, R"([{"path":"https://a.b/c","type":"url"}])"}},
        ClassifyCase{"ShareUriWithoutAddressIsNothing", "quorvelin://share?url=", {}},
        ClassifyCase{"ShareUriWithBadBytesIsNothing", "quorvelin://share?url=%FF", {}},
        // An existing local file named by a share address stays where it is.
        ClassifyCase{"ShareUriWithLocalFileIsNothing", "quorvelin://share?url=%2Fhome%2Fu%2Fdoc.pdf", {}},
        ClassifyCase{"ShareUriWithShortcutIsNothing", "quorvelin://share?url=/home/u/Site.URL", {}},
        ClassifyCase{"ShareUriWithScriptIsNothing", "quorvelin://share?url=javascript:alert(document.cookie)", {}},
        ClassifyCase{"WebAddressWithBadBytesIsNothing", "https://example.org/\xC3\x28", {}},
        ClassifyCase{"WebAddressWithNulIsNothing", "https://example.org/a\0b"s, {}},
        ClassifyCase{"ShareUriWithNulIsNothing", "quorvelin://share?url=https%3A%2F%2Fexample.org%2F%00", {}},
        ClassifyCase{"ShortcutWithControlIsAFile", "/home/u/ctl.url", {K::item, R"([{"path":"/home/u/ctl.url","type":"file"}])"}},
        ClassifyCase{"WebAddressWithLineSeparatorIsNothing", "https://www.bank.example\xE2\x80\xA8@evil.example/", {}},
        ClassifyCase{"ShareUriWithParagraphSeparatorIsNothing",
                     "quorvelin://share?url=https%3A%2F%2Fwww.bank.example%E2%80%A9%40evil.example%2F", {}},
        ClassifyCase{"ShortcutWithLineSeparatorIsAFile", "/home/u/sep.url", {K::item, R"([{"path":"/home/u/sep.url","type":"file"}])"}},
        ClassifyCase{"InviteGoesToTheRouter", "quorvelin://join/T?auto=1", {K::address, "quorvelin://join/T?auto=1"}},
        ClassifyCase{"SignInCallbackGoesToTheRouter", "quorvelin://login-callback#x", {K::address, "quorvelin://login-callback#x"}},
        ClassifyCase{"OwnSchemeWithBadBytesIsNothing", "quorvelin://join/\xFF", {}},
        ClassifyCase{"CapitalSchemeIsNothing", "HTTPS://example.org", {}},
        ClassifyCase{"MailIsNothing", "mailto:a@b.c", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- drops -----------------------------------------------------------------------------------------

TEST(DropOrderTest, LocalFilesFirstThenTheFirstWebAddress) {
    const std::vector<DroppedUrl> urls{{false, "https://a.b/1"}, {true, "/f/1"}, {false, "https://a.b/2"}, {true, "/f/2"}};
    EXPECT_EQ(orderDroppedTexts(urls), (std::vector<std::string>{"/f/1", "/f/2", "https://a.b/1"}));
}

TEST(DropOrderTest, NothingDroppedGivesNothing) { EXPECT_TRUE(orderDroppedTexts({}).empty()); }

} // namespace
} // namespace qn::host
