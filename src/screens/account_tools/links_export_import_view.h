#pragma once

// The export and import page's own state and its flows over the run's controller:
// `LinksExportImportView { appState: AppState; localizations: L10n.localizations }`.
// The flows end in the window's snack bar; the page binds to `controller` for the rest.

#include "l10n/app_localizations.h"
#include "screens/window/app_state_view.h"

#include <QPointer>
#include <QString>

namespace qn {

class LinksExportImportView : public qn::AppStateView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::AppLocalizations* localizations MEMBER m_localizations NOTIFY changed)
    Q_PROPERTY(qn::LinksExportImportController* controller READ controller NOTIFY changed)
    Q_PROPERTY(qn::LinksImportWorkspaceOptions* workspaceOptions READ workspaceOptions NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    // The last operation failed with a message.
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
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
    using AppStateView::AppStateView;

    LinksExportImportController* controller() const { return m_controller; }
    LinksImportWorkspaceOptions* workspaceOptions() const { return m_options; }
    bool isGuest() const;
    bool busy() const;
    bool exporting() const { return m_controller && m_controller->phase() == LinksExportImportPhase::exporting; }
    bool hasError() const {
        return m_controller && m_controller->phase() == LinksExportImportPhase::failed && m_controller->hasError();
    }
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

protected:
    void runChanged() override;

private:
    void stateChanged();
    void snack(const QString& text);
    friend struct ExportImportFlows;

    QPointer<AppLocalizations> m_localizations;
    QPointer<LinksExportImportController> m_controller;
    QPointer<LinksImportWorkspaceOptions> m_options;
    bool m_sourceIsFile = true;
    QString m_otherImportFile;
    bool m_summaryOpen = false;
    bool m_hadSummary = false;
};

} // namespace qn
