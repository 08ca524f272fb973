/*
 * Checks how the text about a YouTube or TikTok video is put together from page data, captions and
 * counts. The first half calls the service's static rules directly: durations, languages, track
 * choice, transcripts and the data embedded in a page. The second half runs whole extractions
 * against a fake server, which the settings make the origin for YouTube, so ordinary youtube.com
 * addresses are fetched locally. A YouTube extraction reads the watch page first, then the
 * captions it names, and turns to the player endpoint when these give no transcript and a key is
 * set. Replies have to be registered before the extraction starts.
 */
#include "services/video/video_metadata_service.h"

#include "backend/network/http_client.h"
#include "backend/network/network_access.h"
#include "services/video/youtube_web_client.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;

// ---- pure rules ----

TEST(VideoMetadataRules, DurationAndWantedLanguage) {
    // Minutes are padded to two digits only when hours stand before them: 3723 seconds are
    // 1:02:03, but 7 seconds are 0:07.
    EXPECT_EQ(VideoMetadataService::formatDuration(std::chrono::seconds(59 * 60 + 5)), QStringLiteral("59:05"));
    EXPECT_EQ(VideoMetadataService::formatDuration(std::chrono::seconds(3723)), QStringLiteral("1:02:03"));
    EXPECT_EQ(VideoMetadataService::formatDuration(std::chrono::seconds(7)), QStringLiteral("0:07"));
    // A usable language has two or three letters before the separator, after trimming. One letter
    // or four give none, and the track choice then gives none too.
    EXPECT_EQ(VideoMetadataService::_primary(QStringLiteral("pt_BR")), QStringLiteral("pt"));
    EXPECT_EQ(VideoMetadataService::_primary(QStringLiteral(" fil-PH")), QStringLiteral("fil"));
    EXPECT_EQ(VideoMetadataService::_primary(QStringLiteral("e")), std::nullopt);
    EXPECT_EQ(VideoMetadataService::_primary(QStringLiteral("engl_US")), std::nullopt);
}

TEST(VideoMetadataRules, TranscriptStopsBeforeTheTextThatWouldPassTheCap) {
    // With the cap of 8000 characters, two of these chunks fit and a third does not.
    const QString chunk(3000, QLatin1Char('a'));
    // 3000 + 1 + 3000 = 6001; another 1 + 3000 would make 9002.
    const QString joined = VideoMetadataService::_joinTexts({chunk, QStringLiteral("  "), chunk, chunk, QStringLiteral("b")});
    // The blank text is skipped without leaving a second space. The last "b" would still fit, at
    // 6003, but joining ends at the first text that does not, so the transcript has no gap in the
    // middle.
    EXPECT_EQ(joined.size(), 6001);
    // The joining space counts: 7999 + 1 + 1 is 8001, one too many, while 7998 + 1 + 1 is exactly
    // 8000 and allowed.
    EXPECT_EQ(VideoMetadataService::_joinTexts({QString(7999, QLatin1Char('a')), QStringLiteral("b")}).size(), 7999);
    EXPECT_EQ(VideoMetadataService::_joinTexts({QString(7998, QLatin1Char('a')), QStringLiteral("b")}).size(), 8000);
}

// The address has a lang but no tlang parameter, so a tlang in a chosen track was put there by the
// choice itself.
CaptionTrackInfo track(const char* code, bool automatic) {
    return CaptionTrackInfo{QStringLiteral("https://v.example/t?lang=") + QString::fromLatin1(code),
                            QString::fromLatin1(code), QString(), automatic};
}

