#include "screens/account_tools/links_export_import_view.h"

#include "core/utils/task_scope.h"
#include "screens/account_tools/desktop_file_dialogs.h"
#include "shell/app_services.h"
#include "shell/root_view.h"
#include "state/state_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace qn {

struct ExportImportFlows {
    using View = QPointer<LinksExportImportView>;
    using Controller = QPointer<LinksExportImportController>;

    static QString failureText(const Controller& controller, const std::exception_ptr& error) {
        if (controller && controller->hasError()) {
            return controller->errorText();
        }
        return stateErrorMessage(error);
    }

    static QCoro::Task<> exportLinks(View view, Controller controller, std::shared_ptr<SaveFileDialog> dialog) {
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
            if (!view || !controller) {
                co_return;
            }
            QFile written(path);
            if (!written.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(("Could not read " + path + ": " + written.errorString()).toStdString());
            }
            const QByteArray bytes = written.readAll();
            written.close();
            QFile::remove(path);
            const QString title = view->m_localizations ? view->m_localizations->linksExportButton() : QString();
            const std::optional<QString> chosen = co_await dialog->saveFile(title, name, bytes);
            if (!view || !chosen || chosen->isEmpty()) {
                co_return;
            }
            if (view->m_localizations) {
                view->snack(view->m_localizations->linksExportSuccess(QFileInfo(*chosen).fileName()));
            }
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (view && view->m_localizations) {
            view->snack(view->m_localizations->linksExportFailed(failureText(controller, error)));
        }
    }

    static QCoro::Task<> pick(View view, std::shared_ptr<OpenFileDialog> dialog, bool other) {
        const QString title = view->m_localizations ? view->m_localizations->linksImportPickFile() : QString();
        const std::optional<QString> path = co_await dialog->openFile(title, QStringLiteral("json"));
        if (!view || !path || path->isEmpty()) {
            co_return;
        }
        if (other) {
            view->m_otherImportFile = *path;
            emit view->changed();
            co_return;
        }
        view->m_sourceIsFile = true;
        view->m_otherImportFile.clear();
        emit view->importFileChosen();
        emit view->changed();
        if (view->m_controller) {
            view->m_controller->setImportFilePath(*path);
        }
    }

    static void startPick(LinksExportImportView* view, bool other) {
        AppServices* run = view->services();
        if (!run || view->busy()) {
            return;
        }
        run->tasks()->spawn(pick(view, desktopFileDialogs().open, other), QStringLiteral("LinksExportImport"),
                            QStringLiteral("choosing the import file"));
    }

    static QCoro::Task<> runImport(View view, Controller controller, bool other) {
        std::exception_ptr error;
        try {
            const std::optional<LinksImportSummary> summary = co_await controller->runImport();
            if (view && other && summary) {
                view->m_otherImportFile.clear();
                emit view->changed();
            }
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (view && view->m_localizations) {
            view->snack(view->m_localizations->linksImportFailed(failureText(controller, error)));
        }
    }
};

void LinksExportImportView::runChanged() {
    // The controller is the run's and outlives the page: only the page's own objects go here.
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
    }
    m_controller = nullptr;
    delete m_options.data();
    AppState* state = appState();
    if (state && state->services()) {
        m_controller = state->linksExportImport(this);
        m_options = state->linksImportWorkspaceOptions(this);
    }
    if (m_controller) {
        connect(m_controller, &LinksExportImportController::stateChanged, this, [this] { stateChanged(); });
        // A page opened again shows what the controller kept: an address typed before, and the
        // summary of an import that ended while the page was closed (not yet seen: closing the
        // summary clears it).
        m_sourceIsFile = m_controller->importSourceKind() != LinksImportSourceKind::url;
    }
    if (m_options) {
        connect(m_options, &LinksImportWorkspaceOptions::changed, this, &LinksExportImportView::changed);
    }
    if (state && state->session()) {
        connect(state->session(), &SessionScope::userIdChanged, this, &LinksExportImportView::changed,
                Qt::UniqueConnection);
    }
    m_hadSummary = false;
    stateChanged();
}

