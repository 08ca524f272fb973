/*
 * Exports a user's links to a file, imports them from a file or an HTTPS address, and lists the
 * workspaces an import can go to. Setters and operations edit a copy of m_state and publish it
 * through setState. An operation enters its busy phase before its first co_await and checks its
 * QPointer before it touches the controller again. importConfigured picks the import route, and
 * its readingFile flag tells fail() whether an error arose while the file was read. Failures are
 * put in the state first and then rethrown to the caller.
 */
#include "state/account_tools/links_export_import_controller.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/web_url_policy.h"
#include "services/links_export/links_export_builder.h"
#include "services/links_export/links_export_codec.h"
#include "core/domain/repositories/link_repository.h"
#include "core/domain/repositories/links_export_import_repository.h"
#include "state/common/session_scope.h"

#include <QUrl>

#include <stdexcept>

namespace qn {

namespace {

const QString kLinksExportImportControllerTag = QStringLiteral("LinksExportImport");
const QString kPublicHttpsOnly = QStringLiteral("Import URL must use HTTPS (public URLs only).");

// An application error or a backend error by its message; anything else by its text form.
QString describeFailure(const std::exception_ptr& error) {
    // Rethrowing is how the type held in an exception_ptr is found; the handlers then choose the
    // text.
    try {
        std::rethrow_exception(error);
    } catch (const AppException& app) {
        return app.message();
    } catch (const QuorvelinApiException& api) {
        return api.message();
    } catch (...) {
        return describeError(error); // any other failure: by its text form
    }
}

// What is wrong with an import file that is no readable export; none for any other failure.
std::optional<MalformedExport> malformedExportOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MalformedExportError& malformed) {
        return malformed.fault();
    } catch (...) {
        return std::nullopt;
    }
}

// Why an import failed, as the screens word it. A fault of the document (its size, its form, its
// fields) counts as such only while the chosen file was being read: a decode that fails later read
// the server's answer.
LinksImportFailure importFailureOf(const std::exception_ptr& error, bool readingFile) {
    try {
        // Handlers are tried from top to bottom, so a type derived from another one caught here
        // has to stand above it.
        std::rethrow_exception(error);
    } catch (const LinksImportSourceRefused& refused) {
        return {refused.kind()};
    } catch (const MalformedExportError&) {
        return {LinksImportFailureKind::malformed};
    } catch (const LinksExportCodecException& codec) {
        switch (codec.fault()) {
        case LinksExportFault::tooLarge:
            // The byte limit is divided down to whole MiB for the message: a limit of 5242880
            // bytes would give 5.
            return {LinksImportFailureKind::tooLarge, {}, static_cast<int>(kLinksExportMaxBytes / (1024 * 1024))};
        case LinksExportFault::notAnObject: return {LinksImportFailureKind::notAnExport};
        case LinksExportFault::missingField: return {LinksImportFailureKind::missingField, codec.field()};
        case LinksExportFault::unsupportedVersion: return {LinksImportFailureKind::unsupportedVersion, codec.field()};
        }
        // Reached when the fault matches none of the cases above, so the handler still returns a
        // kind.
        return {LinksImportFailureKind::notAnExport};
    } catch (const ArgumentError& argument) {
        // The same error outside the file read does not concern a field of the user's document, so
        // its name is dropped.
        return readingFile ? LinksImportFailure{LinksImportFailureKind::missingField, argument.name()}
                           : LinksImportFailure{LinksImportFailureKind::unexpected};
    } catch (const JsonDecodeError&) {
        return {readingFile ? LinksImportFailureKind::notAnExport : LinksImportFailureKind::server};
    } catch (const StorageException&) {
        return {LinksImportFailureKind::unreadableFile};
    } catch (const DatabaseException&) {
        return {LinksImportFailureKind::notStored};
    } catch (const HttpException&) {
        return {LinksImportFailureKind::server};
    } catch (const NetworkException&) {
        return {LinksImportFailureKind::offline};
    } catch (const QuorvelinApiException& api) {
        // A transport failure carries no status: no answer came.
        return {api.statusCode() ? LinksImportFailureKind::server : LinksImportFailureKind::offline};
    } catch (...) {
        return {LinksImportFailureKind::unexpected};
    }
}

