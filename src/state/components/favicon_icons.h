#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class FaviconService;
class NetworkAccess;

// The site icons and stored pictures the link cards of one window show: the icon views and the
// picture views ask here, so they know nothing of the fetch and its caches. Made with the
// application's favicon service; the window follows the run's proxy choice with it.
class FaviconIcons : public QObject {
    Q_OBJECT

public:
    explicit FaviconIcons(QObject* parent = nullptr);
    ~FaviconIcons() override;

    // The fetch itself, for the window and for tests that point it elsewhere.
    FaviconService& service() { return *m_service; }
    // Icons go through the proxy the run's network access chooses (direct without a run).
    void followProxyOf(const std::shared_ptr<NetworkAccess>& run);
    // Stored pictures are found in the run's documents folder, where the entries' files lie, and
    // only there; without a folder (no run) none is found.
    void followDocumentsFolder(const QString& folder);

    // The icon file of (domain, pixel size) a load of this run found, while it is fresh.
    std::optional<QString> knownIcon(const QString& domain, int pixelSize) const;
    // The icon of (domain, pixel size) to show; none: the view keeps its fallback.
    QCoro::Task<std::optional<QUrl>> load(QString domain, int pixelSize);
    // The stored media path as a local file; none when it cannot be resolved.
    QCoro::Task<std::optional<QString>> resolveMedia(QString storedPath);
    // Runs a view's work to its end (failures are logged); the view checks it is still there.
    void spawn(QCoro::Task<> task, QString what);

    // The address of a local file's (or held bytes') picture clipped to a circle, and the picture
    // such an address names (its part after "image://circle/"), for the window's image provider.
    static QUrl circleImageUrl(const QUrl& localFile);
    static QImage readCircleImage(const QString& id, const QSize& requestedSize);

private:
    std::unique_ptr<FaviconService> m_service;
};

} // namespace qn
