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

// Where a path really leads: every symbolic link on the way is followed, whether what it names is
// there or not, and ".." goes up from where the path has really got to. The part from the first
// missing one on is taken as written (nothing below a missing folder can be a link yet). A relative
// path is taken from the working folder. None when the links go round in circles or one cannot be
// read, or when one holds bytes that are no file name in text (the walk could not follow them).
std::optional<QString> realPathOf(const QString& path);

// The file a stored media path names inside the documents folder, or none when it names anything
// else. Rows store paths relative to the folder; such a path may not climb out of it ("..") nor name
// a drive or stream (":"). An absolute path, which this device's older rows can hold, is kept only
// when it lies below the folder. The path is also judged by where it really leads (realPathOf), so a
// link inside the folder that leads out of it names no file of ours, even before a file is there.
// An empty folder names none.
std::optional<QString> mediaPathInsideFolder(const QString& storedPath, const QString& documentsFolder);

// The same for removing what a stored path names: a link at the path is the entry itself (removing
// it leaves what it names alone), so only the folders on the way are judged by where they really
// lead. None for anything that would remove an entry outside the documents folder.
std::optional<QString> mediaEntryInsideFolder(const QString& storedPath, const QString& documentsFolder);

// Turns stored media paths (relative to the documents folder, or absolute inside it) into files.
// The documents folder is looked up on first use and kept for the resolver's life.
class MediaFileResolver {
public:
    using DocumentsPathLookup = std::function<QCoro::Task<QString>()>;

    explicit MediaFileResolver(DocumentsPathLookup documentsPath = {});

    // Absent, after logging, when the lookup fails or the path names a file outside the documents
    // folder (see mediaPathInsideFolder): a row's path never reaches another file of this computer.
    QCoro::Task<std::optional<ResolvedMedia>> resolve(QString storedPath);
    // The file path whether or not the file exists; callers check.
    QCoro::Task<std::optional<QString>> resolveAbsolutePath(QString storedPath);

private:
    DocumentsPathLookup m_documentsPath;
    std::optional<QString> m_documentsFolder;
};

} // namespace qn
