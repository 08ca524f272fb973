/*
 * Reads a video's details and captions out of the public watch page, without an API key. Details
 * and caption manifest both come from one player answer, which is cut out of the page's script and
 * kept per video id, so asking for both loads the page once. A track from the manifest is then
 * fetched from its own address and turned into one text per event. A failed page or track request
 * throws, while missing optional fields become empty texts, zeros or an empty list.
 */
#include "services/video/youtube_web_client.h"

#include "backend/network/http_client.h"
#include "services/video/video_web.h"
#include "core/utils/json_coercion.h"
#include "core/utils/web_url_policy.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <stdexcept>

namespace qn {

namespace {

// Anchored at both ends, so an id inside a longer text does not count. The pattern is built once
// and shared.
const QRegularExpression& videoIdPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern;
}

bool isVideoId(const QString& text) { return videoIdPattern().match(text).hasMatch(); }

QString textAt(const Json& object, const char* key) { return jsonTextAt(object, key).value_or(QString()); }

// Counts arrive as texts ("12345") or numbers.
qint64 youtubeWebClientCountAt(const Json& object, const char* key) {
    // A missing count and one that cannot be coerced both become 0, so a caller cannot tell them
    // from a real zero.
    try {
        return coerceIntOrNull(jsonField(object, key)).value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

// A name is either {"simpleText": …} or {"runs": [{"text": …}, …]}.
QString nameText(const Json* name) {
    if (!name || !name->is_object()) {
        return QString();
    }
    // A simpleText wins over runs. Runs are joined without a separator, as they bring their own
    // blanks: "English" and " (auto)" give "English (auto)".
    if (const Json* simple = jsonField(*name, "simpleText"); simple && simple->is_string()) {
        return toQString(simple->get_ref<const std::string&>());
    }
    QString joined;
    if (const Json* runs = jsonField(*name, "runs"); runs && runs->is_array()) {
        for (const Json& run : *runs) {
            joined += textAt(run, "text");
        }
    }
    return joined;
}

} // namespace

CaptionTrackInfo CaptionTrackInfo::autoTranslated(const QString& language) const {
    CaptionTrackInfo copy = *this;
    copy.url = withQueryItem(QUrl(url), QStringLiteral("tlang"), language).toString();
    copy.languageCode = language;
    return copy;
}

YouTubeWebClient::YouTubeWebClient(std::unique_ptr<HttpClient> http, QString origin)
    : m_http(std::move(http)), m_origin(std::move(origin)) {
    if (!m_http) {
        throw std::invalid_argument("YouTubeWebClient needs an HTTP client");
    }
    while (m_origin.endsWith(QLatin1Char('/'))) {
        m_origin.chop(1);
    }
    // These limits replace whatever the handed-in client was set up with.
    m_http->setConnectTimeout(kTimeout);
    m_http->setReceiveTimeout(kTimeout);
}

YouTubeWebClient::~YouTubeWebClient() = default;

std::optional<QString> YouTubeWebClient::parseVideoId(const QString& url) const {
    const QString text = url.trimmed();
    // A bare id is accepted as it is, before the text is read as an address.
    if (isVideoId(text)) {
        return text;
    }
    const QUrl parsed(text, QUrl::TolerantMode);
    const QString host = parsed.host().toLower();
    const QStringList segments = parsed.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::optional<QString> candidate;
    // The short host carries the id as its first path segment: youtu.be/<id>?t=5 gives <id>, as
    // the query is not part of the path.
    if (host == u"youtu.be") {
        if (!segments.isEmpty()) {
            candidate = segments.first();
        }
    } else if (host == u"youtube.com" || host.endsWith(QStringLiteral(".youtube.com"))) {
        // Only the exact path /watch reads the v parameter. The embed, v and live forms take the
        // second segment; further segments are ignored. Other paths leave the candidate empty.
        if (segments.size() == 1 && segments.first() == u"watch") {
            candidate = QUrlQuery(parsed).queryItemValue(QStringLiteral("v"));
        } else if (segments.size() >= 2 &&
                   (segments.first() == u"embed" || segments.first() == u"v" || segments.first() == u"live")) {
            candidate = segments.at(1);
        }
    }
    // The candidate is checked like a bare id, so a cut-off or overlong one gives none instead of
    // a request that must fail.
    if (candidate && isVideoId(*candidate)) {
        return candidate;
    }
    return std::nullopt;
}

QCoro::Task<Json> YouTubeWebClient::playerResponse(QString videoId) {
    // A hit is returned as a copy. Entries stay for the life of this client, so a later call sees
    // the page as it was at the first load.
    if (const auto it = m_players.constFind(videoId); it != m_players.cend()) {
        co_return *it;
    }
    QUrl url(m_origin + QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), videoId);
    query.addQueryItem(QStringLiteral("hl"), QStringLiteral("en"));
    url.setQuery(query);
    HttpCallOptions options;
    // Any status is let through so that the check below decides and its error names the status.
    options.acceptAnyStatus = true;
    const TransportResponse response = co_await m_http->send(webRequest("GET", url, browserHeaders()), QByteArray(), options);
    if (response.statusCode != 200) {
        throw std::runtime_error("Video page answered with status " + std::to_string(response.statusCode));
    }
    std::optional<Json> player =
        extractAssignedObject(QString::fromUtf8(response.rawBody), QStringLiteral("ytInitialPlayerResponse"));
    // Answers without videoDetails are refused here; getVideo relies on that and dereferences the
    // field unchecked.
    if (!player || !jsonField(*player, "videoDetails")) {
        throw std::runtime_error("Video page carries no video details");
    }
    // The page is the only source of the like count; it is kept beside the player answer.
    static const QRegularExpression likes(QStringLiteral("\"likeCount\"\\s*:\\s*\"?(\\d+)"));
    // The first match in the whole page counts, with or without quotes around the digits: both
    // "likeCount":"1234" and "likeCount": 1234 give 1234. Without a match the key stays out and
    // getVideo reports 0.
    const QRegularExpressionMatch likeMatch = likes.match(QString::fromUtf8(response.rawBody));
    if (likeMatch.hasMatch()) {
        (*player)["_likeCount"] = likeMatch.captured(1).toLongLong();
    }
    // Stored only after every check, so a failed load is tried again at the next call.
    m_players.insert(videoId, *player);
    co_return *player;
}

QCoro::Task<VideoDetails> YouTubeWebClient::getVideo(QString videoId) {
    // The answer is held in a local because details points into it.
    const Json player = co_await playerResponse(videoId);
    const Json& details = *jsonField(player, "videoDetails");
    VideoDetails video;
    video.id = videoId;
    video.title = textAt(details, "title");
    video.author = textAt(details, "author");
    // The length is in seconds: "213" becomes 213 s, a missing one 0 s.
    video.duration = std::chrono::seconds(youtubeWebClientCountAt(details, "lengthSeconds"));
    if (const Json* keywords = jsonField(details, "keywords"); keywords && keywords->is_array()) {
        for (const Json& keyword : *keywords) {
            if (keyword.is_string()) {
                video.keywords.append(toQString(keyword.get_ref<const std::string&>()));
            }
        }
    }
    video.description = textAt(details, "shortDescription");
    video.viewCount = youtubeWebClientCountAt(details, "viewCount");
    video.likeCount = youtubeWebClientCountAt(player, "_likeCount");
    if (const Json* microformat = jsonField(player, "microformat")) {
        if (const Json* renderer = jsonField(*microformat, "playerMicroformatRenderer")) {
            QString date = textAt(*renderer, "uploadDate");
            if (date.isEmpty()) {
                date = textAt(*renderer, "publishDate");
            }
            // The first ten characters are the yyyy-MM-dd part; a time and offset after it would
            // not fit the plain date. An unreadable date leaves uploadDate unset.
            const QDate parsed = QDate::fromString(date.left(10), Qt::ISODate);
            if (parsed.isValid()) {
                video.uploadDate = parsed;
            }
        }
    }
    co_return video;
}

QCoro::Task<QList<CaptionTrackInfo>> YouTubeWebClient::getCaptionManifest(QString videoId) {
    const Json player = co_await playerResponse(videoId);
    QList<CaptionTrackInfo> tracks;
    const Json* captions = jsonField(player, "captions");
    const Json* renderer = captions ? jsonField(*captions, "playerCaptionsTracklistRenderer") : nullptr;
    const Json* list = renderer ? jsonField(*renderer, "captionTracks") : nullptr;
    // A video without captions is no error: the list is just empty.
    if (!list || !list->is_array()) {
        co_return tracks;
    }
    for (const Json& item : *list) {
        CaptionTrackInfo track;
        track.url = textAt(item, "baseUrl");
        // An address may be relative to the site; getCaptions needs a full one.
        if (track.url.startsWith(QLatin1Char('/'))) {
            track.url = m_origin + track.url;
        }
        track.languageCode = textAt(item, "languageCode");
        track.languageName = nameText(jsonField(item, "name"));
        // The kind "asr" marks captions made by speech recognition; a track without a kind counts
        // as written by hand.
        track.isAutoGenerated = textAt(item, "kind") == u"asr";
        if (!track.url.isEmpty()) {
            tracks.append(track);
        }
    }
    co_return tracks;
}

QCoro::Task<QStringList> YouTubeWebClient::getCaptions(CaptionTrackInfo track) {
    // The address comes from the page: only a web address is fetched, never a local file.
    const std::optional<QUrl> url = tryParseWebUrl(track.url);
    if (!url) {
        throw std::runtime_error("Caption track has no web address");
    }
    HttpCallOptions options;
    options.acceptAnyStatus = true;
    // A fmt already in the address is replaced, since the parser below reads only the JSON form.
    const TransportResponse response = co_await m_http->send(
        webRequest("GET", withQueryItem(*url, QStringLiteral("fmt"), QStringLiteral("json3")), browserHeaders()),
        QByteArray(), options);
    if (response.statusCode != 200) {
        throw std::runtime_error("Caption track answered with status " + std::to_string(response.statusCode));
    }
    co_return parseJson3Captions(response.rawBody);
}

void YouTubeWebClient::close() { m_http->close(true); }

// Looks at each place where the marker occurs until one is followed by "=" and an object that
// parses. Mentions such as "if (marker)" are passed over, and the search goes on right behind
// them. None is returned once no marker is left.
std::optional<Json> YouTubeWebClient::extractAssignedObject(const QString& html, const QString& marker) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = html.indexOf(marker, from);
        if (at < 0) {
            return std::nullopt;
        }
        from = at + marker.size();
        qsizetype i = from;
        while (i < html.size() && html.at(i).isSpace()) {
            ++i;
        }
        if (i >= html.size() || html.at(i) != u'=') {
            continue;
        }
        ++i;
        while (i < html.size() && html.at(i).isSpace()) {
            ++i;
        }
        if (i >= html.size() || html.at(i) != u'{') {
            continue;
        }
        // The object ends where its braces balance, braces inside strings not counted.
        int depth = 0;
        bool inString = false;
        for (qsizetype j = i; j < html.size(); ++j) {
            const QChar c = html.at(j);
            if (inString) {
                // A backslash also skips the character after it, so an escaped quote does not end
                // the string.
                if (c == u'\\') {
                    ++j;
                } else if (c == u'"') {
                    inString = false;
                }
                continue;
            }
            if (c == u'"') {
                inString = true;
            } else if (c == u'{') {
                // Depth falls only at a closing brace outside strings. In {"a":{"b":"}"}}; it runs
                // 1, 2, 1, 0: the brace in quotes is skipped, and the cut ends before the
                // semicolon.
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                std::optional<Json> parsed = parseJson(html.mid(i, j - i + 1).toUtf8());
                if (parsed && parsed->is_object()) {
                    return parsed;
                }
                // Balanced text that is not valid JSON ends this attempt only; the outer loop
                // tries the next marker.
                break;
            }
        }
    }
}

QStringList YouTubeWebClient::parseJson3Captions(const QByteArray& body) {
    QStringList texts;
    const std::optional<Json> parsed = parseJson(body);
    if (!parsed) {
        return texts;
    }
    const Json* events = jsonField(*parsed, "events");
    if (!events || !events->is_array()) {
        return texts;
    }
    for (const Json& event : *events) {
        // Events without segments carry no text and are skipped. The segments of one event are
        // joined as they are: "Hel" and "lo" give "Hello". Blank results stay in the list.
        const Json* segs = jsonField(event, "segs");
        if (!segs || !segs->is_array()) {
            continue;
        }
        QString text;
        for (const Json& seg : *segs) {
            text += textAt(seg, "utf8");
        }
        texts.append(text);
    }
    return texts;
}

} // namespace qn