TEST(VideoMetadataRules, CaptionTrackChoice) {
    // The wanted pt_BR is compared by its primary part. Both Portuguese tracks match, and the
    // manual pt-PT wins over the automatic pt that stands before it.
    const QList<CaptionTrackInfo> tracks{track("en", false), track("pt", true), track("pt-PT", false)};
    EXPECT_EQ(VideoMetadataService::pickCaptionTrack(tracks, QStringLiteral("pt_BR"))->languageCode, QStringLiteral("pt-PT"));
    // An automatic track in the wanted language is preferred to translating a manual one. The
    // comparison ignores case, and the track keeps its own spelling of the code.
    EXPECT_EQ(VideoMetadataService::pickCaptionTrack({track("en", false), track("PT", true)}, QStringLiteral("pt"))->languageCode,
              QStringLiteral("PT"));

    // No track matches, so the English one is returned as a translated copy: tlang=pt is added to
    // its address and its code becomes "pt".
    const auto translated = VideoMetadataService::pickCaptionTrack({track("en", false)}, QStringLiteral("pt_BR"));
    ASSERT_TRUE(translated);
    EXPECT_EQ(translated->languageCode, QStringLiteral("pt"));
    EXPECT_EQ(QUrlQuery(QUrl(translated->url)).queryItemValue(QStringLiteral("tlang")), QStringLiteral("pt"));
    // "ptx" is no match for "pt" (only "pt" or "pt-…").
    EXPECT_EQ(VideoMetadataService::pickCaptionTrack({track("ptx", false)}, QStringLiteral("pt"))->languageCode,
              QStringLiteral("pt"));

    // No answer when there is nothing to choose from, or when the wanted language is unusable:
    // "engl" has four letters, so not even a translation is offered.
    EXPECT_FALSE(VideoMetadataService::pickCaptionTrack({}, QStringLiteral("pt")));
    EXPECT_FALSE(VideoMetadataService::pickCaptionTrack(tracks, QStringLiteral("engl")));
    EXPECT_EQ(VideoMetadataService::pickCaptionTrack({track("fil", true)}, QStringLiteral("fil_PH"))->languageCode,
              QStringLiteral("fil"));
}

// The same choice on the raw JSON of the player endpoint, where entries may have any shape.
TEST(VideoMetadataRules, PlayerEndpointTrackChoice) {
    // The first entry has to be passed over, not read as a track. The English address already has
    // a tlang, which shows whether a translation replaces it.
    const Json tracks = Json::array({"not an object",
                                     Json{{"languageCode", "en"}, {"baseUrl", "https://v.example/t?lang=en&tlang=x"}},
                                     Json{{"languageCode", "de-AT"}, {"baseUrl", "https://v.example/t?lang=de"}}});
    // "de" matches de-AT, because a region after the hyphen is allowed.
    EXPECT_EQ((*VideoMetadataService::pickInnertubeTrack(tracks, QStringLiteral("de")))["languageCode"], "de-AT");

    const Json copy = *VideoMetadataService::pickInnertubeTrack(tracks, QStringLiteral("fr_CA"));
    EXPECT_EQ(copy["languageCode"], "fr");
    // The old tlang=x is replaced, so the address does not carry the parameter twice.
    EXPECT_EQ(copy["baseUrl"], "https://v.example/t?lang=en&tlang=fr");

    // Without a baseUrl there is nowhere to put the translation, so the track comes back as it
    // was, code included.
    EXPECT_EQ(*VideoMetadataService::pickInnertubeTrack(Json::array({Json{{"languageCode", "en"}}}), QStringLiteral("fr")),
              (Json{{"languageCode", "en"}}));
    EXPECT_FALSE(VideoMetadataService::pickInnertubeTrack(tracks, QStringLiteral("x")));
    EXPECT_FALSE(VideoMetadataService::pickInnertubeTrack(Json::array(), QStringLiteral("fr")));
}

