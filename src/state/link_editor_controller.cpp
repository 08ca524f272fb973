/*
 * Holds the state of the form that creates a link entry or edits a stored one, and carries out its
 * save. A new form is filled from a share prefill, an edit form from the first entity the link
 * detail delivers. save() copies the form into a SaveInput, and runSave works from that copy in a
 * fixed order: hash, duplicate check, AI consent, file copy, write, tags, hand-over. Coroutines
 * can outlast the editor, so they hold it by QPointer and keep what must survive in Shared.
 * Questions to the user leave as signals and return through one pending promise. firstFrame starts
 * the use of the add-link session and screenClosed ends it.
 */
#include "state/link_editor_controller.h"

#include "core/constants/app_constants.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/capture_content_hash.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"
#include "services/files/local_file_service.h"
#include "state/add_link_session_notifier.h"
#include "state/link_detail.h"
#include "state/qml_action.h"
#include "state/session_scope.h"
#include "state/tag_list_model.h"
#include "state/workspace_rules.h"

#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace qn {

namespace {

const QString kShareTag = QStringLiteral("ShareIntake");
const QString kEditorTag = QStringLiteral("LinkEditor");
constexpr std::chrono::milliseconds kAttachmentPathLimit{2000};

// Log lines use this so that a missing or blank value still shows up: a text of only spaces gives
// the placeholder, " a " gives "a".
QString orEmpty(const std::optional<QString>& text, const QString& empty) {
    return text && !text->trimmed().isEmpty() ? text->trimmed() : empty;
}

// A blank field is saved as no value rather than as an empty string, so later tests need only ask
// whether the optional is set.
std::optional<QString> linkEditorControllerNonEmpty(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// QUrl reads a text without a scheme as a relative path, so its host comes back empty.
// titleFillWanted therefore tests for an empty host before comparing.
QString linkEditorControllerHostOf(const QString& url) { return QUrl(url.trimmed()).host(); }

// The document folder's absolute path of an attachment, or none when it takes longer than the
// limit or fails: the hash then goes without the file.
QCoro::Task<std::optional<QString>> attachmentPathWithin(std::shared_ptr<LocalFileService> files,
                                                         std::shared_ptr<Clock> clock, QString relativePath) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    auto settled = std::make_shared<bool>(false);
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    // The timer and the lookup both hold a copy of this. Whichever calls first settles the
    // promise, and the other finds the shared flag set and returns without adding a second result.
    auto finish = [promise, settled](std::optional<QString> value) {
        if (*settled) {
            return;
        }
        *settled = true;
        promise->addResult(std::move(value));
        promise->finish();
    };
    ScopedTimer limit(clock, kAttachmentPathLimit, [finish] { finish(std::nullopt); });
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame while captures live only as long as the lambda object.
    auto resolve = [](std::shared_ptr<LocalFileService> service, QString path,
                      std::function<void(std::optional<QString>)> done) -> QCoro::Task<> {
        try {
            done(co_await service->getDocumentPath(std::move(path)));
        } catch (...) {
            done(std::nullopt);
        }
    };
    QCoro::Task<> running = resolve(files, relativePath, finish);
    std::optional<QString> result = co_await future;
    limit.cancel();
    // The lookup may still run after the limit: it only reaches the settled promise.
    if (!running.isReady()) {
        co_await std::move(running);
    }
    co_return result;
}

} // namespace

// What outlives the editor object: a save that runs on after the screen closed, and the owned
// prefill file that must not be deleted under an entry that points at it.
struct LinkEditorController::Shared {
    bool closed = false;
    bool saving = false;
    bool saved = false;
    // The prefill's file belongs to this editor.
    bool ownsPrefillMedia = false;
    // Set only together with ownsPrefillMedia, and emptied once the file is handed to deletion or
    // the user removes the attachment.
    std::optional<QString> ownedMediaPath;
    // An entry was written with the owned file as its media path.
    bool entryKeepsOwnedMedia = false;
    // The screen closed while a save ran: the save decides about the owned file when it ends.
    bool deleteOwnedWhenSaveEnds = false;
    std::shared_ptr<LocalFileService> files;
    std::shared_ptr<TaskScope> tasks;

    // The file goes only while it is owned, no save has succeeded and no entry points at it. Path
    // and flag are cleared before the task starts, so a second call finds nothing to delete. The
    // task runs in the app's TaskScope and so does not depend on the editor.
    void deleteOwnedMedia() {
        if (!ownsPrefillMedia || saved || entryKeepsOwnedMedia || !ownedMediaPath) {
            return;
        }
        const QString path = *ownedMediaPath;
        ownedMediaPath.reset();
        ownsPrefillMedia = false;
        tasks->spawn(files->deleteFile(path), kEditorTag, QStringLiteral("delete the prefill's file"));
    }
};

// A copy of the form made before the save first suspends, so typing during the save or the
// editor's destruction cannot change what is written. The original values travel along so that the
// write can tell an edited field from an untouched one.
struct LinkEditorController::SaveInput {
    bool editMode = false;
    std::optional<LinkEntity> entry;
    QString title;
    std::optional<QString> url;
    std::optional<QString> description;
    QString descriptionText;
    QString originalDescription;
    bool isFileMode = false;
    bool sessionPrivate = false;
    bool isTeamTarget = false;
    QString editorSourceType;
    std::optional<QString> prefillSourceType;
    std::optional<QString> pickedFilePath;
    std::optional<QString> attachmentName;
    std::optional<QString> storedMediaPath;
    std::optional<QString> selectedWorkspaceId;
    std::optional<QString> categoryId;
    std::optional<QString> originalCategoryId;
    std::optional<QString> contentLanguage;
    std::optional<QString> originalContentLanguage;
    QList<TagEntity> tags;
    bool titleUserEdited = false;
    std::optional<PendingAddLinkPrefill> prefill;
};

