#pragma once

// Site icons and stored pictures for the link cards: fetching a site's favicon from the public
// favicon service through the disk cache, resolving a stored media path to a file, and reading a
// picture clipped to a circle for the window's image provider.

#include "core/utils/clock.h"
#include "core/utils/media_file_resolver.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

class NetworkAccess;
class TaskScope;

// The circle picture of a local file, or of bytes held in memory (see faviconBytesUrl):
// "image://circle/<the local file's UTF-8 path in hex>", read by readCircleImage.
QUrl circleImageUrl(const QUrl& localFile);
// Fetched icon bytes as an address the circle provider decodes without a file.
QUrl faviconBytesUrl(const QByteArray& bytes);
// The picture of a circle address's id (the part after "image://circle/") decoded to cover the
// requested square and clipped to a circle with true transparency (no shader, so every renderer
// shows the same); a null image when it cannot be read.
QImage readCircleImage(const QString& id, const QSize& requestedSize);

// What the favicon views share in one window: the service's address, the cache folder, the clock
// and the connections. The defaults serve the application; tests point it at a fake server.
class FaviconService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTimeout{8};
    // Site icons are small; an answer larger than this is not an icon.
    static constexpr qint64 kMaxIconBytes = 1024 * 1024;

    explicit FaviconService(QObject* parent = nullptr);
    ~FaviconService() override;

    void setEndpoint(QUrl endpoint) { m_endpoint = std::move(endpoint); }
    const QUrl& endpoint() const { return m_endpoint; }
    void setCacheFolder(QString folder);
    const QString& cacheFolder() const { return m_cacheFolder; }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    void setMediaResolver(std::shared_ptr<MediaFileResolver> resolver) { m_media = std::move(resolver); }
    // Icons are fetched through the proxy the run's network access chooses, as it chooses at the
    // time (direct without one). The service keeps connections of its own, so that it can abort
    // its loads alone.
    void followProxyOf(const std::shared_ptr<NetworkAccess>& run);
    const std::shared_ptr<MediaFileResolver>& mediaResolver() const { return m_media; }

    // The cached file of (domain, pixel size) when it is fresh or could be fetched now (the fetched
    // bytes themselves when the cache could not keep them); none when the service failed,
    // answered anything but 200 with a body, or did not answer in time.
    QCoro::Task<std::optional<QUrl>> load(QString domain, int pixelSize);
    // The cached file of (domain, pixel size) when a load of this run found it and it is still
    // fresh; none when it has to be loaded. Answers without touching the disk, so a list that
    // rebinds its cards while scrolling shows known icons in the same frame.
    std::optional<QString> knownIcon(const QString& domain, int pixelSize) const;
    // The stored media path as a local file; none when it cannot be resolved (the failure is
    // logged).
    QCoro::Task<std::optional<QString>> resolveMedia(QString storedPath);
    // Runs a view's load to its end (its failures are logged); the view checks it is still there.
    void spawn(QCoro::Task<> task, QString what);

private:
    QUrl m_endpoint;
    QString m_cacheFolder;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<MediaFileResolver> m_media;
    std::unique_ptr<TaskScope> m_tasks;

public:
    // The files loads found in the cache folder, with the time each was written (its freshness
    // ends seven days later, as the disk cache's does). Shared with the loads in flight.
    struct KnownIcons {
        struct Entry {
            QString file;
            QDateTime written;
        };
        QHash<QString, Entry> entries;
    };

private:
    std::shared_ptr<KnownIcons> m_known = std::make_shared<KnownIcons>();
};

} // namespace qn
