#pragma once

#include "core/errors/app_exception.h"
#include "services/links_export/links_export_file_io.h"
#include "core/domain/entities/links_import_summary.h"
#include "core/domain/entities/workspace_entity.h"
#include "state/window/app_package_info.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class LinkRepository;
class LinksExportImportRepository;
class SessionScope;

namespace LinksExportImportEnums {
Q_NAMESPACE
enum class LinksImportSourceKind { none, file, url };
Q_ENUM_NS(LinksImportSourceKind)
// Exporting and importing are the busy phases.
enum class LinksExportImportPhase { idle, exporting, importing, done, failed };
Q_ENUM_NS(LinksExportImportPhase)
} // namespace LinksExportImportEnums
using LinksExportImportEnums::LinksExportImportPhase;
using LinksExportImportEnums::LinksImportSourceKind;

// Why an import failed, for the screens to word in the user's language (the recorded message is
// English, for the log). A file that is no readable export carries its fault in MalformedExport.
enum class LinksImportFailureKind {
    // The file is no readable export (see LinksExportImportState::malformedImport).
    malformed,
    // Larger than an export may be; `number` holds the limit in MiB.
    tooLarge,
    // Not an object at the top.
    notAnExport,
    // A field the export must have is missing or unreadable; `detail` names it.
    missingField,
    // An export of a schema version this reader does not know; `detail` holds it.
    unsupportedVersion,
    // The file could not be opened or read.
    unreadableFile,
    // Neither a file nor an address was chosen.
    noSource,
    // The address is no absolute address.
    invalidAddress,
    // The address is not a public HTTPS address.
    notPublicHttps,
    // An address needs a signed-in user.
    addressNeedsSignIn,
    // The server could not be reached.
    offline,
    // The server answered with a failure.
    server,
    // The entries could not be stored on this device.
    notStored,
    // Anything else.
    unexpected,
};

struct LinksImportFailure {
    LinksImportFailure() = default;
    LinksImportFailure(LinksImportFailureKind failureKind, QString failureDetail = {}, int failureNumber = 0)
        : kind(failureKind), detail(std::move(failureDetail)), number(failureNumber) {}

    LinksImportFailureKind kind = LinksImportFailureKind::unexpected;
    QString detail;
    int number = 0;
    friend bool operator==(const LinksImportFailure&, const LinksImportFailure&) = default;
};

// The import's own refusal of its source before anything is read, with the kind the screens word.
class LinksImportSourceRefused : public ValidationException {
public:
    LinksImportSourceRefused(LinksImportFailureKind kind, QString message)
        : ValidationException(std::move(message)), m_kind(kind) {}
    LinksImportFailureKind kind() const noexcept { return m_kind; }
    QString typeName() const override { return QStringLiteral("ValidationException"); }

private:
    LinksImportFailureKind m_kind;
};

// The state of the export and import card, replaced whole on every change.
struct LinksExportImportState {
    bool includePrivate = false;
    // Imported private entries may go to AI processing (a signed-in import only).
    bool processPrivate = false;
    LinksImportSourceKind importSourceKind = LinksImportSourceKind::none;
    std::optional<QString> importFilePath;
    std::optional<QString> importUrl;
    // A team workspace to import into; none means the personal workspace.
    std::optional<QString> targetWorkspaceId;
    LinksExportImportPhase phase = LinksExportImportPhase::idle;
    std::optional<LinksImportSummary> summary;
    std::optional<QString> lastExportPath;
    std::optional<QString> lastExportFileName;
    // Entries the last export wrote, and those it could not hold: an export document carries web
    // addresses only, so files and notes without one are left out.
    int lastExportLinkCount = 0;
    int lastExportWithoutAddressCount = 0;
    std::optional<QString> errorMessage;
    // Set with errorMessage when the import file was no readable export: what is wrong with it and
    // on which line, for the screens to word in the user's language.
    std::optional<MalformedExport> malformedImport;
    // Set with errorMessage when an import failed: why, for the screens to word.
    std::optional<LinksImportFailure> importFailure;
};

