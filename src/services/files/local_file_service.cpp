/*
 * Copies files into two subfolders of a documents folder and later finds, measures or deletes them
 * by the relative path handed out at saving. Both saves go through copyInto(), which picks a new
 * name and runs copyFile() in the pool. On the way back a relative path is first checked as text
 * by normalizedRelativePath(), then pathInside() judges where it leads on disk; each public method
 * decides whether a refusal throws, gives 0 or is only logged. The object holds just the folder
 * source and the id generator, and asks for the folder anew in each operation.
 */
#include "services/files/local_file_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/media_file_resolver.h"
#include "core/utils/run_in_pool.h"
#include "services/files/file_system_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qn {

namespace {

const QString kLocalFileServiceTag = QStringLiteral("LocalFileService");
const QString kMediaFolder = QStringLiteral("media");
const QString kDocumentsFolder = QStringLiteral("documents");
// 1 MiB. The size limit is checked once per chunk, so a stopped copy has read at most this much
// beyond its limit.
constexpr qint64 kCopyChunk = 1 << 20;

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString lastSegment(const QString& path) {
    // A separator that is missing gives -1, so a bare name is returned whole from index 0. Both
    // kinds may be mixed: in "a/b\c.txt" they sit at 1 and 3, and the result is "c.txt".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

[[noreturn]] void refuseSpecialFile(const QString& source) {
    throw FileSystemException(QStringLiteral("Source is not a regular file"), source);
}

// Only a regular file is copied, and it is looked at before it is opened: opening a named pipe
// waits for a writer for ever (and every later copy queues behind it), a device may never end.
// Where the platform allows it the opened file is looked at again, opened without waiting, so a
// file swapped for a pipe in between is refused too.
void openRegularFile(QFile& in, const QString& source) {
    // isFile() follows links, so a link to a regular file is accepted as a source.
    if (!QFileInfo(source).isFile()) {
        refuseSpecialFile(source);
    }
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw FileSystemException(QStringLiteral("Cannot open source: ") + QString::fromLocal8Bit(strerror(errno)),
                                  source);
    }
    struct stat status {};
    // Asks the open descriptor rather than the name, so the answer holds for the very file that
    // will be read, whatever the name points to by now.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        refuseSpecialFile(source);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From a successful open on, the QFile owns the descriptor and closes it; until then each way
    // out has to close it by hand.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileSystemException(QStringLiteral("Cannot open source: ") + in.errorString(), source);
    }
#else
    in.setFileName(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open source: ") + in.errorString(), source);
    }
#endif
}

// Copies in chunks so a size limit can stop it; a failed or stopped copy leaves nothing behind.
void copyFile(const QString& source, const QString& target, std::optional<qint64> maxBytes) {
    QFile in;
    // Opened before the target is created, so a refused source leaves no empty copy.
    openRegularFile(in, source);
    QFile out(target);
    // NewOnly fails when the target already exists, so no earlier copy is overwritten. The open
    // stays outside the try block: the removal below then only ever meets a file this call
    // created.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw FileSystemException(QStringLiteral("Cannot create copy: ") + out.errorString(), target);
    }
    qint64 total = 0;
    try {
        QByteArray chunk;
        while (true) {
            chunk = in.read(kCopyChunk);
            // An empty read means either the end of the file or a failure; only error() tells them
            // apart, and without it a broken read would pass for a complete copy.
            if (chunk.isEmpty()) {
                if (in.error() != QFileDevice::NoError) {
                    throw FileSystemException(QStringLiteral("Cannot read source: ") + in.errorString(), source);
                }
                break;
            }
            total += chunk.size();
            // Checked before the chunk is written. With a limit of 1500000 and a 3 MiB source, the
            // first chunk (1048576) passes and the second brings the total to 2097152, which is
            // thrown as the bytes seen. A source of exactly the limit is still copied.
            if (maxBytes && total > *maxBytes) {
                throw FileTooLargeException(source, total, *maxBytes);
            }
            if (out.write(chunk) != chunk.size()) {
                throw FileSystemException(QStringLiteral("Cannot write copy: ") + out.errorString(), target);
            }
        }
        // QFile buffers writes, so a full disk may show up only here. It has to happen inside the
        // try block for the partial copy to be removed.
        if (!out.flush()) {
            throw FileSystemException(QStringLiteral("Cannot write copy: ") + out.errorString(), target);
        }
    } catch (...) {
        // remove() closes the file before deleting it. The bare rethrow keeps the exception's
        // type, so a caller can still catch FileTooLargeException.
        out.remove();
        throw;
    }
}

} // namespace

// An empty function counts as not given and is replaced by the default, so both members can be
// called without a check.
LocalFileService::LocalFileService(DocumentsFolder documentsFolder, IdGenerator newId)
    : m_documentsFolder(documentsFolder ? std::move(documentsFolder) : DocumentsFolder(&localAppDocumentsPath)),
      m_newId(newId ? std::move(newId)
                    : IdGenerator([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); })) {}