// The order matters: the collaborators are checked before the clock is used, the prefill is taken
// before the privacy default is worked out from it, and the tag catalogue comes last because it
// depends on the entry or the target workspace.
LinkEditorController::LinkEditorController(Deps deps, QString linkId, QVariant prefill, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_linkId(std::move(linkId)), m_shared(std::make_shared<Shared>()) {
    checkDeps();
    m_openedAt = m_deps.clock->now().toUTC();
    m_shared->files = m_deps.files;
    m_shared->tasks = m_deps.tasks;
    // An edit form ignores a prefill, and a QVariant of another type leaves a new form blank.
    if (!isEditMode() && prefill.canConvert<PendingAddLinkPrefill>()) {
        m_prefill = prefill.value<PendingAddLinkPrefill>();
    }
    if (m_deps.detail) {
        connect(m_deps.detail, &LinkDetail::stateChanged, this, &LinkEditorController::onDetailChanged);
        // The detail may already hold its entity, in which case no further signal would come, so
        // its present state is read once by hand.
        onDetailChanged();
    }
    if (m_deps.session) {
        connect(m_deps.session, &SessionScope::userIdChanged, this, &LinkEditorController::changed);
        connect(m_deps.session, &SessionScope::teamWorkspacesChanged, this, [this] {
            resolveTargetIfNeeded();
            emit changed();
        });
        // Whether the entry's workspace counts as a team depends on the personal workspace's id,
        // so the member list is looked at again when that id arrives.
        connect(m_deps.session, &SessionScope::personalWorkspaceChanged, this, [this] {
            if (m_entry) {
                followSourceMembers();
            }
            emit changed();
        });
    }
    if (!isEditMode()) {
        // The default depends on editorSourceType(), which already sees the prefill here although
        // its texts are not in the fields yet.
        applyNewEntryDefault();
    }
    rebuildTagCatalog();
}

// screenClosed returns at once when it has already run, so a question asked after that is still
// answered here. Without an answer the coroutine waiting on it would stay suspended.
LinkEditorController::~LinkEditorController() {
    screenClosed();
    if (m_pendingAnswer) {
        auto pending = std::move(m_pendingAnswer);
        pending->addResult(-1);
        pending->finish();
    }
}

// The team member factory and the add-link session may be missing, and the code tests for them
// where it uses them. The link detail is required in edit mode only, which lets body() use it
// without a null check.
void LinkEditorController::checkDeps() const {
    if (!m_deps.session || !m_deps.links || !m_deps.files || !m_deps.clock || !m_deps.tasks || !m_deps.tagCatalog ||
        !m_deps.resolveCaptureWorkspaceId || !m_deps.personalWorkspace || !m_deps.teamWorkspaces ||
        !m_deps.activeWorkspaceId || !m_deps.initialIsPrivateFor || !m_deps.aiConsentStatus || !m_deps.storeAiConsent ||
        !m_deps.fetchPageTitle || !m_deps.resolveTagIds || !m_deps.setTagsForLink || !m_deps.markTitleLocked || !m_deps.onEntryCreated ||
        !m_deps.pushLinkIfOnline || !m_deps.triggerBackgroundSync || !m_deps.triggerProcessingIfIdle ||
        !m_deps.invalidateDetail || !m_deps.switchWorkspace || (isEditMode() && !m_deps.detail)) {
        throw std::invalid_argument("LinkEditorController needs all of its collaborators");
    }
}

// ---- reading ----

QString LinkEditorController::body() const {
    if (!isEditMode()) {
        return QStringLiteral("form");
    }
    // A loaded entry is tested before the detail's error and loading states, so a later reload or
    // failure does not take the form away from under the user's edits.
    if (m_entry) {
        return QStringLiteral("form");
    }
    const LinkDetail* detail = m_deps.detail;
    if (detail->hasError()) {
        return QStringLiteral("error");
    }
    // Only a finished load that has a value but brought no entity falls through to "notFound".
    if (!detail->hasValue() || detail->loading()) {
        return QStringLiteral("loading");
    }
    return QStringLiteral("notFound");
}

QString LinkEditorController::loadErrorText() const {
    return m_deps.detail && m_deps.detail->hasError() ? m_deps.detail->errorText() : QString();
}

// For a new entry in a team workspace the switch is offered only when the source is a file
// capture. An edit form shows it whatever the workspace.
bool LinkEditorController::showPrivateSwitch() const {
    if (isEditMode()) {
        return true;
    }
    return !m_isTeamTarget || AppConstants::isFileCapture(editorSourceType());
}

// The first source that is set wins: the applied prefill, the prefill still waiting, the loaded
// entry, then "manual". Both prefill branches fall back to "share_intent", so the answer stays the
// same when applyPrefill runs.
QString LinkEditorController::editorSourceType() const {
    if (m_prefillSourceType) {
        return *m_prefillSourceType;
    }
    if (m_prefill) {
        return m_prefill->sourceType.value_or(QStringLiteral("share_intent"));
    }
    if (m_entry) {
        return m_entry->sourceType;
    }
    return QStringLiteral("manual");
}

// Until a target is set this asks the resolver on each call, so the value can still change. Once
// m_selectedWorkspaceId is set it stays fixed until the user picks another.
QString LinkEditorController::selectedWorkspaceId() const {
    return m_selectedWorkspaceId ? *m_selectedWorkspaceId : m_deps.resolveCaptureWorkspaceId();
}

QVariantList LinkEditorController::workspaceOptions() const {
    QVariantList options;
    // An unloaded team list gives an empty result, the same as having no options. Callers that
    // need to tell the two apart ask workspacesLoading().
    const std::optional<QList<WorkspaceEntity>> teams = m_deps.teamWorkspaces();
    if (!teams) {
        return options;
    }
    for (const WorkspaceEntity& w :
         workspaceDestinationOptions(m_deps.personalWorkspace(), *teams, m_deps.session->userId(),
                                     m_deps.clock->now().toUTC())) {
        options.append(QVariantMap{{QStringLiteral("id"), w.id},
                                   {QStringLiteral("name"), w.name.value_or(QString())},
                                   {QStringLiteral("kind"), w.kind}});
    }
    return options;
}

bool LinkEditorController::isGuest() const { return m_deps.session->isGuest(); }

bool LinkEditorController::workspacesLoading() const {
    // A failed load is over: the field shows nothing rather than a progress strip for ever.
    return !m_deps.teamWorkspaces().has_value() && !m_deps.session->teamWorkspacesFailed();
}

QVariantList LinkEditorController::languageChoices() const {
    QVariantList choices;
    for (const LanguageChoice& c : editorLanguageChoices(contentLanguage())) {
        choices.append(QVariantMap{{QStringLiteral("code"), c.code}, {QStringLiteral("label"), c.label}});
    }
    return choices;
}

QVariantList LinkEditorController::selectedTags() const {
    QVariantList tags;
    for (const TagEntity& tag : m_selectedTags) {
        tags.append(QVariantMap{{QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name}});
    }
    return tags;
}

// Only "none" and "failed" qualify. An entry in another state, such as "pending", is not offered
// again, and a private entry is never offered.
bool LinkEditorController::canOfferFirstProcess() const {
    if (!isEditMode() || !m_entry || m_entry->isPrivate) {
        return false;
    }
    return m_entry->aiProcessingState == QLatin1String("none") || m_entry->aiProcessingState == QLatin1String("failed");
}

// An entry without a workspace counts as lying in the personal one, which is named by the user's
// id. Before the entry has loaded the result is empty.
QString LinkEditorController::sourceWorkspaceId() const {
    if (!m_entry) {
        return QString();
    }
    return m_entry->workspaceId.value_or(m_entry->userId);
}

bool LinkEditorController::sourceIsTeam() const {
    const std::optional<WorkspaceEntity> personal = m_deps.personalWorkspace();
    return linkSourceIsTeamWorkspace(sourceWorkspaceId(), personal ? std::optional<QString>(personal->id) : std::nullopt,
                                     m_deps.session->userId());
}

// One option other than the entry's own workspace is enough. With only the current workspace on
// offer, or while the team list is still loading, there is nowhere to move to.
bool LinkEditorController::hasMoveTarget() const {
    if (!m_entry || workspacesLoading()) {
        return false;
    }
    const QString source = sourceWorkspaceId();
    for (const QVariant& option : workspaceOptions()) {
        if (option.toMap().value(QStringLiteral("id")).toString() != source) {
            return true;
        }
    }
    return false;
}

// Empty means the role is not known: no member list, a list not yet filled, or the user is not in
// it. mayMove passes that on as no role.
QString LinkEditorController::sourceRole() const {
    if (!m_members) {
        return QString();
    }
    const QString userId = m_deps.session->userId();
    for (const TeamMemberEntity& member : m_members->items()) {
        if (member.userId == userId) {
            return member.role;
        }
    }
    return QString();
}

bool LinkEditorController::mayMove(const QString& role, bool online) const {
    return online && canMoveLinkOutOfWorkspace(role.isEmpty() ? std::nullopt : std::optional<QString>(role),
                                               sourceIsTeam());
}

// ---- opening ----

void LinkEditorController::firstFrame() {
    if (m_shared->closed) {
        return;
    }
    if (m_deps.addLinkSession) {
        // This flag opens the other session calls. Edits, release and unregister skip the session
        // until it is set, so none of them can come before registerEditor.
        m_sessionRead = true;
        m_deps.addLinkSession->registerEditor();
        if (!isEditMode() && !m_sessionClaimed) {
            m_sessionClaimed = true;
            // A form opened without a prefill claims the session too, with an empty prefill.
            m_deps.addLinkSession->claimOpen(m_prefill.value_or(PendingAddLinkPrefill{}));
        }
    }
    if (!isEditMode()) {
        resolveTargetIfNeeded();
        if (m_prefill && !m_prefillApplied) {
            // This guards only the log line here. The fields are filled by applyPrefill, which has
            // its own marker.
            m_prefillApplied = true;
            AppLogger::log(QStringLiteral("editor.applyPrefill key=%1 url=%2")
                               .arg(m_prefill->identityKey(), orEmpty(m_prefill->url, QStringLiteral("(empty)"))),
                           kShareTag);
        }
    }
}

// Moves the prefill into the fields once. It does not mark the form dirty, so closing an untouched
// shared link loses no user edit.
void LinkEditorController::applyPrefill() {
    if (m_shared->closed || !m_prefill || isEditMode()) {
        return;
    }
    // The source type is given a value on each full run below, if only the fallback, so having one
    // doubles as the sign that the prefill is already in the fields.
    if (m_prefillSourceType) {
        return; // applied already
    }
    const PendingAddLinkPrefill& p = *m_prefill;
    m_url = p.url.value_or(QString());
    m_description = p.description.value_or(QString());
    // This measures the two texts, so it has to follow their assignment. The title is measured by
    // setTitleText itself.
    noteGivenTexts();
    setTitleText(p.title.value_or(QString()));
    if (p.mediaPath) {
        m_storedMediaPath = p.mediaPath;
        m_attachmentName = fileNameOf(*p.mediaPath);
        m_attachmentExtension = extensionLabel(*p.mediaPath);
        m_deps.tasks->spawn(loadExistingFileSize(QPointer(this), m_deps, *p.mediaPath), kEditorTag,
                            QStringLiteral("read the attachment's size"));
    }
    m_prefillSourceType = p.sourceType.value_or(QStringLiteral("share_intent"));
    m_isFileMode = m_storedMediaPath.has_value();
    // Ownership needs both the prefill's flag and a path. From here on the file is deleted on
    // closing unless an entry was written with it.
    m_shared->ownsPrefillMedia = p.ownsMediaFile && p.mediaPath.has_value();
    m_shared->ownedMediaPath = m_shared->ownsPrefillMedia ? p.mediaPath : std::nullopt;
    emit textsChanged();
    emit changed();
    // Runs last because it looks at both the url and the title that were just set: a prefill with
    // a title of its own starts no fetch.
    fillTitleFromPageIfEmpty();
}

void LinkEditorController::retryLoad() {
    if (m_deps.detail) {
        m_deps.detail->invalidate();
    }
}

void LinkEditorController::resolveTargetIfNeeded() {
    // The target waits for the team list (the default save workspace must be one of them), or for
    // its failure: then the capture workspace resolves without it, and the team flag still
    // follows the id the editor sets.
    if (isEditMode() || m_selectedWorkspaceId || (!m_deps.teamWorkspaces() && !m_deps.session->teamWorkspacesFailed())) {
        return;
    }
    const QString resolved = m_deps.resolveCaptureWorkspaceId();
    // With no workspace to resolve yet, the target stays unset, so the next change of the team
    // list tries again.
    if (resolved.isEmpty()) {
        return;
    }
    m_selectedWorkspaceId = resolved;
    // The team flag is set before the catalogue is rebuilt, because tagIncludeUnscoped reads it.
    // Only the user's own id counts as not a team here.
    m_isTeamTarget = resolved != m_deps.session->userId();
    rebuildTagCatalog();
    emit changed();
}

void LinkEditorController::applyNewEntryDefault() {
    m_privacy.applyNewEntryDefault(m_deps.initialIsPrivateFor(editorSourceType()));
}

// The fields are filled from the first entity only. Later ones replace m_entry but leave the
// fields alone, so a background reload does not overwrite what the user has typed.
void LinkEditorController::onDetailChanged() {
    const std::optional<LinkEntity> entry = m_deps.detail->entity();
    if (entry) {
        if (!m_initialisedFromEntry) {
            initFromExisting(*entry);
        }
        m_entry = entry;
        followSourceMembers();
    }
    emit changed();
}

void LinkEditorController::followSourceMembers() {
    const QString source = sourceWorkspaceId();
    // Each change of the detail comes through here, so a list already made for this workspace is
    // kept instead of being loaded again.
    if (!m_deps.teamMembers || !sourceIsTeam() || (m_members && m_members->property("workspaceId") == source)) {
        return;
    }
    delete m_members;
    m_members = m_deps.teamMembers(source, this);
    if (m_members) {
        connect(m_members, &EntityListModelBase::stateChanged, this, &LinkEditorController::changed);
    }
}

// Keeps the opening values of the category, description and language beside the editable ones. The
// save compares the pairs to see what the user really changed.
void LinkEditorController::initFromExisting(const LinkEntity& entry) {
    m_initialisedFromEntry = true;
    m_entry = entry;
    m_isFileMode = AppConstants::isFileCapture(entry.sourceType);
    m_categoryId = entry.categoryId;
    m_originalCategoryId = entry.categoryId;
    m_selectedTags = entry.tags;
    m_privacy.isPrivate = entry.isPrivate;
    m_contentLanguage = entry.contentLanguage;
    m_originalContentLanguage = entry.contentLanguage;
    m_url = entry.url.value_or(QString());
    m_description = entry.description.value_or(QString());
    // The untrimmed text is kept, since the save compares it with the field's raw text. An entry
    // without a description has an empty original.
    m_originalDescription = m_description;
    noteGivenTexts();
    setTitleText(entry.title);
    if (entry.localMediaPath && !entry.localMediaPath->isEmpty()) {
        m_storedMediaPath = entry.localMediaPath;
        m_attachmentName = fileNameOf(*entry.localMediaPath);
        m_attachmentExtension = extensionLabel(*entry.localMediaPath);
        m_deps.tasks->spawn(loadExistingFileSize(QPointer(this), m_deps, *entry.localMediaPath), kEditorTag,
                            QStringLiteral("read the attachment's size"));
    }
    rebuildTagCatalog();
    emit textsChanged();
}

// Works on copies of the collaborators and a guarded pointer, because the editor may be gone by
// the time the size arrives. A size of zero or less leaves the size text unset.
QCoro::Task<> LinkEditorController::loadExistingFileSize(QPointer<LinkEditorController> self, Deps deps,
                                                         QString relativePath) {
    const qint64 size = co_await deps.files->getDocumentSize(relativePath);
    if (!self || self->m_shared->closed || size <= 0) {
        co_return;
    }
    self->m_attachmentSize = attachmentSizeText(size);
    emit self->changed();
}

// ---- the fields ----

void LinkEditorController::markDirty() {
    if (!m_dirty) {
        m_dirty = true;
        emit dirtyChanged();
    }
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->setEditorDirty();
    }
}

