#pragma once

// The platform dialogs of the account tools: choosing a file to open and saving bytes under a name
// the user picks. The window uses the desktop's own file dialogs; tests put fakes in their place
// and hand back a path. (Sharing goes through the run's share sheet, AppState::shareSheet.)

#include "services/share/share_sheet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// The open-file dialog: at most one file with the extension; absent when the user cancelled.
class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(QString dialogTitle, QString extension) = 0;
};

struct DesktopFileDialogs {
    std::shared_ptr<OpenFileDialog> open;
    std::shared_ptr<SaveFileDialog> save;
};

// The process's dialogs: the desktop's file dialogs.
DesktopFileDialogs& desktopFileDialogs();

} // namespace qn
