/*
 * Backs the page that exports and imports links. The page's actions set the source on the
 * controller and then ask the dialogs object to run; results return as signals and become notes in
 * the user's language. The controller holds the phase, source, target workspace and summary, while
 * the view keeps the page's own choices: which kind of source is shown, the file of the other
 * import and whether the summary is open. Starting an export, an import or a file choice does
 * nothing while the controller is busy.
 */
#include "screens/account_tools/links_export_import_view.h"

#include "core/utils/json.h"
#include "l10n/app_localizations.h"
#include "screens/window/save_location_texts.h"

#include <QFileInfo>

namespace qn {

namespace {

// Most faults are reported with their line. An empty text has none, and for nesting that goes too
// deep the limit is named instead.
QString malformedImportText(const AppLocalizations& t, const MalformedExport& fault) {
    switch (fault.kind) {
    case MalformedExportKind::empty: return t.linksImportInvalidEmpty();
    case MalformedExportKind::endsInsideEntry: return t.linksImportInvalidEndsInsideEntry(fault.line);
    case MalformedExportKind::endsEarly: return t.linksImportInvalidEndsEarly(fault.line);
    case MalformedExportKind::notJson: return t.linksImportInvalidNotJson(fault.line);
    case MalformedExportKind::numberTooLarge: return t.linksImportInvalidNumberTooLarge(fault.line);
    case MalformedExportKind::nestsTooDeep: return t.linksImportInvalidNestsTooDeep(kMaxJsonDepth);
    }
    return t.linksImportInvalidNotJson(fault.line);
}

// Every way an import fails, in the user's language: the recorded message is for the log.
QString importFailureText(const AppLocalizations& t, const LinksImportFailure& failure,
                          const std::optional<MalformedExport>& malformed) {
    switch (failure.kind) {
    case LinksImportFailureKind::malformed:
        // Without details of the fault, the text only says that this is not an export.
        return malformed ? malformedImportText(t, *malformed) : t.linksImportInvalidNoExport();
    case LinksImportFailureKind::tooLarge: return t.linksImportTooLarge(failure.number);
    case LinksImportFailureKind::notAnExport: return t.linksImportInvalidNoExport();
    case LinksImportFailureKind::missingField: return t.linksImportInvalidMissingField(failure.detail);
    case LinksImportFailureKind::unsupportedVersion: return t.linksImportUnsupportedVersion(failure.detail);
    case LinksImportFailureKind::unreadableFile: return t.linksImportUnreadableFile();
    case LinksImportFailureKind::noSource: return t.linksImportChooseSourceHint();
    case LinksImportFailureKind::invalidAddress: return t.linksImportInvalidAddress();
    case LinksImportFailureKind::notPublicHttps: return t.linksImportNotPublicHttps();
    case LinksImportFailureKind::addressNeedsSignIn: return t.linksImportUrlGuestHint();
    case LinksImportFailureKind::offline: return t.linksImportOffline();
    case LinksImportFailureKind::server: return t.linksImportServerFailed();
    case LinksImportFailureKind::notStored: return t.linksImportNotStored();
    case LinksImportFailureKind::unexpected: return t.linksImportUnexpected();
    }
    return t.linksImportUnexpected();
}

} // namespace

LinksExportImportView::LinksExportImportView(Deps deps, QObject* parent)
    : QObject(parent),
      m_controller(deps.controller),
      m_options(deps.options),
      m_dialogs(deps.dialogs),
      m_session(deps.session),
      m_snack(std::move(deps.snack)),
      m_localization(deps.localization) {
    // The view becomes the parent of the options and the dialogs, so both are deleted with it. The
    // controller, session and localization are only listened to.
    if (m_options) {
        m_options->setParent(this);
        connect(m_options, &LinksImportWorkspaceOptions::changed, this, &LinksExportImportView::changed);
    }
    if (m_dialogs) {
        m_dialogs->setParent(this);
        connect(m_dialogs, &LinksExportImportDialogController::exportSaved, this,
                [this](const QString& name, const QString& folder) {
                    // The catalogue is asked for when the signal arrives, not kept from
                    // construction, and without one no note is shown.
                    if (AppLocalizations* t = texts()) {
                        snack(t->linksExportSavedIn(name, folder));
                    }
                });
        connect(m_dialogs, &LinksExportImportDialogController::exportNotWritten, this,
                [this](const QString& folder, SaveLocationFailure failure) {
                    if (AppLocalizations* t = texts()) {
                        snack(t->linksExportFailed(SaveLocationTexts::notWritten(*t, failure, folder)));
                    }
                });
        connect(m_dialogs, &LinksExportImportDialogController::exportFailed, this, [this](const QString& reason) {
            if (AppLocalizations* t = texts()) {
                snack(t->linksExportFailed(reason));
            }
        });
        connect(m_dialogs, &LinksExportImportDialogController::importFailed, this, [this](const QString& reason) {
            if (AppLocalizations* t = texts()) {
                // The signal carries the recorded reason; failureText() replaces it with the
                // catalogue's text where the controller has details.
                snack(t->linksImportFailed(failureText(reason)));
            }
        });
        connect(m_dialogs, &LinksExportImportDialogController::importFileChosen, this,
                &LinksExportImportView::fileChosen);
        connect(m_dialogs, &LinksExportImportDialogController::imported, this, [this](bool other) {
            // The other file is forgotten only after its import has succeeded. A failed import
            // keeps it, so the user can try again without choosing it anew.
            if (other) {
                m_otherImportFile.clear();
                emit changed();
            }
        });
    }
    // The controller is the run's and outlives the page. A page opened again shows what the
    // controller kept: an address typed before, and the summary of an import that ended while the
    // page was closed (not yet seen: closing the summary clears it).
    if (m_controller) {
        connect(m_controller, &LinksExportImportController::stateChanged, this, [this] { stateChanged(); });
        // Any kind other than an address opens the page on the file side.
        m_sourceIsFile = m_controller->importSourceKind() != LinksImportSourceKind::url;
    }
    if (m_session) {
        connect(m_session, &SessionScope::userIdChanged, this, &LinksExportImportView::changed);
    }
    if (m_localization) {
        connect(m_localization, &LocalizationScope::localeChanged, this, &LinksExportImportView::changed);
    }
    // No signal comes for a state reached before the page was opened, so it is read once here;
    // this opens a summary that is already waiting.
    stateChanged();
}

QString LinksExportImportView::failureText(const QString& recorded) const {
    AppLocalizations* t = texts();
    // The controller's details are used only in the failed phase. In another phase they need not
    // belong to this reason, so the recorded text is returned.
    if (!t || !m_controller || m_controller->phase() != LinksExportImportPhase::failed) {
        return recorded;
    }
    // The import failure is looked at first because it covers more kinds; it takes the malformed
    // details along for the one kind that needs them.
    if (m_controller->importFailure()) {
        return importFailureText(*t, *m_controller->importFailure(), m_controller->malformedImport());
    }
    if (m_controller->malformedImport()) {
        return malformedImportText(*t, *m_controller->malformedImport());
    }
    return recorded;
}

QString LinksExportImportView::errorText() const {
    return hasError() ? failureText(m_controller->errorText()) : QString();
}

void LinksExportImportView::fileChosen(const QString& path, bool other) {
    // The other file stays in the view until runOtherImport(), so choosing it leaves the
    // controller's own source alone.
    if (other) {
        m_otherImportFile = path;
        emit changed();
        return;
    }
    m_sourceIsFile = true;
    m_otherImportFile.clear();
    emit importFileChosen();
    emit changed();
    // The controller comes last, so a state change it signals finds the view's fields already
    // updated.
    if (m_controller) {
        m_controller->setImportFilePath(path);
    }
}

void LinksExportImportView::stateChanged() {
    const bool hasSummary = m_controller && m_controller->state().summary.has_value();
    // Opens only on the step from no summary to a summary. The first change that brings one finds
    // m_hadSummary false and opens it; later changes with the same summary find it true, so one
    // that the user has closed does not open again.
    if (hasSummary && !m_hadSummary && !m_summaryOpen) {
        m_summaryOpen = true;
    }
    m_hadSummary = hasSummary;
    emit changed();
}

bool LinksExportImportView::isGuest() const {
    // Without a session the user counts as a guest.
    return !m_session || m_session->isGuest();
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
    // Checks only that the shown source is filled in; whether the file can be read or the address
    // answers comes out during the import.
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
    // chooseWorkspace() stores the personal workspace as an empty target, and an empty target is
    // shown here as the first option. The two agree as long as the personal workspace heads the
    // list.
    if (m_options) {
        const QList<WorkspaceEntity> options = m_options->options();
        if (!options.isEmpty()) {
            return options.first().id;
        }
    }
    return QString();
}

void LinksExportImportView::exportLinks() {
    if (!m_dialogs || !m_controller || busy()) {
        return;
    }
    AppLocalizations* t = texts();
    // Without a catalogue the dialog still opens, with an empty title.
    m_dialogs->exportLinks(t ? t->linksExportButton() : QString());
}

void LinksExportImportView::pickImportFile() {
    if (!m_dialogs || busy()) {
        return;
    }
    AppLocalizations* t = texts();
    // The flag tells the two choices apart: false is for the main import's file and true for the
    // other one's, as in fileChosen().
    m_dialogs->pickImportFile(t ? t->linksImportPickFile() : QString(), false);
}

void LinksExportImportView::pickOtherImportFile() {
    if (!m_dialogs || busy()) {
        return;
    }
    AppLocalizations* t = texts();
    m_dialogs->pickImportFile(t ? t->linksImportPickFile() : QString(), true);
}

void LinksExportImportView::runImport(const QString& urlText) {
    if (!m_dialogs || !m_controller || busy()) {
        return;
    }
    if (sourceIsFile()) {
        const QString path = m_controller->importFilePath();
        if (path.isEmpty()) {
            return;
        }
        // Passed on again right before the run, so the file is the controller's latest source even
        // if an address was typed in between.
        m_controller->setImportFilePath(path);
    } else {
        // Uses the text handed in by the page, not the address stored in the controller, so the
        // import takes what the field holds at that moment.
        const QString url = urlText.trimmed();
        if (url.isEmpty()) {
            return;
        }
        m_controller->setImportUrl(url);
    }
    m_dialogs->runImport(false);
}

void LinksExportImportView::runOtherImport() {
    if (!m_dialogs || !m_controller || busy() || m_otherImportFile.isEmpty()) {
        return;
    }
    // The other import uses the same path setting as the main one, so its file takes the main
    // file's place in the controller.
    m_controller->setImportFilePath(m_otherImportFile);
    m_dialogs->runImport(true);
}

void LinksExportImportView::urlEdited(const QString& text) {
    if (!m_controller || busy()) {
        return;
    }
    const QString url = text.trimmed();
    // An emptied field clears the source, so no blank address is stored.
    if (url.isEmpty()) {
        m_controller->clearImportSource();
    } else {
        m_controller->setImportUrl(url);
    }
}

void LinksExportImportView::chooseWorkspace(const QString& workspaceId, const QString& kind) {
    if (m_controller) {
        // The kind decides, not the id: "w7" with the kind "team" is stored as "w7", while "w1"
        // with the kind "personal" is stored as an empty target.
        m_controller->setTargetWorkspaceId(kind == QLatin1String("personal") ? QString() : workspaceId);
    }
}

void LinksExportImportView::closeSummary() {
    if (!m_summaryOpen) {
        return;
    }
    // Closed in the view before the controller clears its summary. The state change that follows
    // sets m_hadSummary back to false, which lets the next import's summary open.
    m_summaryOpen = false;
    emit changed();
    if (m_controller) {
        m_controller->clearSummary();
    }
}

void LinksExportImportView::snack(const QString& text) {
    // The callback is optional; without it the note is dropped.
    if (m_snack) {
        m_snack(text);
    }
}

} // namespace qn
