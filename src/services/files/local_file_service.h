#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qn {

// The private store of files that belong to entries: shared, dropped or attached images go to
// "media", documents to "documents", both under the application documents folder, each copy under a
// new UUID name with the source's extension. Entries store the path relative to the documents
// folder, with "/" on every platform. Copies and deletes run off the UI thread; file-system
// failures throw FileSystemException.
//
// A relative path is only ever resolved inside the documents folder: one that is absolute, names a
// drive, or has a "." or ".." segment is refused (FileSystemException "Invalid relative path"), and
// so is one that a symbolic link on the way leads out of the folder, whether what it names is there
// or not.
class LocalFileService {
public:
    using DocumentsFolder = std::function<QCoro::Task<QString>()>;
    using IdGenerator = std::function<QString()>;

    // Without arguments: the platform's documents folder and random version-4 UUIDs.
    explicit LocalFileService(DocumentsFolder documentsFolder = {}, IdGenerator newId = {});

    // maxBytes: stop and throw FileTooLargeException (no copy left behind) once the source has
    // given more bytes than that, for sources whose size could not be read beforehand.
    QCoro::Task<QString> saveImage(QString sourcePath, std::optional<qint64> maxBytes = std::nullopt);
    QCoro::Task<QString> saveImageFromPath(QString path);
    // fileName: the name the user knows the file by; its extension wins over the source's.
    QCoro::Task<QString> saveDocument(QString sourcePath, QString fileName,
                                      std::optional<qint64> maxBytes = std::nullopt);
    QCoro::Task<QString> saveDocumentFromPath(QString path, QString fileName);

    // The absolute path; only the links on the way are looked at, not the file.
    QCoro::Task<QString> getDocumentPath(QString relativePath);
    // The absolute path of an existing file that really lies in the documents folder (not through a
    // link leading out of it); FileSystemException "File not found" otherwise.
    QCoro::Task<QString> getFile(QString relativePath);
    // 0 for a missing file (or an invalid relative path).
    QCoro::Task<qint64> getDocumentSize(QString relativePath);
    QCoro::Task<qint64> getAbsoluteFileSize(QString path);
    // Nothing happens for a missing file; a link is removed itself, never what it names.
    QCoro::Task<> deleteFile(QString relativePath);
    QCoro::Task<> deleteDocument(QString relativePath);

    // The length of a regular file; FileSystemException when there is none or it cannot be read.
    static qint64 fileLength(const QString& path);
    // The extension of a path's last segment, dot included: from its last dot to the end; empty
    // when there is no dot or only a leading one. "/" and "\" both end a segment.
    static QString extensionOf(const QString& path);
    // The stored form of a relative path ("/" separators), or absent when it would leave the
    // documents folder.
    static std::optional<QString> normalizedRelativePath(const QString& relativePath);

private:
    QCoro::Task<QString> copyInto(QString folder, QString sourcePath, QString extension,
                                  std::optional<qint64> maxBytes, QString copyLog);
    QCoro::Task<QString> absolutePath(QString relativePath);
    // What a path is judged for: reaching a file (where it really leads), or removing the entry
    // at it (a link there is taken away itself; the folders on the way are judged).
    enum class PathUse { reach, remove };
    // The absolute path when the relative one names an entry inside the documents folder, judged
    // for the use; none otherwise.
    QCoro::Task<std::optional<QString>> pathInside(QString relativePath, PathUse use);

    DocumentsFolder m_documentsFolder;
    IdGenerator m_newId;
};

} // namespace qn
