#include "services/favicon/favicon_service.h"

#include "backend/network/public_fetch.h"
#include "backend/network/network_access.h"
#include "core/utils/app_logger.h"
#include "core/utils/favicon_disk_cache.h"
#include "core/utils/task_scope.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

#include <algorithm>

namespace qn {

namespace {

// The public service: an icon of the asked pixel size for the query keys "domain" and "sz".
const QUrl kDefaultEndpoint(QStringLiteral("https://www.google.com/s2/favicons"));

struct FetchSetup {
    QUrl endpoint;
    QString cacheFolder;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<NetworkAccess> network;
    std::shared_ptr<FaviconService::KnownIcons> known;
};

QString knownKey(const QString& domain, int pixelSize) { return domain + QLatin1Char('\n') + QString::number(pixelSize); }

QString cachedFile(const QString& folder, const QString& domain, int pixelSize) {
    return folder + QLatin1Char('/') + faviconCacheFileName(domain, pixelSize);
}

// The file when it holds a picture the views can decode, remembered for the next view of the
// site; none otherwise (the view shows its fallback).
std::optional<QString> decodable(const FetchSetup& setup, const QString& domain, int pixelSize) {
    const QString file = cachedFile(setup.cacheFolder, domain, pixelSize);
    QImageReader reader(file);
    if (!reader.canRead()) {
        setup.known->entries.remove(knownKey(domain, pixelSize));
        return std::nullopt;
    }
    const QDateTime written = QFileInfo(file).lastModified().toUTC();
    if (written.isValid()) {
        setup.known->entries.insert(knownKey(domain, pixelSize), {file, written});
    }
    return file;
}

std::optional<QUrl> decodableFileUrl(const FetchSetup& setup, const QString& domain, int pixelSize) {
    const auto file = decodable(setup, domain, pixelSize);
    return file ? std::optional<QUrl>(QUrl::fromLocalFile(*file)) : std::nullopt;
}

// Holds shared copies of what it uses, so it may outlive the service that started it.
QCoro::Task<std::optional<QUrl>> fetchIcon(FetchSetup setup, QString domain, int pixelSize) {
    const FaviconDiskCache cache(setup.cacheFolder, setup.clock);
    const auto cached = co_await cache.read(domain, pixelSize);
    if (cached && !cached->isEmpty()) {
        co_return decodableFileUrl(setup, domain, pixelSize);
    }
    QUrl address = setup.endpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain"), domain);
    query.addQueryItem(QStringLiteral("sz"), QString::number(pixelSize));
    address.setQuery(query);

    const std::optional<QByteArray> body =
        co_await fetchPublicBytes(setup.network, setup.clock, address,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(FaviconService::kTimeout),
                                  FaviconService::kMaxIconBytes);
    if (!body) {
        // No connection, no answer in time, an oversized body: the view keeps its letter circle.
        co_return std::nullopt;
    }
    if (body->isEmpty()) {
        co_return std::nullopt;
    }
    co_await cache.write(domain, pixelSize, *body);
    // Shown from the file just written. A write that failed only loses the cache entry: the
    // fetched bytes are shown from memory (the next view of the site fetches again).
    const auto written = co_await cache.read(domain, pixelSize);
    if (!written || written->isEmpty()) {
        co_return faviconBytesUrl(*body);
    }
    co_return decodableFileUrl(setup, domain, pixelSize);
}

QCoro::Task<std::optional<QString>> resolveMediaFile(std::shared_ptr<MediaFileResolver> resolver, QString storedPath) {
    try {
        const auto media = co_await resolver->resolve(std::move(storedPath));
        if (media) {
            co_return media->path();
        }
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Image thumbnail resolve failed"), QStringLiteral("FaviconWidget"), error,
                         QStringLiteral("media_download"));
    }
    co_return std::nullopt;
}

} // namespace

FaviconService::FaviconService(QObject* parent)
    : QObject(parent), m_endpoint(kDefaultEndpoint), m_cacheFolder(FaviconDiskCache::defaultFolder()),
      m_clock(makeSystemClock()), m_network(std::make_shared<NetworkAccess>()),
      m_media(std::make_shared<MediaFileResolver>()),
      m_tasks(std::make_unique<TaskScope>(QStringLiteral("FaviconService"))) {}

