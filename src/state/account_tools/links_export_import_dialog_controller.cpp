/*
 * Runs an export, a choice of import file and an import as coroutines, and reports how they end
 * through the dialog controller's signals. Each public method checks the collaborators it needs,
 * then spawns the matching static step on the task scope. The steps hold the page and the export
 * controller through QPointer and the dialogs through shared_ptr, so the page may be destroyed
 * while a dialog is open: they test the pointer again after an await before they emit. Thrown
 * errors become a failure signal with a text, and a save place that could not be written has a
 * signal of its own.
 */
#include "state/account_tools/links_export_import_dialog_controller.h"

#include "core/utils/task_scope.h"
#include "core/utils/app_logger.h"
#include "services/share/desktop_share_sheet.h"
#include "services/share/share_sheet.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/files/open_location_requests.h"
#include "state/common/state_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace qn {

// The steps are static and take their arguments by value, because a coroutine keeps by-value
// parameters in its own frame. A reference to the caller's title would dangle once the spawning
// method returned.
struct LinksExportImportDialogSteps {
    using Self = QPointer<LinksExportImportDialogController>;
    using Controller = QPointer<LinksExportImportController>;

    // The controller's own text wins while it reports an error; the exception's message serves
    // when it reports none or has been destroyed.
    static QString failureText(const Controller& controller, const std::exception_ptr& error) {
        if (controller && controller->hasError()) {
            return controller->errorText();
        }
        return stateErrorMessage(error);
    }

    static QCoro::Task<> exportLinks(Self self, Controller controller, std::shared_ptr<SaveFileDialog> dialog,
                                     QString title) {
        // Set only in the catch-all. Success and the unwritten save place both leave with
        // co_return, so reaching the code after the try block means that this holds an exception.
        std::exception_ptr error;
        try {
            const QString name = controller->suggestedExportFileName();
            // A private folder of our own: the document may hold private entries.
            QTemporaryDir folder;
            if (!folder.isValid()) {
                throw std::runtime_error(folder.errorString().toStdString());
            }
            const QString path = folder.filePath(name);
            co_await controller->exportToFile(path);
            // Either object may have been destroyed during the export. Returning here also
            // destroys the folder object, which removes the directory with the exported file in
            // it.
            if (!self || !controller) {
                co_return;
            }
            QFile written(path);
            if (!written.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(("Could not read " + path + ": " + written.errorString()).toStdString());
            }
            // The document is taken into memory and its file deleted before the dialog opens, so
            // no copy stays on disk while the user decides. The close comes first because Windows
            // does not delete an open file.
            const QByteArray bytes = written.readAll();
            written.close();
            QFile::remove(path);
            const std::optional<QString> chosen = co_await dialog->saveFile(title, name, bytes);
            // No value and an empty path both end the export without a signal.
            if (self && chosen && !chosen->isEmpty()) {
                emit self->exportSaved(QFileInfo(*chosen).fileName(), dialog->shownFolder(*chosen));
            }
            // This handler has to stand before the catch-all, since handlers are tried in order;
            // after it, the folder and reason carried by the exception would be lost to the
            // general failure text.
            co_return;
        } catch (const SaveLocationNotWritten& failure) {
            AppLogger::error(QStringLiteral("Export not written"), QStringLiteral("LinksExportImport"),
                             std::current_exception());
            if (self) {
                emit self->exportNotWritten(failure.folderShown, failure.failure);
            }
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (self) {
            emit self->exportFailed(failureText(controller, error));
        }
    }

    // The `other` flag is not interpreted here: it travels with the request and comes back with
    // the path, so the receiver knows which card asked.
    static QCoro::Task<> pick(Self self, std::shared_ptr<OpenLocationPicker> picker, QString title, bool other) {
        const std::optional<QString> path = co_await picker->pickOpenLocation(title, {QStringLiteral("json")});
        if (self && path && !path->isEmpty()) {
            emit self->importFileChosen(*path, other);
        }
    }

    static QCoro::Task<> runImport(Self self, Controller controller, bool other) {
        std::exception_ptr error;
        try {
            const std::optional<LinksImportSummary> summary = co_await controller->runImport();
            // A run that returns no summary emits neither imported nor importFailed, so a listener
            // cannot count on one of the two for each run.
            if (self && summary) {
                emit self->imported(other);
            }
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (self) {
            emit self->importFailed(failureText(controller, error));
        }
    }
};

LinksExportImportDialogController::LinksExportImportDialogController(LinksExportImportDialogDeps deps,
                                                                     QObject* parent)
    : QObject(parent),
      m_controller(deps.controller),
      m_saveDialog(std::move(deps.saveDialog)),
      m_openPicker(std::move(deps.openPicker)),
      m_tasks(std::move(deps.tasks)) {}

void LinksExportImportDialogController::exportLinks(const QString& dialogTitle) {
    if (!m_controller || !m_saveDialog || !m_tasks) {
        return;
    }
    // `this` turns into a QPointer and the dialog pointer is copied as the call is made, so the
    // running step does not depend on this object's members.
    m_tasks->spawn(LinksExportImportDialogSteps::exportLinks(this, m_controller, m_saveDialog, dialogTitle),
                   QStringLiteral("LinksExportImport"), QStringLiteral("the export"));
}

void LinksExportImportDialogController::pickImportFile(const QString& dialogTitle, bool other) {
    if (!m_openPicker || !m_tasks) {
        return;
    }
    m_tasks->spawn(LinksExportImportDialogSteps::pick(this, m_openPicker, dialogTitle, other),
                   QStringLiteral("LinksExportImport"), QStringLiteral("choosing the import file"));
}

void LinksExportImportDialogController::runImport(bool other) {
    if (!m_controller || !m_tasks) {
        return;
    }
    m_tasks->spawn(LinksExportImportDialogSteps::runImport(this, m_controller, other),
                   QStringLiteral("LinksExportImport"), QStringLiteral("the import"));
}

} // namespace qn
