#pragma once

#include "core/errors/save_location_failure.h"
#include "core/models/link_share_outbound_mode.h"
#include "core/utils/clock.h"
#include "core/utils/link_share_export.h"
#include "core/domain/entities/link_entity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class LocalFileService;
class MediaFileResolver;
class SaveFileDialog;
class ShareSheet;

// How handing an entry over ended. A file that could not be written where the user chose names its
// folder as the user saw it and why, for the screens to word; the path and the system's text went
// to the log.
struct LinkShareResult {
    bool handedOver = false;
    // The folder shown in the save dialog, set only when the chosen place could not be written.
    std::optional<QString> notWrittenIn;
    SaveLocationFailure failure = SaveLocationFailure::general;
};

// Hands one entry to the system share sheet, or saves its local file where the user chooses.
class LinkOutboundShareService {
public:
    using TempFolder = std::function<QString()>;

    // Without a temporary folder, the platform's.
    LinkOutboundShareService(std::shared_ptr<LocalFileService> files, std::shared_ptr<MediaFileResolver> resolver,
                             std::shared_ptr<ShareSheet> shareSheet, std::shared_ptr<SaveFileDialog> saveDialog,
                             std::shared_ptr<Clock> clock, TempFolder tempFolder = {});

    // Handed over when the sheet was shown and did not report itself unavailable (dismissing counts),
    // or the save dialog was shown and its file written (a cancel counts); not when there was nothing
    // to share, the file was missing, the sheet was unavailable, or anything failed, the chosen
    // place not written saying where and why. Never throws.
    QCoro::Task<LinkShareResult> share(LinkEntity link, LinkShareOutboundMode mode, QString saveDialogTitle,
                            LinkShareExportSectionTitles sectionTitles);

    static QString imageMimeType(const QString& path);
    static QString documentMimeType(const QString& path);
    // "quorvelin_share_<short id>_<ms>.<extension>"
    static QString temporaryShareFileName(const QString& linkId, qint64 nowMs, const QString& extension);

private:
    QCoro::Task<bool> shareMode(LinkEntity link, LinkShareOutboundMode mode, QString saveDialogTitle,
                                LinkShareExportSectionTitles sectionTitles);
    QCoro::Task<bool> shareGeneratedFile(QString linkId, QString content, QString extension, QString mimeType);
    QCoro::Task<bool> handToSheet(std::optional<QString> text, QString path, QString mimeType);

    std::shared_ptr<LocalFileService> m_files;
    std::shared_ptr<MediaFileResolver> m_resolver;
    std::shared_ptr<ShareSheet> m_shareSheet;
    std::shared_ptr<SaveFileDialog> m_saveDialog;
    std::shared_ptr<Clock> m_clock;
    TempFolder m_tempFolder;
};

} // namespace qn
