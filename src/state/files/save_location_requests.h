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
// A name it will not write (`nameProblem`: only dots, only blanks, a folder's) keeps the dialog
// open and says why; no question is asked about a folder.
class SaveLocationRequests : public qn::FileDialogRequests, public SaveLocationPicker {
    Q_OBJECT
public:
    // What stands against the name the dialog shows.
    enum class NameProblem {
        none,
        // Nothing typed: nothing to say, nothing to save.
        empty,
        // Only blanks: the folder cannot hold such a name.
        onlyBlanks,
        // Only dots: a name the folder would hide (or its own and its parent's names).
        onlyDots,
        // A folder has the name (with the type's extension where it has none).
        folderNamed,
    };
    Q_ENUM(NameProblem)

private:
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
    // What stands against the name shown (`showName`), and the file name it leads to.
    Q_PROPERTY(NameProblem nameProblem READ nameProblem NOTIFY nameProblemChanged)
    Q_PROPERTY(QString problemName READ problemName NOTIFY nameProblemChanged)
    // Save writes the name shown.
    Q_PROPERTY(bool canSave READ canSave NOTIFY nameProblemChanged)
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
    NameProblem nameProblem() const { return m_problem; }
    const QString& problemName() const { return m_problemName; }
    bool canSave() const { return m_problem == NameProblem::none; }

    // The dialog shows this name in this folder: `nameProblem` says what stands against it.
    Q_INVOKABLE void showName(const QUrl& folder, const QString& name);

    // The dialog's Save: the name typed in the folder shown, without blanks around it. A name that
    // leads elsewhere (an absolute path, "sub/name") is taken as typed. A name with a problem ends
    // nothing: `nameProblem` says why.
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
    void nameProblemChanged();

protected:
    void take(const QString& path) override;

private:
    QString extension() const;
    void setReplacing(const QString& path);
    // The file a name typed in a folder leads to, the type's extension added where it has none;
    // empty where it leads nowhere local.
    QString fileFor(const QUrl& folder, const QString& name) const;
    QString withExtension(const QString& path) const;
    void setProblem(NameProblem problem, const QString& name);

    QString m_suggestedName;
    QString m_replacing;
    NameProblem m_problem = NameProblem::empty;
    QString m_problemName;
};

} // namespace qn
