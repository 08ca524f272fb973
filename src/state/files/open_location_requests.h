#pragma once

#include "state/files/file_dialog_requests.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace qn {

// Which file the user wants to open: the desktop's open dialog, offering files with one of the
// extensions (without the dot). Answers the chosen absolute path, absent when the user cancelled;
// throws OpenLocationUnavailable when no dialog can be shown.
class OpenLocationPicker {
public:
    virtual ~OpenLocationPicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickOpenLocation(QString dialogTitle, QStringList extensions) = 0;
};

class OpenLocationUnavailable : public std::runtime_error {
public:
    OpenLocationUnavailable() : std::runtime_error("No open dialog can be shown") {}
};

// The open dialog as the window shows it (see FileDialogRequests). Without a host (no window
// shows the dialog) a request is refused as unavailable.
class OpenLocationRequests : public qn::FileDialogRequests, public OpenLocationPicker {
    Q_OBJECT
    // The dialog's one filter, "PDF, TXT (*.pdf *.txt)".
    Q_PROPERTY(QStringList nameFilters READ nameFilters NOTIFY requestChanged)
public:
    using FileDialogRequests::FileDialogRequests;

    QCoro::Task<std::optional<QString>> pickOpenLocation(QString dialogTitle, QStringList extensions) override;

    QStringList nameFilters() const;

protected:
    // A file with one of the request's extensions (in any case); with none asked for, any file.
    bool offers(const QString& path) const override;

private:
    QStringList m_extensions;
};

} // namespace qn
