#pragma once

#include "services/links_export/links_export_codec.h"
#include "core/domain/entities/links_export_document.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// Reads and writes export documents as files. The file work runs off the UI thread.
class LinksExportFileIo {
public:
    explicit LinksExportFileIo(qsizetype maxBytes = kLinksExportMaxBytes) : m_maxBytes(maxBytes) {}

    // Replaces the file's content with the document's JSON text. A text over the size limit throws
    // LinksExportCodecException and leaves the file untouched; the file is replaced whole or not at
    // all. File-system failures throw StorageException.
    QCoro::Task<> writeFile(QString path, LinksExportDocument document) const;
    // Reads and decodes the file (failures as LinksExportCodec's readers, plus StorageException for
    // an unreadable file). A file over the size limit is refused before it is read.
    QCoro::Task<LinksExportDocument> readFile(QString path) const;

    // "quorvelin-links-export-<yyyyMMdd>T<HHmmss>Z.json" for the time in UTC.
    static QString standardFileName(const QDateTime& time);

private:
    qsizetype m_maxBytes;
};

} // namespace qn
