#include "core/utils/media_file_resolver.h"

#include "core/utils/app_logger.h"

#include <QDir>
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

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// Below the folder itself: the folder is no file of an entry.
bool liesBelow(const QString& path, const QString& folder) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix, kPathCase);
}

} // namespace

std::optional<QString> mediaPathInsideFolder(const QString& storedPath, const QString& documentsFolder) {
    if (storedPath.isEmpty() || documentsFolder.isEmpty()) {
        return std::nullopt;
    }
    QString file;
    const bool absolute = QDir::isAbsolutePath(storedPath) || storedPath.startsWith(QLatin1Char('/')) ||
                          storedPath.startsWith(QLatin1Char('\\'));
    if (absolute) {
        // Judged after "." and ".." are resolved, by the platform's path rules.
        file = QDir::cleanPath(storedPath);
        if (!liesBelow(file, QDir::cleanPath(documentsFolder))) {
            return std::nullopt;
        }
    } else {
        // Either separator, as Windows reads both; a drive mark or stream name would lead elsewhere.
        static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
        for (const QString& segment : storedPath.split(separators)) {
            if (segment == QLatin1String("..") || segment.contains(QLatin1Char(':'))) {
                return std::nullopt;
            }
        }
        file = documentsFolder + QLatin1Char('/') + storedPath;
    }
    // A file that is there is judged where it really lies (a symbolic link, or a folder that is
    // one, could lead out of the documents folder); one that is not there yet names nothing else.
    const QFileInfo info(file);
    if (info.exists()) {
        const QString real = info.canonicalFilePath();
        const QString realFolder = QFileInfo(documentsFolder).canonicalFilePath();
        if (real.isEmpty() || realFolder.isEmpty() || !liesBelow(real, realFolder)) {
            return std::nullopt;
        }
    }
    return file;
}

MediaFileResolver::MediaFileResolver(DocumentsPathLookup documentsPath)
    : m_documentsPath(documentsPath ? std::move(documentsPath) : DocumentsPathLookup(&localAppDocumentsPath)) {}

QCoro::Task<std::optional<ResolvedMedia>> MediaFileResolver::resolve(QString storedPath) {
    try {
        if (!m_documentsFolder) {
            m_documentsFolder = co_await m_documentsPath();
        }
        const std::optional<QString> file = mediaPathInsideFolder(storedPath, *m_documentsFolder);
        if (!file) {
            throw std::invalid_argument("A media path names a file outside the documents folder");
        }
        co_return ResolvedMedia(*file);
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
