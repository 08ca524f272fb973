/*
 * Stands in for a share sheet and a save dialog on the desktop, using a picker that asks the user
 * for a place. Both classes first await the picker, then write the file through runInPool, and
 * then tell the optional callback the file's name and shown folder. Writing goes through a save
 * file that replaces the target only on commit. If the place refuses the write, it is examined
 * afterwards to find a reason the screens can word.
 */
#include "services/share/desktop_share_sheet.h"

#include "core/utils/run_in_pool.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStorageInfo>

#include <stdexcept>

namespace qn {

namespace {

// The failure carries the folder as the dialog showed it and why, in a kind the screens word; the
// path and the system's reason are for the log.
[[noreturn]] void notWritten(const QString& path, const QString& reason, const QString& folderShown, qint64 bytes) {
    // The reason is worked out from the place itself, not from the system's text, which goes only
    // into the message.
    const SaveLocationFailure failure = saveLocationFailureOf(path, bytes);
    throw SaveLocationNotWritten(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason, folderShown,
                                 failure);
}

void writeWhole(const QString& path, const QByteArray& bytes, const QString& folderShown) {
    QSaveFile file(path);
    // The checks run in order and stop at the first failure. Without a commit the save file drops
    // its temporary data, so a file already at the path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        notWritten(path, file.errorString(), folderShown, bytes.size());
    }
}

// Copies in pieces through a save file, so a failed copy leaves the chosen place as it was.
void copyWhole(const QString& source, const QString& target, const QString& folderShown) {
    // Canonical paths see through links, so saving a file onto itself ends here with nothing to
    // do. A target that does not exist yet has an empty canonical path and so does not match an
    // existing source.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        return;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        // A source that can't be read is no fault of the chosen place, so it is thrown as a plain
        // runtime_error and not as SaveLocationNotWritten.
        throw std::runtime_error(("Cannot read " + source + ": " + in.errorString()).toStdString());
    }
    const qint64 size = in.size();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        notWritten(target, out.errorString(), folderShown, size);
    }
    while (!in.atEnd()) {
        // Pieces of at most 1,048,576 bytes bound the memory used: a file of 2,500,000 bytes goes
        // over as two full pieces and one of 402,848.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            throw std::runtime_error(("Cannot read " + source + ": " + in.errorString()).toStdString());
        }
        if (out.write(chunk) != chunk.size()) {
            notWritten(target, out.errorString(), folderShown, size);
        }
    }
    // Only this step puts the copy in place; leaving the function earlier by an exception discards
    // it.
    if (!out.commit()) {
        notWritten(target, out.errorString(), folderShown, size);
    }
}

} // namespace

// The order of the checks matters, because the first match wins: a missing folder, for one, would
// also fail the writable test and be reported as a lack of permission.
SaveLocationFailure saveLocationFailureOf(const QString& path, qint64 bytes) {
    const QFileInfo file(path);
    if (file.isDir()) {
        return SaveLocationFailure::folderNamed;
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir()) {
        return SaveLocationFailure::folderMissing;
    }
    // The longest name the common file systems hold, in bytes. (A save file's temporary sibling
    // shortens its own name to fit.)
    constexpr qsizetype kMaxNameBytes = 255;
    // Counts encoded bytes, not characters: in UTF-8, 130 Cyrillic letters take 260 bytes and are
    // too long, while 130 Latin letters fit.
    if (QFile::encodeName(file.fileName()).size() > kMaxNameBytes) {
        return SaveLocationFailure::nameTooLong;
    }
    // A file that does not exist yet needs only a writable folder; an existing one must be
    // writable too.
    if (!folder.isWritable() || (file.exists() && !file.isWritable())) {
        return SaveLocationFailure::noPermission;
    }
    const QStorageInfo storage(folder.absoluteFilePath());
    // A negative figure means the free space is unknown and is not taken for a full disk. With
    // 4,096 bytes free, 5,000 wanted bytes give diskFull; exactly 5,000 free bytes do not.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes) {
        return SaveLocationFailure::diskFull;
    }
    return SaveLocationFailure::general;
}