TEST(VideoMetadataRules, ShortsAddressAndVideoIds) {
    // The host is matched in any case and with a country ending, but the id keeps its case. Six
    // characters are accepted here and the five of the next address are not.
    EXPECT_EQ(VideoMetadataService::shortsVideoId(QStringLiteral("https://www.YouTube.co.uk/shorts/Ab_-12")),
              QStringLiteral("Ab_-12"));
    EXPECT_EQ(VideoMetadataService::shortsVideoId(QStringLiteral("https://youtube.com/shorts/abc12")), std::nullopt);

    // parseVideoId answers directly, with no task to await, so the client needs no server here.
    YouTubeWebClient client(std::make_unique<HttpClient>(std::make_shared<NetworkAccess>(), std::make_shared<test::FakeClock>()),
                            QStringLiteral("https://www.youtube.com"));
    EXPECT_EQ(client.parseVideoId(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3")),
              QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(client.parseVideoId(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(client.parseVideoId(QStringLiteral("https://m.youtube.com/embed/dQw4w9WgXcQ")), QStringLiteral("dQw4w9WgXcQ"));
    // The client does not know shorts addresses, which is why the service has shortsVideoId beside
    // it.
    EXPECT_EQ(client.parseVideoId(QStringLiteral("https://www.youtube.com/shorts/dQw4w9WgXcQ")), std::nullopt);
    // The host is checked as well; a fitting v parameter alone is not enough.
    EXPECT_EQ(client.parseVideoId(QStringLiteral("https://example.com/watch?v=dQw4w9WgXcQ")), std::nullopt);
}

TEST(VideoMetadataRules, JsonCaptionTranscript) {
    // The line break after Hello becomes a space. The event without segs and the blank one are
    // skipped, so neither leaves a gap in the text.
    const QByteArray body = R"({"events": [{"segs": [{"utf8": "Hello\n"}, {"utf8": "there"}]}, {"tStartMs": 1},
                                          {"segs": [{"utf8": "  "}]}, {"segs": [{"utf8": "world"}]}]})";
    EXPECT_EQ(VideoMetadataService::_parseJson3Transcript(body), QStringLiteral("Hello there world"));
    // Valid JSON of the wrong shape and an empty event list both give none, not an empty
    // transcript.
    EXPECT_EQ(VideoMetadataService::_parseJson3Transcript("[]"), std::nullopt);
    EXPECT_EQ(VideoMetadataService::_parseJson3Transcript(R"({"events": []})"), std::nullopt);
}

// Wraps an item in the nesting that the extraction walks: default scope, video detail, itemInfo,
// itemStruct. The script's id has to stay the one the extraction looks for, and the white space
// around the JSON has to be tolerated.
QByteArray tiktokPage(const Json& item) {
    const Json root{{"__DEFAULT_SCOPE__", {{"webapp.video-detail", {{"itemInfo", {{"itemStruct", item}}}}}}}};
    return QByteArray("<html><script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">\n  ") +
           QByteArray::fromStdString(root.dump()) + "\n</script></html>";
}

TEST(VideoMetadataRules, TikTokPageData) {
    // The challenge with the empty title has to be dropped, or the list would hold a bare "#".
    Json challenges = Json::array();
    challenges.push_back(Json{{"title", ""}});
    challenges.push_back(Json{{"title", "cats"}});
    const auto data = VideoMetadataService::_extractTikTokRehydrationData(QString::fromUtf8(tiktokPage(
        {{"desc", "Line one\nline two"},
         {"author", {{"nickname", "Nick"}, {"uniqueId", "nick1"}}},
         {"stats", {{"playCount", 10}, {"diggCount", 2}}},
         {"challenges", challenges},
         {"video", {{"subtitleInfos", Json::array({Json{{"LanguageCode", "de"}, {"Url", "https://s.example/de"}},
                                                  Json{{"LanguageCode", "en"}, {"Url", "https://s.example/en"}}})}}}})));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->description, QStringLiteral("Line one\nline two"));
    EXPECT_EQ(data->creator, QStringLiteral("Nick"));
    EXPECT_EQ(data->creatorId, QStringLiteral("nick1"));
    EXPECT_EQ(data->views, 10);
    EXPECT_EQ(data->likes, 2);
    // commentCount is not in the data and stays unset; a zero would claim that the video has no
    // comments.
    EXPECT_EQ(data->comments, std::nullopt);
    EXPECT_EQ(data->hashtags, QStringList{QStringLiteral("#cats")});
    // The English subtitles are taken although the German ones stand first.
    EXPECT_EQ(data->subtitleUrl, QStringLiteral("https://s.example/en"));

    // Without English the first subtitle entry is used. The item has no description, author or
    // counts, and still yields data.
    const auto first = VideoMetadataService::_extractTikTokRehydrationData(QString::fromUtf8(
        tiktokPage({{"video", {{"subtitleInfos", Json::array({Json{{"LanguageCode", "de"}, {"Url", "https://s.example/de"}}})}}}})));
    EXPECT_EQ(first->subtitleUrl, QStringLiteral("https://s.example/de"));

    // None when no script has the expected id, and also when the script is there but its scope
    // holds no video detail.
    EXPECT_FALSE(VideoMetadataService::_extractTikTokRehydrationData(QStringLiteral("<script id='other'>{}</script>")));
    EXPECT_FALSE(VideoMetadataService::_extractTikTokRehydrationData(QString::fromUtf8(
        "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\">{\"__DEFAULT_SCOPE__\": {}}</script>")));
}

// ---- against a page server ----

class VideoMetadataServiceTest : public ::testing::Test {
protected:
    // The server's address goes into the settings and into the served pages, so it has to be
    // listening before any of them is built.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Every YouTube request of the service goes to the fake server through youtubeOrigin. A key
    // left out keeps the player endpoint switched off.
    VideoMetadataService make(QString playerKey = {}) {
        VideoMetadataSettings settings;
        settings.youtubeOrigin = server.baseUrl().toString();
        settings.playerKey = std::move(playerKey);
        return VideoMetadataService(settings, network, clock);
    }
    // The page carries the player answer and, elsewhere in it, the like count when one is given.
    void serveWatchPage(const Json& player, const QByteArray& more = {}) {
        // Registered by path alone, so it answers for whatever video id is in the query. The JSON
        // is followed by a semicolon and possibly more script, so the reader has to find the end
        // of the object itself.
        server.setDefault("GET", QStringLiteral("/watch"),
                          FakeResponse::text(200,
                                             "<html><script>var ytInitialPlayerResponse = " +
                                                 QByteArray::fromStdString(player.dump()) + ";" + more +
                                                 "</script></html>",
                                             "text/html"));
    }
    // The temporary service lives until the end of the full expression, and awaitTask finishes the
    // task within it. Keeping the task for later would leave it with a destroyed service.
    std::optional<QString> youtube(const QString& url, const QString& language = QStringLiteral("en"),
                                   QString key = {}) {
        return test::awaitTask(make(std::move(key)).extractYouTube(url, language));
    }
    // Builds a caption reply with one segment per text, in the form that _parseJson3Transcript
    // reads.
    static Json events(const QStringList& texts) {
        Json list = Json::array();
        for (const QString& text : texts) {
            list.push_back(Json{{"segs", Json::array({Json{{"utf8", toStdString(text)}}})}});
        }
        return Json{{"events", list}};
    }

    test::LogLines log;
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
};

TEST_F(VideoMetadataServiceTest, YouTubeSectionsInTheirOrder) {
    Json keywords = Json::array();
    // More tags than are shown: the text below keeps the first 30 of these 45.
    for (int i = 1; i <= 45; ++i) {
        keywords.push_back("k" + std::to_string(i));
    }
    // The length and the view count arrive as texts, not numbers; "3723" has to become 1:02:03.
    // The upload time is cut to its date. The like count is not part of this object and comes from
    // the script that follows it in the page.
    serveWatchPage({{"videoDetails",
                     {{"title", "A talk"},
                      {"author", "The channel"},
                      {"lengthSeconds", "3723"},
                      {"keywords", keywords},
                      {"shortDescription", "What it is about"},
                      {"viewCount", "1234"}}},
                    {"microformat", {{"playerMicroformatRenderer", {{"uploadDate", "2024-02-03T04:05:06-08:00"}}}}},
                    {"captions",
                     {{"playerCaptionsTracklistRenderer",
                       {{"captionTracks", Json::array({Json{{"baseUrl", toStdString(server.url(QStringLiteral("/timedtext?v=1")))},
                                                            {"languageCode", "en"},
                                                            {"kind", "asr"}}})}}}}}},
                   "var other = {\"likeCount\": \"7\"};");
    // The spaces around hello have to be trimmed, so the joined transcript has single spaces.
    server.setDefault("GET", QStringLiteral("/timedtext"), FakeResponse::json(200, events({QStringLiteral(" hello "), QStringLiteral("world")})));

    const auto text = youtube(QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"));
    QStringList tags;
    for (int i = 1; i <= 30; ++i) {
        tags << QStringLiteral("k%1").arg(i);
    }
    // The whole text is compared, which fixes the order of the sections, the blank line between
    // them and the stats at the end.
    EXPECT_EQ(text, QStringLiteral("Title: A talk\n\nChannel: The channel\n\nDuration: 1:02:03\n\nCreator tags: ") +
                        tags.join(QStringLiteral(", ")) +
                        QStringLiteral("\n\nDescription:\nWhat it is about\n\nTranscript:\nhello world\n\n"
                                       "Stats: views=1234, likes=7, uploaded=2024-02-03"));
    // fmt is added to an address that already has a query; without json3 the reply could come in a
    // format that the parser does not read.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/timedtext")).first().query.queryItemValue(QStringLiteral("fmt")),
              QStringLiteral("json3"));
    // The logged size is the length of the finished text, headings included.
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] Extracted ") + QString::number(text->size()) +
                             QStringLiteral(" chars from YouTube (transcript=true)")));
}

