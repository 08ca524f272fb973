#pragma once

#include "services/video/video_site_client.h"
#include "core/utils/json.h"

#include <QHash>

#include <memory>

namespace qn {

class HttpClient;

// The video site's metadata and captions as its public watch page carries them: the page's initial
// player answer holds the video details and the caption manifest; a track's captions come from its
// address in the site's JSON caption format.
class YouTubeWebClient final : public VideoSiteClient {
public:
    static constexpr std::chrono::milliseconds kTimeout{15000};

    // origin: the site's web origin ("https://www.youtube.com"), a setting.
    YouTubeWebClient(std::unique_ptr<HttpClient> http, QString origin);
    ~YouTubeWebClient() override;

    std::optional<QString> parseVideoId(const QString& url) const override;
    QCoro::Task<VideoDetails> getVideo(QString videoId) override;
    QCoro::Task<QList<CaptionTrackInfo>> getCaptionManifest(QString videoId) override;
    QCoro::Task<QStringList> getCaptions(CaptionTrackInfo track) override;
    void close() override;

    // The JSON object assigned to `marker` in a page's script ("ytInitialPlayerResponse"), or none.
    static std::optional<Json> extractAssignedObject(const QString& html, const QString& marker);
    // The caption texts of a body in the site's JSON caption format, one per event.
    static QStringList parseJson3Captions(const QByteArray& body);

private:
    QCoro::Task<Json> playerResponse(QString videoId);

    std::unique_ptr<HttpClient> m_http;
    QString m_origin;
    QHash<QString, Json> m_players;
};

} // namespace qn