// The three failure fields are reset together so that no old reason outlives its message. The
// phase is left alone: after a failed import, choosing a new source ends hasError while the phase
// stays failed until something else sets it.
void clearFailure(LinksExportImportState& state) {
    state.errorMessage.reset();
    state.malformedImport.reset();
    state.importFailure.reset();
}

} // namespace

LinksExportImportController::LinksExportImportController(Deps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    // These are used later without a null check, so a missing one has to stop construction. The
    // session is a raw pointer that this class does not own; fileIo is held by value and needs no
    // test.
    if (!m_deps.session || !m_deps.links || !m_deps.importer || !m_deps.packageInfo || !m_deps.clock ||
        !m_deps.reloadLinkList) {
        throw std::invalid_argument("LinksExportImportController needs the session, the link repository, the importer, "
                                    "the package information, a clock and the list reload");
    }
}

bool LinksExportImportController::busy() const {
    // The phases done and failed do not count as busy, so a new operation can start straight from
    // either.
    return m_state.phase == LinksExportImportPhase::exporting || m_state.phase == LinksExportImportPhase::importing;
}

QVariantMap LinksExportImportController::summaryMap() const {
    // An empty map means there is no summary; an import that brought in nothing still gives all
    // the keys, with zero counts.
    if (!m_state.summary) {
        return {};
    }
    return {{QStringLiteral("imported"), m_state.summary->imported},
            {QStringLiteral("skipped"), m_state.summary->skipped},
            {QStringLiteral("gotContent"), m_state.summary->gotContent},
            {QStringLiteral("aiProcessed"), m_state.summary->aiProcessed},
            {QStringLiteral("skippedAlreadySaved"), m_state.summary->skippedAlreadySaved},
            {QStringLiteral("skippedNotWebAddress"), m_state.summary->skippedNotWebAddress}};
}

void LinksExportImportController::setState(LinksExportImportState state) {
    // The new state is in place before the signal goes out, so slots that call the getters see the
    // new values.
    m_state = std::move(state);
    emit stateChanged();
}

void LinksExportImportController::setIncludePrivate(bool include) {
    LinksExportImportState next = m_state;
    next.includePrivate = include;
    setState(std::move(next));
}

void LinksExportImportController::setProcessPrivate(bool process) {
    LinksExportImportState next = m_state;
    next.processPrivate = process;
    setState(std::move(next));
}

void LinksExportImportController::setImportFilePath(const QString& path) {
    LinksExportImportState next = m_state;
    // Kind, path and address change together, so at most one of the two sources is set. The
    // failure of the earlier source goes with it.
    next.importSourceKind = LinksImportSourceKind::file;
    next.importFilePath = path;
    next.importUrl.reset();
    clearFailure(next);
    setState(std::move(next));
}

void LinksExportImportController::setImportUrl(const QString& url) {
    LinksExportImportState next = m_state;
    next.importSourceKind = LinksImportSourceKind::url;
    next.importUrl = url.trimmed();
    next.importFilePath.reset();
    clearFailure(next);
    setState(std::move(next));
}

void LinksExportImportController::clearImportSource() {
    LinksExportImportState next = m_state;
    // Unlike the two source setters, this keeps a recorded failure.
    next.importSourceKind = LinksImportSourceKind::none;
    next.importFilePath.reset();
    next.importUrl.reset();
    setState(std::move(next));
}

// With the user id "u1", both "" and "u1" are stored as none, while "t9" is kept as it is.
// importConfigured turns none back into the user id when an import starts.
void LinksExportImportController::setTargetWorkspaceId(const QString& workspaceId) {
    LinksExportImportState next = m_state;
    // The personal workspace is addressed by the user id: "none" means the personal workspace.
    if (workspaceId.isEmpty() || workspaceId == m_deps.session->userId()) {
        next.targetWorkspaceId.reset();
    } else {
        next.targetWorkspaceId = workspaceId;
    }
    setState(std::move(next));
}

void LinksExportImportController::clearSummary() {
    LinksExportImportState next = m_state;
    next.phase = LinksExportImportPhase::idle;
    next.summary.reset();
    clearFailure(next);
    setState(std::move(next));
}

QString LinksExportImportController::suggestedExportFileName() const {
    return LinksExportFileIo::standardFileName(m_deps.clock->now());
}