// Records how long the texts were when they arrived. The edit methods hand these lengths on
// together with the normal limit, so that a longer stored text can still be edited.
void LinkEditorController::noteGivenTexts() {
    m_urlGiven = m_url.size();
    m_descriptionGiven = m_description.size();
    emit limitsChanged();
}

// A title the field is given is kept whole: titles arrive longer than the user may type.
void LinkEditorController::setTitleText(const QString& text) {
    // The new length is announced before the text, so the field already accepts a long title when
    // it receives it.
    m_titleGiven = text.size();
    emit limitsChanged();
    // Setting the text may make the field report a change of its own. While this flag is up
    // touchTitle ignores it, so a title set by code does not count as typed by the user.
    m_settingTitle = true;
    m_title = text;
    emit textsChanged();
    m_settingTitle = false;
    emit textsChanged();
}

void LinkEditorController::editTitle(const QString& text) {
    // A field echoing back the text it was just given stops here and marks neither the title as
    // edited nor the form as dirty.
    if (text == m_title) {
        return;
    }
    m_title = editorTypedText(text, kEditorMaxTitleChars, m_titleGiven);
    m_titleUserEdited = true;
    emit textsChanged();
    markDirty();
}

void LinkEditorController::touchTitle() {
    if (!m_settingTitle) {
        m_titleUserEdited = true;
    }
}

