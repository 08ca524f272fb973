#pragma once

// Site icons and stored pictures for the link cards: fetching a site's favicon from the public
// favicon service through the disk cache, and resolving a stored media path to a file. The views
// hold one small fetcher or source each; results that arrive after the view went are dropped.

#include "core/utils/clock.h"
#include "core/utils/media_file_resolver.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickImageProvider>
#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <QtQmlIntegration/qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace qn {

class NetworkAccess;
class TaskScope;

// Pictures clipped to a circle with true transparency (no shader, so every renderer shows the
// same), registered by prepareScreensEngine: "image://circle/<the local file's UTF-8 path in hex>" (see circleImageUrl) decoded to cover the requested square.
class CircleImageProvider : public QQuickImageProvider {
public:
    CircleImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// The circle picture of a local file, or of bytes held in memory (see faviconBytesUrl).
QUrl circleImageUrl(const QUrl& localFile);
// Fetched icon bytes as an address the circle provider decodes without a file.
QUrl faviconBytesUrl(const QByteArray& bytes);

// What the favicon views share in one engine: the service's address, the cache folder, the clock
// and the connections. The defaults serve the application; tests point it at a fake server.
class FaviconService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr std::chrono::seconds kTimeout{8};
    // Site icons are small; an answer larger than this is not an icon.
    static constexpr qint64 kMaxIconBytes = 1024 * 1024;

    explicit FaviconService(QObject* parent = nullptr);
    ~FaviconService() override;
    static FaviconService* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // The engine's instance (made on first use).
    static FaviconService* of(QQmlEngine* engine);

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

// One favicon view's load: started once the view knows its pixel size (`active`), again whenever
// the domain or the pixel size changes; `source` is the cached file to show, `failed` says the
// view stays on its fallback.
class FaviconFetcher : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY requestChanged)
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY requestChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY requestChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY resultChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY resultChanged)

public:
    explicit FaviconFetcher(QObject* parent = nullptr);
    ~FaviconFetcher() override;

    const QString& domain() const { return m_domain; }
    void setDomain(const QString& domain);
    int pixelSize() const { return m_pixelSize; }
    void setPixelSize(int size);
    bool active() const { return m_active; }
    void setActive(bool active);
    const QUrl& source() const { return m_source; }
    bool hasError() const { return m_failed; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void requestChanged();
    void resultChanged();

private:
    void restart();

    QString m_domain;
    int m_pixelSize = 0;
    bool m_active = false;
    bool m_complete = false;
    QUrl m_source;
    bool m_failed = false;
    // Counts the loads started; a result of an older one is dropped.
    quint64 m_generation = 0;
};

// A stored media path resolved to a local file when the view is created, and again whenever the
// path changes later (a card whose entry gained its picture).
class MediaFileSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString storedPath READ storedPath WRITE setStoredPath NOTIFY storedPathChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY resolvedChanged)
    Q_PROPERTY(bool resolved READ resolved NOTIFY resolvedChanged)
    // Whether the resolved file is there and reads as a picture (else the view's placeholder shows).
    Q_PROPERTY(bool exists READ exists NOTIFY resolvedChanged)

public:
    using QObject::QObject;

    const QString& storedPath() const { return m_storedPath; }
    void setStoredPath(const QString& path);
    const QUrl& source() const { return m_source; }
    bool resolved() const { return m_resolved; }
    bool exists() const { return m_exists; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void storedPathChanged();
    void resolvedChanged();

private:
    QString m_storedPath;
    QUrl m_source;
    bool m_resolved = false;
    bool m_exists = false;
    bool m_completed = false;
    // Counts the resolves started; a result of an older one is dropped.
    quint64 m_generation = 0;

    void resolve();
};

} // namespace qn
