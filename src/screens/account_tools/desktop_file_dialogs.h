#pragma once

// The platform dialogs of the account tools: choosing a file to open, saving bytes under a name
// the user picks, and the share sheet. The window uses the desktop's own file dialogs; tests put
// fakes in their place and hand back a path.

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
    std::shared_ptr<ShareSheet> share;
};

// The process's dialogs: the desktop's file dialogs and no share sheet until one is set.
DesktopFileDialogs& desktopFileDialogs();

} // namespace qn
