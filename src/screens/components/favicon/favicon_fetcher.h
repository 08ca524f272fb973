#pragma once

// The favicon views' C++ side: one small fetcher or source per view, asking the window's
// favicon icons (AppState) for a site's icon or a stored picture's file; results that arrive after
// the view went are dropped. And the window's image provider of pictures clipped to a circle.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickImageProvider>
#include <QUrl>

#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;

namespace qn {

class FaviconIcons;

// The engine's favicon icons (its AppState's); null without one.
FaviconIcons* faviconIconsOf(QQmlEngine* engine);

// Pictures clipped to a circle, registered by prepareScreensEngine: "image://circle/<id>" (see
// FaviconIcons::circleImageUrl) decoded to cover the requested square.
class CircleImageProvider : public QQuickImageProvider {
public:
    CircleImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// One favicon view's load: started once the view knows its pixel size (`active`), again whenever
// the domain or the pixel size changes; `source` is the cached file to show, `hasError` says the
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
