/*
 * Hands the site icon and stored picture calls of a window to the favicon service it owns, and the
 * circle picture calls to the free functions of the same names. The one decision made here is how
 * stored pictures are resolved, which depends on whether there is a documents folder.
 */
#include "state/components/favicon_icons.h"

#include "core/utils/media_file_resolver.h"
#include "services/favicon/favicon_service.h"

namespace qn {

FaviconIcons::FaviconIcons(QObject* parent) : QObject(parent), m_service(std::make_unique<FaviconService>()) {}

// Defined here because the header only forward-declares FaviconService, and unique_ptr needs the
// complete type to delete it.
FaviconIcons::~FaviconIcons() = default;

void FaviconIcons::followProxyOf(const std::shared_ptr<NetworkAccess>& run) { m_service->followProxyOf(run); }

namespace {

// Takes the folder by value, so the coroutine frame owns its own copy and doesn't lean on the
// lambda that called it.
QCoro::Task<QString> givenDocumentsFolder(QString folder) { co_return folder; }

} // namespace

void FaviconIcons::followDocumentsFolder(const QString& folder) {
    // An empty folder takes the resolver away, so one set for an earlier folder is not used any
    // longer.
    if (folder.isEmpty()) {
        m_service->setMediaResolver(nullptr);
        return;
    }
    m_service->setMediaResolver(std::make_shared<MediaFileResolver>([folder] { return givenDocumentsFolder(folder); }));
}

std::optional<QString> FaviconIcons::knownIcon(const QString& domain, int pixelSize) const {
    return m_service->knownIcon(domain, pixelSize);
}

QCoro::Task<std::optional<QUrl>> FaviconIcons::load(QString domain, int pixelSize) {
    return m_service->load(std::move(domain), pixelSize);
}

QCoro::Task<std::optional<QString>> FaviconIcons::resolveMedia(QString storedPath) {
    return m_service->resolveMedia(std::move(storedPath));
}

void FaviconIcons::spawn(QCoro::Task<> task, QString what) { m_service->spawn(std::move(task), std::move(what)); }

QUrl FaviconIcons::circleImageUrl(const QUrl& localFile) { return qn::circleImageUrl(localFile); }

QImage FaviconIcons::readCircleImage(const QString& id, const QSize& requestedSize) {
    return qn::readCircleImage(id, requestedSize);
}

} // namespace qn