qint64 LocalFileService::fileLength(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        throw FileSystemException(QStringLiteral("Cannot retrieve length of file"), path);
    }
    return info.size();
}

QString LocalFileService::extensionOf(const QString& path) {
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers no dot (-1) and a leading dot (0), so "README" and ".profile" have no extension.
    // "archive.tar.gz" has its last dot at 11 and gives ".gz".
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot);
}

std::optional<QString> LocalFileService::normalizedRelativePath(const QString& relativePath) {
    // Has to come before the split: skipping empty parts would drop the leading separator and turn
    // "/etc/x" into the acceptable "etc/x".
    if (relativePath.startsWith(QLatin1Char('/')) || relativePath.startsWith(QLatin1Char('\\'))) {
        return std::nullopt;
    }
    QStringList segments;
    for (const QString& segment : relativePath.split(QRegularExpression(QStringLiteral(R"([/\\])")), Qt::SkipEmptyParts)) {
        // One bad segment refuses the whole path; nothing is resolved or dropped, so "media/../x"
        // fails although it would stay inside. The colon catches drives such as "C:". Doubled
        // separators are merely collapsed: "media\\a.png" becomes "media/a.png".
        if (segment == QLatin1String(".") || segment == QLatin1String("..") || segment.contains(QLatin1Char(':'))) {
            return std::nullopt;
        }
        segments.append(segment);
    }
    // Only an empty path gets here without a segment.
    if (segments.isEmpty()) {
        return std::nullopt;
    }
    return segments.join(QLatin1Char('/'));
}

// Checks the text of the path alone. Callers that hand the result out also ask pathInside(), which
// looks at links.
QCoro::Task<QString> LocalFileService::absolutePath(QString relativePath) {
    const auto normalized = normalizedRelativePath(relativePath);
    if (!normalized) {
        throw FileSystemException(QStringLiteral("Invalid relative path"), relativePath);
    }
    const QString folder = co_await m_documentsFolder();
    co_return folder + QLatin1Char('/') + *normalized;
}

QCoro::Task<std::optional<QString>> LocalFileService::pathInside(QString relativePath, PathUse use) {
    const auto normalized = normalizedRelativePath(relativePath);
    if (!normalized) {
        co_return std::nullopt;
    }
    // Judged in the form it is used in, where it really leads: a link inside the folder that leads
    // out of it (the file itself, or a folder on the way) names no file of an entry. A removal
    // takes a link itself away, so for it only the folders on the way count.
    const QString folder = co_await m_documentsFolder();
    co_return use == PathUse::remove ? mediaEntryInsideFolder(*normalized, folder)
                                     : mediaPathInsideFolder(*normalized, folder);
}

// The extension brings its own dot or is empty. Parameters are taken by value because the
// coroutine still needs them after it has been suspended.
QCoro::Task<QString> LocalFileService::copyInto(QString folder, QString sourcePath, QString extension,
                                                std::optional<qint64> maxBytes, QString copyLog) {
    const QString documents = co_await m_documentsFolder();
    const QString targetFolder = documents + QLatin1Char('/') + folder;
    // A fresh id per copy keeps sources with equal names apart, and saving one file twice gives
    // two independent copies.
    const QString name = m_newId() + extension;
    const QString target = targetFolder + QLatin1Char('/') + name;
    AppLogger::log(copyLog + quoted(target), kLocalFileServiceTag);
    // The lambda captures copies, since it runs on another thread. An exception thrown in it fails
    // the save.
    co_await runInPool([targetFolder, sourcePath, target, maxBytes] {
        // mkpath() also succeeds when the folder is already there, so the first save creates it
        // and later ones pass through.
        if (!QDir().mkpath(targetFolder)) {
            throw FileSystemException(QStringLiteral("Cannot create folder"), targetFolder);
        }
        copyFile(sourcePath, target, maxBytes);
    });
    co_return target;
}

