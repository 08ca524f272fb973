/*
 * Loads small card components one by one and checks what they show: site icons, type and
 * processing badges, skeletons, brand marks and timestamps. The favicon tests follow an icon from
 * its link through the service to a local fake server, then to the disk cache and the picture; the
 * letter circle stands in whenever no picture can be shown. The service belongs to the root view's
 * engine, so a test can change its endpoint, cache folder and proxy. Time comes from the fixture's
 * fake clock, which makes time-outs and cache age exact. The other tests need no network and
 * compare texts, colours, accessible names and geometry directly.
 */
#include "component_fixture.h"

#include "backend/network/network_access.h"
#include "core/utils/favicon_disk_cache.h"
#include "screens/theme/app_theme.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace qn {
namespace {

using test::ComponentFixture;

// ---- Favicon ----

struct FaviconViewCase {
    // Becomes the end of the test's name through the generator at the table, so it must be unique
    // there and hold only letters, digits and underscores.
    const char* name;
    QString sourceType;
    QString localMediaPath;
    QVariant url;
    // The object name of the view that must appear inside the widget.
    const char* shown;
};

class FaviconDispatchTest : public ComponentFixture, public ::testing::WithParamInterface<FaviconViewCase> {};

// The widget picks its view from the link's fields alone, so a row needs no server answer: it
// passes as soon as the expected item exists.
TEST_P(FaviconDispatchTest, ShowsTheFirstViewThatApplies) {
    const FaviconViewCase& c = GetParam();
    QQuickItem* view = load(QStringLiteral("FaviconWidget {}"),
                            {{QStringLiteral("link"), link({{"sourceType", c.sourceType},
                                                            {"localMediaPath", c.localMediaPath},
                                                            {"url", c.url}})}},
                            32);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return child(view, QString::fromLatin1(c.shown)) != nullptr; }))
        << "expected " << c.shown;
}

