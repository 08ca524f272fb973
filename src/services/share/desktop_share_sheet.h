#pragma once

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
};

class SaveLocationUnavailable : public std::runtime_error {
public:
    SaveLocationUnavailable() : std::runtime_error("No save dialog can be shown") {}
};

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

    DesktopShareSheet(std::shared_ptr<SaveLocationPicker> picker, std::shared_ptr<TextClipboard> clipboard,
                      DialogTitle dialogTitle = {});

    QCoro::Task<ShareSheetOutcome> share(std::optional<QString> text, QList<ShareSheetFile> files) override;

private:
    std::shared_ptr<SaveLocationPicker> m_picker;
    std::shared_ptr<TextClipboard> m_clipboard;
    DialogTitle m_dialogTitle;
};

// The save-file dialog of this desktop: the user picks the place, the bytes are written there
// (replacing a file the user chose to overwrite). Absent when the user cancelled; a place that
// cannot be written, or no dialog, throws.
class DesktopSaveFileDialog final : public SaveFileDialog {
public:
    explicit DesktopSaveFileDialog(std::shared_ptr<SaveLocationPicker> picker);

    QCoro::Task<std::optional<QString>> saveFile(QString dialogTitle, QString suggestedName,
                                                 QByteArray bytes) override;

private:
    std::shared_ptr<SaveLocationPicker> m_picker;
};

} // namespace qn