QCoro::Task<QString> LocalFileService::saveImage(QString sourcePath, std::optional<qint64> maxBytes) {
    AppLogger::log(QStringLiteral("saveImage called: source=") + quoted(sourcePath), kLocalFileServiceTag);
    // Only existence is tested here. A folder or a pipe passes and is refused later by
    // openRegularFile().
    if (!QFileInfo::exists(sourcePath)) {
        AppLogger::error(QStringLiteral("Source file does not exist: ") + quoted(sourcePath), kLocalFileServiceTag);
        throw FileSystemException(QStringLiteral("Source file does not exist"), sourcePath);
    }
    const QString target = co_await copyInto(kMediaFolder, sourcePath, extensionOf(sourcePath), maxBytes,
                                             QStringLiteral("Copying → "));
    const QFileInfo copy(target);
    AppLogger::log(QStringLiteral("Copy done: exists=%1, size=%2 bytes")
                       .arg(copy.exists() ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(copy.exists() ? copy.size() : -1),
                   kLocalFileServiceTag);
    // The relative form is what entries store; getFile() and the deletes accept it back.
    co_return kMediaFolder + QLatin1Char('/') + copy.fileName();
}

QCoro::Task<QString> LocalFileService::saveImageFromPath(QString path) { return saveImage(std::move(path)); }

QCoro::Task<QString> LocalFileService::saveDocument(QString sourcePath, QString fileName,
                                                    std::optional<qint64> maxBytes) {
    AppLogger::log(QStringLiteral("saveDocument called: source=") + quoted(sourcePath) + QStringLiteral(", filename=") +
                       quoted(fileName),
                   kLocalFileServiceTag);
    if (!QFileInfo::exists(sourcePath)) {
        AppLogger::error(QStringLiteral("Source document does not exist: ") + quoted(sourcePath), kLocalFileServiceTag);
        throw FileSystemException(QStringLiteral("Source document does not exist"), sourcePath);
    }
    // Only the extension of the name the user knows is used, taken from its last segment, so no
    // part of a name from outside can reach the target path.
    QString extension = extensionOf(fileName);
    // "Report.PDF" from "/tmp/8f3a" is stored with ".PDF"; "Report" from "/tmp/x.docx" falls back
    // to ".docx". With neither, the copy has no extension.
    if (extension.isEmpty()) {
        extension = extensionOf(sourcePath);
    }
    const QString target = co_await copyInto(kDocumentsFolder, sourcePath, extension, maxBytes,
                                             QStringLiteral("Copying document → "));
    co_return kDocumentsFolder + QLatin1Char('/') + QFileInfo(target).fileName();
}

QCoro::Task<QString> LocalFileService::saveDocumentFromPath(QString path, QString fileName) {
    return saveDocument(std::move(path), std::move(fileName));
}

QCoro::Task<QString> LocalFileService::getDocumentPath(QString relativePath) {
    const QString path = co_await absolutePath(relativePath);
    // absolutePath() has already thrown for a malformed path, so a refusal here comes from where
    // the path leads on disk. Both give the same message.
    if (!co_await pathInside(relativePath, PathUse::reach)) {
        throw FileSystemException(QStringLiteral("Invalid relative path"), relativePath);
    }
    co_return path;
}

QCoro::Task<QString> LocalFileService::getFile(QString relativePath) {
    const QString path = co_await absolutePath(relativePath);
    // A link inside the folder that leads out of it is no file of an entry: it would hand another
    // file of this computer to a share or an opening.
    const bool inside = (co_await pathInside(relativePath, PathUse::reach)).has_value();
    // A malformed path has thrown "Invalid relative path" above; a path leading outside, a missing
    // file and a folder all end here as "File not found".
    if (!inside || !QFileInfo(path).isFile()) {
        throw FileSystemException(QStringLiteral("File not found"), path);
    }
    co_return path;
}

QCoro::Task<qint64> LocalFileService::getDocumentSize(QString relativePath) {
    const std::optional<QString> path = co_await pathInside(std::move(relativePath), PathUse::reach);
    if (!path) {
        co_return 0;
    }
    co_return co_await getAbsoluteFileSize(*path);
}

// Takes the path as it is, without relating it to the documents folder. Anything but a regular
// file counts as 0.
QCoro::Task<qint64> LocalFileService::getAbsoluteFileSize(QString path) {
    const QFileInfo info(path);
    co_return info.isFile() ? info.size() : 0;
}

QCoro::Task<> LocalFileService::deleteFile(QString relativePath) {
    const std::optional<QString> inside = co_await pathInside(relativePath, PathUse::remove);
    if (!inside) {
        // A refusal is logged and the task ends normally, so the caller gets no exception for it.
        AppLogger::error(QStringLiteral("Refusing to delete outside the documents folder: ") + quoted(relativePath),
                         kLocalFileServiceTag);
        co_return;
    }
    const QString path = *inside;
    co_await runInPool([path] {
        QFile file(path);
        // A file already gone counts as deleted, so repeating a delete does no harm.
        if (file.exists() && !file.remove()) {
            throw FileSystemException(QStringLiteral("Cannot delete file: ") + file.errorString(), path);
        }
    });
}

QCoro::Task<> LocalFileService::deleteDocument(QString relativePath) {
    const std::optional<QString> inside = co_await pathInside(relativePath, PathUse::remove);
    if (!inside) {
        // deleteFile() judges the path again, refuses it the same way and writes the log entry, so
        // the refusal is worded in one place.
        co_await deleteFile(std::move(relativePath));
        co_return;
    }
    const QString path = *inside;
    // The pool reports whether there was a file to remove, so that the log names only documents
    // really deleted.
    const bool existed = co_await runInPool([path] {
        QFile file(path);
        if (!file.exists()) {
            return false;
        }
        if (!file.remove()) {
            throw FileSystemException(QStringLiteral("Cannot delete file: ") + file.errorString(), path);
        }
        return true;
    });
    if (existed) {
        AppLogger::log(QStringLiteral("Deleted document: ") + relativePath, kLocalFileServiceTag);
    }
}

} // namespace qn