void LinksExportImportController::fail(const std::exception_ptr& error, std::optional<bool> readingImportFile) {
    // Starting from the current state keeps the chosen source and options, so the user can try
    // again without entering them anew.
    LinksExportImportState next = m_state;
    next.phase = LinksExportImportPhase::failed;
    next.errorMessage = describeFailure(error);
    next.malformedImport = malformedExportOf(error);
    // Only runImport passes a value. An export passes none, and importFailure then stays as
    // cleared at its start.
    if (readingImportFile) {
        next.importFailure = importFailureOf(error, *readingImportFile);
    }
    setState(std::move(next));
}

QCoro::Task<> LinksExportImportController::exportToFile(QString path) {
    if (busy()) {
        co_return;
    }
    LinksExportImportState exporting = m_state;
    // Set before the first co_await, so a second call made while this one is suspended finds
    // busy() true and returns.
    exporting.phase = LinksExportImportPhase::exporting;
    clearFailure(exporting);
    exporting.summary.reset();
    setState(std::move(exporting));

    // The controller can be destroyed while this coroutine is suspended; the QPointer then turns
    // null, whereas `this` would dangle.
    QPointer<LinksExportImportController> self(this);
    // The copy keeps the shared collaborators alive even if the controller goes. It does not do so
    // for the session, a raw pointer, so everything needed from it is read before the first
    // co_await.
    const Deps deps = m_deps;
    const SessionScope& session = *deps.session;
    const QString owner = session.userId();
    const std::optional<UserEntity> user = session.currentUser();
    const bool guest = session.isGuest();
    // Taken once, so the builder and the count of left-out entries use the same choice even if the
    // switch is changed during the export.
    const bool includePrivate = m_state.includePrivate;
    const QDateTime exportedAt = deps.clock->now().toUTC();

    LinksExportBuildInput input;
    input.appType = LinksExportAppType::mobile;
    input.exportedAt = exportedAt;
    input.includePrivate = includePrivate;
    // A guest's document carries no user id, though the guest's links are still read by that id
    // below.
    input.userId = guest ? std::nullopt : std::optional<QString>(owner);
    if (user) {
        input.userName = user->displayName ? user->displayName : user->email;
    }
    // Teams that have not loaded count as an empty list and do not hold up the export.
    for (const WorkspaceEntity& workspace :
         workspaceDestinationOptions(session.personalWorkspace(), session.teamWorkspaces().value_or(QList<WorkspaceEntity>()),
                                     owner, exportedAt)) {
        // The personal workspace gets a fixed name whatever its own says; a team without a name is
        // listed by its id.
        const QString name = workspace.isPersonal() ? QStringLiteral("My Links") : workspace.name.value_or(workspace.id);
        input.workspaces.append(LinksExportWorkspaceRef{workspace.id, name});
    }

    int withoutAddress = 0;
    try {
        // Only the first value of the watch is taken, so links changed after it do not reach this
        // document.
        input.links = co_await deps.links->watchAllLinks(owner).first();
        // The inner try keeps an unreadable app version from failing the export; a placeholder
        // version is written instead.
        try {
            input.appVersion = appVersionLabel(co_await deps.packageInfo());
        } catch (...) {
            input.appVersion = QStringLiteral("0.0.0");
        }
        const LinksExportDocument document = LinksExportBuilder::build(input);
        for (const LinkEntity& link : input.links) {
            // Private entries are counted only if the export includes them. With three entries
            // without an address, one of them private, and includePrivate off, the count is 2. An
            // address of blanks alone counts as missing.
            if ((includePrivate || !link.isPrivate) && (!link.url || link.url->trimmed().isEmpty())) {
                ++withoutAddress;
            }
        }
        co_await deps.fileIo.writeFile(path, document);
        // The steps since the first co_await used only locals, so this is the first place that
        // needs the controller. The file is already written even if it has gone.
        if (!self) {
            co_return;
        }
        // Copied from the current state, not from the one at the start, so options changed during
        // the export are not undone.
        LinksExportImportState done = self->m_state;
        done.phase = LinksExportImportPhase::done;
        done.lastExportPath = path;
        // This is the standard name for the export time, which can differ from the file name in
        // the path the caller chose.
        done.lastExportFileName = LinksExportFileIo::standardFileName(exportedAt);
        done.lastExportLinkCount = static_cast<int>(document.links.size());
        done.lastExportWithoutAddressCount = withoutAddress;
        self->setState(std::move(done));
        AppLogger::log(QStringLiteral("Export wrote ") + QString::number(document.links.size()) +
                           QStringLiteral(" links → ") + path,
                       kLinksExportImportControllerTag);
        if (withoutAddress > 0) {
            AppLogger::log(QStringLiteral("Export left out ") + QString::number(withoutAddress) +
                               QStringLiteral(" entries without an address (files and notes)"),
                           kLinksExportImportControllerTag);
        }
    } catch (...) {
        // With the controller gone the failure is dropped and the task ends normally.
        if (!self) {
            co_return;
        }
        // Held in a variable so that the caller receives the same exception that fail() has just
        // recorded.
        const std::exception_ptr failure = std::current_exception();
        self->fail(failure, std::nullopt);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<std::optional<LinksImportSummary>> LinksExportImportController::runImport() {
    if (busy()) {
        co_return std::nullopt;
    }
    LinksExportImportState importing = m_state;
    importing.phase = LinksExportImportPhase::importing;
    clearFailure(importing);
    importing.summary.reset();
    setState(std::move(importing));

    QPointer<LinksExportImportController> self(this);
    // A local copy stays usable after setState below, even if a slot of stateChanged deletes the
    // controller.
    const std::function<void()> reloadLinkList = m_deps.reloadLinkList;
    LinksImportSummary summary;
    // Lives in this frame and is passed by reference, so the handler can see how far
    // importConfigured got. If readFile throws a JsonDecodeError the flag is still true and the
    // kind is notAnExport; the same error from the importer finds it false and gives server.
    bool readingFile = false;
    try {
        summary = co_await importConfigured(readingFile);
    } catch (...) {
        if (!self) {
            co_return std::nullopt;
        }
        const std::exception_ptr failure = std::current_exception();
        self->fail(failure, readingFile);
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Read afresh after the wait, so setters called during the import keep their effect.
    LinksExportImportState done = self->m_state;
    done.phase = LinksExportImportPhase::done;
    done.summary = summary;
    self->setState(std::move(done));
    // Runs only after a successful import, and after the done state and summary have been
    // published.
    reloadLinkList();
    AppLogger::log(QStringLiteral("Import done imported=%1 skipped=%2 gotContent=%3 aiProcessed=%4")
                       .arg(summary.imported)
                       .arg(summary.skipped)
                       .arg(summary.gotContent)
                       .arg(summary.aiProcessed),
                   kLinksExportImportControllerTag);
    co_return summary;
}

QCoro::Task<LinksImportSummary> LinksExportImportController::importConfigured(bool& readingFile) {
    // Both copies are made before any co_await: setters called meanwhile do not alter the running
    // import, and the members are not read again once the controller may be gone.
    const Deps deps = m_deps;
    const LinksExportImportState state = m_state;
    const QString owner = deps.session->userId();
    const QString target = state.targetWorkspaceId.value_or(owner);
    const bool guest = deps.session->isGuest();

    switch (state.importSourceKind) {
    case LinksImportSourceKind::url: {
        const QString address = state.importUrl.value_or(QString()).trimmed();
        // The address is checked before the guest test, so a guest with a bad address hears about
        // the address, and addressNeedsSignIn is reported only for one that passed.
        assertHttpsImportUrl(address);
        if (guest) {
            throw LinksImportSourceRefused(LinksImportFailureKind::addressNeedsSignIn,
                                           QStringLiteral("HTTPS URL import requires a signed-in session. Download the "
                                                          "file and import it locally while offline/guest."));
        }
        // The importer gets either a document or an address, never both: here the document is
        // none, and in the file route below the address is.
        co_return co_await deps.importer->importSignedIn(state.processPrivate, target, std::nullopt, address);
    }
    case LinksImportSourceKind::none:
        throw LinksImportSourceRefused(LinksImportFailureKind::noSource,
                                       QStringLiteral("Choose a local export file or an HTTPS URL to import."));
    case LinksImportSourceKind::file: break;
    }
    const QString path = state.importFilePath.value_or(QString());
    // setImportFilePath accepts an empty path and still sets the kind to file, so that case is
    // refused here as no source.
    if (path.isEmpty()) {
        throw LinksImportSourceRefused(LinksImportFailureKind::noSource, QStringLiteral("Import file path is empty."));
    }
    // If readFile throws, the reset after it is skipped and the flag stays true for runImport's
    // handler. The reset has to come before the importer is called, or its errors would be blamed
    // on the file.
    readingFile = true;
    LinksExportDocument document = co_await deps.fileIo.readFile(path);
    readingFile = false;
    if (guest) {
        // A guest's entries go in without processPrivate, which is passed on only in the signed-in
        // calls.
        co_return co_await deps.importer->importGuest(std::move(document), target, owner);
    }
    // The parsed document is encoded again, so the importer gets the codec's form of it and not
    // the file's own bytes.
    co_return co_await deps.importer->importSignedIn(state.processPrivate, target, LinksExportCodec::encode(document),
                                                     std::nullopt);
}

void LinksExportImportController::assertHttpsImportUrl(const QString& url) {
    if (url.isEmpty()) {
        throw LinksImportSourceRefused(LinksImportFailureKind::noSource, QStringLiteral("Import URL is empty."));
    }
    // Strict mode makes QUrl reject malformed text, where its default mode would try to repair it.
    const QUrl parsed(url, QUrl::StrictMode);
    // Text such as "links.json" has no scheme and ends here as invalidAddress. An http address
    // with a host gets past this test and is refused by the next one as notPublicHttps.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        throw LinksImportSourceRefused(LinksImportFailureKind::invalidAddress,
                                       QStringLiteral("Import URL is not a valid absolute URL."));
    }
    if (parsed.scheme().toLower() != QLatin1String("https") || isNonPublicHost(parsed.host())) {
        throw LinksImportSourceRefused(LinksImportFailureKind::notPublicHttps, kPublicHttpsOnly);
    }
}

// ---- workspace options -------------------------------------------------------------------------

LinksImportWorkspaceOptions::LinksImportWorkspaceOptions(SessionScope* session, std::shared_ptr<Clock> clock,
                                                         QObject* parent)
    : QObject(parent), m_session(session), m_clock(std::move(clock)) {
    if (!session || !m_clock) {
        throw std::invalid_argument("LinksImportWorkspaceOptions needs the session and a clock");
    }
    // The options depend on all three of these, and both properties share the one changed signal,
    // so any of them makes bindings read both again.
    connect(session, &SessionScope::userIdChanged, this, &LinksImportWorkspaceOptions::changed);
    connect(session, &SessionScope::personalWorkspaceChanged, this, &LinksImportWorkspaceOptions::changed);
    connect(session, &SessionScope::teamWorkspacesChanged, this, &LinksImportWorkspaceOptions::changed);
}

QList<WorkspaceEntity> LinksImportWorkspaceOptions::options() const {
    // The session is held by a QPointer and may be destroyed before this object; the list is then
    // empty.
    if (!m_session) {
        return {};
    }
    const QString userId = m_session->userId();
    // A guest's entry is built from the user id and the time alone; the session's workspaces are
    // not consulted.
    if (m_session->isGuest()) {
        return {personalWorkspaceEntity(userId, m_clock->now())};
    }
    return workspaceDestinationOptions(m_session->personalWorkspace(),
                                       m_session->teamWorkspaces().value_or(QList<WorkspaceEntity>()), userId,
                                       m_clock->now());
}

QVariantList LinksImportWorkspaceOptions::optionMaps() const {
    QVariantList out;
    for (const WorkspaceEntity& workspace : options()) {
        // A workspace without a name gets an empty string here, not its id as in the export.
        out.append(QVariantMap{{QStringLiteral("id"), workspace.id},
                               {QStringLiteral("name"), workspace.name.value_or(QString())},
                               {QStringLiteral("kind"), workspace.kind}});
    }
    return out;
}

bool LinksImportWorkspaceOptions::showsWorkspaceSelector() const {
    // The order matters: the session pointer is tested before it is used, and the teams are known
    // to be loaded before the list is dereferenced. Teams not yet loaded and an empty list both
    // give false.
    return m_session && !m_session->isGuest() && m_session->teamWorkspaces() && !m_session->teamWorkspaces()->isEmpty();
}

} // namespace qn