TEST_F(VideoMetadataServiceTest, PlayerEndpointGivesTheTranscriptWhenTheManifestHasNone) {
    // No captions in the page, so the transcript has to come from the player endpoint.
    serveWatchPage({{"videoDetails", {{"title", "Short"}}}});
    // The track's address asks for fmt=srv3, which has to be replaced, not joined by a second fmt.
    // Its language is English while German is wanted, so the translation is needed too.
    server.setDefault("POST", QStringLiteral("/youtubei/v1/player"),
                      FakeResponse::json(200, Json{{"captions",
                                                    {{"playerCaptionsTracklistRenderer",
                                                      {{"captionTracks",
                                                        Json::array({Json{{"languageCode", "en"},
                                                                          {"baseUrl", toStdString(server.url(QStringLiteral("/captions?fmt=srv3")))}}})}}}}}}));
    server.setDefault("GET", QStringLiteral("/captions"), FakeResponse::json(200, events({QStringLiteral("spoken")})));

    const auto text = youtube(QStringLiteral("https://youtube.com/shorts/abcdefghijk"), QStringLiteral("de_DE"),
                              QStringLiteral("player-key-from-settings"));
    // A missing length is shown as 0:00, but the other missing parts, such as channel, description
    // and stats, leave out their sections.
    EXPECT_EQ(text, QStringLiteral("Title: Short\n\nDuration: 0:00\n\nTranscript:\nspoken"));
    const auto posts = server.requestsTo(QStringLiteral("/youtubei/v1/player"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().query.queryItemValue(QStringLiteral("key")), QStringLiteral("player-key-from-settings"));
    EXPECT_EQ(posts.first().query.queryItemValue(QStringLiteral("prettyPrint")), QStringLiteral("false"));
    // The user agent names the same client version as the body below; the two have to change
    // together.
    EXPECT_EQ(posts.first().header("user-agent"), "com.google.android.youtube/19.09.37");
    // The language is sent as it was given, de_DE, whereas the caption address further down gets
    // the primary "de".
    EXPECT_EQ(posts.first().json(), (Json{{"context", {{"client", {{"clientName", "ANDROID"}, {"clientVersion", "19.09.37"}, {"hl", "de_DE"}}}}},
                                          {"videoId", "abcdefghijk"},
                                          {"contentCheckOk", true},
                                          {"racyCheckOk", true}}));
    const auto captions = server.requestsTo(QStringLiteral("/captions"));
    ASSERT_EQ(captions.size(), 1);
    // queryItemValue returns the first match, so a leftover srv3 in front would show up here.
    EXPECT_EQ(captions.first().query.queryItemValue(QStringLiteral("fmt")), QStringLiteral("json3"));
    EXPECT_EQ(captions.first().query.queryItemValue(QStringLiteral("tlang")), QStringLiteral("de"));
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] Trying Android innertube for transcript")));
}

