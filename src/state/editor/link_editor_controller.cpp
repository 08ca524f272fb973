/*
 * Drives one editor for a new or a stored link, from opening to close. The constructor wires the
 * text fields, target workspace and tags to its own signals; the form is then filled either by
 * firstFrame followed by applyPrefill, or by the first entry the detail delivers. User changes
 * pass through markDirty, and save hands a snapshot of the form to LinkEditorSave, which calls
 * back for the duplicate and consent questions. Async work can outlive the object, so coroutines
 * hold a QPointer, copies of the dependencies and the shared state, and check after a wait whether
 * the editor is still there and open.
 */
#include "state/editor/link_editor_controller.h"

#include "core/constants/app_constants.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"
#include "services/files/local_file_service.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/detail/link_detail.h"
#include "state/editor/link_editor_processing.h"
#include "state/editor/link_editor_save.h"
#include "state/common/qml_action.h"
#include "state/common/session_scope.h"
#include "state/filter/tag_list_model.h"
#include "state/workspace/workspace_rules.h"


#include <stdexcept>

namespace qn {

namespace {

const QString kShareTag = QStringLiteral("ShareIntake");
const QString kEditorTag = QStringLiteral("LinkEditor");

QString orEmpty(const std::optional<QString>& text, const QString& empty) {
    return text && !text->trimmed().isEmpty() ? text->trimmed() : empty;
}

// Turns blank text into "no value", so the save request can tell an empty field from a filled one:
// "  " gives nullopt, " x " gives "x".
std::optional<QString> linkEditorControllerNonEmpty(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// The order matters. The parts must exist before the detail is read, because onDetailChanged runs
// directly from here and fills them. The prefill must be stored before applyNewEntryDefault, which
// asks for the source type that the prefill may carry.
LinkEditorController::LinkEditorController(Deps deps, QString linkId, QVariant prefill, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_linkId(std::move(linkId)), m_shared(std::make_shared<Shared>()) {
    // Runs before the clock or any callback is used, so a missing collaborator throws here and not
    // in the middle of an edit.
    checkDeps();
    m_fields = new LinkEditorFields(this);
    connect(m_fields, &LinkEditorFields::changed, this, &LinkEditorController::changed);
    connect(m_fields, &LinkEditorFields::textsChanged, this, &LinkEditorController::textsChanged);
    connect(m_fields, &LinkEditorFields::limitsChanged, this, &LinkEditorController::limitsChanged);
    connect(m_fields, &LinkEditorFields::edited, this, &LinkEditorController::markDirty);
    LinkEditorTarget::Deps targetDeps;
    targetDeps.session = m_deps.session;
    targetDeps.clock = m_deps.clock;
    targetDeps.resolveCaptureWorkspaceId = m_deps.resolveCaptureWorkspaceId;
    targetDeps.personalWorkspace = m_deps.personalWorkspace;
    targetDeps.teamWorkspaces = m_deps.teamWorkspaces;
    targetDeps.teamMembers = m_deps.teamMembers;
    m_target = new LinkEditorTarget(std::move(targetDeps), this);
    connect(m_target, &LinkEditorTarget::changed, this, &LinkEditorController::changed);
    m_tags = new LinkEditorTags(LinkEditorTags::Deps{m_deps.tagCatalog, m_deps.clock}, this);
    connect(m_tags, &LinkEditorTags::changed, this, &LinkEditorController::changed);
    connect(m_tags, &LinkEditorTags::catalogChanged, this, &LinkEditorController::tagCatalogChanged);
    connect(m_tags, &LinkEditorTags::edited, this, &LinkEditorController::markDirty);
    m_openedAt = m_deps.clock->now().toUTC();
    // The shared state gets its own handles because save may call deleteOwnedMedia on it after
    // this object has been destroyed.
    m_shared->files = m_deps.files;
    m_shared->tasks = m_deps.tasks;
    // A prefill of another type, or one passed in edit mode, is dropped without an error, and the
    // editor opens as if none had been given.
    if (!isEditMode() && prefill.canConvert<PendingAddLinkPrefill>()) {
        m_prefill = prefill.value<PendingAddLinkPrefill>();
    }
    // The detail may already hold its entry, in which case no signal would follow, so the handler
    // is also called once by hand.
    if (m_deps.detail) {
        connect(m_deps.detail, &LinkDetail::stateChanged, this, &LinkEditorController::onDetailChanged);
        onDetailChanged();
    }
    if (m_deps.session) {
        connect(m_deps.session, &SessionScope::userIdChanged, this, &LinkEditorController::changed);
        // Teams can arrive after the editor opened, so a target that could not be settled earlier
        // is tried again.
        connect(m_deps.session, &SessionScope::teamWorkspacesChanged, this, [this] {
            resolveTargetIfNeeded();
            emit changed();
        });
        connect(m_deps.session, &SessionScope::personalWorkspaceChanged, this, [this] {
            if (m_entry) {
                m_target->followSourceMembers();
            }
            emit changed();
        });
    }
    if (!isEditMode()) {
        // The privacy default already follows the prefill's source type here, although the fields
        // are filled only later by applyPrefill.
        applyNewEntryDefault();
    }
    rebuildTagCatalog();
}

// screenClosed returns at once if the screen has already reported its closing, so the question is
// dropped here as well, in case one was opened since.
LinkEditorController::~LinkEditorController() {
    screenClosed();
    m_question.drop();
}

// addLinkSession, teamMembers and onPrefillDropped are left out on purpose of this check: they may
// be missing. The detail is required only in edit mode, where body() uses it without a null check.
void LinkEditorController::checkDeps() const {
    if (!m_deps.session || !m_deps.links || !m_deps.files || !m_deps.clock || !m_deps.tasks || !m_deps.tagCatalog ||
        !m_deps.resolveCaptureWorkspaceId || !m_deps.personalWorkspace || !m_deps.teamWorkspaces ||
        !m_deps.activeWorkspaceId || !m_deps.initialIsPrivateFor || !m_deps.aiConsentStatus || !m_deps.storeAiConsent ||
        !m_deps.fetchPageTitle || !m_deps.resolveTagIds || !m_deps.setTagsForLink || !m_deps.markUserSet || !m_deps.onEntryCreated ||
        !m_deps.pushLinkIfOnline || !m_deps.triggerBackgroundSync || !m_deps.triggerProcessingIfIdle ||
        !m_deps.invalidateDetail || !m_deps.switchWorkspace || (isEditMode() && !m_deps.detail)) {
        throw std::invalid_argument("LinkEditorController needs all of its collaborators");
    }
}

// ---- reading ----

LinkEditorController::Body LinkEditorController::body() const {
    if (!isEditMode()) {
        return Body::Form;
    }
    // A loaded entry wins over the detail's state. m_entry is not cleared once set, so a later
    // reload or failure keeps the form, and the user's typing, on screen.
    if (m_entry) {
        return Body::Form;
    }
    const LinkDetail* detail = m_deps.detail;
    if (detail->hasError()) {
        return Body::Error;
    }
    if (!detail->hasValue() || detail->loading()) {
        return Body::Loading;
    }
    // Reached when the detail has finished with a value but without delivering an entry.
    return Body::NotFound;
}

QString LinkEditorController::loadErrorText() const {
    return m_deps.detail && m_deps.detail->hasError() ? m_deps.detail->errorText() : QString();
}

bool LinkEditorController::showPrivateSwitch() const {
    if (isEditMode()) {
        return true;
    }
    // For a team target the switch is offered only for file captures; a personal target always has
    // it.
    return !m_target->isTeamTarget() || AppConstants::isFileCapture(editorSourceType());
}

// The "share_intent" fallback must match the one in applyPrefill, so that the answer is the same
// before and after the prefill is applied.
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

QVariantList LinkEditorController::languageChoices() const {
    QVariantList choices;
    for (const LanguageChoice& c : editorLanguageChoices(contentLanguage())) {
        choices.append(QVariantMap{{QStringLiteral("code"), c.code}, {QStringLiteral("label"), c.label}});
    }
    return choices;
}

// A private entry is refused whatever its state. Otherwise only "none" and "failed" qualify, so an
// entry in another state cannot be queued from here a second time.
bool LinkEditorController::canOfferFirstProcess() const {
    if (!isEditMode() || !m_entry || m_entry->isPrivate) {
        return false;
    }
    return m_entry->aiProcessingState == QLatin1String("none") || m_entry->aiProcessingState == QLatin1String("failed");
}

// ---- opening ----

void LinkEditorController::firstFrame() {
    if (m_shared->closed) {
        return;
    }
    if (m_deps.addLinkSession) {
        // Records that this editor registered. markDirty, releaseSession and screenClosed talk to
        // the session only when this is set, so an editor closed before its first frame leaves the
        // session untouched.
        m_sessionRead = true;
        m_deps.addLinkSession->registerEditor();
        if (!isEditMode() && !m_sessionClaimed) {
            m_sessionClaimed = true;
            // The session is claimed even without a prefill, by passing an empty one. The flag
            // keeps a repeated firstFrame from claiming twice.
            m_deps.addLinkSession->claimOpen(m_prefill.value_or(PendingAddLinkPrefill{}));
        }
    }
    if (!isEditMode()) {
        resolveTargetIfNeeded();
        // This flag covers the log line only; the fields are filled by applyPrefill, which has its
        // own mark.
        if (m_prefill && !m_prefillApplied) {
            m_prefillApplied = true;
            AppLogger::log(QStringLiteral("editor.applyPrefill key=%1 url=%2")
                               .arg(m_prefill->identityKey(), orEmpty(m_prefill->url, QStringLiteral("(empty)"))),
                           kShareTag);
        }
    }
}

void LinkEditorController::applyPrefill() {
    if (m_shared->closed || !m_prefill || isEditMode()) {
        return;
    }
    // m_prefillSourceType doubles as the mark that the prefill was applied: it is always set
    // below, so a second call cannot overwrite what the user has typed since.
    if (m_prefillSourceType) {
        return; // applied already
    }
    const PendingAddLinkPrefill& p = *m_prefill;
    m_fields->give(p.url.value_or(QString()), p.description.value_or(QString()));
    m_fields->setTitle(p.title.value_or(QString()));
    if (p.mediaPath) {
        // The attachment is shown at once; its size is filled in when the background read returns.
        m_attachment.showStored(*p.mediaPath);
        m_deps.tasks->spawn(loadExistingFileSize(QPointer(this), m_deps, *p.mediaPath), kEditorTag,
                            QStringLiteral("read the attachment's size"));
    }
    m_prefillSourceType = p.sourceType.value_or(QStringLiteral("share_intent"));
    m_isFileMode = m_attachment.storedPath().has_value();
    // The editor owns the file only if the prefill says so and names a path. The path is kept in
    // the shared state so that clean-up works without this object.
    m_shared->ownsPrefillMedia = p.ownsMediaFile && p.mediaPath.has_value();
    m_shared->ownedMediaPath = m_shared->ownsPrefillMedia ? p.mediaPath : std::nullopt;
    emit textsChanged();
    emit changed();
    // Must come last, since it decides from the title and address set above.
    fillTitleFromPageIfEmpty();
}

void LinkEditorController::retryLoad() {
    if (m_deps.detail) {
        m_deps.detail->invalidate();
    }
}

// Edit mode takes its workspace from the entry, so there is nothing to resolve. In add mode the
// tag catalogue is rebuilt only when resolving reports a change.
void LinkEditorController::resolveTargetIfNeeded() {
    if (isEditMode() || !m_target->resolveIfNeeded()) {
        return;
    }
    rebuildTagCatalog();
    emit changed();
}
void LinkEditorController::applyNewEntryDefault() {
    m_privacy.applyNewEntryDefault(m_deps.initialIsPrivateFor(editorSourceType()));
}

void LinkEditorController::onDetailChanged() {
    const std::optional<LinkEntity> entry = m_deps.detail->entity();
    if (entry) {
        // Only the first entry fills the form. Later ones refresh m_entry and the source workspace
        // but leave the fields alone, otherwise a background reload would wipe out unsaved edits.
        // A change without an entry keeps the last one.
        if (!m_initialisedFromEntry) {
            initFromExisting(*entry);
        }
        m_entry = entry;
        m_target->setSource(entry->workspaceId.value_or(entry->userId));
        m_target->followSourceMembers();
    }
    emit changed();
}

// Each value that can be edited is stored next to its original, and saveRequest passes on both, so
// the save can tell a change from an untouched field.
void LinkEditorController::initFromExisting(const LinkEntity& entry) {
    m_initialisedFromEntry = true;
    m_entry = entry;
    // An entry without a workspace id belongs to the user's personal space, for which the user id
    // stands in.
    m_target->setSource(entry.workspaceId.value_or(entry.userId));
    m_isFileMode = AppConstants::isFileCapture(entry.sourceType);
    m_categoryId = entry.categoryId;
    m_originalCategoryId = entry.categoryId;
    m_tags->setChosen(entry.tags);
    m_privacy.isPrivate = entry.isPrivate;
    m_contentLanguage = entry.contentLanguage;
    m_originalContentLanguage = entry.contentLanguage;
    m_fields->give(entry.url.value_or(QString()), entry.description.value_or(QString()));
    // Read back from the field and not from the entry, so the comparison starts from the text as
    // the field holds it.
    m_originalDescription = m_fields->description();
    m_fields->setTitle(entry.title);
    if (entry.localMediaPath && !entry.localMediaPath->isEmpty()) {
        m_attachment.showStored(*entry.localMediaPath);
        m_deps.tasks->spawn(loadExistingFileSize(QPointer(this), m_deps, *entry.localMediaPath), kEditorTag,
                            QStringLiteral("read the attachment's size"));
    }
    // Needs m_entry, which names the workspace whose tags are suggested.
    rebuildTagCatalog();
    emit textsChanged();
}

// Static, with everything passed by value: the parameters live in the coroutine's frame and stay
// valid when the editor is destroyed during the read. A size of zero or less is ignored and the
// display stays as it was.
QCoro::Task<> LinkEditorController::loadExistingFileSize(QPointer<LinkEditorController> self, Deps deps,
                                                         QString relativePath) {
    const qint64 size = co_await deps.files->getDocumentSize(relativePath);
    if (!self || self->m_shared->closed || size <= 0) {
        co_return;
    }
    self->m_attachment.setSize(size);
    emit self->changed();
}

// ---- the fields ----

void LinkEditorController::markDirty() {
    // dirtyChanged is sent for the first edit only, while the session is told about every one.
    // Nothing sets m_dirty back; holdsUnsavedInput looks at the saved and closing flags instead.
    if (!m_dirty) {
        m_dirty = true;
        emit dirtyChanged();
    }
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->setEditorDirty();
    }
}

void LinkEditorController::fillTitleFromPageIfEmpty() {
    const QString url = m_fields->url().trimmed();
    if (!LinkEditorFields::titleFillWanted(m_fields->title().trimmed(), url)) {
        return;
    }
    m_deps.tasks->spawn(fetchTitle(QPointer(this), m_deps, url), kEditorTag, QStringLiteral("fetch the page title"));
}
// A page title is a convenience, so a failed fetch is treated like a page without one and the user
// sees no error.
QCoro::Task<> LinkEditorController::fetchTitle(QPointer<LinkEditorController> self, Deps deps, QString url) {
    std::optional<QString> fetched;
    try {
        fetched = co_await deps.fetchPageTitle(url);
    } catch (...) {
        fetched.reset();
    }
    if (!self || self->m_shared->closed || !fetched) {
        co_return;
    }
    self->m_fields->fillTitle(*fetched);
}

// Switching mode keeps the typed address in its field; saveRequest leaves it out while file mode
// is on. Choosing the current mode again does not count as an edit.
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
    const Deps deps = m_deps;
    // The size is read before the attachment is touched, so a refused file leaves the previous one
    // in place.
    const qint64 size = co_await deps.files->getAbsoluteFileSize(path);
    if (!self || self->m_shared->closed) {
        co_return;
    }
    // The limit itself is allowed: a file of exactly kEditorMaxFileBytes is taken, one byte more
    // is refused.
    if (size > kEditorMaxFileBytes) {
        emit self->notice(Notice::FileTooLarge, QString());
        co_return;
    }
    self->m_attachment.pick(path, size);
    // The default is asked for the image source type whatever kind of file was picked.
    self->m_privacy.onFileAttached(deps.initialIsPrivateFor(AppConstants::kSourceTypeImage));
    emit self->changed();
    self->markDirty();
}

QCoro::QmlTask LinkEditorController::pickFileAsync(const QString& path) { return qmlAction(this, pickFile(path)); }

QCoro::Task<> LinkEditorController::removeAttachment() {
    QPointer<LinkEditorController> self(this);
    // Only add mode deletes the stored file. In edit mode it belongs to the saved entry, so here
    // it is merely taken out of the form.
    if (!isEditMode() && m_attachment.storedPath()) {
        // The copy share intake made for the prefill: nothing else refers to it.
        const QString stored = *m_attachment.storedPath();
        // A local handle keeps the file service alive across the wait, even if the editor goes
        // away meanwhile.
        const std::shared_ptr<LocalFileService> files = m_deps.files;
        co_await files->deleteFile(stored);
        if (!self) {
            co_return;
        }
        // Clears the ownership only when the deleted file is the owned one, so that closing does
        // not try to delete it again.
        if (self->m_shared->ownedMediaPath == stored) {
            self->m_shared->ownedMediaPath.reset();
        }
    }
    self->m_attachment.clear();
    self->m_shared->ownsPrefillMedia = false;
    self->m_privacy.onAttachmentRemoved();
    emit self->changed();
    self->markDirty();
}

QCoro::QmlTask LinkEditorController::removeAttachmentAsync() { return qmlAction(this, removeAttachment()); }

// The target must change first, because the tag catalogue is built from the selected workspace.
// The category is reset so that one picked for the previous workspace is not saved into the new
// one.
void LinkEditorController::selectWorkspace(const QString& workspaceId) {
    const bool team = m_target->choose(workspaceId);
    m_categoryId.reset();
    applyTeamPrivacy(team);
    rebuildTagCatalog();
    emit changed();
    markDirty();
}
void LinkEditorController::applyTeamPrivacy(bool team) {
    m_target->setTeamTarget(team);
    m_privacy.isPrivate = nextIsPrivate(m_privacy.isPrivate, team, editorSourceType());
}

void LinkEditorController::setPrivate(bool value) {
    m_privacy.onSwitchChanged(value);
    emit changed();
    markDirty();
}

// Ignored while a save runs. An empty code means no language, and choosing the code already shown
// is not an edit.
void LinkEditorController::setContentLanguage(const QString& code) {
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
        // Empty until the entry has loaded; initFromExisting rebuilds the catalogue once it is
        // there.
        return m_entry ? m_entry->workspaceId.value_or(m_entry->userId) : QString();
    }
    return selectedWorkspaceId();
}

bool LinkEditorController::tagIncludeUnscoped() const {
    if (isEditMode()) {
        // Tags without a workspace belong with personal entries. For user "u1", an entry with no
        // workspace or with "u1" includes them, one in "t9" does not.
        return m_entry && (!m_entry->workspaceId || *m_entry->workspaceId == m_entry->userId);
    }
    return !m_target->isTeamTarget();
}

void LinkEditorController::rebuildTagCatalog() { m_tags->follow(tagWorkspaceId(), tagIncludeUnscoped()); }
void LinkEditorController::submitTag(const QString& text) { m_tags->submit(text, tagWorkspaceId()); }
// ---- questions to the screen ----

void LinkEditorController::answerDuplicate(int action) { m_question.answer(action); }

// Both questions share m_question, so consent is sent as a number: 1 for accepted, 0 for refused.
// ensureAiConsent takes only 1 as a yes.
void LinkEditorController::answerConsent(bool accepted) { answerDuplicate(accepted ? 1 : 0); }

// A stored "granted" or "denied" settles it without a dialog. Otherwise the coroutine waits for
// the screen's answer; if the editor goes first the answer is -1, which counts as a refusal.
QCoro::Task<bool> LinkEditorController::ensureAiConsent(QPointer<LinkEditorController> self, Deps deps) {
    const QString status = deps.aiConsentStatus();
    if (status == QLatin1String("granted")) {
        co_return true;
    }
    if (status == QLatin1String("denied") || !self) {
        co_return false;
    }
    // The plain pointer serves only to start the question. After the wait the editor may be gone,
    // so the code below uses the copied deps alone.
    LinkEditorController* editor = self.data();
    const int answer = co_await editor->m_question.ask([self] {
        if (self) {
            emit self->consentDialogRequested();
        }
    });
    // Any way out of the dialog other than Accept is a refusal, and it is stored before we answer.
    const bool granted = answer == 1;
    co_await deps.storeAiConsent(granted);
    co_return granted;
}

// Returns true when the save must stop. Without a content hash there is nothing to compare, and
// the save goes on.
QCoro::Task<bool> LinkEditorController::abortSaveForDuplicate(QPointer<LinkEditorController> self, Deps deps,
                                                              std::optional<QString> hash,
                                                              std::optional<QString> editedId, QString userId,
                                                              std::optional<QString> workspaceId) {
    if (!hash || hash->isEmpty()) {
        co_return false;
    }
    const std::optional<LinkEntity> existing = co_await deps.links->findByContentHash(*hash, userId, workspaceId);
    // An edited entry finds itself under its own hash. Editing "a" and finding "a" lets the save
    // continue; finding "b" raises the question.
    if (!existing || (editedId && existing->id == *editedId)) {
        co_return false;
    }
    // The editor closed during the lookup, so nobody can answer; the save is stopped rather than
    // write a duplicate unasked.
    if (!self || self->m_shared->closed) {
        co_return true;
    }
    LinkEditorController* editor = self.data();
    // A title made from the address names it as the address is shown.
    const QString title = titleDisplayText(existing->title, existing->url.value_or(QString()));
    const int answer = co_await editor->m_question.ask([self, title] {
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
        // The entry is queued before its detail is invalidated and processing is triggered, so
        // that both see the new state.
        co_await deps.links->askRerun(linkQueuedForReprocess(*existing, deps.clock->now().toUTC()));
        deps.invalidateDetail(existing->id);
        co_await deps.triggerProcessingIfIdle();
        if (self && !self->m_shared->closed) {
            emit self->notice(Notice::ReprocessQueued, QString());
            emit self->openRoute(QStringLiteral("/link/") + existing->id);
        }
    }
    // Every answer ends the save, cancel and a dropped question included: there is no choice that
    // stores the duplicate anyway.
    co_return true;
}

// ---- save ----

void LinkEditorController::setSaving(bool saving) {
    m_isSaving = saving;
    m_shared->saving = saving;
    emit changed();
}

// A snapshot by value, taken before the save first waits, so edits made while it runs are not part
// of it.
LinkEditorSaveRequest LinkEditorController::saveRequest() const {
    LinkEditorSaveRequest in;
    in.userId = m_deps.session->userId();
    in.editMode = isEditMode();
    in.entry = m_entry;
    const QString title = m_fields->title().trimmed();
    // A blank title becomes the same default that titleHint shows, built from the opening time and
    // not from the time of saving.
    in.title = title.isEmpty() ? defaultCaptureTitle(m_openedAt, m_isFileMode) : title;
    in.url = m_isFileMode ? std::nullopt : linkEditorControllerNonEmpty(m_fields->url());
    in.description = linkEditorControllerNonEmpty(m_fields->description());
    // The description travels twice: trimmed or absent for storing, and exactly as typed beside
    // the original for comparing.
    in.descriptionText = m_fields->description();
    in.originalDescription = m_originalDescription;
    in.isFileMode = m_isFileMode;
    in.sessionPrivate = m_privacy.isPrivate;
    in.isTeamTarget = m_target->isTeamTarget();
    in.editorSourceType = editorSourceType();
    in.prefillSourceType = m_prefillSourceType;
    in.pickedFilePath = m_attachment.pickedPath();
    in.attachmentName = m_attachment.optionalName();
    in.storedMediaPath = m_attachment.storedPath();
    in.selectedWorkspaceId = m_target->chosenWorkspaceId();
    in.categoryId = m_categoryId;
    in.originalCategoryId = m_originalCategoryId;
    in.contentLanguage = m_contentLanguage;
    in.originalContentLanguage = m_originalContentLanguage;
    in.tags = m_tags->chosen();
    in.titleUserEdited = m_fields->titleUserEdited();
    return in;
}

LinkEditorSave::Deps LinkEditorController::saveDeps() const {
    LinkEditorSave::Deps d;
    d.links = m_deps.links;
    d.files = m_deps.files;
    d.clock = m_deps.clock;
    d.tasks = m_deps.tasks;
    d.activeWorkspaceId = m_deps.activeWorkspaceId;
    d.resolveTagIds = m_deps.resolveTagIds;
    d.setTagsForLink = m_deps.setTagsForLink;
    d.markUserSet = m_deps.markUserSet;
    d.onEntryCreated = m_deps.onEntryCreated;
    d.pushLinkIfOnline = m_deps.pushLinkIfOnline;
    d.triggerBackgroundSync = m_deps.triggerBackgroundSync;
    d.invalidateDetail = m_deps.invalidateDetail;
    d.switchWorkspace = m_deps.switchWorkspace;
    return d;
}

// The editor's side of the save: its questions go through this object while it lives, and the
// owned prefill file is kept once an entry points at it.
LinkEditorSave::Editor LinkEditorController::saveEditor() {
    // The callbacks capture these copies and not `this`, because the save may call them after the
    // editor has been destroyed.
    const QPointer<LinkEditorController> self(this);
    const std::shared_ptr<Shared> shared = m_shared;
    const Deps deps = m_deps;
    LinkEditorSave::Editor e;
    e.isOpen = [self, shared] { return self && !shared->closed; };
    e.abortForDuplicate = [self, deps](std::optional<QString> hash, std::optional<QString> editedId, QString userId,
                                       std::optional<QString> workspaceId) {
        return abortSaveForDuplicate(self, deps, std::move(hash), std::move(editedId), std::move(userId),
                                     std::move(workspaceId));
    };
    e.ensureAiConsent = [self, deps] { return ensureAiConsent(self, deps); };
    // Compares paths, not just presence: with "a.png" owned, writing an entry with "a.png" marks
    // the file as kept, while another path or none leaves it to be deleted on closing.
    e.written = [shared](std::optional<QString> mediaPath) {
        if (mediaPath && shared->ownedMediaPath && *mediaPath == *shared->ownedMediaPath) {
            shared->entryKeepsOwnedMedia = true;
        }
    };
    return e;
}

QCoro::QmlTask LinkEditorController::saveAsync() { return qmlAction(this, save()); }

QCoro::Task<bool> LinkEditorController::save() {
    // Refuses a second save while one runs, for example after a double click.
    if (m_isSaving) {
        co_return false;
    }
    // What the field shows is judged: an address given to it and left alone is shown escaped where
    // its characters would hide part of it, and is saved as it was given.
    const QString url = m_fields->shownUrl().trimmed();
    // An empty address passes, and in file mode the address is not checked since it will not be
    // saved.
    if (!m_isFileMode && !url.isEmpty() && !isSafeWebUrl(url)) {
        m_fields->markUrlInvalid();
        co_return false;
    }
    LinkEditorSaveRequest in = saveRequest();
    if (!in.editMode) {
        const auto& p = m_prefill;
        AppLogger::log(QStringLiteral("editor.save NEW url=%1 prefillUrl=%2 prefillKey=%3 sourceType=%4")
                           .arg(orEmpty(in.url, QStringLiteral("(empty)")),
                                p ? orEmpty(p->url, QStringLiteral("(none)")) : QStringLiteral("(none)"),
                                p ? p->identityKey() : QStringLiteral("(none)"),
                                p ? p->sourceType.value_or(QStringLiteral("share_intent")) : QStringLiteral("manual")),
                       kShareTag);
    }
    // Set before the first wait, so that a repeated save is refused and a screen closing meanwhile
    // leaves the owned file alone.
    setSaving(true);
    const std::shared_ptr<Shared> shared = m_shared;
    QPointer<LinkEditorController> self(this);
    bool done = false;
    // The exception is kept instead of handled in place, so that success and failure go through
    // the same clean-up below.
    std::exception_ptr failure;
    try {
        done = co_await LinkEditorSave::run(saveDeps(), saveEditor(), std::move(in));
    } catch (...) {
        failure = std::current_exception();
    }
    // A result of false without an exception means the save was stopped, for instance at the
    // duplicate question; the editor then stays open with its contents.
    if (done) {
        shared->saved = true;
        if (self && !shared->closed) {
            self->releaseSession();
        }
    }
    shared->saving = false;
    if (failure) {
        AppLogger::error(QStringLiteral("Save failed"), kEditorTag, failure);
    }
    // The screen closed during the save and left the owned file to this point. By now it is known
    // whether an entry was written with it.
    if (shared->closed && shared->deleteOwnedWhenSaveEnds) {
        shared->deleteOwnedWhenSaveEnds = false;
        shared->deleteOwnedMedia();
    }
    if (self && !shared->closed) {
        if (failure) {
            emit self->notice(Notice::SaveFailed, describeError(failure));
        }
        // Comes before requestClose, so that a screen closing in response finds no save running
        // and does its clean-up at once.
        self->setSaving(false);
        if (done) {
            self->requestClose();
        }
    }
    co_return done;
}

QCoro::QmlTask LinkEditorController::processWithAiAsync() { return qmlAction(this, processWithAi()); }

QCoro::Task<> LinkEditorController::processWithAi() {
    if (!m_entry || !canOfferFirstProcess() || m_isProcessingAi || m_isSaving) {
        co_return;
    }
    QPointer<LinkEditorController> self(this);
    const Deps deps = m_deps;
    const std::shared_ptr<Shared> shared = m_shared;
    // A copy, because the detail can replace m_entry while the consent dialog is open.
    const LinkEntity entry = *m_entry;
    if (!co_await ensureAiConsent(self, deps)) {
        co_return;
    }
    if (!self || shared->closed) {
        co_return;
    }
    // Set only once consent is given, so no progress shows behind the dialog and a refusal has
    // nothing to undo.
    self->m_isProcessingAi = true;
    emit self->changed();
    try {
        // The queued state is written first, since the processing triggered below has to find it.
        co_await deps.links->updateLink(linkQueuedForFirstProcess(entry, deps.clock->now().toUTC()));
        deps.invalidateDetail(entry.id);
        co_await deps.triggerProcessingIfIdle();
        if (self && !shared->closed) {
            emit self->notice(Notice::AiStarted, QString());
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Process with AI failed"), kEditorTag, std::current_exception());
        if (self && !shared->closed) {
            emit self->notice(Notice::AiFailed, QString());
        }
    }
    if (self && !shared->closed) {
        self->m_isProcessingAi = false;
        emit self->changed();
    }
}

// ---- closing ----

void LinkEditorController::releaseSession() {
    // Several ways out lead here (saving, cancelling, discarding, the screen closing), so the flag
    // makes sure the session is released only once.
    if (isEditMode() || m_sessionReleased) {
        return;
    }
    m_sessionReleased = true;
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->release();
    }
}

void LinkEditorController::cancel() {
    // A running save cannot be cancelled; it closes the editor itself when it succeeds.
    if (m_isSaving) {
        return;
    }
    releaseSession();
    requestClose();
}

void LinkEditorController::screenClosed() {
    if (m_shared->closed) {
        return;
    }
    // Set before anything else, so that a coroutine woken by the dropped question below, or
    // resumed later, sees the editor as closed and does not touch the screen.
    m_shared->closed = true;
    if (!isEditMode()) {
        if (m_shared->saving) {
            // The save decides once it ends: the file stays when the entry was written with it.
            m_shared->deleteOwnedWhenSaveEnds = true;
        } else {
            m_shared->deleteOwnedMedia();
            // Reported only for a prefill that was not saved. With a save still running this is
            // skipped, as the outcome is open.
            if (m_prefill && !m_shared->saved && m_deps.onPrefillDropped) {
                m_deps.onPrefillDropped(m_prefill->identityKey());
            }
        }
        releaseSession();
    }
    // Unlike releasing, this applies to edit mode too, because firstFrame registers the editor in
    // both modes.
    if (m_deps.addLinkSession && m_sessionRead) {
        m_deps.addLinkSession->unregisterEditor();
    }
    m_question.drop();
}

} // namespace qn