// The rows fix which field wins. A PDF source type beats a YouTube address; an image path counts
// even with an upper-case extension. A PDF path under "share_intent" is no picture, so the address
// decides and gives the brand icon. An ordinary site gets the fetched icon, and a word without a
// host has nothing to fetch and gets its letter.
INSTANTIATE_TEST_SUITE_P(
    Views, FaviconDispatchTest,
    ::testing::Values(
        FaviconViewCase{"pdfWithYouTube", "document_pdf", "", QStringLiteral("https://youtube.com/watch?v=1"),
                        "faviconDocumentIcon"},
        FaviconViewCase{"upperCaseJpg", "image", "media/A.JPG", QVariant(), "faviconImageThumbnail"},
        FaviconViewCase{"pdfPathFallsThrough", "share_intent", "media/a.pdf", QStringLiteral("https://youtu.be/x"),
                        "faviconBrandIcon"},
        // The site icon shows its letter circle until an icon arrives.
        FaviconViewCase{"siteIcon", "share_intent", "", QStringLiteral("https://example.org"), "cachedFaviconImage"},
        FaviconViewCase{"bareWord", "manual", "", QStringLiteral("hello"), "faviconLetterCircle"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the favicon tests a local server in place of the icon service, so that they can script its
// answers and count its requests.
class FaviconViewTest : public ComponentFixture {
protected:
    void SetUp() override {
        // The order matters: the base provides the root view and its engine, and the server has to
        // listen before its address is handed to the service.
        ComponentFixture::SetUp();
        ASSERT_TRUE(server.listen());
        FaviconService::of(&root->engine())->setEndpoint(QUrl(server.url(QStringLiteral("/s2/favicons"))));
    }
    // Builds the widget at 32 pixels, the size that the requests and the cache file names below
    // are checked against.
    QQuickItem* favicon(const QVariantMap& fields) {
        return load(QStringLiteral("FaviconWidget {}"), {{QStringLiteral("link"), link(fields)}}, 32);
    }
    // Encodes a real 32 by 32 picture in memory, so the decoder accepts it. The buffer writes
    // straight into the byte array, which has to outlive it.
    static QByteArray png() {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // The path where the service keeps an icon for this domain and size. It asks for the folder on
    // each call, so it follows a test that changes the folder halfway.
    QString cached(const QString& domain, int size) const {
        return FaviconService::of(&root->engine())->cacheFolder() + QLatin1Char('/') + faviconCacheFileName(domain, size);
    }

    test::FakeHttpServer server;
};

TEST_F(FaviconViewTest, LetterCircleUsesTheHashColourOrTheAccentForACategory) {
    // The two links differ only in their category, so the change of colour can come from nothing
    // else.
    QQuickItem* hashed = favicon({{"url", QVariant()}, {"title", "a"}, {"storedTitle", "a"}});
    QQuickItem* categorised = favicon({{"url", QVariant()}, {"title", "a"}, {"storedTitle", "a"}, {"categoryId", "c1"}});
    ASSERT_NE(hashed, nullptr);
    ASSERT_NE(categorised, nullptr);
    QQuickItem* circle = child(hashed, QStringLiteral("faviconLetterCircle"));
    ASSERT_NE(circle, nullptr);
    // The colour is derived from the text, so the same title must keep giving this value. A change
    // here would recolour the circles of existing links.
    EXPECT_EQ(circle->property("color").value<QColor>(), QColor(0xEC, 0x40, 0x7A));
    EXPECT_EQ(text(hashed, "faviconLetter"), QStringLiteral("A"));
    // The circle is announced by the title as written, "a", while the letter drawn in it is upper
    // case.
    EXPECT_EQ(accessibleName(circle), QStringLiteral("a"));
    EXPECT_EQ(child(categorised, QStringLiteral("faviconLetterCircle"))->property("color").value<QColor>(),
              root->theme().appColors().accentBackground);
    EXPECT_EQ(child(categorised, QStringLiteral("faviconLetter"))->property("color").value<QColor>(),
              root->theme().appColors().accentForeground);
}

TEST_F(FaviconViewTest, NoTitleAndNoHostGiveAQuestionMark) {
    // The word has no host and both titles are empty, so neither source yields a letter.
    QQuickItem* view = favicon({{"url", "bareword"}, {"title", ""}, {"storedTitle", ""}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(text(view, "faviconLetter"), QStringLiteral("?"));
}

TEST_F(FaviconViewTest, FetchesTheIconOnceAtThePixelSizeAndCachesIt) {
    // The answer is queued before the view exists, because loading the view is what starts the
    // request.
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    QQuickItem* view = favicon({{"url", "https://www.news.example.org/a"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows(view, QStringLiteral("faviconImage")); }));
    ASSERT_EQ(server.requestCount(), 1);
    const test::RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("domain")), QStringLiteral("news.example.org"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("sz")), QStringLiteral("32"));
    EXPECT_TRUE(QFile::exists(cached(QStringLiteral("news.example.org"), 32)));
    // The circle is removed once the picture shows, not merely covered by it.
    EXPECT_EQ(child(view, QStringLiteral("faviconLetterCircle")), nullptr);

    // A second card of the site reads the disk cache.
    QQuickItem* again = favicon({{"url", "https://news.example.org/b"}});
    ASSERT_TRUE(test::waitUntil([&] { return shows(again, QStringLiteral("faviconImage")); }));
    // A different page on the same site, with no second answer queued. The count staying at 1
    // shows that no request was made for it.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(FaviconViewTest, FetchedIconShowsWhenTheCacheCannotKeepIt) {
    // A cache folder that cannot be made: a plain file stands where its parent should be.
    const QString blocker =
        QDir::cleanPath(FaviconService::of(&root->engine())->cacheFolder() + QStringLiteral("/../not-a-folder"));
    // The folder that is to hold the blocker may not exist yet, and the file could not be opened
    // without it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    FaviconService::of(&root->engine())->setCacheFolder(blocker + QStringLiteral("/icons"));

    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    QQuickItem* view = favicon({{"url", "https://readonly.example"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    // Storing the icon fails, but the bytes have arrived. The picture must still reach the ready
    // state, so showing it cannot depend on reading it back from the disk.
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem* image = child(view, QStringLiteral("faviconImage"));
        return image && image->isVisible() && image->property("status").toInt() == 1 /* Image.Ready */;
    }));
    EXPECT_EQ(child(view, QStringLiteral("faviconLetterCircle")), nullptr);
    // The folder was changed above, so this looks inside the blocked one.
    EXPECT_FALSE(QFile::exists(cached(QStringLiteral("readonly.example"), 32)));
}

TEST_F(FaviconViewTest, IconsGoThroughTheProxyTheRunChoosesAtTheTime) {
    // Stands for a run whose proxy choice can change. The resolver notes each address it is asked
    // about and answers with a direct connection, so the request still reaches the local server.
    auto run = std::make_shared<NetworkAccess>();
    QStringList asked;
    run->setProxyResolver([&asked](const QUrl& url) {
        asked << url.host() + url.path();
        return QNetworkProxy(QNetworkProxy::NoProxy);
    });
    FaviconService::of(&root->engine())->followProxyOf(run);
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    QQuickItem* view = favicon({{"url", "https://first.example/a"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows(view, QStringLiteral("faviconImage")); }));
    // The resolver is asked once, about the server that delivers icons and not about the site in
    // the link.
    EXPECT_EQ(asked, QStringList{QStringLiteral("127.0.0.1/s2/favicons")});

    // Without the run's choice the icons go direct.
    FaviconService::of(&root->engine())->followProxyOf(nullptr);
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    // A different site is needed, since the first one would come from the cache without a request.
    QQuickItem* second = favicon({{"url", "https://second.example/a"}});
    ASSERT_TRUE(test::waitUntil([&] { return shows(second, QStringLiteral("faviconImage")); }));
    // The resolver was not asked again although a second icon was fetched, so the service has let
    // go of the run's choice.
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(FaviconViewTest, AnErrorAnswerLeavesTheLetterAndALaterCardTriesAgain) {
    // The error has no body to decode; the status alone must count as a failure.
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::empty(404));
    QQuickItem* view = favicon({{"url", "https://missing.example"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    QQuickItem* image = test::findItem(view, QStringLiteral("cachedFaviconImage"));
    ASSERT_NE(image, nullptr);
    // The server having seen the request does not mean that its answer has been handled. Checking
    // the letter and the missing file makes sense only after the fetcher reports the failure.
    ASSERT_TRUE(test::waitUntil([&] {
        return image->findChild<FaviconFetcher*>() && image->findChild<FaviconFetcher*>()->failed();
    }));
    EXPECT_NE(child(view, QStringLiteral("faviconLetterCircle")), nullptr);
    EXPECT_FALSE(QFile::exists(cached(QStringLiteral("missing.example"), 32)));

    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    QQuickItem* later = favicon({{"url", "https://missing.example"}});
    ASSERT_TRUE(test::waitUntil([&] { return shows(later, QStringLiteral("faviconImage")); }));
    // The second request shows that a failure is not remembered for the site: with a 404 kept in
    // the cache, the later card would have stayed on its letter.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(FaviconViewTest, NoAnswerWithinEightSecondsLeavesTheLetter) {
    // The request is accepted but not answered, so nothing except the time-out can end it.
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::held());
    QQuickItem* view = favicon({{"url", "https://slow.example"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    auto* fetcher = test::findItem(view, QStringLiteral("cachedFaviconImage"))->findChild<FaviconFetcher*>();
    ASSERT_NE(fetcher, nullptr);
    // Makes sure the timer is waiting on the fake clock before time moves. Advancing first would
    // leave a timer started later with its full eight seconds, and the wait below would run out.
    ASSERT_TRUE(clock->armed(8s));
    clock->advance(8s);
    ASSERT_TRUE(test::waitUntil([&] { return fetcher->failed(); }));
    EXPECT_NE(child(view, QStringLiteral("faviconLetterCircle")), nullptr);
    // Lets the held answer go, so that no open request is left behind when the fixture is taken
    // down.
    server.releaseHeld();
}

TEST_F(FaviconViewTest, UndecodableBytesShowTheLetter) {
    // The status and the content type are fine, so the fetch itself succeeds and only decoding the
    // picture can fail.
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, "not a picture", "image/png"));
    QQuickItem* view = favicon({{"url", "https://broken.example"}});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    // The letter is visible during the fetch as well. Waiting for the cached file first ensures
    // that the check below sees the state after the answer and not the one before it.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(cached(QStringLiteral("broken.example"), 32)); }));
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem* image = test::findItem(view, QStringLiteral("cachedFaviconImage"));
        return image && !image->property("showsIcon").toBool() && child(view, QStringLiteral("faviconLetterCircle"));
    }));
}

// A site's icon found once this run: a view rebound to it (a list reusing its cards) switches in
// one change, never through its letter, and the icon goes stale with its file.
TEST_F(FaviconViewTest, AnIconFoundBeforeShowsInOneChangeWhenAViewIsRebound) {
    ASSERT_TRUE(QDir().mkpath(FaviconService::of(&root->engine())->cacheFolder()));
    // The icons are put into the cache by hand under the names the service would use, so both
    // views can find them without a server.
    for (const char* domain : {"a.example", "b.example"}) {
        QFile file(cached(QString::fromLatin1(domain), 32));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png());
    }
    QQuickItem* first = load(QStringLiteral("CachedFaviconImage { domain: \"a.example\" }"), {}, 32);
    QQuickItem* second = load(QStringLiteral("CachedFaviconImage { domain: \"b.example\" }"), {}, 32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both have to show before the rebinding, because the test is about an icon that has already
    // been found during this run.
    ASSERT_TRUE(test::waitUntil([&] { return shows(first, QStringLiteral("faviconImage")) && shows(second, QStringLiteral("faviconImage")); }));

    auto* fetcher = first->findChild<FaviconFetcher*>();
    ASSERT_NE(fetcher, nullptr);
    // Attached after the first icon has settled, so the spy counts only what the new domain
    // causes.
    QSignalSpy changes(fetcher, &FaviconFetcher::resultChanged);
    first->setProperty("domain", QStringLiteral("b.example"));
    QCoreApplication::processEvents();
    // One signal means that the old icon gave way to the new one directly. Clearing the result
    // first and finding the file afterwards would count 2, which a list would show as a flicker.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(fetcher->source(), QUrl::fromLocalFile(cached(QStringLiteral("b.example"), 32)));
    EXPECT_TRUE(first->property("showsIcon").toBool());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FaviconViewTest, AnIconFoundBeforeGoesStaleWithItsFile) {
    // The inner scope below closes the file before a view reads it.
    ASSERT_TRUE(QDir().mkpath(FaviconService::of(&root->engine())->cacheFolder()));
    {
        QFile file(cached(QStringLiteral("old.example"), 32));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png());
        // Written out before the time is set. Data still buffered at that point would reach the
        // disk when the file closes and move its modification time back to the present.
        ASSERT_TRUE(file.flush());
        // A minute short of seven days old.
        ASSERT_TRUE(file.setFileTime(clock->now().addDays(-7).addSecs(60), QFileDevice::FileModificationTime));
    }
    QQuickItem* view = load(QStringLiteral("CachedFaviconImage { domain: \"old.example\" }"), {}, 32);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows(view, QStringLiteral("faviconImage")); }));
    // The icon is seven days less 60 seconds old, so the file still counts and no request is made.
    EXPECT_EQ(server.requestCount(), 0);

    // Two minutes later the file is seven days and 60 seconds old, just past the limit. The same
    // domain must now be fetched again, even though its icon was found earlier in this run.
    clock->setNow(clock->now().addSecs(120));
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(200, png(), "image/png"));
    QQuickItem* later = load(QStringLiteral("CachedFaviconImage { domain: \"old.example\" }"), {}, 32);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(test::waitUntil([&] { return shows(later, QStringLiteral("faviconImage")); }));
}