TEST_F(VideoMetadataServiceTest, WithoutAPlayerKeyTheFallbackIsSkipped) {
    serveWatchPage({{"videoDetails", {{"title", "T"}}}});
    // A page without captions is still a success; the text just has no transcript section.
    EXPECT_EQ(youtube(QStringLiteral("https://youtu.be/abcdefghijk")), QStringLiteral("Title: T\n\nDuration: 0:00"));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/youtubei/v1/player")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] Extracted 24 chars from YouTube (transcript=false)")));
}

TEST_F(VideoMetadataServiceTest, YouTubeFailuresGiveNone) {
    // The id "abc" is too short, so the address is refused before anything is sent, as the request
    // count confirms.
    EXPECT_EQ(youtube(QStringLiteral("https://www.youtube.com/shorts/abc")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] ERROR: Invalid YouTube URL: https://www.youtube.com/shorts/abc")));
    EXPECT_EQ(server.requestCount(), 0);

    // A server error is logged with the video's address and gives none; the exception does not
    // reach the caller.
    server.setDefault("GET", QStringLiteral("/watch"), FakeResponse::text(500, "down"));
    EXPECT_EQ(youtube(QStringLiteral("https://youtu.be/abcdefghijk")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] ERROR: YouTube extraction failed for https://youtu.be/abcdefghijk")));
}

TEST_F(VideoMetadataServiceTest, CaptionAddressesThatAreNoWebAddressesAreNeverRead) {
    // The page itself is fine, but its caption track points to a local file.
    serveWatchPage({{"videoDetails", {{"title", "T"}}},
                    {"captions",
                     {{"playerCaptionsTracklistRenderer",
                       {{"captionTracks", Json::array({Json{{"baseUrl", "file:///etc/passwd"}, {"languageCode", "en"}}})}}}}}});
    // The bad track costs the transcript and nothing else: title and duration are still returned,
    // and the log says why.
    EXPECT_EQ(youtube(QStringLiteral("https://youtu.be/abcdefghijk")), QStringLiteral("Title: T\n\nDuration: 0:00"));
    EXPECT_TRUE(log.contains(QStringLiteral("[VideoMetadata] Library caption parse failed: ")));
}

TEST_F(VideoMetadataServiceTest, TikTokSectionsAndSubtitles) {
    Json challenges = Json::array();
    // Five more than the 20 hashtags that the text shows.
    for (int i = 1; i <= 25; ++i) {
        challenges.push_back(Json{{"title", "h" + std::to_string(i)}});
    }
    // commentCount is 0 here, which has to appear as comments=0; only a count that is absent is
    // left out.
    server.setDefault("GET", QStringLiteral("/@nick/video/1"),
                      FakeResponse::text(200,
                                         tiktokPage({{"desc", "First line\nmore"},
                                                     {"author", {{"nickname", "Nick"}, {"uniqueId", "nick1"}}},
                                                     {"stats", {{"playCount", 100}, {"diggCount", 5}, {"commentCount", 0}}},
                                                     {"challenges", challenges},
                                                     {"video", {{"subtitleInfos", Json::array({Json{{"LanguageCode", "en-US"},
                                                                                                     {"Url", toStdString(server.url(QStringLiteral("/subs")))}}})}}}}),
                                         "text/html"));
    // The captions use two spellings of the text field, "Words" and "text". Both have to be read,
    // with the line break turned into a space and the outer spaces removed.
    server.setDefault("GET", QStringLiteral("/subs"),
                      FakeResponse::json(200, Json{{"captions", Json::array({Json{{"Words", "one\ntwo"}}, Json{{"text", " three "}}})}}));

    VideoMetadataService service = make();
    const auto text = test::awaitTask(service.extractTikTok(server.url(QStringLiteral("/@nick/video/1"))));
    QStringList hashtags;
    for (int i = 1; i <= 20; ++i) {
        hashtags << QStringLiteral("#h%1").arg(i);
    }
    // The title is the first line of the description, and the description section repeats the
    // whole of it, line break included.
    EXPECT_EQ(text, QStringLiteral("Title: First line\n\nDescription:\nFirst line\nmore\n\nCreator: Nick (@nick1)\n\n"
                                   "Stats: views=100, likes=5, comments=0\n\nHashtags: ") +
                        hashtags.join(QStringLiteral(", ")) + QStringLiteral("\n\nTranscript:\none two three"));
    const auto page = server.requestsTo(QStringLiteral("/@nick/video/1")).first();
    // The page is requested with a browser's headers, not with those of the player endpoint's
    // client.
    EXPECT_EQ(page.header("accept-language"), "en-US,en;q=0.9");
    EXPECT_TRUE(page.header("user-agent").contains("Chrome/121.0.0.0"));
}

// A page that cannot be used, and the log line that tells which way it failed.
struct TikTokFailureCase {
    const char* name;
    FakeResponse page;
    const char* logLine;
};

class TikTokFailureTest : public VideoMetadataServiceTest, public ::testing::WithParamInterface<TikTokFailureCase> {};

TEST_P(TikTokFailureTest, GivesNone) {
    server.setDefault("GET", QStringLiteral("/v"), GetParam().page);
    VideoMetadataService service = make();
    EXPECT_EQ(test::awaitTask(service.extractTikTok(server.url(QStringLiteral("/v")))), std::nullopt);
    EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().logLine)));
}

