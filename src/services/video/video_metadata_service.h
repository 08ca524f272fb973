#pragma once

#include "services/video/video_site_client.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class NetworkAccess;

// Configuration of the video service. The player endpoint key is a setting read from the
// environment key QN_YOUTUBE_PLAYER_KEY, never compiled in; without it the player-endpoint
// fallback for transcripts is skipped.
struct VideoMetadataSettings {
    static constexpr const char* kPlayerKeyEnvironmentKey = "QN_YOUTUBE_PLAYER_KEY";

    // The video site's web origin: its watch pages and its player endpoint.
    QString youtubeOrigin = QStringLiteral("https://www.youtube.com");
    QString playerKey;
    // The video site's Android app identifier and the player client's version.
    QString playerUserAgent = QStringLiteral("com.google.android.youtube/19.09.37");

    // The defaults with the key read through the lookup (an environment-file reader, or the process
    // environment when empty).
    static VideoMetadataSettings fromEnvironment(std::function<std::optional<QString>(const QString& key)> lookup = {});
};

// What the short-video site's page tells about one video.
struct TikTokPageData {
    QString description;
    std::optional<QString> creator;
    std::optional<QString> creatorId;
    std::optional<qint64> views;
    std::optional<qint64> likes;
    std::optional<qint64> comments;
    QStringList hashtags;
    std::optional<QString> subtitleUrl;
};

// Turns one video address of the video site (YouTube) or the short-video site (TikTok) into the
// plain text the processing request carries as raw information: labelled sections (title, channel
// or creator, duration, tags, description, transcript, stats) that the enrichment writer later
// finds again by their labels. Never fails: every path ends in a text or in none, with a log line
// (tag "VideoMetadata"). Keeps no state; every call makes and closes its own clients.
class VideoMetadataService {
public:
    static constexpr int kTranscriptMaxChars = 8000;
    static constexpr int kMaxCreatorTags = 30;
    static constexpr int kMaxHashtags = 20;
    static constexpr std::chrono::milliseconds kTikTokPageTimeout{15000};
    static constexpr std::chrono::milliseconds kRequestTimeout{10000};

    // Requests go through the run's network access. The video client maker defaults to the site's
    // public web pages at the configured origin.
    VideoMetadataService(VideoMetadataSettings settings, std::shared_ptr<NetworkAccess> network,
                         std::shared_ptr<Clock> clock, VideoSiteClientMaker makeVideoClient = {});

    QCoro::Task<std::optional<QString>> extractYouTube(QString url, QString language) const;
    QCoro::Task<std::optional<QString>> extractTikTok(QString url) const;

    // The manifest track to use for the language, or none.
    static std::optional<CaptionTrackInfo> pickCaptionTrack(const QList<CaptionTrackInfo>& tracks,
                                                            const QString& language);
    // The player endpoint's track object to use (possibly a translated copy), or none.
    static std::optional<Json> pickInnertubeTrack(const Json& tracks, const QString& language);

    // The language part of a language text ("pt_BR" -> "pt") when it has 2 or 3 letters.
    static std::optional<QString> _primary(const QString& language);
    // "m:ss" below an hour, else "h:mm:ss".
    static QString formatDuration(std::chrono::seconds duration);
    // Trimmed texts, empty ones skipped, joined by one blank up to 8000 characters.
    static QString _joinTexts(const QStringList& texts);
    static std::optional<QString> _parseJson3Transcript(const QByteArray& body);
    static std::optional<TikTokPageData> _extractTikTokRehydrationData(const QString& html);
    // The id of a short-video address of the video site ("…/shorts/<id>"), or none.
    static std::optional<QString> shortsVideoId(const QString& url);

    struct Shared;

private:
    // A call holds this, never the service, so it may outlive the service.
    std::shared_ptr<const Shared> m_shared;
};

} // namespace qn
