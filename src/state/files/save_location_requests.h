#pragma once

#include "services/share/desktop_share_sheet.h"
#include "state/files/file_dialog_requests.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// The save dialog as the window shows it (see FileDialogRequests). Without a host (no window
// shows the dialog) a request is refused as unavailable.
class SaveLocationRequests : public qn::FileDialogRequests, public SaveLocationPicker {
    Q_OBJECT
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY requestChanged)
    // The suggested name in the folder the dialog starts in.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY requestChanged)
public:
    using FileDialogRequests::FileDialogRequests;

    QCoro::Task<std::optional<QString>> pickSaveLocation(QString dialogTitle, QString suggestedName) override;

    const QString& suggestedName() const { return m_suggestedName; }
    QUrl suggestedFile() const;

private:
    QString m_suggestedName;
};

} // namespace qn
