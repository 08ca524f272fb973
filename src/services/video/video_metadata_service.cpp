/*
 * Turns the address of a YouTube or TikTok video into one plain text of labelled sections such as
 * title, description, transcript and stats. The public methods pass a shared, immutable state
 * block to free coroutines, which fetch the data, run it through the static parsing helpers and
 * collect the parts in Sections. For YouTube a site client supplies details and captions, and a
 * direct player request is the second source for the transcript. For TikTok the data comes from
 * JSON embedded in the page, plus an optional subtitle download. A missing transcript only drops
 * its section, while a failure of the main fetch is logged and gives nullopt.
 */
#include "services/video/video_metadata_service.h"

#include "core/errors/app_exception.h"
#include "backend/network/http_client.h"
#include "services/video/video_web.h"
#include "services/video/youtube_web_client.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "core/utils/web_url_policy.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrlQuery>

#include <exception>
#include <stdexcept>

namespace qn {

namespace {

const QString kVideoMetadataServiceTag = QStringLiteral("VideoMetadata");

// Collects the finished blocks in the order they are added and joins them with a blank line. With
// no block the result is nullopt, not an empty string, so callers can tell that nothing was found.
struct Sections {
    QStringList parts;
    void add(const QString& text) { parts.append(text); }
    std::optional<QString> joined() const {
        if (parts.isEmpty()) {
            return std::nullopt;
        }
        return parts.join(QStringLiteral("\n\n"));
    }
};

// Reads a counter leniently: a value whose coercion throws counts as absent, so one bad number
// does not discard the whole page.
std::optional<qint64> countAt(const Json& object, const char* key) {
    try {
        return coerceIntOrNull(jsonField(object, key));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pair "\r\n" must be replaced first; otherwise the two single replacements would turn it into
// two spaces. "a\r\nb" becomes "a b".
QString oneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

std::optional<QString> nonEmptyTrimmed(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Only the code is lower-cased, so the wanted language must already be lower case, as _primary
// returns it. The hyphen in the prefix test keeps longer codes out: "en" matches "en" and "en-US"
// but not "eng".
bool matchesLanguage(const QString& code, const QString& wanted) {
    const QString lower = code.toLower();
    return lower == wanted || lower.startsWith(wanted + QLatin1Char('-'));
}

} // namespace

// What the extraction coroutines need, held apart from the service. Each coroutine owns a shared
// pointer to it, so a running extraction outlives the service object; being const, it can be used
// by several extractions without one changing the settings of another.
struct VideoMetadataService::Shared {
    VideoMetadataSettings settings;
    std::shared_ptr<NetworkAccess> network;
    std::shared_ptr<Clock> clock;
    VideoSiteClientMaker makeVideoClient;
};

using SharedPtr = std::shared_ptr<const VideoMetadataService::Shared>;

// A given lookup replaces the process environment entirely: if it returns nullopt, the environment
// is not asked as a second source. The other settings keep their defaults.
VideoMetadataSettings VideoMetadataSettings::fromEnvironment(
    std::function<std::optional<QString>(const QString& key)> lookup) {
    VideoMetadataSettings settings;
    const QString key = QString::fromLatin1(kPlayerKeyEnvironmentKey);
    std::optional<QString> value;
    if (lookup) {
        value = lookup(key);
    } else if (const QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); env.contains(key)) {
        value = env.value(key);
    }
    // An unset variable and one holding only blanks both end as an empty key, which makes
    // fetchTranscriptViaInnertube return without sending a request.
    settings.playerKey = value.value_or(QString()).trimmed();
    return settings;
}

VideoMetadataService::VideoMetadataService(VideoMetadataSettings settings, std::shared_ptr<NetworkAccess> network,
                                           std::shared_ptr<Clock> clock, VideoSiteClientMaker makeVideoClient) {
    // Both checks run before the default maker copies these pointers, so a missing dependency
    // shows at construction and not in the middle of an extraction.
    requireClock(clock, "VideoMetadataService");
    if (!network) {
        throw std::invalid_argument("VideoMetadataService needs the network access layer");
    }
    if (!makeVideoClient) {
        // The lambda captures its own copies of network, clock and origin. It has to be built
        // before the moves into Shared below, which leave the parameters empty. Each call makes a
        // new client, so extractions do not share one.
        makeVideoClient = [network, clock, origin = settings.youtubeOrigin]() -> std::unique_ptr<VideoSiteClient> {
            return std::make_unique<YouTubeWebClient>(
                publicWebClient(network, clock, YouTubeWebClient::kTimeout), origin);
        };
    }
    m_shared = std::make_shared<const Shared>(
        Shared{std::move(settings), std::move(network), std::move(clock), std::move(makeVideoClient)});
}

// ---- pure helpers ------------------------------------------------------------------------------

std::optional<QString> VideoMetadataService::_primary(const QString& language) {
    // Takes the part before the first "_" or "-": "en_US" gives "en" and "zh-Hant" gives "zh". A
    // result that is not two or three characters long, including the empty one, gives nullopt, and
    // the track pickers then choose nothing.
    const QString primary = language.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0).trimmed().toLower();
    if (primary.size() < 2 || primary.size() > 3) {
        return std::nullopt;
    }
    return primary;
}

QString VideoMetadataService::formatDuration(std::chrono::seconds duration) {
    // Negative durations count as zero. Hours appear only when there are some, and the leading
    // unit is not padded: 3725 seconds give "1:02:05", 65 give "1:05" and 0 gives "0:00".
    const qint64 total = std::max<qint64>(0, duration.count());
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (hours > 0) {
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    }
    return QString::number(minutes) + QLatin1Char(':') + two(seconds);
}

// Joins the trimmed, non-blank pieces with single spaces, up to kTranscriptMaxChars.
QString VideoMetadataService::_joinTexts(const QStringList& texts) {
    QString joined;
    for (const QString& raw : texts) {
        const QString text = raw.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        // Counts the separating space too, so the limit holds for the joined text. With a limit of
        // 10, "Hello" and "world" need 5 + 6 = 11, and only "Hello" is kept.
        const qsizetype added = joined.isEmpty() ? text.size() : text.size() + 1;
        if (joined.size() + added > kTranscriptMaxChars) {
            // Pieces are never cut. The first one that does not fit ends the text, even if a
            // later, shorter one would fit, so the transcript has no gap in the middle. If the
            // very first piece is too long, the result is empty.
            break;
        }
        if (!joined.isEmpty()) {
            joined += QLatin1Char(' ');
        }
        joined += text;
    }
    return joined;
}

// Flattens the nested caption format: events hold segs, and each seg holds its text under utf8. A
// body without an events array gives nullopt, while single events without segs are skipped.
std::optional<QString> VideoMetadataService::_parseJson3Transcript(const QByteArray& body) {
    const std::optional<Json> parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json* events = jsonField(*parsed, "events");
    if (!events || !events->is_array()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const Json& event : *events) {
        const Json* segs = jsonField(event, "segs");
        if (!event.is_object() || !segs || !segs->is_array()) {
            continue;
        }
        for (const Json& seg : *segs) {
            if (const std::optional<QString> text = jsonTextAt(seg, "utf8")) {
                texts.append(oneLine(*text));
            }
        }
    }
    // A segment that was only a line break is blank by now and gets dropped: "Hello", "\n" and "
    // world" become "Hello world". If no text is left, the result is nullopt, so an empty
    // transcript is not taken for a found one.
    return nonEmptyTrimmed(_joinTexts(texts));
}

std::optional<CaptionTrackInfo> VideoMetadataService::pickCaptionTrack(const QList<CaptionTrackInfo>& tracks,
                                                                       const QString& language) {
    const std::optional<QString> wanted = _primary(language);
    if (!wanted) {
        return std::nullopt;
    }
    for (const CaptionTrackInfo& track : tracks) {
        if (matchesLanguage(track.languageCode, *wanted) && !track.isAutoGenerated) {
            return track;
        }
    }
    for (const CaptionTrackInfo& track : tracks) {
        if (matchesLanguage(track.languageCode, *wanted) && track.isAutoGenerated) {
            return track;
        }
    }
    if (!tracks.isEmpty()) {
        return tracks.first().autoTranslated(*wanted);
    }
    return std::nullopt;
}

std::optional<Json> VideoMetadataService::pickInnertubeTrack(const Json& tracks, const QString& language) {
    const std::optional<QString> wanted = _primary(language);
    if (!wanted || !tracks.is_array() || tracks.empty()) {
        return std::nullopt;
    }
    const Json* chosen = nullptr;
    for (const Json& item : tracks) {
        if (item.is_object() && matchesLanguage(jsonTextAt(item, "languageCode").value_or(QString()), *wanted)) {
            chosen = &item;
            break;
        }
    }
    // No track in the wanted language: take the first entry that is an object, to be translated
    // below.
    if (!chosen) {
        for (const Json& item : tracks) {
            if (item.is_object()) {
                chosen = &item;
                break;
            }
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    // A match needs no translation. This test also separates the two ways chosen was set, since
    // the second loop picks without looking at the language.
    if (matchesLanguage(jsonTextAt(*chosen, "languageCode").value_or(QString()), *wanted)) {
        return *chosen;
    }
    const QString baseUrl = jsonTextAt(*chosen, "baseUrl").value_or(QString());
    // Without an address there is nothing to attach the translation request to, so the track goes
    // back unchanged.
    if (baseUrl.isEmpty()) {
        return *chosen;
    }
    Json copy = *chosen;
    // The copy carries the new language code along with the tlang parameter, so code and content
    // agree. With only a "de" track and "en" wanted, it says "en" and its address asks for
    // tlang=en.
    copy["languageCode"] = toStdString(*wanted);
    copy["baseUrl"] = toStdString(withQueryItem(QUrl(baseUrl), QStringLiteral("tlang"), *wanted).toString());
    return copy;
}

std::optional<QString> VideoMetadataService::shortsVideoId(const QString& url) {
    // Not anchored at the start, so a scheme or a subdomain may precede the host. The id ends at
    // the first character outside the set, which cuts off a query:
    // "youtube.com/shorts/abc123XYZ?x=1" gives "abc123XYZ". Ignoring case affects only the
    // matching; the captured id keeps its case.
    static const QRegularExpression shorts(QStringLiteral("youtube\\.[^/\\s]+/shorts/([a-z0-9_-]{6,})"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shorts.match(url);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

std::optional<TikTokPageData> VideoMetadataService::_extractTikTokRehydrationData(const QString& html) {
    // The lazy group stops at the first closing script tag, so later scripts do not get into the
    // JSON. The dot must match line breaks as well, because the JSON may span several lines.
    static const QRegularExpression script(
        QStringLiteral("<script\\s+id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\"[^>]*>\\s*(.*?)\\s*</script>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = script.match(html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<Json> root = parseJson(match.captured(1).toUtf8());
    if (!root || !root->is_object()) {
        return std::nullopt;
    }
    const Json* item = jsonObjectAt(*root, "__DEFAULT_SCOPE__");
    // Walks down one level per key. Once a level is missing, item stays null for the rest of the
    // loop, so a single test afterwards covers the whole path.
    for (const char* key : {"webapp.video-detail", "itemInfo", "itemStruct"}) {
        item = item ? jsonObjectAt(*item, key) : nullptr;
    }
    if (!item) {
        return std::nullopt;
    }
    TikTokPageData data;
    data.description = jsonTextAt(*item, "desc").value_or(QString());
    if (const Json* author = jsonObjectAt(*item, "author")) {
        data.creator = jsonTextAt(*author, "nickname");
        data.creatorId = jsonTextAt(*author, "uniqueId");
    }
    if (const Json* stats = jsonObjectAt(*item, "stats")) {
        data.views = countAt(*stats, "playCount");
        data.likes = countAt(*stats, "diggCount");
        data.comments = countAt(*stats, "commentCount");
    }
    if (const Json* challenges = jsonField(*item, "challenges"); challenges && challenges->is_array()) {
        for (const Json& challenge : *challenges) {
            const std::optional<QString> title = jsonTextAt(challenge, "title");
            // Titles get their "#" here, so an empty one must be left out or it would show as a
            // lone "#".
            if (title && !title->isEmpty()) {
                data.hashtags.append(QLatin1Char('#') + *title);
            }
        }
    }
    if (const Json* video = jsonObjectAt(*item, "video")) {
        const Json* infos = jsonField(*video, "subtitleInfos");
        if (infos && infos->is_array() && !infos->empty()) {
            for (const Json& info : *infos) {
                const QString code = jsonTextAt(info, "LanguageCode").value_or(QString());
                // The comparison is exact: another English variant such as "en-GB" is not
                // preferred here. The search ends at the first hit, even if that entry has no Url.
                if (code == u"en-US" || code == u"en") {
                    data.subtitleUrl = jsonTextAt(info, "Url");
                    break;
                }
            }
            // Falls back to the first entry in whatever language, both when no English one exists
            // and when the English one had no Url.
            if (!data.subtitleUrl && infos->front().is_object()) {
                data.subtitleUrl = jsonTextAt(infos->front(), "Url");
            }
        }
    }
    return data;
}

// ---- YouTube -----------------------------------------------------------------------------------

namespace {

// Gets the transcript in two requests: a POST to the player endpoint for the list of caption
// tracks, then a GET of the chosen track. Each missing step on the way, from the key to the
// captions, leaves the transcript empty instead of raising an error.
QCoro::Task<std::optional<QString>> fetchTranscriptViaInnertube(SharedPtr s, QString videoId, QString language) {
    if (s->settings.playerKey.isEmpty()) {
        AppLogger::log(QStringLiteral("Innertube transcript skipped: no player key configured"), kVideoMetadataServiceTag);
        co_return std::nullopt;
    }
    std::unique_ptr<HttpClient> client;
    std::optional<QString> transcript;
    try {
        client = publicWebClient(s->network, s->clock, VideoMetadataService::kRequestTimeout);
        QString origin = s->settings.youtubeOrigin;
        // Removes all trailing slashes, so that joining with the path gives exactly one: "host//"
        // becomes "host".
        while (origin.endsWith(QLatin1Char('/'))) {
            origin.chop(1);
        }
        QUrl endpoint(origin + QStringLiteral("/youtubei/v1/player"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("key"), s->settings.playerKey);
        query.addQueryItem(QStringLiteral("prettyPrint"), QStringLiteral("false"));
        endpoint.setQuery(query);
        const QByteArray userAgent = s->settings.playerUserAgent.toUtf8();
        // Each brace pair of a name and a value becomes an object member, so this is a nested
        // context.client object beside three top-level fields. The language goes in as the caller
        // gave it; it is reduced to its primary part only when a track is picked.
        const Json body = {{"context",
                            {{"client",
                              {{"clientName", "ANDROID"}, {"clientVersion", "19.09.37"}, {"hl", toStdString(language)}}}}},
                           {"videoId", toStdString(videoId)},
                           {"contentCheckOk", true},
                           {"racyCheckOk", true}};
        HttpCallOptions options;
        // The status is judged by hand after each of the two requests, where anything but 200
        // simply means no transcript.
        options.acceptAnyStatus = true;
        const TransportResponse player = co_await client->send(
            webRequest("POST", endpoint, {{"Content-Type", "application/json"}, {"User-Agent", userAgent}}),
            dumpJson(body), options);
        if (player.statusCode == 200 && !player.rawBody.isEmpty()) {
            const std::optional<Json> answer = parseJson(player.rawBody);
            const Json* captions = answer ? jsonObjectAt(*answer, "captions") : nullptr;
            const Json* renderer = captions ? jsonObjectAt(*captions, "playerCaptionsTracklistRenderer") : nullptr;
            const Json* tracks = renderer ? jsonField(*renderer, "captionTracks") : nullptr;
            if (tracks && tracks->is_array() && !tracks->empty()) {
                const std::optional<Json> track = VideoMetadataService::pickInnertubeTrack(*tracks, language);
                const std::optional<QString> baseUrl = track ? jsonTextAt(*track, "baseUrl") : std::nullopt;
                // The address comes from the answer: only a web address is fetched, never a local file.
                if (const std::optional<QUrl> url = tryParseWebUrl(baseUrl)) {
                    const TransportResponse captionsAnswer = co_await client->send(
                        webRequest("GET", withQueryItem(*url, QStringLiteral("fmt"), QStringLiteral("json3")),
                                {{"User-Agent", userAgent}}),
                        QByteArray(), options);
                    if (captionsAnswer.statusCode == 200 && !captionsAnswer.rawBody.isEmpty()) {
                        transcript = VideoMetadataService::_parseJson3Transcript(captionsAnswer.rawBody);
                    }
                }
            }
        }
    } catch (...) {
        AppLogger::log(QStringLiteral("Innertube transcript failed (non-fatal): ") +
                           describeError(std::current_exception()),
                       kVideoMetadataServiceTag);
        // Nothing is passed on to the caller: a failed transcript must not cost the title and
        // description that were already loaded.
        transcript.reset();
    }
    if (client) {
        client->close(true);
    }
    co_return transcript;
}

// Tries the site client first and the player endpoint second. The client is held by reference, so
// the caller has to keep it alive and open until this task is done, which extractYouTubeWith does
// by awaiting it before closing.
QCoro::Task<std::optional<QString>> fetchTranscript(SharedPtr s, VideoSiteClient& client, QString videoId,
                                                    QString language) {
    try {
        const QList<CaptionTrackInfo> tracks = co_await client.getCaptionManifest(videoId);
        if (const std::optional<CaptionTrackInfo> track = VideoMetadataService::pickCaptionTrack(tracks, language)) {
            std::optional<QString> transcript;
            // The inner try keeps a failed caption download apart from a failed manifest in the
            // log. Both lead to the fallback, as does a track whose captions are empty or blank.
            try {
                const QStringList captions = co_await client.getCaptions(*track);
                if (!captions.isEmpty()) {
                    transcript = nonEmptyTrimmed(VideoMetadataService::_joinTexts(captions));
                }
            } catch (...) {
                AppLogger::log(QStringLiteral("Library caption parse failed: ") +
                                   describeError(std::current_exception()),
                               kVideoMetadataServiceTag);
            }
            if (transcript) {
                co_return transcript;
            }
        }
    } catch (...) {
        AppLogger::log(QStringLiteral("Caption manifest failed: ") + describeError(std::current_exception()), kVideoMetadataServiceTag);
    }
    AppLogger::log(QStringLiteral("Trying Android innertube for transcript"), kVideoMetadataServiceTag);
    // Stands after the handlers because C++ does not allow co_await inside a catch block; the
    // handlers only log and let control run down to here.
    co_return co_await fetchTranscriptViaInnertube(s, videoId, language);
}

// Builds the YouTube text. The details are required, and an exception while loading them ends the
// extraction; the transcript is optional, since fetchTranscript turns its own failures into
// nullopt.
QCoro::Task<std::optional<QString>> extractYouTubeWith(SharedPtr s, QString url, QString language) {
    std::unique_ptr<VideoSiteClient> client;
    std::optional<QString> text;
    bool failed = false;
    try {
        client = s->makeVideoClient();
        std::optional<QString> videoId = client->parseVideoId(url);
        if (!videoId) {
            // The pattern for shorts is tried only if the client does not recognise the address
            // itself.
            videoId = VideoMetadataService::shortsVideoId(url);
        }
        if (!videoId) {
            AppLogger::error(QStringLiteral("Invalid YouTube URL: ") + url, kVideoMetadataServiceTag);
        } else {
            const VideoDetails video = co_await client->getVideo(*videoId);
            const std::optional<QString> transcript = co_await fetchTranscript(s, *client, *videoId, language);

            Sections sections;
            if (!video.title.isEmpty()) {
                sections.add(QStringLiteral("Title: ") + video.title);
            }
            if (!video.author.isEmpty()) {
                sections.add(QStringLiteral("Channel: ") + video.author);
            }
            // Added without a condition, so a video that was found gives a text even if its other
            // fields are empty.
            sections.add(QStringLiteral("Duration: ") + VideoMetadataService::formatDuration(video.duration));
            if (!video.keywords.isEmpty()) {
                sections.add(QStringLiteral("Creator tags: ") +
                             video.keywords.mid(0, VideoMetadataService::kMaxCreatorTags).join(QStringLiteral(", ")));
            }
            if (!video.description.isEmpty()) {
                sections.add(QStringLiteral("Description:\n") + video.description);
            }
            if (transcript) {
                sections.add(QStringLiteral("Transcript:\n") + *transcript);
            }
            QStringList stats;
            // Zero is treated as unknown and left out. The TikTok branch differs: its counts are
            // optional, so a zero that is present is written there.
            if (video.viewCount > 0) {
                stats.append(QStringLiteral("views=") + QString::number(video.viewCount));
            }
            if (video.likeCount > 0) {
                stats.append(QStringLiteral("likes=") + QString::number(video.likeCount));
            }
            if (video.uploadDate) {
                stats.append(QStringLiteral("uploaded=") + video.uploadDate->toString(Qt::ISODate));
            }
            if (!stats.isEmpty()) {
                sections.add(QStringLiteral("Stats: ") + stats.join(QStringLiteral(", ")));
            }
            text = sections.joined();
            AppLogger::log(QStringLiteral("Extracted %1 chars from YouTube (transcript=%2)")
                               .arg(text ? text->size() : 0)
                               .arg(transcript ? QStringLiteral("true") : QStringLiteral("false")),
                           kVideoMetadataServiceTag);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("YouTube extraction failed for ") + url, kVideoMetadataServiceTag, std::current_exception());
        // Remembers the exception until the client is closed. The flag then forces nullopt, even
        // if the text had already been set when something threw.
        failed = true;
    }
    if (client) {
        client->close();
    }
    if (failed) {
        co_return std::nullopt;
    }
    co_return text;
}

// ---- TikTok ------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> fetchTikTokTranscript(SharedPtr s, QString subtitleUrl) {
    // Stays null if the address is refused, hence the test before closing.
    std::unique_ptr<HttpClient> client;
    std::optional<QString> transcript;
    try {
        // The address comes from the page: only a web address is fetched, never a local file.
        const std::optional<QUrl> url = tryParseWebUrl(subtitleUrl);
        if (url) {
            client = publicWebClient(s->network, s->clock, VideoMetadataService::kRequestTimeout);
            HttpCallOptions options;
            options.acceptAnyStatus = true;
            const TransportResponse response = co_await client->send(webRequest("GET", *url), QByteArray(), options);
            const std::optional<Json> body =
                response.statusCode == 200 ? parseJson(response.rawBody) : std::optional<Json>();
            if (body && body->is_object()) {
                // Two body layouts are accepted: the list may be under subtitles or, if that is
                // missing or not an array, under captions. In the same way each entry may hold its
                // text under text or Words.
                const Json* list = jsonField(*body, "subtitles");
                if (!list || !list->is_array()) {
                    list = jsonField(*body, "captions");
                }
                if (list && list->is_array()) {
                    QStringList texts;
                    for (const Json& item : *list) {
                        std::optional<QString> text = jsonTextAt(item, "text");
                        if (!text) {
                            text = jsonTextAt(item, "Words");
                        }
                        if (text) {
                            texts.append(oneLine(*text));
                        }
                    }
                    transcript = nonEmptyTrimmed(VideoMetadataService::_joinTexts(texts));
                }
            }
        }
    } catch (...) {
        // Dropped without a log line: the caller goes on and builds the text from the page data
        // alone.
        transcript.reset();
    }
    if (client) {
        client->close(true);
    }
    co_return transcript;
}

// Loads the page, reads the embedded data and formats it. The page is required; the subtitles are
// optional.
QCoro::Task<std::optional<QString>> extractTikTokWith(SharedPtr s, QString url) {
    std::unique_ptr<HttpClient> client;
    std::optional<QString> text;
    try {
        const std::optional<QUrl> pageUrl = tryParseWebUrl(url);
        if (!pageUrl) {
            // Caught by the handler below, so a bad address is logged and ends as nullopt like
            // other failures.
            throw ValidationException(QStringLiteral("Not a web address"));
        }
        client = publicWebClient(s->network, s->clock, VideoMetadataService::kTikTokPageTimeout);
        HttpCallOptions options;
        options.acceptAnyStatus = true;
        const TransportResponse page = co_await client->send(
            webRequest("GET", *pageUrl, browserHeaders()),
            QByteArray(), options);
        // The page is fully loaded, and the subtitles use a client of their own, so this one is
        // closed before the early returns. The close at the end serves the case of an exception
        // before this point; on a normal run it is the second call on the same client.
        client->close(true);
        if (page.statusCode != 200) {
            AppLogger::error(QStringLiteral("TikTok fetch failed: ") + QString::number(page.statusCode), kVideoMetadataServiceTag);
            co_return std::nullopt;
        }
        const std::optional<TikTokPageData> data =
            VideoMetadataService::_extractTikTokRehydrationData(QString::fromUtf8(page.rawBody));
        if (!data) {
            AppLogger::error(QStringLiteral("TikTok rehydration data not found"), kVideoMetadataServiceTag);
            co_return std::nullopt;
        }
        std::optional<QString> transcript;
        if (data->subtitleUrl) {
            transcript = co_await fetchTikTokTranscript(s, *data->subtitleUrl);
        }

        Sections sections;
        if (!data->description.isEmpty()) {
            // There is no separate title in the page data, so the first line of the description
            // stands in: "Hello\nmore" gives the title "Hello", and the description section still
            // holds both lines.
            sections.add(QStringLiteral("Title: ") + data->description.section(QLatin1Char('\n'), 0, 0));
            sections.add(QStringLiteral("Description:\n") + data->description);
        }
        if (data->creator) {
            QString creator = QStringLiteral("Creator: ") + *data->creator;
            // The id only extends the display name, as in "Nick (@nick1)". Without a display name
            // the whole line is left out, even if an id is known.
            if (data->creatorId) {
                creator += QStringLiteral(" (@") + *data->creatorId + QLatin1Char(')');
            }
            sections.add(creator);
        }
        QStringList stats;
        // Tests presence, not size, so a known count of zero appears as "views=0".
        if (data->views) {
            stats.append(QStringLiteral("views=") + QString::number(*data->views));
        }
        if (data->likes) {
            stats.append(QStringLiteral("likes=") + QString::number(*data->likes));
        }
        if (data->comments) {
            stats.append(QStringLiteral("comments=") + QString::number(*data->comments));
        }
        if (!stats.isEmpty()) {
            sections.add(QStringLiteral("Stats: ") + stats.join(QStringLiteral(", ")));
        }
        if (!data->hashtags.isEmpty()) {
            sections.add(QStringLiteral("Hashtags: ") +
                         data->hashtags.mid(0, VideoMetadataService::kMaxHashtags).join(QStringLiteral(", ")));
        }
        if (transcript) {
            sections.add(QStringLiteral("Transcript:\n") + *transcript);
        }
        // Unlike the YouTube text, this can be nullopt after a successful fetch, since each
        // section here has a condition.
        text = sections.joined();
        AppLogger::log(QStringLiteral("Extracted %1 chars from TikTok (transcript=%2)")
                           .arg(text ? text->size() : 0)
                           .arg(data->subtitleUrl ? QStringLiteral("true") : QStringLiteral("false")),
                       kVideoMetadataServiceTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("TikTok extraction failed for ") + url, kVideoMetadataServiceTag, std::current_exception());
        text.reset();
    }
    if (client) {
        client->close(true);
    }
    co_return text;
}

} // namespace

// Passes a copy of the shared pointer, not this, so the service may be destroyed while the task is
// still running.
QCoro::Task<std::optional<QString>> VideoMetadataService::extractYouTube(QString url, QString language) const {
    return extractYouTubeWith(m_shared, std::move(url), std::move(language));
}

QCoro::Task<std::optional<QString>> VideoMetadataService::extractTikTok(QString url) const {
    return extractTikTokWith(m_shared, std::move(url));
}

} // namespace qn
