#include "core/utils/media_file_resolver.h"

#include "core/utils/app_logger.h"

#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <stdexcept>

namespace qn {

QCoro::Task<QString> localAppDocumentsPath() {
    co_return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QImage MediaImageSource::load() const {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (cacheWidth || cacheHeight) {
        QSize full = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
            full.transpose();
        }
        QSize target;
        if (cacheWidth && cacheHeight) {
            target = QSize(*cacheWidth, *cacheHeight);
        } else if (full.isValid() && !full.isEmpty()) {
            target = cacheWidth ? QSize(*cacheWidth, static_cast<int>(std::lround(double(full.height()) *
                                                                                  *cacheWidth / full.width())))
                                : QSize(static_cast<int>(std::lround(double(full.width()) * *cacheHeight /
                                                                     full.height())),
                                        *cacheHeight);
        }
        if (target.isValid() && !target.isEmpty()) {
            if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
                // The reader scales the stored image; it is turned upright afterwards.
                target.transpose();
            }
            reader.setScaledSize(target);
        }
    }
    return reader.read();
}

QCoro::Task<bool> ResolvedMedia::exists() const { co_return QFileInfo::exists(m_path); }

MediaImageSource ResolvedMedia::imageProvider(std::optional<int> cacheWidth, std::optional<int> cacheHeight) const {
    return MediaImageSource{m_path, cacheWidth, cacheHeight};
}

MediaFileResolver::MediaFileResolver(DocumentsPathLookup documentsPath)
    : m_documentsPath(documentsPath ? std::move(documentsPath) : DocumentsPathLookup(&localAppDocumentsPath)) {}

QCoro::Task<std::optional<ResolvedMedia>> MediaFileResolver::resolve(QString storedPath) {
    try {
        if (storedPath.startsWith(QLatin1Char('/'))) {
            co_return ResolvedMedia(storedPath);
        }
        // A relative path names a file inside the documents folder: one that climbs out of it (on
        // either separator, as Windows reads both) names no file of ours.
        static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
        if (storedPath.split(separators).contains(QStringLiteral(".."))) {
            throw std::invalid_argument("A relative media path leaves the documents folder");
        }
        if (!m_documentsFolder) {
            m_documentsFolder = co_await m_documentsPath();
        }
        co_return ResolvedMedia(*m_documentsFolder + QLatin1Char('/') + storedPath);
    } catch (...) {
        AppLogger::error(QStringLiteral("Media path resolve failed"), QStringLiteral("MediaFileResolver"),
                         std::current_exception(), QStringLiteral("media_download"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MediaFileResolver::resolveAbsolutePath(QString storedPath) {
    const auto media = co_await resolve(std::move(storedPath));
    if (!media) {
        co_return std::nullopt;
    }
    co_return media->path();
}

} // namespace qn
