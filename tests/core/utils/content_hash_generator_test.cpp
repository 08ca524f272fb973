#include "core/utils/capture_content_hash.h"
#include "core/utils/content_hash_generator.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

struct NormalizeCase {
    const char* name;
    const char* input;
    std::optional<const char*> expected;
};

class NormalizeUrlForHashTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeUrlForHashTest, GivesCanonicalForm) {
    const auto& c = GetParam();
    const auto result = ContentHashGenerator::normalizeUrlForHash(QString::fromUtf8(c.input));
    if (c.expected) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toStdString(), *c.expected);
    } else {
        EXPECT_FALSE(result.has_value()) << result->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    General, NormalizeUrlForHashTest,
    ::testing::Values(
        NormalizeCase{"CaseSlashFragmentPortTracking",
                      "  HTTPS://WWW.Example.COM:443/Some/Page/?utm_source=news&UTM_Medium=x#top ",
                      "https://www.example.com/Some/Page"},
        NormalizeCase{"RootPathBecomesEmpty", "https://example.com/", "https://example.com"},
        NormalizeCase{"DoubleTrailingSlashKeepsOne", "https://example.com/a//", "https://example.com/a/"},
        NormalizeCase{"PairsSorted", "https://example.com/p?b=2&a=1&a=0",
                      "https://example.com/p?a=0&a=1&b=2"},
        NormalizeCase{"PlusIsBlank", "https://example.com/?q=a+b", "https://example.com?q=a%20b"},
        NormalizeCase{"BlankIsBlank", "https://example.com/?q=a b", "https://example.com?q=a%20b"},
        NormalizeCase{"StrictEncoding", "https://example.com/?q=(x)!*'",
                      "https://example.com?q=%28x%29%21%2A%27"},
        NormalizeCase{"EscapesDecodedThenReencoded", "https://example.com/?q=%2B%26%3d",
                      "https://example.com?q=%2B%26%3D"},
        NormalizeCase{"LoneNonEscapePercent", "https://example.com/?q=100%", "https://example.com?q=100%25"},
        NormalizeCase{"NonAsciiQuery", "https://example.com/?q=grüße",
                      "https://example.com?q=gr%C3%BC%C3%9Fe"},
        NormalizeCase{"EmptyPiecesAndBareKeys", "https://example.com/?&&flag&=v&x=1",
                      "https://example.com?=v&flag=&x=1"},
        NormalizeCase{"ValueSplitsAtFirstEquals", "https://example.com/?a=b=c",
                      "https://example.com?a=b%3Dc"},
        NormalizeCase{"SortByUtf16CodeUnits", "https://e.com/?k=\uFB00&k=\U0001F600",
                      "https://e.com?k=%F0%9F%98%80&k=%EF%AC%80"},
        NormalizeCase{"QueryWithoutPath", "HTTPS://E.COM?b=1&a", "https://e.com?a=&b=1"},
        NormalizeCase{"PortOutOfRange", "http://e.com:65536/", std::nullopt},
        NormalizeCase{"HttpPort8080Kept", "http://example.com:8080/", "http://example.com:8080"},
        NormalizeCase{"HttpDefaultPortDropped", "http://example.com:80/a", "http://example.com/a"},
        NormalizeCase{"HttpsOnPort80Kept", "https://example.com:80/a", "https://example.com:80/a"},
        NormalizeCase{"EmptyPort", "https://example.com:/a", "https://example.com/a"},
        NormalizeCase{"UserInfoDropped", "https://user:pw@example.com/a", "https://example.com/a"},
        NormalizeCase{"DotSegments", "https://example.com/a/./b/../c/", "https://example.com/a/c"},
        NormalizeCase{"DotDotAboveRoot", "https://example.com/../a", "https://example.com/a"},
        NormalizeCase{"EscapedDotsAreDotSegments", "https://example.com/a/%2E%2E/b", "https://example.com/b"},
        NormalizeCase{"PathEscapes", "https://example.com/%7euser/a%2fb/%zz/a b",
                      "https://example.com/~user/a%2Fb/%25zz/a%20b"},
        NormalizeCase{"PathNonAscii", "https://example.com/ü", "https://example.com/%C3%BC"},
        NormalizeCase{"Backslashes", "https://example.com/a\\b\\", "https://example.com/a/b"},
        NormalizeCase{"TimeKeptOnOtherSites", "https://example.com/v?t=5", "https://example.com/v?t=5"},
        NormalizeCase{"FixedKeysAnyCase",
                      "https://example.com/?FBCLID=1&gclid=2&ASPSESSIONIDabc=3&si=4&keep=1",
                      "https://example.com?keep=1"},
        NormalizeCase{"Ipv6", "http://[::1]:8080/x", "http://[::1]:8080/x"},
        NormalizeCase{"NoScheme", "example.com/path", std::nullopt},
        NormalizeCase{"Mail", "mailto:someone@example.com", std::nullopt},
        NormalizeCase{"LocalFile", "file:///tmp/x.txt", std::nullopt},
        NormalizeCase{"EmptyHost", "https:///path", std::nullopt},
        NormalizeCase{"BadIpv6", "http://[::1/x", std::nullopt},
        NormalizeCase{"BracketInHostName", "http://a[b].com/x", std::nullopt},
        NormalizeCase{"ClosingBracketInHostName", "https://a]b.com", std::nullopt},
        NormalizeCase{"TextAfterIpLiteral", "http://[::1]x/", std::nullopt},
        NormalizeCase{"BadPort", "http://example.com:8o/", std::nullopt},
        NormalizeCase{"BadScheme", "1http://example.com", std::nullopt},
        NormalizeCase{"Empty", "   ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Sites, NormalizeUrlForHashTest,
    ::testing::Values(
        NormalizeCase{"VideoShortLink", "https://youtu.be/dQw4w9WgXcQ?si=abc&t=42",
                      "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        NormalizeCase{"VideoShortLinkWww", "https://www.youtu.be/dQw4w9WgXcQ",
                      "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        NormalizeCase{"VideoShorts", "https://www.youtube.com/shorts/dQw4w9WgXcQ/",
                      "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        NormalizeCase{"VideoEmbedReplacesOtherV",
                      "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?V=zzz&v=y",
                      "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        NormalizeCase{"VideoWatchWithSiteKeys",
                      "https://m.youtube.com/watch?v=dQw4w9WgXcQ&feature=share&t=1m&pp=x&ab_channel=c",
                      "https://youtube.com/watch?v=dQw4w9WgXcQ"},
        NormalizeCase{"VideoShortLinkTooShortStays", "https://youtu.be/abcde?t=3",
                      "https://youtu.be/abcde?t=3"},
        NormalizeCase{"ShortVideoProfileWithIdPair",
                      "https://www.tiktok.com/@someone?item_id=123&is_from_webapp=1",
                      "https://tiktok.com/@someone/video/123"},
        NormalizeCase{"ShortVideoProfileWithFragment", "https://m.tiktok.com/@someone#/video/123",
                      "https://tiktok.com/@someone/video/123"},
        NormalizeCase{"ShortVideoFirstNonBlankId", "https://tiktok.com/@someone?item_id=%20&aweme_id=+55+",
                      "https://tiktok.com/@someone/video/55"},
        NormalizeCase{"ShortVideoFragmentIgnoredWhenIdPairExists",
                      "https://tiktok.com/@someone?video_id=7#/photo/9",
                      "https://tiktok.com/@someone/video/7"},
        NormalizeCase{"ShortVideoProfileWithoutId", "https://tiktok.com/@someone?lang=en",
                      "https://tiktok.com/@someone?lang=en"},
        NormalizeCase{"MessageServiceFormerDomain",
                      "https://mobile.twitter.com/user/status/1?s=20&t=abc&ref_src=tw",
                      "https://x.com/user/status/1"},
        NormalizeCase{"MessageServiceWww", "https://www.x.com/user", "https://x.com/user"},
        NormalizeCase{"SocialNetwork",
                      "https://touch.facebook.com/story.php?story_fbid=1&id=2&__tn__=x&mibextid=y",
                      "https://facebook.com/story.php?id=2&story_fbid=1"},
        NormalizeCase{"SocialNetworkBracketKey", "https://www.facebook.com/p?__cft__[0]=abc&a=1",
                      "https://facebook.com/p?a=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentHashGeneratorTest, HashIsSha256OfCanonicalForm) {
    EXPECT_EQ(ContentHashGenerator::hashUrl(QStringLiteral("HTTPS://Example.com/#x")),
              QStringLiteral("100680ad546ce6a577f42f52df33b4cfdca756859e664b8d7de329b150d09ce9"));
    EXPECT_EQ(ContentHashGenerator::hashUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ?t=4")),
              QStringLiteral("6bc35c67f0de1515cd8f2f30a583a919186e85b956fe025cd7b4a933fa5b78e6"));
    EXPECT_EQ(ContentHashGenerator::hashUrl(QStringLiteral("not a url")), std::nullopt);
}

TEST(ContentHashGeneratorTest, UndecodableQueryIsAFormatError) {
    const QString url = QStringLiteral("https://example.com/?q=%FF%FE");
    EXPECT_THROW(ContentHashGenerator::normalizeUrlForHash(url), UrlFormatException);
    EXPECT_THROW(ContentHashGenerator::hashUrl(url), UrlFormatException);
    // Overlong and surrogate encodings are not valid UTF-8 either.
    EXPECT_THROW(ContentHashGenerator::hashUrl(QStringLiteral("https://e.com/?%C0%AF=1")),
                 UrlFormatException);
    EXPECT_THROW(ContentHashGenerator::hashUrl(QStringLiteral("https://e.com/?a=%ED%A0%80")),
                 UrlFormatException);
    EXPECT_THROW(ContentHashGenerator::hashUrl(QStringLiteral("https://e.com/?a=%E2%82")),
                 UrlFormatException);
    // Invalid bytes in the path or fragment are only re-escaped.
    EXPECT_EQ(ContentHashGenerator::normalizeUrlForHash(QStringLiteral("https://e.com/%FF#%FF")),
              QStringLiteral("https://e.com/%FF"));
}

// The helpers take shared and stored input: a bad query gives no hash, never an error.
TEST(CaptureContentHashTest, CallersSwallowTheFormatError) {
    const QString bad = QStringLiteral("https://example.com/?q=%FF");
    EXPECT_EQ(contentHashForMoveCheck(std::nullopt, bad), std::nullopt);
    EXPECT_EQ(test::awaitTask(resolveCaptureContentHash(QStringLiteral("/no/such/file"), bad)), std::nullopt);
}

TEST(CaptureContentHashTest, ContentHashToStorePrefersNonBlankNewHash) {
    EXPECT_EQ(contentHashToStore(QStringLiteral(" new "), QStringLiteral("old")), QStringLiteral("new"));
    EXPECT_EQ(contentHashToStore(QStringLiteral("  "), QStringLiteral(" old ")), QStringLiteral("old"));
    EXPECT_EQ(contentHashToStore(std::nullopt, QStringLiteral(" ")), std::nullopt);
    EXPECT_EQ(contentHashToStore(std::nullopt, std::nullopt), std::nullopt);
}

TEST(CaptureContentHashTest, MoveCheckPrefersStoredHash) {
    const auto urlHash = ContentHashGenerator::hashUrl(QStringLiteral("https://example.com"));
    EXPECT_EQ(contentHashForMoveCheck(QStringLiteral(" abc "), QStringLiteral("https://example.com")),
              QStringLiteral("abc"));
    EXPECT_EQ(contentHashForMoveCheck(QStringLiteral(" "), QStringLiteral(" https://example.com/ ")),
              urlHash);
    EXPECT_EQ(contentHashForMoveCheck(std::nullopt, QStringLiteral("  ")), std::nullopt);
}

class FileHashTest : public test::TempDirTest {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = tempFile(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(FileHashTest, HashesFileBytes) {
    const QString path = writeFile(QStringLiteral("a.txt"), "abc");
    EXPECT_EQ(test::awaitTask(ContentHashGenerator::hashFile(path)),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(FileHashTest, MissingFileOrFolderGivesNoHash) {
    EXPECT_EQ(test::awaitTask(ContentHashGenerator::hashFile(tempFile(QStringLiteral("missing")))),
              std::nullopt);
    EXPECT_EQ(test::awaitTask(ContentHashGenerator::hashFile(tempPath())), std::nullopt);
}

TEST_F(FileHashTest, ResolveCaptureUsesUrlFirstThenFile) {
    const QString path = writeFile(QStringLiteral("a.txt"), "abc");
    const auto fileHash = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto urlHash = ContentHashGenerator::hashUrl(QStringLiteral("https://example.com"));

    EXPECT_EQ(test::awaitTask(resolveCaptureContentHash(path, QStringLiteral(" https://example.com "))),
              urlHash);
    EXPECT_EQ(test::awaitTask(resolveCaptureContentHash(QStringLiteral(" ") + path + QStringLiteral(" "),
                                                        QStringLiteral("  "))),
              fileHash);
    // A URL that has no hash still wins: the file is not tried.
    EXPECT_EQ(test::awaitTask(resolveCaptureContentHash(path, QStringLiteral("no scheme"))), std::nullopt);
    EXPECT_EQ(test::awaitTask(resolveCaptureContentHash(std::nullopt, std::nullopt)), std::nullopt);
}

} // namespace
} // namespace qn
