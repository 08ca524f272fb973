#include "screens/components/favicon/favicon_service.h"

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
#include "screens/components/engine_singleton.h"

#include <QQmlEngine>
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

QCoro::Task<> loadInto(QPointer<FaviconFetcher> fetcher, FaviconService* service, QString domain, int pixelSize,
                       std::function<void(QPointer<FaviconFetcher>, std::optional<QUrl>)> done) {
    auto result = co_await service->load(std::move(domain), pixelSize);
    done(fetcher, std::move(result));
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

CircleImageProvider::CircleImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage CircleImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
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
    if (size) {
        *size = out.size();
    }
    return out;
}

FaviconService* FaviconService::create(QQmlEngine* engine, QJSEngine*) {
    auto* service = new FaviconService();
    QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
    service->setParent(engine);
    return service;
}

FaviconService* FaviconService::of(QQmlEngine* engine) {
    return engineSingleton<FaviconService>(engine, "FaviconService");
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

// ---- FaviconFetcher ----

FaviconFetcher::FaviconFetcher(QObject* parent) : QObject(parent) {}
FaviconFetcher::~FaviconFetcher() = default;

void FaviconFetcher::setDomain(const QString& domain) {
    if (domain == m_domain) {
        return;
    }
    m_domain = domain;
    emit requestChanged();
    restart();
}

void FaviconFetcher::setPixelSize(int size) {
    if (size == m_pixelSize) {
        return;
    }
    m_pixelSize = size;
    emit requestChanged();
    restart();
}

void FaviconFetcher::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    emit requestChanged();
    restart();
}

void FaviconFetcher::componentComplete() {
    m_complete = true;
    restart();
}

void FaviconFetcher::restart() {
    if (!m_complete) {
        return;
    }
    ++m_generation;
    // The new result is settled before it is announced: one change, never an empty source in
    // between (which would build the view's fallback only to drop it again).
    QUrl source;
    bool failed = false;
    FaviconService* service = nullptr;
    std::optional<QString> known;
    if (m_active && !m_domain.isEmpty() && m_pixelSize > 0) {
        service = FaviconService::of(qmlEngine(this));
        if (!service) {
            failed = true;
        } else if ((known = service->knownIcon(m_domain, m_pixelSize))) {
            source = QUrl::fromLocalFile(*known);
        }
    }
    if (source != m_source || failed != m_failed) {
        m_source = source;
        m_failed = failed;
        emit resultChanged();
    }
    if (!service || known) {
        return;
    }
    const quint64 generation = m_generation;
    auto done = [generation](QPointer<FaviconFetcher> self, std::optional<QUrl> icon) {
        // Dropped when the view went meanwhile or asked for another icon.
        if (!self || self->m_generation != generation) {
            return;
        }
        if (icon) {
            self->m_source = *icon;
        } else {
            self->m_failed = true;
        }
        emit self->resultChanged();
    };
    service->spawn(loadInto(QPointer<FaviconFetcher>(this), service, m_domain, m_pixelSize, std::move(done)),
                   QStringLiteral("favicon load"));
}

// ---- MediaFileSource ----

namespace {

QCoro::Task<> resolveInto(QPointer<MediaFileSource> source, std::shared_ptr<MediaFileResolver> resolver,
                          QString storedPath, std::function<void(QPointer<MediaFileSource>, QString)> done) {
    try {
        const auto media = co_await resolver->resolve(std::move(storedPath));
        if (media) {
            done(source, media->path());
        }
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Image thumbnail resolve failed"), QStringLiteral("FaviconWidget"), error,
                         QStringLiteral("media_download"));
    }
}

} // namespace

void MediaFileSource::setStoredPath(const QString& path) {
    if (path == m_storedPath) {
        return;
    }
    m_storedPath = path;
    emit storedPathChanged();
    if (m_completed) {
        resolve();
    }
}

void MediaFileSource::componentComplete() {
    m_completed = true;
    resolve();
}

void MediaFileSource::resolve() {
    const quint64 generation = ++m_generation;
    if (m_resolved) {
        m_resolved = false;
        m_exists = false;
        m_source = QUrl();
        emit resolvedChanged();
    }
    if (m_storedPath.isEmpty()) {
        return;
    }
    FaviconService* service = FaviconService::of(qmlEngine(this));
    if (!service || !service->mediaResolver()) {
        return;
    }
    auto done = [generation](QPointer<MediaFileSource> self, QString file) {
        if (!self || self->m_generation != generation) {
            return;
        }
        self->m_source = QUrl::fromLocalFile(file);
        self->m_exists = QFileInfo(file).isFile() && QImageReader(file).canRead();
        self->m_resolved = true;
        emit self->resolvedChanged();
    };
    service->spawn(resolveInto(QPointer<MediaFileSource>(this), service->mediaResolver(), m_storedPath, std::move(done)),
                   QStringLiteral("media path resolve"));
}

} // namespace qn