void LinkEditorController::editUrl(const QString& text) {
    if (text == m_url) {
        return;
    }
    m_url = editorTypedText(text, kEditorMaxUrlChars, m_urlGiven);
    // The invalid mark goes with the next edit rather than being checked on each keystroke. Only
    // save() sets it again.
    if (m_urlInvalid) {
        m_urlInvalid = false;
        emit changed();
    }
    emit textsChanged();
    markDirty();
}

void LinkEditorController::editDescription(const QString& text) {
    if (text == m_description) {
        return;
    }
    m_description = editorTypedText(text, AppConstants::kMaxContentChars, m_descriptionGiven);
    emit textsChanged();
    markDirty();
}

// A title may be replaced while it is empty or merely repeats the url's host in any letter case.
// Other titles are kept, and a url that isSafeWebUrl refuses is not fetched.
bool LinkEditorController::titleFillWanted(const QString& title, const QString& url) const {
    const QString host = linkEditorControllerHostOf(url);
    const bool titleOpen = title.isEmpty() || (!host.isEmpty() && title.compare(host, Qt::CaseInsensitive) == 0);
    return titleOpen && isSafeWebUrl(url);
}

void LinkEditorController::fillTitleFromPageIfEmpty() {
    const QString url = m_url.trimmed();
    if (!titleFillWanted(m_title.trimmed(), url)) {
        return;
    }
    m_deps.tasks->spawn(fetchTitle(QPointer(this), m_deps, url), kEditorTag, QStringLiteral("fetch the page title"));
}

QCoro::Task<> LinkEditorController::fetchTitle(QPointer<LinkEditorController> self, Deps deps, QString url) {
    std::optional<QString> fetched;
    try {
        fetched = co_await deps.fetchPageTitle(url);
    } catch (...) {
        // A failed fetch is treated like a page without a title, and the field stays as it is.
        fetched.reset();
    }
    if (!self || self->m_shared->closed || !fetched || fetched->trimmed().isEmpty()) {
        co_return;
    }
    // Asked again with the present values, because the user may have typed a title while the page
    // was loading.
    if (self->titleFillWanted(self->m_title.trimmed(), self->m_url.trimmed())) {
        // A page's title stands in for typing: the field's own limit holds it.
        self->setTitleText(fetched->trimmed().left(kEditorMaxTitleChars));
    }
}

void LinkEditorController::setFileMode(bool fileMode) {
    if (fileMode == m_isFileMode) {
        return;
    }
    m_isFileMode = fileMode;
    emit changed();
    markDirty();
}

QCoro::Task<> LinkEditorController::pickFile(QString path) {
    QPointer<LinkEditorController> self(this);
    // The collaborators are copied and the editor is held by QPointer, since the screen may be
    // destroyed while the file's size is being read.
    const Deps deps = m_deps;
    const QString name = fileNameOf(path);
    const QString label = extensionLabel(name);
    const qint64 size = co_await deps.files->getAbsoluteFileSize(path);
    if (!self || self->m_shared->closed) {
        co_return;
    }
    // A file of exactly the limit is accepted. A larger one is refused before any field changes,
    // so the earlier attachment stays in place.
    if (size > kEditorMaxFileBytes) {
        emit self->notice(QStringLiteral("fileTooLarge"), QString());
        co_return;
    }
    self->m_pickedFilePath = path;
    self->m_attachmentName = name;
    self->m_attachmentSize = attachmentSizeText(size);
    self->m_attachmentExtension = label;
    // A picked file and a stored one exclude each other: the first is still an absolute path
    // outside the app's folder and is copied only during the save.
    self->m_storedMediaPath.reset();
    // The image type's default is used for each picked file, whatever its extension.
    self->m_privacy.onFileAttached(deps.initialIsPrivateFor(AppConstants::kSourceTypeImage));
    emit self->changed();
    self->markDirty();
}

QCoro::QmlTask LinkEditorController::pickFileAsync(const QString& path) { return qmlAction(this, pickFile(path)); }

QCoro::Task<> LinkEditorController::removeAttachment() {
    QPointer<LinkEditorController> self(this);
    // Only a new entry's file is deleted at once. In edit mode the form just forgets the path,
    // because the stored entry still refers to the file until a save and the user may cancel.
    if (!isEditMode() && m_storedMediaPath) {
        // The copy share intake made for the prefill: nothing else refers to it.
        const QString stored = *m_storedMediaPath;
        const std::shared_ptr<LocalFileService> files = m_deps.files;
        co_await files->deleteFile(stored);
        if (!self) {
            co_return;
        }
        // The file is already gone, so its path is dropped to keep closing the screen from
        // deleting it a second time.
        if (self->m_shared->ownedMediaPath == stored) {
            self->m_shared->ownedMediaPath.reset();
        }
    }
    self->m_pickedFilePath.reset();
    self->m_attachmentName.reset();
    self->m_attachmentSize.reset();
    self->m_attachmentExtension.reset();
    self->m_storedMediaPath.reset();
    self->m_shared->ownsPrefillMedia = false;
    self->m_privacy.onAttachmentRemoved();
    emit self->changed();
    self->markDirty();
}