// A bad status is reported with its number, and a page that loads but lacks the data script gets a
// line of its own, so the log separates a refused request from a changed page.
INSTANTIATE_TEST_SUITE_P(
    Pages, TikTokFailureTest,
    ::testing::Values(TikTokFailureCase{"notFound", FakeResponse::text(404, "no"), "[VideoMetadata] ERROR: TikTok fetch failed: 404"},
                      TikTokFailureCase{"noScript", FakeResponse::text(200, "<html></html>", "text/html"),
                                        "[VideoMetadata] ERROR: TikTok rehydration data not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoMetadataServiceTest, TikTokSubtitleThatIsNoWebAddressIsNotRead) {
    // The entry is English and would be chosen, so its address is the sole reason for the missing
    // transcript.
    server.setDefault("GET", QStringLiteral("/v"),
                      FakeResponse::text(200, tiktokPage({{"desc", "d"},
                                                          {"video", {{"subtitleInfos", Json::array({Json{{"LanguageCode", "en"},
                                                                                                          {"Url", "file:///etc/passwd"}}})}}}}),
                                         "text/html"));
    VideoMetadataService service = make();
    // The one-line description serves as title and as description. Creator, stats and hashtags
    // have no data, and their sections are left out without an empty heading.
    EXPECT_EQ(test::awaitTask(service.extractTikTok(server.url(QStringLiteral("/v")))),
              QStringLiteral("Title: d\n\nDescription:\nd"));
}

} // namespace
} // namespace qn
