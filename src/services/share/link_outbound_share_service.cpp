/*
 * Turns a link into something that can leave the application: plain text, its local file, or a
 * generated Markdown or HTML document. share() is the entry that absorbs failures; it runs
 * shareMode, which picks the content for the mode and passes it to the share sheet or the save
 * dialog. Generated documents are first written to a temporary file, because the sheet takes files
 * by path. The boolean passed back up says whether the content was handed over, and a user who
 * cancels still counts as that.
 */
#include "services/share/link_outbound_share_service.h"

#include "core/utils/app_logger.h"
#include "core/utils/media_file_resolver.h"
#include "core/utils/run_in_pool.h"
#include "services/files/local_file_service.h"
#include "services/share/desktop_share_sheet.h"
#include "services/share/share_sheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qn {

namespace {

const QString kLinkOutboundShareServiceTag = QStringLiteral("LinkOutboundShare");

// The extension is compared with its dot and in lower case, so "Photo.JPG" is matched as ".jpg".
QString lowerExtension(const QString& path) { return LocalFileService::extensionOf(path).toLower(); }

// An absent path and an empty one both mean that the link has no local file.
bool hasPath(const std::optional<QString>& path) { return path && !path->isEmpty(); }

} // namespace

LinkOutboundShareService::LinkOutboundShareService(std::shared_ptr<LocalFileService> files,
                                                   std::shared_ptr<MediaFileResolver> resolver,
                                                   std::shared_ptr<ShareSheet> shareSheet,
                                                   std::shared_ptr<SaveFileDialog> saveDialog,
                                                   std::shared_ptr<Clock> clock, TempFolder tempFolder)
    : m_files(std::move(files)), m_resolver(std::move(resolver)), m_shareSheet(std::move(shareSheet)),
      m_saveDialog(std::move(saveDialog)), m_clock(std::move(clock)),
      m_tempFolder(tempFolder ? std::move(tempFolder) : TempFolder([] { return QDir::tempPath(); })) {}

QString LinkOutboundShareService::imageMimeType(const QString& path) {
    const QString ext = lowerExtension(path);
    if (ext == QLatin1String(".png")) {
        return QStringLiteral("image/png");
    }
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    if (ext == QLatin1String(".gif")) {
        return QStringLiteral("image/gif");
    }
    if (ext == QLatin1String(".webp")) {
        return QStringLiteral("image/webp");
    }
    if (ext == QLatin1String(".heic")) {
        return QStringLiteral("image/heic");
    }
    // An unlisted extension still counts as an image, since the mode has already settled that;
    // only the exact format is left open.
    return QStringLiteral("image/*");
}

QString LinkOutboundShareService::documentMimeType(const QString& path) {
    const QString ext = lowerExtension(path);
    if (ext == QLatin1String(".pdf")) {
        return QStringLiteral("application/pdf");
    }
    if (ext == QLatin1String(".txt")) {
        return QStringLiteral("text/plain");
    }
    if (ext == QLatin1String(".md") || ext == QLatin1String(".markdown")) {
        return QStringLiteral("text/markdown");
    }
    // The general type for unknown bytes, so a document with an unlisted extension can still be
    // shared.
    return QStringLiteral("application/octet-stream");
}

// Builds the name from up to eight permitted characters of the id, the time and the extension. The
// id "a1:b2/c3-d4e5" at 1700000000000 with "md" gives "quorvelin_share_a1b2c3-d_1700000000000.md".
// An id without permitted characters just leaves that part empty.
QString LinkOutboundShareService::temporaryShareFileName(const QString& linkId, qint64 nowMs, const QString& extension) {
    QString shortId;
    for (const QChar c : linkId) {
        if (shortId.size() == 8) {
            break;
        }
        // Letting through only ASCII letters, digits, "_" and "-" keeps path separators out of the
        // file name, and "%" out of the chained arg calls below.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
            c == u'-') {
            shortId.append(c);
        }
    }
    return QStringLiteral("quorvelin_share_%1_%2.%3").arg(shortId).arg(nowMs).arg(extension);
}

// Ends normally even when sharing fails: the exception is logged and handedOver keeps its default,
// as it is assigned only after shareMode returns.
QCoro::Task<LinkShareResult> LinkOutboundShareService::share(LinkEntity link, LinkShareOutboundMode mode,
                                                             QString saveDialogTitle,
                                                             LinkShareExportSectionTitles sectionTitles) {
    LinkShareResult result;
    try {
        result.handedOver =
            co_await shareMode(std::move(link), mode, std::move(saveDialogTitle), std::move(sectionTitles));
    } catch (const SaveLocationNotWritten& failure) {
        AppLogger::error(QStringLiteral("Shared file not written"), kLinkOutboundShareServiceTag,
                         std::current_exception());
        result.notWrittenIn = failure.folderShown;
        result.failure = failure.failure;
    } catch (...) {
        AppLogger::error(QStringLiteral("Share failed"), kLinkOutboundShareServiceTag, std::current_exception());
    }
    co_return result;
}

