#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qn {

// Path of the platform's application documents folder, under which media paths are stored.
QCoro::Task<QString> localAppDocumentsPath();

// An image source for the screens: decodes the file scaled to the requested size (one side given
// keeps the aspect ratio; none decodes at full size).
struct MediaImageSource {
    QString path;
    std::optional<int> cacheWidth;
    std::optional<int> cacheHeight;

    QImage load() const;
};

// A stored media path resolved to a file on this device.
class ResolvedMedia {
public:
    explicit ResolvedMedia(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    QCoro::Task<bool> exists() const;
    MediaImageSource imageProvider(std::optional<int> cacheWidth = std::nullopt,
                                   std::optional<int> cacheHeight = std::nullopt) const;

private:
    QString m_path;
};

// Turns stored media paths (absolute, or relative to the documents folder) into files. The
// documents folder is looked up on first use and kept for the resolver's life.
class MediaFileResolver {
public:
    using DocumentsPathLookup = std::function<QCoro::Task<QString>()>;

    explicit MediaFileResolver(DocumentsPathLookup documentsPath = {});

    // Absent, after logging, when the lookup fails or a relative path climbs out of the folder
    // (".."); an absolute path is taken as it is.
    QCoro::Task<std::optional<ResolvedMedia>> resolve(QString storedPath);
    // The file path whether or not the file exists; callers check.
    QCoro::Task<std::optional<QString>> resolveAbsolutePath(QString storedPath);

private:
    DocumentsPathLookup m_documentsPath;
    std::optional<QString> m_documentsFolder;
};

} // namespace qn
