/*
 * Moves export documents between disk and memory, with LinksExportCodec doing the conversion to
 * and from JSON text. Both directions run wholly inside one pool job, so encoding and parsing stay
 * off the caller's thread along with the file access. The same byte limit applies both ways, and
 * an exception thrown in the job reaches whoever awaits the task.
 */
#include "services/links_export/links_export_file_io.h"

#include "core/errors/app_exception.h"
#include "core/utils/run_in_pool.h"

#include <QFile>
#include <QSaveFile>

namespace qn {

QCoro::Task<> LinksExportFileIo::writeFile(QString path, LinksExportDocument document) const {
    // Copied into a local so that the pool job captures the number and not this object.
    const qsizetype maxBytes = m_maxBytes;
    co_await runInPool([path, document = std::move(document), maxBytes] {
        const QByteArray bytes = LinksExportCodec::encodeJsonBytes(document);
        // Checked before the target is opened, so an oversized document touches nothing on disk.
        if (bytes.size() > maxBytes) {
            throw LinksExportCodecException(LinksExportFault::tooLarge, LinksExportCodec::sizeLimitMessage(maxBytes));
        }
        // Written beside the target and renamed over it, so a failed write never leaves half a file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw StorageException(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
        }
        // A short write skips commit(), and the QSaveFile destructor then discards the temporary
        // file; without commit() the target keeps its old content.
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            throw StorageException(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
        }
    });
}

QCoro::Task<LinksExportDocument> LinksExportFileIo::readFile(QString path) const {
    const qsizetype maxBytes = m_maxBytes;
    co_return co_await runInPool([path, maxBytes] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw StorageException(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
        }
        // One byte past the limit is enough to know the file is too large.
        const QByteArray bytes = file.read(maxBytes + 1);
        // A failed read can also return an empty array, so the error state is checked before the
        // bytes are taken for an empty file.
        if (file.error() != QFileDevice::NoError) {
            throw StorageException(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
        }
        // With a limit of 10 bytes, a 10-byte file yields 10 and passes, while a 500-byte file
        // yields 11 and is refused.
        if (bytes.size() > maxBytes) {
            throw LinksExportCodecException(LinksExportFault::tooLarge, LinksExportCodec::sizeLimitMessage(maxBytes));
        }
        return LinksExportCodec::decodeJsonBytes(bytes);
    });
}

QString LinksExportFileIo::standardFileName(const QDateTime& time) {
    // The Z is quoted literal text, so the conversion to UTC must come first to make it true:
    // 14:30:00 at UTC+2 becomes T123000Z.
    return QStringLiteral("quorvelin-links-export-") + time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
           QStringLiteral(".json");
}

} // namespace qn