QCoro::QmlTask LinkEditorController::removeAttachmentAsync() { return qmlAction(this, removeAttachment()); }

// An id that is not among the options counts as not a team. The chosen category is dropped, and
// the tag catalogue is rebuilt only after applyTeamPrivacy has set the team flag it depends on.
void LinkEditorController::selectWorkspace(const QString& workspaceId) {
    bool team = false;
    for (const QVariant& option : workspaceOptions()) {
        const QVariantMap w = option.toMap();
        if (w.value(QStringLiteral("id")).toString() == workspaceId) {
            team = w.value(QStringLiteral("kind")).toString() == QLatin1String("team");
        }
    }
    m_selectedWorkspaceId = workspaceId;
    m_categoryId.reset();
    applyTeamPrivacy(team);
    rebuildTagCatalog();
    emit changed();
    markDirty();
}

// runSave applies the same nextIsPrivate rule again to its copy, so the switch shown here and the
// stored value follow one rule.
void LinkEditorController::applyTeamPrivacy(bool team) {
    m_isTeamTarget = team;
    m_privacy.isPrivate = nextIsPrivate(m_privacy.isPrivate, team, editorSourceType());
}

void LinkEditorController::setPrivate(bool value) {
    m_privacy.onSwitchChanged(value);
    emit changed();
    markDirty();
}

void LinkEditorController::setContentLanguage(const QString& code) {
    // A running save has already taken its copy of the form, so a change now would show on screen
    // without being stored.
    if (m_isSaving || code == contentLanguage()) {
        return;
    }
    m_contentLanguage = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    emit changed();
    markDirty();
}

void LinkEditorController::setCategory(const QString& categoryId) {
    m_categoryId = categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId);
    emit changed();
    markDirty();
}

// ---- tags ----

QString LinkEditorController::tagWorkspaceId() const {
    if (isEditMode()) {
        return m_entry ? m_entry->workspaceId.value_or(m_entry->userId) : QString();
    }
    return selectedWorkspaceId();
}

// Tags without a workspace are included for the personal space only, which is an entry with no
// workspace or one whose workspace id is the user's id.
bool LinkEditorController::tagIncludeUnscoped() const {
    if (isEditMode()) {
        return m_entry && (!m_entry->workspaceId || *m_entry->workspaceId == m_entry->userId);
    }
    return !m_isTeamTarget;
}

void LinkEditorController::rebuildTagCatalog() {
    const QString workspaceId = tagWorkspaceId();
    const bool unscoped = tagIncludeUnscoped();
    // The key joins both inputs, so a change of either one rebuilds the list: workspace "w1" gives
    // "w1|1" as personal space and "w1|0" as a team.
    const QString key = workspaceId + (unscoped ? QStringLiteral("|1") : QStringLiteral("|0"));
    if (workspaceId.isEmpty() || key == m_tagCatalogKey) {
        return;
    }
    m_tagCatalogKey = key;
    TagListModel* previous = m_tagCatalog;
    m_tagCatalog = m_deps.tagCatalog(workspaceId, unscoped, this);
    if (m_tagCatalog) {
        connect(m_tagCatalog, &EntityListModelBase::stateChanged, this, &LinkEditorController::tagCatalogChanged);
    }
    emit tagCatalogChanged();
    // The old list is deleted only after the signal, so that bindings have moved to the new one
    // before the old disappears.
    delete previous;
}

QVariantList LinkEditorController::tagSuggestions(const QString& query) const {
    const QList<TagEntity> catalogue = m_tagCatalog ? m_tagCatalog->items() : QList<TagEntity>();
    QStringList chosen;
    for (const TagEntity& tag : m_selectedTags) {
        chosen.append(tag.id);
    }
    QVariantList out;
    const QString q = query.trimmed();
    for (const TagEntity& tag : rankTagMatches(catalogue, q, chosen)) {
        // Splits the name around the first match so the screen can highlight it. For the query
        // "AP" and the tag "Grape" the position is 2, giving "Gr", "ap" and "e". An empty query
        // matches at 0 and leaves the whole name in "after".
        const qsizetype at = tag.name.toLower().indexOf(q.toLower());
        out.append(QVariantMap{{QStringLiteral("id"), tag.id},
                               {QStringLiteral("name"), tag.name},
                               {QStringLiteral("chosen"), chosen.contains(tag.id)},
                               {QStringLiteral("before"), tag.name.left(at)},
                               {QStringLiteral("match"), tag.name.mid(at, q.size())},
                               {QStringLiteral("after"), tag.name.mid(at + q.size())}});
    }
    return out;
}

