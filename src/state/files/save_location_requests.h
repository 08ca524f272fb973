#pragma once

#include "services/share/desktop_share_sheet.h"
#include "state/files/file_dialog_requests.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// The save dialog as the window shows it (see FileDialogRequests). Without a host (no window
// shows the dialog) a request is refused as unavailable.
//
// The file is of the suggested name's type: a name given without an extension gets that type's.
// A name that is already taken ends nothing yet: the request asks whether to replace that file
// (`replaceAsked`), and only `replace()` ends it with that file; `keep()` goes back to the dialog.
class SaveLocationRequests : public qn::FileDialogRequests, public SaveLocationPicker {
    Q_OBJECT
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY requestChanged)
    // The suggested name in the folder the dialog starts in.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY requestChanged)
    // The type offered, "JSON (*.json)"; empty when the suggested name has no extension.
    Q_PROPERTY(QString nameFilter READ nameFilter NOTIFY requestChanged)
    // The files of that type, for the dialog's list ("*.json"); empty: every file.
    Q_PROPERTY(QStringList nameGlobs READ nameGlobs NOTIFY requestChanged)
    // A file of the chosen name exists: the dialog asks before it is replaced.
    Q_PROPERTY(bool replaceAsked READ replaceAsked NOTIFY replaceAskedChanged)
    Q_PROPERTY(QString replaceName READ replaceName NOTIFY replaceAskedChanged)
    // The folder it lies in, as the user sees it.
    Q_PROPERTY(QString replaceFolder READ replaceFolder NOTIFY replaceAskedChanged)
public:
    using FileDialogRequests::FileDialogRequests;

    QCoro::Task<std::optional<QString>> pickSaveLocation(QString dialogTitle, QString suggestedName) override;
    // The folder under the home folder as "~/Documents"; elsewhere, its whole path.
    QString shownFolder(const QString& filePath) const override;

    const QString& suggestedName() const { return m_suggestedName; }
    QUrl suggestedFile() const;
    QString nameFilter() const;
    QStringList nameGlobs() const;
    bool replaceAsked() const { return !m_replacing.isEmpty(); }
    QString replaceName() const;
    QString replaceFolder() const;

    // The dialog's Save: the name typed in the folder shown. A name that leads elsewhere (an
    // absolute path, "sub/name") is taken as typed.
    Q_INVOKABLE void save(const QUrl& folder, const QString& name);
    // The folder shown, as the user sees it.
    Q_INVOKABLE QString folderShownAs(const QUrl& folder) const;
    // The folder above a local folder; empty at the top.
    Q_INVOKABLE QUrl parentFolder(const QUrl& folder) const;
    // The answers to the replace question.
    Q_INVOKABLE void replace();
    Q_INVOKABLE void keep();

signals:
    void replaceAskedChanged();

protected:
    void take(const QString& path) override;

private:
    QString extension() const;
    void setReplacing(const QString& path);

    QString m_suggestedName;
    QString m_replacing;
};

} // namespace qn