QString SaveLocationPicker::shownFolder(const QString& filePath) const {
    return QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
}

void QtTextClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

// The picker, the clipboard and both callbacks may be empty; share() tests each before using it.
DesktopShareSheet::DesktopShareSheet(std::shared_ptr<SaveLocationPicker> picker,
                                     std::shared_ptr<TextClipboard> clipboard, DialogTitle dialogTitle, Saved saved)
    : m_picker(std::move(picker)), m_clipboard(std::move(clipboard)), m_dialogTitle(std::move(dialogTitle)),
      m_saved(std::move(saved)) {}

QCoro::Task<ShareSheetOutcome> DesktopShareSheet::share(std::optional<QString> text, QList<ShareSheetFile> files) {
    if (files.isEmpty()) {
        if (!text || text->isEmpty() || !m_clipboard) {
            co_return ShareSheetOutcome::unavailable;
        }
        m_clipboard->setText(*text);
        co_return ShareSheetOutcome::shared;
    }
    if (!m_picker) {
        co_return ShareSheetOutcome::unavailable;
    }
    // Asked for once per call, so every file in the list gets the same dialog title.
    const QString title = m_dialogTitle ? m_dialogTitle() : QString();
    for (const ShareSheetFile& file : files) {
        const QString source = file.path;
        // Tested as each file's turn comes, so files saved earlier in the list stay saved when a
        // later one is missing.
        if (!QFileInfo(source).isFile()) {
            co_return ShareSheetOutcome::unavailable;
        }
        std::optional<QString> target;
        // Only the dialog is inside the try; a failed copy further down goes to the caller as an
        // exception.
        try {
            target = co_await m_picker->pickSaveLocation(title, QFileInfo(source).fileName());
        } catch (const SaveLocationUnavailable&) {
            co_return ShareSheetOutcome::unavailable;
        }
        // Cancelling ends the whole share. With three files and a cancel at the second, the first
        // stays saved and the third is not offered.
        if (!target || target->isEmpty()) {
            co_return ShareSheetOutcome::dismissed;
        }
        const QString chosen = *target;
        const QString folderShown = m_picker->shownFolder(chosen);
        co_await runInPool([source, chosen, folderShown] { copyWhole(source, chosen, folderShown); });
        if (m_saved) {
            // Told only after the copy is in place, and with the name the user chose, which may
            // differ from the source's name.
            m_saved(QFileInfo(chosen).fileName(), folderShown);
        }
    }
    co_return ShareSheetOutcome::shared;
}

DesktopSaveFileDialog::DesktopSaveFileDialog(std::shared_ptr<SaveLocationPicker> picker, DesktopShareSheet::Saved saved)
    : m_picker(std::move(picker)), m_saved(std::move(saved)) {}

QCoro::Task<std::optional<QString>> DesktopSaveFileDialog::saveFile(QString dialogTitle, QString suggestedName,
                                                                    QByteArray bytes) {
    // A missing picker is thrown here, where share() answers unavailable, because an absent result
    // already means that the user cancelled.
    if (!m_picker) {
        throw SaveLocationUnavailable();
    }
    const std::optional<QString> target = co_await m_picker->pickSaveLocation(dialogTitle, suggestedName);
    if (!target || target->isEmpty()) {
        co_return std::nullopt;
    }
    const QString chosen = *target;
    const QString folderShown = m_picker->shownFolder(chosen);
    // The lambda holds its own copies; for the byte array that is a shared reference and not a
    // second copy of the data.
    co_await runInPool([chosen, bytes, folderShown] { writeWhole(chosen, bytes, folderShown); });
    if (m_saved) {
        m_saved(QFileInfo(chosen).fileName(), folderShown);
    }
    std::optional<QString> saved = chosen;
    co_return saved;
}

QString DesktopSaveFileDialog::shownFolder(const QString& filePath) const {
    return m_picker ? m_picker->shownFolder(filePath) : SaveFileDialog::shownFolder(filePath);
}

} // namespace qn