// Answers false when the link lacks what the mode needs or the sheet is unavailable; read and
// write errors are left to pass to share().
QCoro::Task<bool> LinkOutboundShareService::shareMode(LinkEntity link, LinkShareOutboundMode mode,
                                                      QString saveDialogTitle,
                                                      LinkShareExportSectionTitles sectionTitles) {
    switch (mode) {
    case LinkShareOutboundMode::linkWithTitle: {
        const QString text = buildLinkWithTitlePlainText(link);
        if (text.isEmpty()) {
            co_return false;
        }
        // An empty file list makes DesktopShareSheet treat this as text alone and put it on the
        // clipboard.
        QList<ShareSheetFile> noFiles;
        const ShareSheetOutcome outcome = co_await m_shareSheet->share(text, std::move(noFiles));
        co_return outcome != ShareSheetOutcome::unavailable;
    }
    case LinkShareOutboundMode::shareLocalImageWithCaption: {
        if (!hasPath(link.localMediaPath)) {
            co_return false;
        }
        const auto path = co_await m_resolver->resolveAbsolutePath(*link.localMediaPath);
        // The resolver may give no path or one without a file behind it; both end here, before the
        // user sees a dialog.
        if (!path || !QFileInfo(*path).isFile()) {
            co_return false;
        }
        const QString title = link.title.trimmed();
        // A title of blanks only is trimmed to nothing and passed as absent, so the sheet gets no
        // empty caption.
        co_return co_await handToSheet(title.isEmpty() ? std::nullopt : std::optional<QString>(title), *path,
                                       imageMimeType(*path));
    }
    case LinkShareOutboundMode::shareLocalDocumentFile: {
        if (!hasPath(link.localMediaPath)) {
            co_return false;
        }
        const QString path = co_await m_files->getFile(*link.localMediaPath);
        // The path is not tested here; DesktopShareSheet answers unavailable if no file is there,
        // which handToSheet turns into false.
        co_return co_await handToSheet(std::nullopt, path, documentMimeType(path));
    }
    case LinkShareOutboundMode::exportMarkdown:
        co_return co_await shareGeneratedFile(link.id, buildMarkdownExport(link, sectionTitles), QStringLiteral("md"),
                                              QStringLiteral("text/markdown"));
    case LinkShareOutboundMode::exportHtml:
        co_return co_await shareGeneratedFile(link.id, buildHtmlExport(link, sectionTitles), QStringLiteral("html"),
                                              QStringLiteral("text/html"));
    case LinkShareOutboundMode::downloadLocalFile: {
        if (!hasPath(link.localMediaPath)) {
            co_return false;
        }
        QString path;
        // The resolver is asked first; the file service is the second source, used when the
        // resolver gives no path or its path is not a file.
        const auto resolved = co_await m_resolver->resolveAbsolutePath(*link.localMediaPath);
        if (resolved && QFileInfo(*resolved).isFile()) {
            path = *resolved;
        } else {
            path = co_await m_files->getFile(*link.localMediaPath);
        }
        // The file is read whole before the dialog opens, so an unreadable one fails before the
        // user is asked for a place.
        const QByteArray bytes = co_await runInPool([path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
            }
            return file.readAll();
        });
        // The returned path is not looked at: a cancelled dialog also leads to true, just as a
        // dismissed sheet does. A place that can't be written throws and reaches the first handler
        // in share().
        co_await m_saveDialog->saveFile(saveDialogTitle, suggestedDownloadFileName(link.localMediaPath, link.title),
                                        bytes);
        co_return true;
    }
    }
    co_return false;
}

// Writes the document completely before the sheet gets its path, since the sheet may start copying
// from it straight away.
QCoro::Task<bool> LinkOutboundShareService::shareGeneratedFile(QString linkId, QString content, QString extension,
                                                               QString mimeType) {
    // An empty export ends before the temporary folder is touched.
    if (content.isEmpty()) {
        co_return false;
    }
    // The time in the name keeps a later export of the same link from replacing an earlier one
    // that may still be in use.
    const QString path = m_tempFolder() + QLatin1Char('/') + temporaryShareFileName(linkId, m_clock->nowMs(), extension);
    co_await runInPool([path, bytes = content.toUtf8()] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            // A plain runtime_error, because the user did not choose this folder; share() logs it
            // and reports no folder or reason.
            throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
        }
    });
    co_return co_await handToSheet(std::nullopt, path, mimeType);
}

QCoro::Task<bool> LinkOutboundShareService::handToSheet(std::optional<QString> text, QString path, QString mimeType) {
    QList<ShareSheetFile> files{ShareSheetFile{path, mimeType}};
    const ShareSheetOutcome outcome = co_await m_shareSheet->share(std::move(text), std::move(files));
    // Only unavailable counts as not handed over; dismissed gives true, because the user did see
    // the dialog and decided.
    co_return outcome != ShareSheetOutcome::unavailable;
}

} // namespace qn
