/*
 * Checks how source types are classified, how an entry's call type is derived, and how a stored
 * media path becomes a file inside the documents folder or is refused. The path fixtures build on
 * a temporary folder, and the parameterized ones put a documents folder and a folder beside it
 * there, with files and links; marks in their rows are expanded to real paths. Paths go through
 * the resolver, which asks a coroutine for the folder, or straight to mediaPathInsideFolder, which
 * is handed it. Tests that replace the shared log sinks clear them before checking results.
 */
#include "core/constants/app_constants.h"
#include "core/utils/app_logger.h"
#include "core/utils/content_type_detector.h"
#include "core/utils/media_file_resolver.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include <unistd.h>

namespace qn {
namespace {

TEST(AppConstantsTest, ClassifiesSourceTypes) {
    for (const char* t : {"document_pdf", "document_text", "document_markdown"}) {
        EXPECT_TRUE(AppConstants::isDocumentType(QString::fromLatin1(t)));
        EXPECT_TRUE(AppConstants::isFileCapture(QString::fromLatin1(t)));
        EXPECT_FALSE(AppConstants::isImageType(QString::fromLatin1(t)));
    }
    EXPECT_TRUE(AppConstants::isImageType(QStringLiteral("image")));
    EXPECT_TRUE(AppConstants::isFileCapture(QStringLiteral("image")));
    // The match is exact: "Image" with a capital and "document" without a suffix are not file
    // captures.
    for (const char* t : {"manual", "clipboard", "website", "Image", "document"}) {
        EXPECT_FALSE(AppConstants::isFileCapture(QString::fromLatin1(t))) << t;
    }
}

struct DetectCase {
    const char* name;
    // The rows name files that are not made, so the extension alone has to decide.
    std::optional<QString> path;
    QString sourceType;
    std::optional<QString> url;
    QString callType;
};

class ContentTypeDetectorTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(ContentTypeDetectorTest, DerivesTheCallType) {
    const auto& c = GetParam();
    EXPECT_EQ(ContentTypeDetector::detect(c.path, c.sourceType, c.url), c.callType);
}

// Serves both as the source type handed in and as the result expected when the URL fits no known
// service.
const QString kWebsite = QStringLiteral("website");

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypeDetectorTest,
    ::testing::Values(
        DetectCase{"DocumentBeatsVideoUrl", std::nullopt, QStringLiteral("document_pdf"),
                   QStringLiteral("https://www.youtube.com/watch?v=1"), QStringLiteral("document_pdf")},
        DetectCase{"ImageTypeWithoutFileOrUrl", std::nullopt, QStringLiteral("image"), std::nullopt,
                   QStringLiteral("text")},
        DetectCase{"UpperCasePng", QStringLiteral("media/SHOT.PNG"), kWebsite, QStringLiteral("https://a.example"),
                   QStringLiteral("image")},
        DetectCase{"Heif", QStringLiteral("a.heif"), kWebsite, std::nullopt, QStringLiteral("image")},
        DetectCase{"SvgIsNotImage", QStringLiteral("a.svg"), kWebsite, std::nullopt, QStringLiteral("text")},
        DetectCase{"EmptyUrl", std::nullopt, kWebsite, QString(), QStringLiteral("text")},
        DetectCase{"NoAuthority", std::nullopt, kWebsite, QStringLiteral("mailto:podcast@a.example"), kWebsite},
        DetectCase{"Unparsable", std::nullopt, kWebsite, QStringLiteral("http://exa mple.com/podcast"), kWebsite},
        DetectCase{"YoutubeShortLink", std::nullopt, kWebsite, QStringLiteral("https://youtu.be/abc"),
                   QStringLiteral("video_youtube")},
        DetectCase{"YoutubeMobile", std::nullopt, kWebsite, QStringLiteral("https://M.YouTube.com/watch?v=1"),
                   QStringLiteral("video_youtube")},
        DetectCase{"YoutubeBare", std::nullopt, kWebsite, QStringLiteral("https://youtube.com/watch?v=1"),
                   QStringLiteral("video_youtube")},
        DetectCase{"YoutubeWww", std::nullopt, kWebsite, QStringLiteral("https://www.youtube.com/watch?v=1"),
                   QStringLiteral("video_youtube")},
        DetectCase{"EmptyAuthorityStillAuthority", std::nullopt, kWebsite,
                   QStringLiteral("file:///shows/podcast-1.mp3"), QStringLiteral("podcast")},
        DetectCase{"EmptyAuthorityPlainFile", std::nullopt, kWebsite, QStringLiteral("file:///notes/a.html"),
                   kWebsite},
        DetectCase{"SchemeOnlyNoAuthority", std::nullopt, kWebsite, QStringLiteral("urn:anchor.fm:show"), kWebsite},
        DetectCase{"YoutubeInsideOtherDomain", std::nullopt, kWebsite, QStringLiteral("https://notyoutube.com/v"),
                   kWebsite},
        DetectCase{"YoutubeAsSubdomainOfOther", std::nullopt, kWebsite,
                   QStringLiteral("https://youtube.com.evil.example/v"), kWebsite},
        DetectCase{"TikTok", std::nullopt, kWebsite, QStringLiteral("https://vm.tiktok.com/x"),
                   QStringLiteral("video_tiktok")},
        DetectCase{"X", std::nullopt, kWebsite, QStringLiteral("https://x.com/u/status/1"), QStringLiteral("social_x")},
        DetectCase{"FormerX", std::nullopt, kWebsite, QStringLiteral("https://mobile.twitter.com/u"),
                   QStringLiteral("social_x")},
        DetectCase{"NotX", std::nullopt, kWebsite, QStringLiteral("https://box.com/file"), kWebsite},
        DetectCase{"Facebook", std::nullopt, kWebsite, QStringLiteral("https://m.facebook.com/p"),
                   QStringLiteral("social_facebook")},
        DetectCase{"FacebookVideoLink", std::nullopt, kWebsite, QStringLiteral("https://fb.watch/abc"),
                   QStringLiteral("social_facebook")},
        DetectCase{"Instagram", std::nullopt, kWebsite, QStringLiteral("https://www.instagram.com/p/1"),
                   QStringLiteral("social_instagram")},
        DetectCase{"PodcastInPath", std::nullopt, kWebsite, QStringLiteral("https://blog.example/My-Podcast/ep1"),
                   QStringLiteral("podcast")},
        DetectCase{"Anchor", std::nullopt, kWebsite, QStringLiteral("https://anchor.fm/show"),
                   QStringLiteral("podcast")},
        DetectCase{"SpotifyEpisode", std::nullopt, kWebsite, QStringLiteral("https://open.spotify.com/episode/1"),
                   QStringLiteral("podcast")},
        DetectCase{"SpotifyTrack", std::nullopt, kWebsite, QStringLiteral("https://open.spotify.com/track/1"),
                   kWebsite}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- media paths ----

class MediaFileResolverTest : public test::TempDirTest {
protected:
    // The returned lambda holds this, so a resolver built from it must not be used after the
    // fixture is gone.
    MediaFileResolver::DocumentsPathLookup countingLookup() {
        return [this]() -> QCoro::Task<QString> {
            ++lookups;
            co_return tempPath();
        };
    }
    int lookups = 0;
};

TEST_F(MediaFileResolverTest, RelativePathsLieInTheDocumentsFolder) {
    MediaFileResolver resolver(countingLookup());
    const auto media = test::awaitTask(resolver.resolve(QStringLiteral("media/a.png")));
    ASSERT_TRUE(media.has_value());
    EXPECT_EQ(media->path(), tempPath() + QStringLiteral("/media/a.png"));
    // Resolving tells where a file would lie, not that it is there.
    EXPECT_FALSE(test::awaitTask(media->exists()));

    EXPECT_EQ(test::awaitTask(resolver.resolveAbsolutePath(QStringLiteral("b.pdf"))), tempPath() + "/b.pdf");
    const QString absolute = tempPath() + QStringLiteral("/documents/c.pdf");
    // An absolute path that already lies in the folder comes back unchanged instead of being
    // joined to it again.
    EXPECT_EQ(test::awaitTask(resolver.resolveAbsolutePath(absolute)), absolute);
    // Three resolves asked for the folder once, so the resolver keeps the first answer.
    EXPECT_EQ(lookups, 1);
}

TEST_F(MediaFileResolverTest, FailedLookupIsLoggedAndAbsent) {
    std::vector<CrashReport> reports;
    // The sink writes into a local vector, so it must be replaced before reports goes out of
    // scope.
    AppLogger::setCrashSink([&reports](const CrashReport& r) { reports.push_back(r); });
    AppLogger::setOutputSink([](const QString&) {});
    MediaFileResolver resolver([]() -> QCoro::Task<QString> {
        throw std::runtime_error("no documents folder");
        // Cannot be reached, but makes the lambda a coroutine: the exception is then kept in the
        // task and thrown when it is awaited, not when the lambda is called.
        co_return QString();
    });
    EXPECT_EQ(test::awaitTask(resolver.resolveAbsolutePath(QStringLiteral("a.png"))), std::nullopt);
    // Cleared before the first ASSERT, which on failure would leave the test early with the sinks
    // still in place.
    AppLogger::setCrashSink({});
    AppLogger::setOutputSink({});
    // Has to stop the test on failure, because the lines below read reports[0].
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, QStringLiteral("Media path resolve failed"));
    EXPECT_EQ(reports[0].feature, QStringLiteral("media_download"));
    EXPECT_EQ(reports[0].error, QStringLiteral("no documents folder"));
}

struct StoredMediaPathCase {
    const char* name;
    // "{docs}" stands for the documents folder, "{out}" for a folder beside it.
    const char* stored;
    // Where it resolves, with the same marks; none: it names no file of ours.
    std::optional<const char*> resolved;
};

// WithParamInterface adds the parameter to a fixture that is already a test class; TestWithParam
// would bring in a second Test base.
class StoredMediaPathTest : public MediaFileResolverTest,
                            public ::testing::WithParamInterface<StoredMediaPathCase> {
protected:
    // A failed ASSERT here keeps the test body from running. secret.txt really exists outside the
    // folder, so the rows that reach it through a link cannot be refused merely because their
    // target is missing.
    void SetUp() override {
        MediaFileResolverTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(docs() + QStringLiteral("/media")));
        ASSERT_TRUE(QDir().mkpath(out()));
        for (const QString& file : {docs() + QStringLiteral("/media/a.png"), out() + QStringLiteral("/secret.txt")}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // Links inside the folder: to a file outside, to a folder outside, to a file inside.
        ASSERT_TRUE(QFile::link(out() + QStringLiteral("/secret.txt"), docs() + QStringLiteral("/media/link.png")));
        ASSERT_TRUE(QFile::link(out(), docs() + QStringLiteral("/linked")));
        ASSERT_TRUE(QFile::link(docs() + QStringLiteral("/media/a.png"), docs() + QStringLiteral("/media/inner.png")));
    }
    QString docs() const { return tempPath() + QStringLiteral("/docs"); }
    QString out() const { return tempPath() + QStringLiteral("/out"); }
    // Text without a mark passes unchanged. Marks are replaced as plain text, so
    // "{docs}-other/a.png" becomes a path in a sibling folder whose name begins like the documents
    // folder's.
    QString marked(const char* text) const {
        return QString::fromUtf8(text).replace(QStringLiteral("{docs}"), docs()).replace(QStringLiteral("{out}"), out());
    }
};

// A stored path resolves to a file inside the documents folder or to none: the preview, the opening,
// the share and the download of an entry act on what it resolves to, so a row naming any other file
// of this computer (by an absolute path, by climbing out, or through a link) reaches nothing.
TEST_P(StoredMediaPathTest, PathsStayInTheDocumentsFolder) {
    const StoredMediaPathCase& c = GetParam();
    AppLogger::setCrashSink([](const CrashReport&) {});
    AppLogger::setOutputSink([](const QString&) {});
    MediaFileResolver resolver([this]() -> QCoro::Task<QString> { co_return docs(); });
    const std::optional<QString> resolved = test::awaitTask(resolver.resolveAbsolutePath(marked(c.stored)));
    AppLogger::setCrashSink({});
    AppLogger::setOutputSink({});
    if (c.resolved) {
        EXPECT_EQ(resolved, marked(*c.resolved));
    } else {
        EXPECT_EQ(resolved, std::nullopt);
    }
    EXPECT_EQ(mediaPathInsideFolder(marked(c.stored), docs()), resolved) << "the resolver and the rule agree";
}

// ".." counts only as a whole part of the path, so "media/a..b.png" and "..hidden.png" pass, while
// "media/.." cleans to the folder itself and is refused. "{docs}-other/a.png" starts with the
// folder's text yet lies outside, so a bare prefix comparison would not do. Backslash climbs and
// drive marks are refused although Unix allows those characters in names. "documents/a.pdf"
// resolves without existing, and "media/inner.png" keeps the link's own path in the result, not
// that of the a.png behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredMediaPathTest,
    ::testing::Values(StoredMediaPathCase{"Plain", "documents/a.pdf", "{docs}/documents/a.pdf"},
                      StoredMediaPathCase{"PlainFileThere", "media/a.png", "{docs}/media/a.png"},
                      StoredMediaPathCase{"DotsInsideAName", "media/a..b.png", "{docs}/media/a..b.png"},
                      StoredMediaPathCase{"NameStartingWithDots", "..hidden.png", "{docs}/..hidden.png"},
                      StoredMediaPathCase{"ParentOfTheFolder", "../secret.png", std::nullopt},
                      StoredMediaPathCase{"ClimbsOutFromInside", "media/../../home/.ssh/id_rsa", std::nullopt},
                      StoredMediaPathCase{"ClimbsToTheFolderItself", "media/..", std::nullopt},
                      StoredMediaPathCase{"BackslashClimb", "media\\..\\..\\x.pdf", std::nullopt},
                      StoredMediaPathCase{"DriveMark", "C:/Windows/win.ini", std::nullopt},
                      StoredMediaPathCase{"SystemFile", "/etc/passwd", std::nullopt},
                      StoredMediaPathCase{"AbsoluteOutside", "{out}/secret.txt", std::nullopt},
                      StoredMediaPathCase{"AbsoluteBesideWithTheFoldersName", "{docs}-other/a.png", std::nullopt},
                      StoredMediaPathCase{"AbsoluteTheFolderItself", "{docs}", std::nullopt},
                      StoredMediaPathCase{"AbsoluteClimbsOut", "{docs}/media/../../out/secret.txt", std::nullopt},
                      // This device's older rows: absolute paths into the folder still resolve.
                      StoredMediaPathCase{"AbsoluteInside", "{docs}/media/a.png", "{docs}/media/a.png"},
                      StoredMediaPathCase{"AbsoluteInsideNotThereYet", "{docs}/media/new.png", "{docs}/media/new.png"},
                      StoredMediaPathCase{"AbsoluteInsideUnclean", "{docs}/media/./a.png", "{docs}/media/a.png"},
                      StoredMediaPathCase{"LinkToAFileOutside", "media/link.png", std::nullopt},
                      StoredMediaPathCase{"AbsoluteLinkToAFileOutside", "{docs}/media/link.png", std::nullopt},
                      StoredMediaPathCase{"ThroughALinkedFolderOutside", "linked/secret.txt", std::nullopt},
                      StoredMediaPathCase{"LinkToAFileInside", "media/inner.png", "{docs}/media/inner.png"},
                      StoredMediaPathCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPathInsideFolderTest, NoFolderNamesNoFile) {
    // Joining an empty folder and this path would give "/media/a.png" at the root of the disk.
    EXPECT_EQ(mediaPathInsideFolder(QStringLiteral("media/a.png"), QString()), std::nullopt);
}

struct LinkOnTheWayCase {
    const char* name;
    // The links made first: where each lies, and what it holds as written (absolute with the marks
    // of StoredMediaPathCase, or relative to the link's folder). What they name is not made.
    std::vector<std::pair<const char*, const char*>> links;
    const char* stored;
    std::optional<const char*> resolved;
};

class StoredMediaLinkOnTheWayTest : public MediaFileResolverTest,
                                    public ::testing::WithParamInterface<LinkOnTheWayCase> {
protected:
    void SetUp() override {
        MediaFileResolverTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(docs() + QStringLiteral("/media")));
        ASSERT_TRUE(QDir().mkpath(docs() + QStringLiteral("/documents")));
        ASSERT_TRUE(QDir().mkpath(out()));
        QFile inside(docs() + QStringLiteral("/media/a.png"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile(out() + QStringLiteral("/secret.txt")).open(QIODevice::WriteOnly));
        // Made from bytes: a link's name and what it holds need not be text.
        for (const auto& [where, target] : GetParam().links) {
            // The target comes first, then the link's own place. symlink() stores the target
            // without checking it, so links can dangle, form a circle or be made before what they
            // name.
            ASSERT_EQ(::symlink(markedBytes(target).constData(), markedBytes(where).constData()), 0) << where;
        }
    }
    QString docs() const { return tempPath() + QStringLiteral("/docs"); }
    QString out() const { return tempPath() + QStringLiteral("/out"); }
    QString marked(const char* text) const {
        return QString::fromUtf8(text).replace(QStringLiteral("{docs}"), docs()).replace(QStringLiteral("{out}"), out());
    }
    // Stays in bytes from start to end. marked() goes through QString::fromUtf8, which turns 0xFF
    // into a replacement character, so the link would get another name. The folders go through
    // encodeName, which gives the bytes Qt uses for file names, so both helpers point at the same
    // places.
    QByteArray markedBytes(const char* text) const {
        return QByteArray(text).replace("{docs}", QFile::encodeName(docs())).replace("{out}", QFile::encodeName(out()));
    }
};

// Only someone who can put links into the documents folder sets these up; what they aim at may come
// into being later. A path is judged by where it really leads, through every link on the way, whether
// what a link names is there yet or not.
TEST_P(StoredMediaLinkOnTheWayTest, LeadsWhereItsLinksLead) {
    const LinkOnTheWayCase& c = GetParam();
    const std::optional<QString> resolved = mediaPathInsideFolder(marked(c.stored), docs());
    if (c.resolved) {
        EXPECT_EQ(resolved, marked(*c.resolved));
    } else {
        // The message is built only when the expectation fails, and then resolved holds a value to
        // dereference.
        EXPECT_EQ(resolved, std::nullopt) << resolved->toStdString();
    }
}

// In "DotDotAfterALinkedFolderOut", sub leads to {out}/deep, ".." goes up to {out}, and the end is
// {out}/later.png, outside. Cleaning the link's text first would give {docs}/media/later.png and
// let it pass. In the same way inner/../media/a.png goes to {docs}/documents, up to {docs}, and
// ends at a.png inside. A circle has no end and gives none. The last row is refused although its
// link leads inside. In new rows, a hex digit straight after \xff would be read as part of that
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredMediaLinkOnTheWayTest,
    ::testing::Values(
        LinkOnTheWayCase{"DanglingLinkOut", {{"{docs}/media/dangling.png", "{out}/later.png"}}, "media/dangling.png",
                         std::nullopt},
        LinkOnTheWayCase{"DanglingLinkOutByAbsolutePath",
                         {{"{docs}/media/dangling.png", "{out}/later.png"}},
                         "{docs}/media/dangling.png",
                         std::nullopt},
        LinkOnTheWayCase{"LinkedFolderOutNewFile", {{"{docs}/linkdir", "{out}"}}, "linkdir/new.png", std::nullopt},
        LinkOnTheWayCase{"LinkedFolderOutNewFolder", {{"{docs}/linkdir", "{out}"}}, "linkdir/sub/new.png",
                         std::nullopt},
        LinkOnTheWayCase{"LinkedFolderOutByAbsolutePath", {{"{docs}/linkdir", "{out}"}}, "{docs}/linkdir/new.png",
                         std::nullopt},
        LinkOnTheWayCase{"RelativeDanglingLinkOut", {{"{docs}/media/rel.png", "../../out/later.png"}}, "media/rel.png",
                         std::nullopt},
        LinkOnTheWayCase{"ChainLeadingOut",
                         {{"{docs}/media/one.png", "two.png"}, {"{docs}/media/two.png", "{out}/later.png"}},
                         "media/one.png",
                         std::nullopt},
        // The link names "sub/../later.png": ".." goes up from where "sub" really leads.
        LinkOnTheWayCase{"DotDotAfterALinkedFolderOut",
                         {{"{docs}/media/sub", "{out}/deep"}, {"{docs}/media/tricky.png", "sub/../later.png"}},
                         "media/tricky.png",
                         std::nullopt},
        LinkOnTheWayCase{"LinksInACircle",
                         {{"{docs}/media/loop1.png", "loop2.png"}, {"{docs}/media/loop2.png", "loop1.png"}},
                         "media/loop1.png",
                         std::nullopt},
        LinkOnTheWayCase{"DanglingLinkInside", {{"{docs}/media/soon.png", "{docs}/media/later.png"}},
                         "media/soon.png", "{docs}/media/soon.png"},
        LinkOnTheWayCase{"LinkedFolderInsideNewFile", {{"{docs}/alias", "{docs}/media"}}, "alias/new.png",
                         "{docs}/alias/new.png"},
        LinkOnTheWayCase{"RelativeLinkInside", {{"{docs}/media/rel.pdf", "../documents/later.pdf"}}, "media/rel.pdf",
                         "{docs}/media/rel.pdf"},
        LinkOnTheWayCase{"ChainInside", {{"{docs}/media/one.png", "two.png"}, {"{docs}/media/two.png", "a.png"}},
                         "media/one.png", "{docs}/media/one.png"},
        LinkOnTheWayCase{"DotDotAfterALinkedFolderInside",
                         {{"{docs}/media/inner", "{docs}/documents"}, {"{docs}/media/up.png", "inner/../media/a.png"}},
                         "media/up.png",
                         "{docs}/media/up.png"},
        // The path is cleaned before it is used, so ".." in it never follows the link before it.
        LinkOnTheWayCase{"AbsoluteDotDotAfterALinkedFolder",
                         {{"{docs}/linkdir", "{out}"}},
                         "{docs}/linkdir/../media/a.png",
                         "{docs}/media/a.png"},
        // A link named by the byte 0xFF leads out; the links that hold that byte are followed by it,
        // whatever replacement character it would be read as.
        LinkOnTheWayCase{"LinkHoldingANameThatIsNoText",
                         {{"{docs}/media/\xff", "{out}"}, {"{docs}/media/x.png", "\xff/secret.txt"}},
                         "media/x.png",
                         std::nullopt},
        LinkOnTheWayCase{"FolderLinkedToANameThatIsNoText",
                         {{"{docs}/media/\xff", "{out}"}, {"{docs}/media/gone", "\xff"}},
                         "media/gone/victim.png",
                         std::nullopt},
        LinkOnTheWayCase{"NameThatIsNoTextLeadingInside",
                         {{"{docs}/media/\xff", "{docs}/documents"}, {"{docs}/media/y.png", "\xff/later.pdf"}},
                         "media/y.png",
                         std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A documents folder that is itself reached through a link (a home on another disk) keeps working.
TEST_F(MediaFileResolverTest, ADocumentsFolderReachedThroughALinkKeepsItsFiles) {
    const QString real = tempPath() + QStringLiteral("/real-docs");
    const QString folder = tempPath() + QStringLiteral("/docs");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/media")));
    // The folder handed to the rule is now itself a link, so following the links of a file's path
    // ends under real-docs. The folder has to be followed as well before the two are compared, or
    // its own files would seem to lie outside.
    ASSERT_TRUE(QFile::link(real, folder));
    QFile file(real + QStringLiteral("/media/a.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The result keeps the folder as it was given, under /docs and not /real-docs. The same holds
    // for a file not made yet and for an absolute path.
    EXPECT_EQ(mediaPathInsideFolder(QStringLiteral("media/a.png"), folder), folder + QStringLiteral("/media/a.png"));
    EXPECT_EQ(mediaPathInsideFolder(QStringLiteral("media/new.png"), folder),
              folder + QStringLiteral("/media/new.png"));
    EXPECT_EQ(mediaPathInsideFolder(folder + QStringLiteral("/media/a.png"), folder),
              folder + QStringLiteral("/media/a.png"));
    // elsewhere.png is not made and would lie beside real-docs, so this link dangles and leads
    // out. A linked documents folder does not loosen the rule for links inside it.
    ASSERT_TRUE(QFile::link(tempPath() + QStringLiteral("/elsewhere.png"), real + QStringLiteral("/media/out.png")));
    EXPECT_EQ(mediaPathInsideFolder(QStringLiteral("media/out.png"), folder), std::nullopt);
}

TEST_F(MediaFileResolverTest, ImageProviderDecodesScaled) {
    // Twice as wide as high, so the sizes below show whether the ratio is kept.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(tempFile(QStringLiteral("pic.png"))));
    const ResolvedMedia media(tempFile(QStringLiteral("pic.png")));
    EXPECT_TRUE(test::awaitTask(media.exists()));
    // One bound keeps the ratio: width 100 gives height 100 * 200 / 400 = 50.
    EXPECT_EQ(media.imageProvider(100).load().size(), QSize(100, 50));
    // With the height alone, the width follows: 20 * 400 / 200 = 40.
    EXPECT_EQ(media.imageProvider(std::nullopt, 20).load().size(), QSize(40, 20));
    // With both given, the size is taken as it is and the ratio is lost; fitting the picture
    // inside would have given 30 by 15.
    EXPECT_EQ(media.imageProvider(30, 30).load().size(), QSize(30, 30));
    EXPECT_EQ(media.imageProvider().load().size(), QSize(400, 200));
}

} // namespace
} // namespace qn