// The export and import card: writes all of the user's entries to an export document, and imports
// a document from a local file or an HTTPS address into the personal workspace or a chosen team.
// A signed-in user imports through the backend; a guest imports a file locally. One operation at a
// time: an export or import asked for while one runs is ignored. Failures are recorded (phase
// failed, errorMessage) and then passed to the caller. Once the controller is gone, operations
// still running finish without touching anything.
class LinksExportImportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool includePrivate READ includePrivate WRITE setIncludePrivate NOTIFY stateChanged)
    Q_PROPERTY(bool processPrivate READ processPrivate WRITE setProcessPrivate NOTIFY stateChanged)
    Q_PROPERTY(qn::LinksExportImportEnums::LinksImportSourceKind importSourceKind READ importSourceKind NOTIFY stateChanged)
    Q_PROPERTY(QString importFilePath READ importFilePath NOTIFY stateChanged)
    Q_PROPERTY(QString importUrl READ importUrl NOTIFY stateChanged)
    Q_PROPERTY(QString targetWorkspaceId READ targetWorkspaceId NOTIFY stateChanged)
    Q_PROPERTY(qn::LinksExportImportEnums::LinksExportImportPhase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap summary READ summaryMap NOTIFY stateChanged)
    Q_PROPERTY(QString lastExportPath READ lastExportPath NOTIFY stateChanged)
    Q_PROPERTY(QString lastExportFileName READ lastExportFileName NOTIFY stateChanged)
    Q_PROPERTY(int lastExportLinkCount READ lastExportLinkCount NOTIFY stateChanged)
    Q_PROPERTY(int lastExportWithoutAddressCount READ lastExportWithoutAddressCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<LinksExportImportRepository> importer;
        LinksExportFileIo fileIo;
        AppPackageInfoReader packageInfo;
        std::shared_ptr<Clock> clock;
        // Makes the home list reload after an import.
        std::function<void()> reloadLinkList;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit LinksExportImportController(Deps deps, QObject* parent = nullptr);

    const LinksExportImportState& state() const { return m_state; }
    bool includePrivate() const { return m_state.includePrivate; }
    bool processPrivate() const { return m_state.processPrivate; }
    LinksImportSourceKind importSourceKind() const { return m_state.importSourceKind; }
    QString importFilePath() const { return m_state.importFilePath.value_or(QString()); }
    QString importUrl() const { return m_state.importUrl.value_or(QString()); }
    QString targetWorkspaceId() const { return m_state.targetWorkspaceId.value_or(QString()); }
    LinksExportImportPhase phase() const { return m_state.phase; }
    bool busy() const;
    QVariantMap summaryMap() const;
    QString lastExportPath() const { return m_state.lastExportPath.value_or(QString()); }
    QString lastExportFileName() const { return m_state.lastExportFileName.value_or(QString()); }
    int lastExportLinkCount() const { return m_state.lastExportLinkCount; }
    int lastExportWithoutAddressCount() const { return m_state.lastExportWithoutAddressCount; }
    bool hasError() const { return m_state.errorMessage.has_value(); }
    const std::optional<MalformedExport>& malformedImport() const { return m_state.malformedImport; }
    const std::optional<LinksImportFailure>& importFailure() const { return m_state.importFailure; }
    QString errorText() const { return m_state.errorMessage.value_or(QString()); }

    Q_INVOKABLE void setIncludePrivate(bool include);
    Q_INVOKABLE void setProcessPrivate(bool process);
    // Source kind file with the path as given.
    Q_INVOKABLE void setImportFilePath(const QString& path);
    // Source kind url with the trimmed address.
    Q_INVOKABLE void setImportUrl(const QString& url);
    Q_INVOKABLE void clearImportSource();
    // The personal workspace (an empty id, or the user's own id) is stored as none.
    Q_INVOKABLE void setTargetWorkspaceId(const QString& workspaceId);
    Q_INVOKABLE void clearSummary();
    // "quorvelin-links-export-<UTC time>Z.json" for now.
    Q_INVOKABLE QString suggestedExportFileName() const;

    // Writes the export document to the path.
    QCoro::Task<> exportToFile(QString path);
    // Imports the chosen source; none when ignored (busy) or when the controller went meanwhile.
    QCoro::Task<std::optional<LinksImportSummary>> runImport();

    // Refuses an import address that is not an absolute HTTPS address of a public host (loopback,
    // private and link-local hosts are refused: the backend fetches the address and must not be
    // pointed into its own network). Throws LinksImportSourceRefused (a ValidationException).
    static void assertHttpsImportUrl(const QString& url);

signals:
    void stateChanged();

private:
    void setState(LinksExportImportState state);
    // An import's failure (`readingImportFile` set: whether it came while the chosen file was read)
    // also records why, for the screens.
    void fail(const std::exception_ptr& error, std::optional<bool> readingImportFile);
    // `readingFile` holds while the chosen file is read.
    QCoro::Task<LinksImportSummary> importConfigured(bool& readingFile);

    Deps m_deps;
    LinksExportImportState m_state;
};

// The workspaces the import card offers as target, and whether it shows the choice at all.
class LinksImportWorkspaceOptions : public QObject {
    Q_OBJECT
    // Each {id, name, kind}; the personal workspace first.
    Q_PROPERTY(QVariantList options READ optionMaps NOTIFY changed)
    Q_PROPERTY(bool showsWorkspaceSelector READ showsWorkspaceSelector NOTIFY changed)
public:
    LinksImportWorkspaceOptions(SessionScope* session, std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // For a guest the synthetic personal workspace; otherwise the loaded personal workspace (or the
    // synthetic one) and the loaded teams.
    QList<WorkspaceEntity> options() const;
    QVariantList optionMaps() const;
    // Not for a guest; otherwise once the teams have loaded and there is one.
    bool showsWorkspaceSelector() const;

signals:
    void changed();

private:
    QPointer<SessionScope> m_session;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