void FaviconService::followProxyOf(const std::shared_ptr<NetworkAccess>& run) {
    if (!run) {
        m_network->setProxyResolver(nullptr);
        return;
    }
    std::weak_ptr<NetworkAccess> weak = run;
    m_network->setProxyResolver([weak](const QUrl& url) {
        const std::shared_ptr<NetworkAccess> strong = weak.lock();
        return strong ? strong->proxyFor(url) : QNetworkProxy(QNetworkProxy::NoProxy);
    });
}

FaviconService::~FaviconService() {
    // Loads still in flight unwind as cancelled; their views have gone with the engine.
    m_network->abortAll();
}

QUrl faviconBytesUrl(const QByteArray& bytes) {
    return QUrl(QStringLiteral("data:application/octet-stream;base64,") + QString::fromLatin1(bytes.toBase64()));
}

QUrl circleImageUrl(const QUrl& localFile) {
    if (localFile.scheme() == QLatin1String("data")) {
        return QUrl(QStringLiteral("image://circle/") + QString::fromLatin1(localFile.toEncoded().toHex()));
    }
    if (!localFile.isLocalFile()) {
        return {};
    }
    // Hex keeps any file name intact through the address (no escaping rules to get wrong).
    return QUrl(QStringLiteral("image://circle/") + QString::fromLatin1(localFile.toLocalFile().toUtf8().toHex()));
}

QImage readCircleImage(const QString& id, const QSize& requestedSize) {
    const int side = std::max({requestedSize.width(), requestedSize.height(), 1});
    const QByteArray target = QByteArray::fromHex(id.toLatin1());
    // Bytes held in memory (a fetched icon the cache could not keep) or a local file.
    static const QByteArray kCircleDataPrefix("data:application/octet-stream;base64,");
    QByteArray memoryBytes;
    QBuffer memory(&memoryBytes);
    QImageReader reader;
    if (target.startsWith(kCircleDataPrefix)) {
        memoryBytes = QByteArray::fromBase64(target.mid(kCircleDataPrefix.size()));
        memory.open(QIODevice::ReadOnly);
        reader.setDevice(&memory);
    } else {
        reader.setFileName(QString::fromUtf8(target));
    }
    const QSize original = reader.size();
    if (original.isValid() && !original.isEmpty()) {
        // Decoded no larger than needed to cover the square.
        reader.setScaledSize(original.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    }
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
        // A null picture puts the Image in its error state: the view shows its fallback.
        return {};
    }
    const QImage cover = decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    painter.drawImage(QPointF((side - cover.width()) / 2.0, (side - cover.height()) / 2.0), cover);
    painter.end();
    return out;
}

QCoro::Task<std::optional<QString>> FaviconService::resolveMedia(QString storedPath) {
    if (!m_media) {
        co_return std::nullopt;
    }
    co_return co_await resolveMediaFile(m_media, std::move(storedPath));
}

void FaviconService::spawn(QCoro::Task<> task, QString what) {
    m_tasks->spawn(std::move(task), QStringLiteral("FaviconWidget"), std::move(what));
}

void FaviconService::setCacheFolder(QString folder) {
    m_cacheFolder = std::move(folder);
    // What was found in the old folder says nothing about the new one; loads still in flight
    // record into the old list.
    m_known = std::make_shared<KnownIcons>();
}

QCoro::Task<std::optional<QUrl>> FaviconService::load(QString domain, int pixelSize) {
    FetchSetup setup{m_endpoint, m_cacheFolder, m_clock, m_network, m_known};
    co_return co_await fetchIcon(std::move(setup), std::move(domain), pixelSize);
}

std::optional<QString> FaviconService::knownIcon(const QString& domain, int pixelSize) const {
    const auto it = m_known->entries.constFind(knownKey(domain, pixelSize));
    if (it == m_known->entries.constEnd()) {
        return std::nullopt;
    }
    // Stale by the same rule as the disk cache: the next load fetches it again.
    const auto age = std::chrono::milliseconds(it->written.msecsTo(m_clock->now()));
    if (age > FaviconDiskCache::kMaxAge) {
        return std::nullopt;
    }
    return it->file;
}

} // namespace qn
