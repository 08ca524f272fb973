#pragma once

// The export and import page's own state over the run's controller, made for the page by
// `AppState.linksExportImportView(page)`. The steps through the file dialogs are the dialog
// controller's; their outcomes end in the window's snack bar. The page binds to `controller` for
// the rest.

#include "l10n/localization_scope.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/account_tools/links_export_import_dialog_controller.h"
#include "state/common/session_scope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace qn {

class LinksExportImportView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AppState.linksExportImportView")
    Q_PROPERTY(qn::LinksExportImportController* controller READ controller NOTIFY changed)
    Q_PROPERTY(qn::LinksImportWorkspaceOptions* workspaceOptions READ workspaceOptions NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    // The last operation failed with a message.
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // That message in the user's language: every import failure is worded from the catalogue; an
    // export's failure is told as the controller recorded it.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Which source the main import card offers; always the file for a guest. A page opened while
    // the controller holds an address offers the address.
    Q_PROPERTY(bool sourceIsFile READ sourceIsFile WRITE setSourceIsFile NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    // The base name of the main card's file, "" without one.
    Q_PROPERTY(QString importFileName READ importFileName NOTIFY changed)
    // The second card's file, not yet told to the controller.
    Q_PROPERTY(QString otherImportFile READ otherImportFile NOTIFY changed)
    Q_PROPERTY(QString otherImportFileName READ otherImportFileName NOTIFY changed)
    Q_PROPERTY(bool summaryDialogOpen READ summaryDialogOpen NOTIFY changed)
    // The workspace the selector shows: the chosen target, else the first option.
    Q_PROPERTY(QString selectedWorkspaceId READ selectedWorkspaceId NOTIFY changed)

public:
    struct Deps {
        LinksExportImportController* controller = nullptr;
        // The page's own: the view takes them.
        LinksImportWorkspaceOptions* options = nullptr;
        LinksExportImportDialogController* dialogs = nullptr;
        SessionScope* session = nullptr;
        // Shows a text in the window's snack bar.
        std::function<void(const QString&)> snack;
        LocalizationScope* localization = nullptr;
    };
    explicit LinksExportImportView(Deps deps, QObject* parent = nullptr);

    LinksExportImportController* controller() const { return m_controller; }
    LinksImportWorkspaceOptions* workspaceOptions() const { return m_options; }
    bool isGuest() const;
    bool busy() const;
    bool exporting() const { return m_controller && m_controller->phase() == LinksExportImportPhase::exporting; }
    bool hasError() const {
        return m_controller && m_controller->phase() == LinksExportImportPhase::failed && m_controller->hasError();
    }
    QString errorText() const;
    bool sourceIsFile() const { return m_sourceIsFile || isGuest(); }
    void setSourceIsFile(bool file);
    bool canImport() const;
    QString importFileName() const;
    QString otherImportFile() const { return m_otherImportFile; }
    QString otherImportFileName() const;
    bool summaryDialogOpen() const { return m_summaryOpen; }
    QString selectedWorkspaceId() const;

    // The export into the temporary folder, handed to the save dialog; the temporary file goes
    // once the dialog is done. A cancelled dialog ends quietly.
    Q_INVOKABLE void exportLinks();
    // The open dialog for the main card; a chosen file becomes the controller's source.
    Q_INVOKABLE void pickImportFile();
    Q_INVOKABLE void pickOtherImportFile();
    // The main card's import: from the chosen file, or from the address typed (trimmed).
    Q_INVOKABLE void runImport(const QString& urlText);
    Q_INVOKABLE void runOtherImport();
    // The URL field changed: its trimmed text is the source, an empty one clears it.
    Q_INVOKABLE void urlEdited(const QString& text);
    // A workspace of the selector: its kind "personal" stands for the personal workspace.
    Q_INVOKABLE void chooseWorkspace(const QString& workspaceId, const QString& kind);
    // The summary dialog closed.
    Q_INVOKABLE void closeSummary();

signals:
    void changed();
    // A file was chosen for the main card: the URL field empties.
    void importFileChosen();

private:
    void stateChanged();
    void snack(const QString& text);
    // A failure as the page tells it: from the catalogue when the controller recorded why an import
    // failed, else `recorded`.
    QString failureText(const QString& recorded) const;
    void fileChosen(const QString& path, bool other);
    AppLocalizations* texts() const { return m_localization ? m_localization->localizations() : nullptr; }

    QPointer<LinksExportImportController> m_controller;
    QPointer<LinksImportWorkspaceOptions> m_options;
    QPointer<LinksExportImportDialogController> m_dialogs;
    QPointer<SessionScope> m_session;
    std::function<void(const QString&)> m_snack;
    QPointer<LocalizationScope> m_localization;
    bool m_sourceIsFile = true;
    QString m_otherImportFile;
    bool m_summaryOpen = false;
    bool m_hadSummary = false;
};

} // namespace qn
