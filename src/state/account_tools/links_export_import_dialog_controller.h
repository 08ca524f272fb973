#pragma once

#include "core/errors/save_location_failure.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace qn {

class LinksExportImportController;
class OpenLocationPicker;
class SaveFileDialog;
class TaskScope;

struct LinksExportImportDialogDeps {
    // The run's export and import controller.
    LinksExportImportController* controller = nullptr;
    std::shared_ptr<SaveFileDialog> saveDialog;
    std::shared_ptr<OpenLocationPicker> openPicker;
    std::shared_ptr<TaskScope> tasks;
};

// The export and import page's steps through the window's file dialogs, over the run's
// controller: the export goes to a private temporary file, then to where the user saves it; an
// import file is chosen in the open dialog; an import runs and its failure is told. Steps still
// running when the page goes end without telling anyone.
class LinksExportImportDialogController : public QObject {
    Q_OBJECT
public:
    explicit LinksExportImportDialogController(LinksExportImportDialogDeps deps, QObject* parent = nullptr);

    // The export into the temporary folder, handed to the save dialog; the temporary file goes
    // once the dialog is done. A cancelled dialog ends quietly.
    void exportLinks(const QString& dialogTitle);
    // The open dialog offering export documents; `other` marks the second card's choice.
    void pickImportFile(const QString& dialogTitle, bool other);
    // The controller's import of the source it holds.
    void runImport(bool other);

signals:
    // The export was saved: the file's name and its folder as the user saw it in the dialog.
    void exportSaved(const QString& fileName, const QString& folderShown);
    void exportFailed(const QString& reason);
    // The chosen place could not be written: its folder as the user saw it, and why.
    void exportNotWritten(const QString& folderShown, qn::SaveLocationFailure failure);
    void importFileChosen(const QString& path, bool other);
    // An import ended with a summary.
    void imported(bool other);
    void importFailed(const QString& reason);

private:
    friend struct LinksExportImportDialogSteps;

    QPointer<LinksExportImportController> m_controller;
    std::shared_ptr<SaveFileDialog> m_saveDialog;
    std::shared_ptr<OpenLocationPicker> m_openPicker;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