void LinkEditorController::addChosenTag(const TagEntity& tag) {
    for (const TagEntity& chosen : std::as_const(m_selectedTags)) {
        // Names are compared as well as ids, because a tag typed here has a fresh id and the save
        // passes on names only: "News" and "news" would otherwise both be chosen.
        if (chosen.id == tag.id || chosen.name.compare(tag.name, Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    m_selectedTags.append(tag);
    emit changed();
    markDirty();
}

void LinkEditorController::addTag(const QString& tagId) {
    if (!m_tagCatalog) {
        return;
    }
    for (const TagEntity& tag : m_tagCatalog->items()) {
        if (tag.id == tagId) {
            addChosenTag(tag);
            return;
        }
    }
}

void LinkEditorController::submitTag(const QString& text) {
    const QString name = text.trimmed().left(kEditorMaxTagChars);
    if (name.isEmpty()) {
        return;
    }
    // A typed name that is already in the catalogue picks that tag with its own id and spelling
    // instead of making a second one.
    if (m_tagCatalog) {
        for (const TagEntity& tag : m_tagCatalog->items()) {
            if (tag.name.compare(name, Qt::CaseInsensitive) == 0) {
                addChosenTag(tag);
                return;
            }
        }
    }
    TagEntity tag;
    // This id serves the form, for instance to remove the tag again. The save sends the name to
    // resolveTagIds and links the ids that come back.
    tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tag.userId = kGuestUserId;
    tag.name = name;
    tag.createdAt = m_deps.clock->now().toUTC();
    const QString workspaceId = tagWorkspaceId();
    tag.workspaceId = workspaceId.isEmpty() ? std::nullopt : std::optional<QString>(workspaceId);
    addChosenTag(tag);
}

void LinkEditorController::removeTag(const QString& tagId) {
    const qsizetype before = m_selectedTags.size();
    m_selectedTags.removeIf([&](const TagEntity& tag) { return tag.id == tagId; });
    if (m_selectedTags.size() != before) {
        emit changed();
        markDirty();
    }
}

// ---- questions to the screen ----

QCoro::Task<int> LinkEditorController::ask(std::function<void()> raise) {
    if (m_pendingAnswer) {
        m_pendingAnswer->addResult(-1);
        m_pendingAnswer->finish();
    }
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    // Stored before the signal goes out, so an answer given from inside the signal's handler finds
    // its promise.
    m_pendingAnswer = promise;
    raise();
    // Past this point only locals are read, so the wait itself does not need the editor to be
    // alive.
    co_await future;
    co_return future.resultCount() > 0 ? future.result() : -1;
}

void LinkEditorController::answerDuplicate(int action) {
    // Moving the pointer out empties the member first. A second answer is then ignored, and code
    // resumed by this one can ask a new question without losing it.
    if (auto pending = std::move(m_pendingAnswer)) {
        pending->addResult(action);
        pending->finish();
    }
}

// Both dialogs share the one pending promise. Accepting becomes 1 and refusing 0, which
// ensureAiConsent compares with 1.
void LinkEditorController::answerConsent(bool accepted) { answerDuplicate(accepted ? 1 : 0); }

// A stored "granted" or "denied" is used without asking, and other statuses open the dialog. The
// -1 sent when the screen closes counts as a refusal as well.
QCoro::Task<bool> LinkEditorController::ensureAiConsent(QPointer<LinkEditorController> self, Deps deps) {
    const QString status = deps.aiConsentStatus();
    if (status == QLatin1String("granted")) {
        co_return true;
    }
    if (status == QLatin1String("denied") || !self) {
        co_return false;
    }
    LinkEditorController* editor = self.data();
    const int answer = co_await editor->ask([self] {
        if (self) {
            emit self->consentDialogRequested();
        }
    });
    // Any way out of the dialog other than Accept is a refusal, and it is stored before we answer.
    const bool granted = answer == 1;
    co_await deps.storeAiConsent(granted);
    co_return granted;
}

// True means the save must stop. That holds for each way out of the dialog, since both actions
// lead to the existing entry and a dismissal returns to the form. Without a hash, without a match,
// or when the match is the edited entry itself, the save goes on.
QCoro::Task<bool> LinkEditorController::abortSaveForDuplicate(QPointer<LinkEditorController> self, Deps deps,
                                                              std::optional<QString> hash,
                                                              std::optional<QString> editedId, QString userId,
                                                              std::optional<QString> workspaceId) {
    if (!hash || hash->isEmpty()) {
        co_return false;
    }
    const std::optional<LinkEntity> existing = co_await deps.links->findByContentHash(*hash, userId, workspaceId);
    if (!existing || (editedId && existing->id == *editedId)) {
        co_return false;
    }
    // With the screen gone nobody can decide about the duplicate, so the save ends without
    // writing.
    if (!self || self->m_shared->closed) {
        co_return true;
    }
    LinkEditorController* editor = self.data();
    const QString title = existing->title;
    const int answer = co_await editor->ask([self, title] {
        if (self) {
            emit self->duplicateDialogRequested(title);
        }
    });
    if (!self || self->m_shared->closed) {
        co_return true;
    }
    if (answer == int(DuplicateAction::viewExisting)) {
        emit self->openRoute(QStringLiteral("/link/") + existing->id);
    } else if (answer == int(DuplicateAction::reprocess)) {
        const bool consent = co_await ensureAiConsent(self, deps);
        if (!consent || !self || self->m_shared->closed) {
            co_return true;
        }
        // The queued state is written together with emptied results of the earlier run, including
        // the description, summary and content hash. The title and url are not part of the change.
        LinkEntityChanges changes;
        changes.aiProcessingState = QStringLiteral("pending_reprocess");
        changes.updatedAt = deps.clock->now().toUTC();
        changes.aiProcessingError = std::optional<QString>();
        changes.description = std::optional<QString>();
        changes.contentSummary = std::optional<QString>();
        changes.aiTags = std::optional<QString>();
        changes.aiProcessedAt = std::optional<QDateTime>();
        changes.aiModelUsed = std::optional<QString>();
        changes.contentHash = std::optional<QString>();
        changes.rawInformation = std::optional<QString>();
        co_await deps.links->updateLink(existing->copyWith(changes));
        deps.invalidateDetail(existing->id);
        // Started after the row is written, so that the processing finds the entry in its queued
        // state.
        co_await deps.triggerProcessingIfIdle();
        if (self && !self->m_shared->closed) {
            emit self->notice(QStringLiteral("reprocessQueued"), QString());
            emit self->openRoute(QStringLiteral("/link/") + existing->id);
        }
    }
    co_return true;
}

// ---- save ----

void LinkEditorController::setSaving(bool saving) {
    m_isSaving = saving;
    m_shared->saving = saving;
    emit changed();
}

QCoro::QmlTask LinkEditorController::saveAsync() { return qmlAction(this, save()); }

QCoro::Task<bool> LinkEditorController::save() {
    if (m_isSaving) {
        co_return false;
    }
    // A blank url passes, since an entry may be only a title and a note. File mode skips the test
    // because the url is not stored then.
    if (!m_isFileMode && !m_url.trimmed().isEmpty() && !isSafeWebUrl(m_url.trimmed())) {
        m_urlInvalid = true;
        emit changed();
        co_return false;
    }
    SaveInput in;
    in.editMode = isEditMode();
    in.entry = m_entry;
    // A blank title gets a default made from the time the editor was opened, not the time of
    // saving.
    in.title = m_title.trimmed().isEmpty() ? defaultCaptureTitle(m_openedAt, m_isFileMode) : m_title.trimmed();
    in.url = m_isFileMode ? std::nullopt : linkEditorControllerNonEmpty(m_url);
    in.description = linkEditorControllerNonEmpty(m_description);
    in.descriptionText = m_description;
    in.originalDescription = m_originalDescription;
    in.isFileMode = m_isFileMode;
    in.sessionPrivate = m_privacy.isPrivate;
    in.isTeamTarget = m_isTeamTarget;
    in.editorSourceType = editorSourceType();
    in.prefillSourceType = m_prefillSourceType;
    in.pickedFilePath = m_pickedFilePath;
    in.attachmentName = m_attachmentName;
    in.storedMediaPath = m_storedMediaPath;
    in.selectedWorkspaceId = m_selectedWorkspaceId;
    in.categoryId = m_categoryId;
    in.originalCategoryId = m_originalCategoryId;
    in.contentLanguage = m_contentLanguage;
    in.originalContentLanguage = m_originalContentLanguage;
    in.tags = m_selectedTags;
    in.titleUserEdited = m_titleUserEdited;
    in.prefill = m_prefill;
    if (!in.editMode) {
        AppLogger::log(QStringLiteral("editor.save NEW url=%1 prefillUrl=%2 prefillKey=%3 sourceType=%4")
                           .arg(orEmpty(in.url, QStringLiteral("(empty)")),
                                in.prefill ? orEmpty(in.prefill->url, QStringLiteral("(none)")) : QStringLiteral("(none)"),
                                in.prefill ? in.prefill->identityKey() : QStringLiteral("(none)"),
                                in.prefill ? in.prefill->sourceType.value_or(QStringLiteral("share_intent"))
                                           : QStringLiteral("manual")),
                       kShareTag);
    }
    // Set before the first wait, so a second call of save() returns at the top instead of writing
    // the entry twice.
    setSaving(true);
    // Held in locals because the editor may be destroyed during runSave. After that wait, members
    // are reached only through the checked pointer.
    const std::shared_ptr<Shared> shared = m_shared;
    QPointer<LinkEditorController> self(this);
    bool done = false;
    std::exception_ptr failure;
    try {
        done = co_await runSave(self, shared, m_deps, std::move(in));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on the shared block directly, since setSaving below runs only while the editor is
    // alive and open.
    shared->saving = false;
    if (failure) {
        AppLogger::error(QStringLiteral("Save failed"), kEditorTag, failure);
    }
    // screenClosed left the owned file to this save. deleteOwnedMedia still keeps it when the save
    // succeeded or an entry was written with it.
    if (shared->closed && shared->deleteOwnedWhenSaveEnds) {
        shared->deleteOwnedWhenSaveEnds = false;
        shared->deleteOwnedMedia();
    }
    // A result of false without a failure, as after a duplicate, leaves the form open for further
    // editing. Only a finished save asks the screen to close.
    if (self && !shared->closed) {
        if (failure) {
            emit self->notice(QStringLiteral("saveFailed"), describeError(failure));
        }
        self->setSaving(false);
        if (done) {
            emit self->closeRequested();
        }
    }
    co_return done;
}

// Works from its arguments and reaches the editor only through self. False means the save was
// stopped before the write by the user's choice or by the closing screen, and a failure leaves as
// an exception for save() to report.
QCoro::Task<bool> LinkEditorController::runSave(QPointer<LinkEditorController> self, std::shared_ptr<Shared> shared,
                                                Deps deps, SaveInput in) {
    const QString sourceForPrivacy = in.editorSourceType;
    const bool isPrivate = nextIsPrivate(in.sessionPrivate, in.isTeamTarget, sourceForPrivacy);
    const QDateTime now = deps.clock->now().toUTC();
    const QString userId = deps.session->userId();

    // Step: the content hash (a file is digested off the UI thread).
    std::optional<QString> attachmentPath;
    if (in.isFileMode) {
        // A picked file already has an absolute path, while a stored one is relative and has to be
        // looked up first.
        if (in.pickedFilePath) {
            attachmentPath = in.pickedFilePath;
        } else if (in.storedMediaPath) {
            attachmentPath = co_await attachmentPathWithin(deps.files, deps.clock, *in.storedMediaPath);
        }
    }
    const std::optional<QString> hash = co_await resolveCaptureContentHash(attachmentPath, in.url);
    const std::optional<QString> hashToStore =
        contentHashToStore(hash, in.entry ? in.entry->contentHash : std::optional<QString>());

    // Step: the duplicate guard, in the entry's workspace or the target.
    std::optional<QString> scope;
    // The entry's own workspace comes first, then the form's target, then the active workspace. An
    // edited entry is thus compared with its neighbours even when another workspace is active.
    if (in.entry && in.entry->workspaceId) {
        scope = in.entry->workspaceId;
    } else if (in.selectedWorkspaceId) {
        scope = in.selectedWorkspaceId;
    } else {
        scope = linkEditorControllerNonEmpty(deps.activeWorkspaceId());
    }
    if (!self || shared->closed) {
        co_return false;
    }
    if (co_await abortSaveForDuplicate(self, deps, hashToStore, in.entry ? std::optional<QString>(in.entry->id)
                                                                         : std::nullopt,
                                       userId, scope)) {
        co_return false;
    }

    // Step: AI consent for a new entry that is not private.
    bool wantsAi = false;
    // A refusal does not stop the save, it only leaves wantsAi false. Closing the screen during
    // the question does stop it, before anything is copied or written.
    if (!in.editMode && !in.sessionPrivate) {
        if (!self || shared->closed) {
            co_return false;
        }
        wantsAi = co_await ensureAiConsent(self, deps);
        if (!self || shared->closed) {
            co_return false;
        }
    }

    // Step: the media path and the source type; a picked file is copied (off the UI thread).
    std::optional<QString> mediaPath = in.isFileMode ? in.storedMediaPath : std::nullopt;
    QString sourceType = in.entry ? in.entry->sourceType : in.prefillSourceType.value_or(QStringLiteral("manual"));
    // A file type left over from the prefill or the entry does not fit an entry saved without file
    // mode, so it becomes "manual".
    if (!in.isFileMode && AppConstants::isFileCapture(sourceType)) {
        sourceType = QStringLiteral("manual");
    }
    std::optional<QString> copied;
    if (in.isFileMode && in.pickedFilePath) {
        const QString name = in.attachmentName.value_or(fileNameOf(*in.pickedFilePath));
        // The extension is what follows the last dot, in lower case: "Report.v2.PDF" gives "pdf".
        // A name without a dot has an empty one and is saved as a document.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        if (isImageExtension(extension)) {
            copied = co_await deps.files->saveImageFromPath(*in.pickedFilePath);
            if (!in.entry) {
                sourceType = AppConstants::kSourceTypeImage;
            }
        } else {
            copied = co_await deps.files->saveDocumentFromPath(*in.pickedFilePath, name);
            sourceType = sourceTypeForExtension(extension);
        }
        mediaPath = copied;
    } else if (!in.storedMediaPath && in.entry && in.entry->localMediaPath) {
        mediaPath.reset();
        if (AppConstants::isDocumentType(sourceType)) {
            sourceType = QStringLiteral("manual");
        }
    }

    // Step: the write. A copy made for it goes again when the write fails.
    QString linkId;
    QString tagWorkspace;
    bool tagUnscoped = false;
    QString entryWorkspace;
    try {
        if (!in.editMode) {
            LinkEntity link;
            link.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            link.userId = userId;
            // A new entry always gets a workspace: the target, else the active one, else the
            // user's id. That is why the value can be dereferenced after the save below.
            link.workspaceId = in.selectedWorkspaceId ? in.selectedWorkspaceId
                                                      : std::optional<QString>(linkEditorControllerNonEmpty(deps.activeWorkspaceId())
                                                                                   .value_or(userId));
            link.url = in.url;
            link.title = in.title;
            link.description = in.description;
            link.contentFormat = in.description ? std::optional<QString>(QStringLiteral("plain")) : std::nullopt;
            link.categoryId = in.categoryId;
            link.localMediaPath = mediaPath;
            link.sourceType = sourceType;
            link.isPrivate = isPrivate;
            link.createdAt = now;
            link.updatedAt = now;
            link.aiProcessingState = wantsAi ? QStringLiteral("pending") : QStringLiteral("none");
            link.contentHash = hashToStore;
            link.contentLanguage = in.contentLanguage;
            // The later steps use the id that the repository returns, not the one generated above.
            linkId = co_await deps.links->saveLink(link);
            entryWorkspace = *link.workspaceId;
            tagWorkspace = entryWorkspace;
            tagUnscoped = !in.isTeamTarget;
        } else {
            const LinkEntity formEntry = *in.entry;
            // The row is read again so that the changes are laid over what is stored now. Fields
            // that changed while the form was open, and that it does not edit, are kept. The
            // form's copy is used only when the row is not found.
            std::optional<LinkEntity> stored = co_await deps.links->getLinkById(formEntry.id, formEntry.userId);
            const LinkEntity base = stored.value_or(formEntry);
            LinkEntityChanges changes;
            changes.title = in.title;
            changes.url = in.url;
            // An untouched description keeps the stored text, even when that was rewritten after
            // the form opened. The comparison uses the raw texts, so changing only spaces counts
            // as an edit.
            changes.description = in.descriptionText == in.originalDescription ? base.description : in.description;
            // The format is set only when the entry had neither a description nor a summary at
            // opening. Otherwise the existing format is left alone, even if the text was edited.
            if (!formEntry.description && !formEntry.contentSummary) {
                changes.contentFormat =
                    in.description ? std::optional<QString>(QStringLiteral("plain")) : std::optional<QString>();
            }
            // Three values go in: the one stored now, the one in the form and the one the form
            // opened with. The last tells a deliberate change from a field the user left alone.
            changes.categoryId = editorFieldToSave(base.categoryId, in.categoryId, in.originalCategoryId);
            changes.sourceType = sourceType;
            changes.localMediaPath = mediaPath;
            changes.isPrivate = isPrivate;
            changes.contentHash = hashToStore;
            changes.contentLanguage =
                editorFieldToSave(base.contentLanguage, in.contentLanguage, in.originalContentLanguage);
            changes.updatedAt = now;
            co_await deps.links->updateLink(base.copyWith(changes));
            linkId = formEntry.id;
            tagWorkspace = formEntry.workspaceId.value_or(formEntry.userId);
            tagUnscoped = !formEntry.workspaceId || *formEntry.workspaceId == formEntry.userId;
        }
    } catch (...) {
        // Only the copy made by this save is removed. The user's picked file and an already stored
        // attachment are not touched, and the failure goes on to save().
        if (copied) {
            deps.tasks->spawn(deps.files->deleteFile(*copied), kEditorTag,
                              QStringLiteral("delete the copy of a file whose entry was not written"));
        }
        throw;
    }
    // Noted right after the write, because the tag steps below can still throw. The save would
    // then count as failed, yet the entry exists and needs its file.
    if (mediaPath && shared->ownedMediaPath && *mediaPath == *shared->ownedMediaPath) {
        shared->entryKeepsOwnedMedia = true;
    }

    // Step: the tags (a failed lookup stops the save; a failed replacement does not).
    QStringList names;
    for (const TagEntity& tag : std::as_const(in.tags)) {
        names.append(tag.name);
    }
    QStringList tagIds;
    // Without tags the lookup is skipped, but the replacement below still runs with an empty list,
    // so removing the last tag is stored too.
    if (!names.isEmpty()) {
        tagIds = co_await deps.resolveTagIds(tagUnscoped, names, userId, tagWorkspace);
    }
    co_await deps.setTagsForLink(linkId, tagIds);

    // Creating an entry in another workspace makes that one active. Editing never switches.
    if (!in.editMode && deps.activeWorkspaceId() != entryWorkspace) {
        co_await deps.switchWorkspace(entryWorkspace);
    }
    // A title that came from the prefill, the fetched page or the stored entry does not set this
    // flag, so it is not locked.
    if (in.titleUserEdited) {
        deps.markTitleLocked(linkId);
    }

    // Hand-over, not awaited: it runs on after the screen has closed.
    auto handOver = [](Deps d, QString id, bool ai, bool syncMedia) -> QCoro::Task<> {
        if (ai) {
            const bool started = co_await d.onEntryCreated(id);
            if (!started) {
                co_await d.pushLinkIfOnline(id);
            }
        } else {
            co_await d.pushLinkIfOnline(id);
        }
        if (syncMedia) {
            co_await d.triggerBackgroundSync();
        }
    };
    deps.tasks->spawn(handOver(deps, linkId, !in.editMode && wantsAi, mediaPath.has_value()), kEditorTag,
                      QStringLiteral("hand the saved entry on"));

    if (in.contentLanguage != in.originalContentLanguage) {
        try {
            co_await deps.links->setContentLanguage(linkId, in.contentLanguage);
        } catch (...) {
            // The language reaches the backend with the next sync of the row anyway.
        }
    }
    deps.invalidateDetail(linkId);
    // Set after the steps that can fail the save. From here on deleteOwnedMedia keeps the file
    // whatever the entry's path is.
    shared->saved = true;
    // When the screen has closed already, screenClosed has released the session itself.
    if (self && !shared->closed) {
        self->releaseSession();
    }
    co_return true;
}

QCoro::QmlTask LinkEditorController::processWithAiAsync() { return qmlAction(this, processWithAi()); }

QCoro::Task<> LinkEditorController::processWithAi() {
    if (!m_entry || !canOfferFirstProcess() || m_isProcessingAi || m_isSaving) {
        co_return;
    }
    QPointer<LinkEditorController> self(this);
    const Deps deps = m_deps;
    const std::shared_ptr<Shared> shared = m_shared;
    // A copy, because m_entry may be replaced or destroyed while the consent question is open.
    const LinkEntity entry = *m_entry;
    if (!co_await ensureAiConsent(self, deps)) {
        co_return;
    }
    if (!self || shared->closed) {
        co_return;
    }
    self->m_isProcessingAi = true;
    emit self->changed();
    try {
        LinkEntityChanges changes;
        changes.aiProcessingState = QStringLiteral("pending");
        changes.aiProcessingError = std::optional<QString>();
        changes.updatedAt = deps.clock->now().toUTC();
        // The pending state is written before processing is triggered, so the entry is already
        // marked when the run looks for work.
        co_await deps.links->updateLink(entry.copyWith(changes));
        deps.invalidateDetail(entry.id);
        co_await deps.triggerProcessingIfIdle();
        if (self && !shared->closed) {
            emit self->notice(QStringLiteral("aiStarted"), QString());
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Process with AI failed"), kEditorTag, std::current_exception());
        if (self && !shared->closed) {
            emit self->notice(QStringLiteral("aiFailed"), QString());
        }
    }
    // Reached after success and after failure alike, since the catch block above does not rethrow.
    // The button would otherwise stay busy.
    if (self && !shared->closed) {
        self->m_isProcessingAi = false;
        emit self->changed();
    }
}

// ---- closing ----

void LinkEditorController::releaseSession() {
    if (isEditMode() || m_sessionReleased) {
        return;
    }
    m_sessionReleased = true;
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->release();
    }
}

void LinkEditorController::cancel() {
    // A running save is not cancelled by this. The form stays until the save has ended and asks to
    // close itself.
    if (m_isSaving) {
        return;
    }
    releaseSession();
    emit closeRequested();
}

// Safe to call again, as the destructor does: the closed flag makes repeated calls do nothing.
void LinkEditorController::screenClosed() {
    if (m_shared->closed) {
        return;
    }
    // Set before the pending question is answered below, so the resumed coroutine sees a closed
    // screen and does not touch the form.
    m_shared->closed = true;
    if (!isEditMode()) {
        if (m_shared->saving) {
            // The save decides once it ends: the file stays when the entry was written with it.
            m_shared->deleteOwnedWhenSaveEnds = true;
        } else {
            m_shared->deleteOwnedMedia();
        }
        releaseSession();
    }
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->unregisterEditor();
    }
    if (m_pendingAnswer) {
        // Ends an open question with -1, so that a save waiting on it can finish and settle what
        // happens to the owned file.
        auto pending = std::move(m_pendingAnswer);
        pending->addResult(-1);
        pending->finish();
    }
}

} // namespace qn
