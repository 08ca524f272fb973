#include "core/utils/media_file_resolver.h"

#include "core/utils/app_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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

// As many links as the system itself follows in one path before it gives up.
constexpr int kMaxLinksOnTheWay = 40;

// Below the folder itself: the folder is no file of an entry.
bool liesBelow(const QString& path, const QString& folder) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix, kPathCase);
}

// The length of the root an absolute path starts with ("/", "C:/", "//server/share/"); 0 for a
// relative one.
qsizetype rootLength(const QString& path) {
#ifdef Q_OS_WIN
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        return path.size() >= 3 && path.at(2) == QLatin1Char('/') ? 3 : 2;
    }
    if (path.startsWith(QLatin1String("//"))) {
        const qsizetype server = path.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : path.indexOf(QLatin1Char('/'), server + 1);
        return share < 0 ? path.size() : share + 1;
    }
#endif
    return path.startsWith(QLatin1Char('/')) ? 1 : 0;
}

QString joinedPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// What a link holds, as written in it (a target that climbs with ".." climbs from where the link
// really is); empty when it cannot be read. The system follows the target's bytes, and the walk
// goes on in text: a target whose bytes do not come back from the text unchanged (a name that is
// no text in the file-name encoding, decoded into replacement characters) would be judged as
// another name than the one the system follows, so it counts as unreadable.
QString rawLinkTarget(const QString& link, const QFileInfo& info) {
#ifdef Q_OS_UNIX
    Q_UNUSED(info);
    const QByteArray name = QFile::encodeName(link);
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size()) {
        return {};
    }
    target.truncate(length);
    const QString text = QFile::decodeName(target);
    if (QFile::encodeName(text) != target) {
        return {};
    }
    return text;
#else
    Q_UNUSED(link);
    return info.isJunction() ? info.junctionTarget() : info.symLinkTarget();
#endif
}

} // namespace

std::optional<QString> realPathOf(const QString& path) {
    QString given = QDir::fromNativeSeparators(path);
    if (rootLength(given) == 0) {
        given = QDir::fromNativeSeparators(QDir::current().absoluteFilePath(given));
    }
    const qsizetype root = rootLength(given);
    QString current = given.left(root);
    QStringList pending = given.mid(root).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // Up from where the path has really got to, never above its root.
            current = current.left(std::max(current.lastIndexOf(QLatin1Char('/')), rootLength(current)));
            continue;
        }
        const QString next = joinedPath(current, part);
        const QFileInfo info(next);
        if (info.isSymbolicLink() || info.isJunction()) {
            const QString target = QDir::fromNativeSeparators(rawLinkTarget(next, info));
            if (target.isEmpty() || ++links > kMaxLinksOnTheWay) {
                return std::nullopt;
            }
            // Followed whether what it names is there or not: a file made there later is where the
            // path would lead then.
            const qsizetype targetRoot = rootLength(target);
            if (targetRoot > 0) {
                current = target.left(targetRoot);
            }
            pending = target.mid(targetRoot).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (!info.exists()) {
            // Nothing below a missing part is there yet: the rest counts as written.
            return QDir::cleanPath(joinedPath(next, pending.join(QLatin1Char('/'))));
        }
        current = next;
    }
    return current;
}

namespace {

// The file a stored path names by its text alone (see mediaPathInsideFolder), or none.
std::optional<QString> writtenMediaPath(const QString& storedPath, const QString& documentsFolder) {
    if (storedPath.isEmpty() || documentsFolder.isEmpty()) {
        return std::nullopt;
    }
    const bool absolute = QDir::isAbsolutePath(storedPath) || storedPath.startsWith(QLatin1Char('/')) ||
                          storedPath.startsWith(QLatin1Char('\\'));
    if (absolute) {
        // Judged after "." and ".." are resolved, by the platform's path rules.
        QString file = QDir::cleanPath(storedPath);
        if (!liesBelow(file, QDir::cleanPath(documentsFolder))) {
            return std::nullopt;
        }
        return file;
    }
    // Either separator, as Windows reads both; a drive mark or stream name would lead elsewhere.
    static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
    for (const QString& segment : storedPath.split(separators)) {
        if (segment == QLatin1String("..") || segment.contains(QLatin1Char(':'))) {
            return std::nullopt;
        }
    }
    return documentsFolder + QLatin1Char('/') + storedPath;
}

} // namespace

std::optional<QString> mediaPathInsideFolder(const QString& storedPath, const QString& documentsFolder) {
    const std::optional<QString> file = writtenMediaPath(storedPath, documentsFolder);
    if (!file) {
        return std::nullopt;
    }
    // Judged where it really leads, whether the file is there yet or not: a symbolic link on the
    // way (the file itself, or a folder that is one) could lead out of the documents folder, and a
    // link to a file not made yet would lead there once it is.
    const std::optional<QString> real = realPathOf(*file);
    const std::optional<QString> realFolder = realPathOf(documentsFolder);
    if (!real || !realFolder || !liesBelow(*real, *realFolder)) {
        return std::nullopt;
    }
    return file;
}

std::optional<QString> mediaEntryInsideFolder(const QString& storedPath, const QString& documentsFolder) {
    const std::optional<QString> file = writtenMediaPath(storedPath, documentsFolder);
    if (!file) {
        return std::nullopt;
    }
    // The entry itself is not followed: removing a link removes the link. The folders on the way
    // are, so nothing outside the documents folder is ever removed through a linked folder.
    const QString entry = QDir::fromNativeSeparators(*file);
    const qsizetype cut = entry.lastIndexOf(QLatin1Char('/'));
    const std::optional<QString> realFolderOfEntry = realPathOf(entry.left(std::max<qsizetype>(cut, 1)));
    const std::optional<QString> realFolder = realPathOf(documentsFolder);
    if (!realFolderOfEntry || !realFolder ||
        !liesBelow(joinedPath(*realFolderOfEntry, entry.mid(cut + 1)), *realFolder)) {
        return std::nullopt;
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