TEST_F(FaviconViewTest, BrandIconIsAnnouncedByTheSiteName) {
    QQuickItem* tiktok = favicon({{"url", "https://www.tiktok.com/@a/video/1"}});
    ASSERT_NE(tiktok, nullptr);
    QQuickItem* icon = child(tiktok, QStringLiteral("faviconBrandIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(accessibleName(icon), QStringLiteral("TikTok"));
    // The large icon uses the mark with its coloured offsets, unlike the type badge, which uses
    // the plain one.
    EXPECT_TRUE(child(icon, QStringLiteral("brandMark"))->property("withOffsets").toBool());
}

// ---- Badges ----

class BadgeTest : public ComponentFixture {};

struct TypeCase {
    const char* name;
    QString sourceType;
    QVariant url;
    QString localMediaPath;
    QString label;
};

// Checks the visible label and the announced name against the same text, so the two cannot drift
// apart.
class TypeLabelBadgeTest : public ComponentFixture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeLabelBadgeTest, LabelOfTheResolvedType) {
    const TypeCase& c = GetParam();
    QQuickItem* badge = load(QStringLiteral("TypeLabelBadge {}"), {{QStringLiteral("sourceType"), c.sourceType},
                                                                   {QStringLiteral("url"), c.url},
                                                                   {QStringLiteral("localMediaPath"), c.localMediaPath}});
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(text(badge, "typeLabelText"), c.label);
    EXPECT_EQ(accessibleName(badge), c.label);
}

// The source type decides first: a PDF with a YouTube address is still "PDF". With "share_intent"
// the path and the address decide, so an image path gives "Picture" and a plain site "Link". A
// manual entry without an address is "Text".
INSTANTIATE_TEST_SUITE_P(
    Types, TypeLabelBadgeTest,
    ::testing::Values(TypeCase{"pdf", "document_pdf", QStringLiteral("https://youtube.com/x"), "", "PDF"},
                      TypeCase{"vimeo", "video", QStringLiteral("https://vimeo.com/1"), "", "Video"},
                      TypeCase{"picture", "share_intent", QStringLiteral(""), "media/a.png", "Picture"},
                      TypeCase{"note", "manual", QVariant(), "", "Text"},
                      TypeCase{"markdown", "document_markdown", QVariant(), "a.md", "Markdown"},
                      TypeCase{"web", "share_intent", QStringLiteral("https://example.com"), "", "Link"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BadgeTest, YouTubeIsRedAndTikTokIsThePlainMark) {
    QQuickItem* youtube = load(QStringLiteral("TypeLabelBadge { url: \"https://youtu.be/abc\" }"));
    QQuickItem* tiktok = load(QStringLiteral("TypeLabelBadge { url: \"https://vm.tiktok.com/x\" }"));
    ASSERT_NE(youtube, nullptr);
    ASSERT_NE(tiktok, nullptr);
    EXPECT_EQ(child(youtube, QStringLiteral("typeLabelText"))->property("color").value<QColor>(), QColor(0xFF, 0, 0));
    EXPECT_EQ(child(youtube, QStringLiteral("typeBrandMark"))->property("color").value<QColor>(), QColor(0xFF, 0, 0));
    EXPECT_EQ(text(tiktok, "typeLabelText"), QStringLiteral("TikTok"));
    EXPECT_FALSE(child(tiktok, QStringLiteral("typeBrandMark"))->property("withOffsets").toBool());
    // The brand mark replaces the general type icon, so the two must not appear together.
    EXPECT_EQ(child(tiktok, QStringLiteral("typeIcon")), nullptr);
}

// One state of the badge and the three texts it must give. An empty reasonText means that the item
// itself must be missing, not that it is there without text.
struct ProcessingBadgeCase {
    const char* name;
    QString state;
    QVariant error;
    bool consent;
    bool offline;
    // "dot" or "label". The rows also expect different announcements for them: "Pending backend
    // processing" for the dot and "Pending processing" for the label.
    const char* mode;
    QString reasonText;
    QString accessible;
    QString tooltip;
};

class ProcessingStateBadgeTest : public ComponentFixture, public ::testing::WithParamInterface<ProcessingBadgeCase> {};

TEST_P(ProcessingStateBadgeTest, ReasonAnnouncementAndTooltip) {
    const ProcessingBadgeCase& c = GetParam();
    QQuickItem* badge = load(QStringLiteral("ProcessingStateBadge {}"),
                             {{QStringLiteral("processingState"), c.state},
                              {QStringLiteral("processingError"), c.error},
                              {QStringLiteral("consentGranted"), c.consent},
                              {QStringLiteral("offline"), c.offline},
                              {QStringLiteral("mode"), QString::fromLatin1(c.mode)}});
    ASSERT_NE(badge, nullptr);
    if (c.reasonText.isEmpty()) {
        EXPECT_EQ(child(badge, QStringLiteral("processingReasonText")), nullptr);
    } else {
        EXPECT_EQ(text(badge, "processingReasonText"), c.reasonText);
    }
    EXPECT_EQ(accessibleName(badge), c.accessible);
    EXPECT_EQ(badge->property("tooltipText").toString(), c.tooltip);
}

// Consent and connection matter only while a link is pending: the first failed row lacks both and
// still gives no reason. A failure's tooltip is a general hint and does not repeat the error, here
// "timeout"; with an empty error there is no tooltip. A reason, where there is one, is appended to
// the announced name and is also the tooltip.
INSTANTIATE_TEST_SUITE_P(
    Badges, ProcessingStateBadgeTest,
    ::testing::Values(
        ProcessingBadgeCase{"pendingWithoutConsent", "pending", QVariant(), false, false, "dot", "Needs AI consent",
                            "Pending backend processing. Needs AI consent", "Needs AI consent"},
        ProcessingBadgeCase{"pendingOffline", "pending", QVariant(), true, true, "label", "Needs a connection",
                            "Pending processing. Needs a connection", "Needs a connection"},
        ProcessingBadgeCase{"pendingReady", "pending", QVariant(), true, false, "dot", "",
                            "Pending backend processing", ""},
        ProcessingBadgeCase{"failedWithError", "failed", QStringLiteral("timeout"), false, true, "label", "",
                            "Processing failed", "Processing issue — open the link for full details and re-process"},
        ProcessingBadgeCase{"failedWithoutError", "failed", QStringLiteral(""), false, false, "label", "",
                            "Processing failed", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BadgeTest, FinishedStatesShowNothing) {
    for (const char* state : {"completed", "partial", "none", "pending_reprocess"}) {
        QQuickItem* badge = load(QStringLiteral("ProcessingStateBadge {}"),
                                 {{QStringLiteral("processingState"), QString::fromLatin1(state)}});
        ASSERT_NE(badge, nullptr);
        EXPECT_FALSE(badge->isVisible()) << state;
        // Being invisible is not enough for a parent that uses the implicit width; zero keeps the
        // badge from claiming room.
        EXPECT_EQ(badge->implicitWidth(), 0) << state;
    }
}

TEST_F(BadgeTest, CategoryAndTagBadgesAreAnnouncedWithTheirRole) {
    QQuickItem* category = load(QStringLiteral("CategoryBadge { name: \"Recipes\" }"));
    QQuickItem* tag = load(QStringLiteral("NormalTagBadge { label: \"soup\" }"));
    QQuickItem* overflow = load(QStringLiteral("TagOverflowBadge { count: 3 }"));
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(accessibleName(category), QStringLiteral("Category: Recipes"));
    EXPECT_EQ(category->property("color").value<QColor>(), root->theme().appColors().accentBackground);
    EXPECT_EQ(accessibleName(tag), QStringLiteral("Tag: soup"));
    // The badge shows the short "+3" but is announced in words, since a sign and a digit say
    // little when read aloud.
    EXPECT_EQ(overflow->property("text").toString(), QStringLiteral("+3"));
    EXPECT_EQ(accessibleName(overflow), QStringLiteral("3 more tags"));
    EXPECT_DOUBLE_EQ(category->height(), 20);
}

// ---- Skeletons and brand marks ----

class SkeletonTest : public ComponentFixture, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

// The parameter pairs a view mode with the skeleton that belongs to it. The height of 120 is
// deliberately too small for four cards.
TEST_P(SkeletonTest, PlaceholderCardsOfTheViewModeThatNeverScroll) {
    QQuickItem* list = load(QStringLiteral("LinkListSkeleton { count: 4; height: 120 }"),
                            {{QStringLiteral("viewMode"), GetParam().first}});
    ASSERT_NE(list, nullptr);
    const QList<QQuickItem*> cards = allItems(list, QStringLiteral("linkCardSkeleton"));
    EXPECT_EQ(cards.size(), 4);
    for (QQuickItem* card : cards) {
        // Placeholders carry no content, so a screen reader should pass over them.
        EXPECT_TRUE(attached(card, QStringLiteral("Accessible.ignored")).toBool());
    }
    EXPECT_NE(child(list, QString::fromLatin1(GetParam().second)), nullptr);
    // Shorter than its cards, it clips instead of scrolling.
    EXPECT_TRUE(list->clip());
    // Confirms that the cards really need more room than the list has; otherwise the clipping
    // would prove nothing.
    EXPECT_GT(list->implicitHeight(), list->height());
}

INSTANTIATE_TEST_SUITE_P(Modes, SkeletonTest,
                         ::testing::Values(std::pair{0, "compactSkeleton"}, std::pair{1, "normalSkeleton"},
                                           std::pair{2, "detailedSkeleton"}));

TEST_F(BadgeTest, ShimmerSweepsTheBandAcrossTheBlocks) {
    QQuickItem* shimmer = load(QStringLiteral("ShimmerLoading { width: 200; height: 20; "
                                              "SkeletonBox { width: 200; height: 20 } }"),
                              {}, 200);
    ASSERT_NE(shimmer, nullptr);
    auto* animation = shimmer->findChild<QObject*>(QStringLiteral("shimmerAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->property("duration").toInt(), 1500);
    // A negative loop count means that the animation repeats without end.
    EXPECT_EQ(animation->property("loops").toInt(), -1);
    QQuickItem* box = child(shimmer, QStringLiteral("skeletonBox"));
    ASSERT_NE(box, nullptr);
    const QColor edge = root->theme().colors().surfaceContainerHighest;
    const QColor middle = root->theme().colors().surfaceContainerLow;
    // The position is set by hand and read back at once. No event loop turn lies between, so the
    // running animation cannot move the band in the meantime.
    shimmer->setProperty("value", 0.0);
    QVariant mid;
    QMetaObject::invokeMethod(box, "colorAt", Q_RETURN_ARG(QVariant, mid), Q_ARG(QVariant, 0.5));
    // The band's middle sits at 0.5 plus the value: at value 0 it is in the centre of the block,
    // and at value 0.5 it has reached the right edge at 1.0. Only red, green and blue are
    // compared, not the alpha.
    EXPECT_EQ(mid.value<QColor>().rgb(), middle.rgb());
    QVariant left;
    QMetaObject::invokeMethod(box, "colorAt", Q_RETURN_ARG(QVariant, left), Q_ARG(QVariant, 0.0));
    EXPECT_EQ(left.value<QColor>().rgb(), edge.rgb());
    shimmer->setProperty("value", 0.5);
    QMetaObject::invokeMethod(box, "colorAt", Q_RETURN_ARG(QVariant, mid), Q_ARG(QVariant, 1.0));
    EXPECT_EQ(mid.value<QColor>().rgb(), middle.rgb());
}

TEST_F(BadgeTest, TikTokOffsetsShowOnlyWhenAsked) {
    QQuickItem* plain = load(QStringLiteral("BrandMark { kind: \"tiktok\"; size: 40; color: \"black\" }"));
    QQuickItem* offset = load(QStringLiteral("BrandMark { kind: \"tiktok\"; size: 40; color: \"black\"; withOffsets: true }"));
    ASSERT_NE(plain, nullptr);
    // Reads the stroke colour of a named path inside the mark. The paths exist in both variants;
    // without offsets they are merely transparent, hence the checks on the alpha below.
    const auto stroke = [](QQuickItem* mark, const char* path) {
        return mark->findChild<QObject*>(QString::fromLatin1(path))->property("strokeColor").value<QColor>();
    };
    EXPECT_EQ(stroke(plain, "tiktokCyan").alpha(), 0);
    EXPECT_EQ(stroke(plain, "tiktokPink").alpha(), 0);
    EXPECT_EQ(stroke(offset, "tiktokCyan"), QColor(0x25, 0xF4, 0xEE));
    EXPECT_EQ(stroke(offset, "tiktokPink"), QColor(0xFE, 0x2C, 0x55));
}

TEST_F(BadgeTest, YouTubeMarkCutsThePlayTriangleOut) {
    // A size of 100 turns the mark's proportions into readable numbers: the box starts at x = 6 +
    // 16 = 22 for a corner radius of 16, and at y = 22.
    QQuickItem* mark = load(QStringLiteral("BrandMark { kind: \"youtube\"; size: 100; color: \"red\" }"));
    ASSERT_NE(mark, nullptr);
    const QString path = mark->property("youtubePath").toString();
    // The rounded box starts at (0.06w + r, 0.22h); the triangle is a second sub-path.
    EXPECT_TRUE(path.startsWith(QStringLiteral("M 22.000 22.000"))) << path.toStdString();
    // The triangle has to be part of the same path as the box to be cut out of it. Drawn as a
    // shape of its own, it would need a colour and could not let the background through.
    EXPECT_TRUE(path.contains(QStringLiteral("M 40.000 34.000 L 40.000 66.000 L 68.000 50.000 Z")));
}

// The detail's created and updated times shrink together to the width they are given, from the
// left, instead of cutting the dates; with room they keep their size.
TEST_F(BadgeTest, DetailTimestampsShrinkToFitInsteadOfCutting) {
    const QString source = QStringLiteral(
        "DetailTimestamps { created: \"04.03.2026 10:30\"; updated: \"05.03.2026 19:05\" }");
    // The same source at two widths: 60 is too narrow for the dates and 400 has room to spare, so
    // the width alone explains the difference in scale.
    QQuickItem* narrow = load(source, {}, 60);
    QQuickItem* wide = load(source, {}, 400);
    ASSERT_TRUE(narrow && wide);
    QQuickItem* lines = child(narrow, QStringLiteral("detailTimestampLines"));
    ASSERT_NE(lines, nullptr);
    EXPECT_LT(lines->scale(), 1.0);
    // The scale changes what is drawn, not the implicit width, so the visible width is the product
    // of the two. Half a pixel is allowed for rounding.
    EXPECT_LE(lines->implicitWidth() * lines->scale(), 60.5);
    EXPECT_EQ(lines->x(), 0);
    // "truncated" turns true when a text is elided, so false on both lines shows that the dates
    // are complete and only smaller.
    EXPECT_FALSE(child(narrow, QStringLiteral("detailCreated"))->property("truncated").toBool());
    EXPECT_FALSE(child(narrow, QStringLiteral("detailUpdated"))->property("truncated").toBool());
    EXPECT_EQ(child(wide, QStringLiteral("detailTimestampLines"))->scale(), 1.0);
}

} // namespace
} // namespace qn
