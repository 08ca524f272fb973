#pragma once

#include "core/errors/save_location_failure.h"
#include "services/share/share_sheet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

// Where the user wants a file to go: the desktop's save dialog. Answers the chosen absolute path,
// absent when the user cancelled; throws SaveLocationUnavailable when no dialog can be shown.
class SaveLocationPicker {
public:
    virtual ~SaveLocationPicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickSaveLocation(QString dialogTitle, QString suggestedName) = 0;
    // The folder of a chosen file as the user sees it in the dialog (its whole path unless the
    // dialog says otherwise).
    virtual QString shownFolder(const QString& filePath) const;
};

class SaveLocationUnavailable : public std::runtime_error {
public:
    SaveLocationUnavailable() : std::runtime_error("No save dialog can be shown") {}
};

// The chosen place could not be written. `folderShown` names its folder as the user saw it and
// `failure` says why in words the screens give the user; the message (for the log) carries the
// path and the system's reason.
class SaveLocationNotWritten : public std::runtime_error {
public:
    SaveLocationNotWritten(const QString& message, QString folderShown,
                           SaveLocationFailure failure = SaveLocationFailure::general)
        : std::runtime_error(message.toStdString()), folderShown(std::move(folderShown)), failure(failure) {}
    QString folderShown;
    SaveLocationFailure failure;
};

// Why `bytes` bytes could not be written to `path`, read from the place as it is after the failed
// write: a folder under the name, the folder missing, a name longer than the folder's file system
// holds, no right to write, too little room.
SaveLocationFailure saveLocationFailureOf(const QString& path, qint64 bytes);

// Plain text for the system clipboard.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// The application's clipboard.
class QtTextClipboard final : public TextClipboard {
public:
    void setText(const QString& text) override;
};

// The share sheet of this desktop, which has none of its own: a text alone goes to the clipboard;
// files are saved where the user chooses in the save dialog (a text given with them, an image's
// caption, is not kept: a saved file carries none). Outcomes: shared once the text is on the
// clipboard or every file is saved; dismissed when the user cancels the dialog; unavailable when
// there is nothing to share or no dialog can be shown. A file that cannot be copied throws.
class DesktopShareSheet final : public ShareSheet {
public:
    using DialogTitle = std::function<QString()>;
    // Told of each file saved: its name and its folder as the user sees it.
    using Saved = std::function<void(const QString& fileName, const QString& folderShown)>;

    DesktopShareSheet(std::shared_ptr<SaveLocationPicker> picker, std::shared_ptr<TextClipboard> clipboard,
                      DialogTitle dialogTitle = {}, Saved saved = {});

    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) override;

private:
    std::shared_ptr<SaveLocationPicker> m_picker;
    std::shared_ptr<TextClipboard> m_clipboard;
    DialogTitle m_dialogTitle;
    Saved m_saved;
};

// The save-file dialog of this desktop: the user picks the place, the bytes are written there
// (replacing a file the user chose to overwrite). Absent when the user cancelled; a place that
// cannot be written throws SaveLocationNotWritten, no dialog SaveLocationUnavailable.
class DesktopSaveFileDialog final : public SaveFileDialog {
public:
    // `saved`, when given, is told of each file written (as DesktopShareSheet tells it).
    explicit DesktopSaveFileDialog(std::shared_ptr<SaveLocationPicker> picker, DesktopShareSheet::Saved saved = {});

    QCoro::Task<std::optional<QString>> saveFile(QString dialogTitle, QString suggestedName,
                                                 QByteArray bytes) override;
    QString shownFolder(const QString& filePath) const override;

private:
    std::shared_ptr<SaveLocationPicker> m_picker;
    DesktopShareSheet::Saved m_saved;
};

} // namespace qn