void LinksExportImportView::stateChanged() {
    const bool hasSummary = m_controller && m_controller->state().summary.has_value();
    if (hasSummary && !m_hadSummary && !m_summaryOpen) {
        m_summaryOpen = true;
    }
    m_hadSummary = hasSummary;
    emit changed();
}

bool LinksExportImportView::isGuest() const {
    const AppState* state = appState();
    return !state || !state->session() || state->session()->isGuest();
}

bool LinksExportImportView::busy() const {
    return m_controller && m_controller->busy();
}

void LinksExportImportView::setSourceIsFile(bool file) {
    if (busy() || m_sourceIsFile == file) {
        return;
    }
    m_sourceIsFile = file;
    emit changed();
}

bool LinksExportImportView::canImport() const {
    if (!m_controller) {
        return false;
    }
    if (sourceIsFile()) {
        return !m_controller->importFilePath().isEmpty();
    }
    return !m_controller->importUrl().trimmed().isEmpty();
}

QString LinksExportImportView::importFileName() const {
    return m_controller ? QFileInfo(m_controller->importFilePath()).fileName() : QString();
}

QString LinksExportImportView::otherImportFileName() const {
    return QFileInfo(m_otherImportFile).fileName();
}

QString LinksExportImportView::selectedWorkspaceId() const {
    if (m_controller && !m_controller->targetWorkspaceId().isEmpty()) {
        return m_controller->targetWorkspaceId();
    }
    if (m_options) {
        const QList<WorkspaceEntity> options = m_options->options();
        if (!options.isEmpty()) {
            return options.first().id;
        }
    }
    return QString();
}

void LinksExportImportView::exportLinks() {
    AppServices* run = services();
    if (!run || !m_controller || busy()) {
        return;
    }
    run->tasks()->spawn(ExportImportFlows::exportLinks(this, m_controller, desktopFileDialogs().save),
                        QStringLiteral("LinksExportImport"), QStringLiteral("the export"));
}

void LinksExportImportView::pickImportFile() {
    ExportImportFlows::startPick(this, false);
}

void LinksExportImportView::pickOtherImportFile() {
    ExportImportFlows::startPick(this, true);
}

void LinksExportImportView::runImport(const QString& urlText) {
    AppServices* run = services();
    if (!run || !m_controller || busy()) {
        return;
    }
    if (sourceIsFile()) {
        const QString path = m_controller->importFilePath();
        if (path.isEmpty()) {
            return;
        }
        m_controller->setImportFilePath(path);
    } else {
        const QString url = urlText.trimmed();
        if (url.isEmpty()) {
            return;
        }
        m_controller->setImportUrl(url);
    }
    run->tasks()->spawn(ExportImportFlows::runImport(this, m_controller, false), QStringLiteral("LinksExportImport"),
                        QStringLiteral("the import"));
}

void LinksExportImportView::runOtherImport() {
    AppServices* run = services();
    if (!run || !m_controller || busy() || m_otherImportFile.isEmpty()) {
        return;
    }
    m_controller->setImportFilePath(m_otherImportFile);
    run->tasks()->spawn(ExportImportFlows::runImport(this, m_controller, true), QStringLiteral("LinksExportImport"),
                        QStringLiteral("the import"));
}

void LinksExportImportView::urlEdited(const QString& text) {
    if (!m_controller || busy()) {
        return;
    }
    const QString url = text.trimmed();
    if (url.isEmpty()) {
        m_controller->clearImportSource();
    } else {
        m_controller->setImportUrl(url);
    }
}

void LinksExportImportView::chooseWorkspace(const QString& workspaceId, const QString& kind) {
    if (m_controller) {
        m_controller->setTargetWorkspaceId(kind == QLatin1String("personal") ? QString() : workspaceId);
    }
}

void LinksExportImportView::closeSummary() {
    if (!m_summaryOpen) {
        return;
    }
    m_summaryOpen = false;
    emit changed();
    if (m_controller) {
        m_controller->clearSummary();
    }
}

void LinksExportImportView::snack(const QString& text) {
    AppState* state = appState();
    if (state && state->messenger()) {
        state->messenger()->showText(text);
    }
}

} // namespace qn
