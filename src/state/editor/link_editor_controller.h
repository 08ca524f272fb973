#pragma once

// The link editor's state and its save: one object per open editor (add mode for a new entry, edit
// mode for a stored one), owned by the screen. The screen binds to its properties, forwards what
// the user does, and answers its two questions (a duplicate, the AI consent) through answer…().
//
// The form's parts live in their own classes (text fields, target workspace, tags, attachment); the
// save is the LinkEditorSave use case, to which this object answers the duplicate and consent
// questions. A prefill file the editor owns is deleted when the editor closes without saving; when
// it closes during a save, the file is deleted only once the save has ended without storing it.

#include "core/domain/entities/link_entity.h"
#include "core/models/user_set_outputs.h"
#include "core/domain/entities/tag_entity.h"
#include "core/domain/entities/workspace_entity.h"
#include "state/editor/link_editor_attachment.h"
#include "state/editor/link_editor_fields.h"
#include "state/editor/link_editor_question.h"
#include "state/editor/link_editor_rules.h"
#include "state/editor/link_editor_save.h"
#include "state/editor/link_editor_shared.h"
#include "state/editor/link_editor_tags.h"
#include "state/editor/link_editor_target.h"
#include "state/editor/pending_add_link_prefill.h"
#include "state/filter/tag_list_model.h"
#include "state/team/team_members_model.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qn {

class AddLinkSessionNotifier;
class Clock;
class LinkDetail;
class LinkRepository;
class LocalFileService;
class SessionScope;
class TaskScope;

class LinkEditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEditMode READ isEditMode CONSTANT)
    Q_PROPERTY(QString linkId READ linkId CONSTANT)
    // Edit mode: Loading, Error, NotFound or Form; add mode: always Form.
    Q_PROPERTY(qn::LinkEditorController::Body body READ body NOTIFY changed)
    Q_PROPERTY(QString loadErrorText READ loadErrorText NOTIFY changed)
    Q_PROPERTY(QString titleText READ titleText NOTIFY textsChanged)
    Q_PROPERTY(QString urlText READ urlText NOTIFY textsChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY textsChanged)
    // Set while the editor itself changes the title (not the user).
    Q_PROPERTY(bool settingTitle READ settingTitle NOTIFY textsChanged)
    // The fields' limits for typing: at least the fixed ones, and never below the length of the text
    // the field was given, which the field must hold whole.
    Q_PROPERTY(int titleMaxLength READ titleMaxLength NOTIFY limitsChanged)
    Q_PROPERTY(int urlMaxLength READ urlMaxLength NOTIFY limitsChanged)
    Q_PROPERTY(QString titleHint READ titleHint NOTIFY changed)
    Q_PROPERTY(bool isFileMode READ isFileMode NOTIFY changed)
    Q_PROPERTY(bool showModeSelector READ showModeSelector NOTIFY changed)
    Q_PROPERTY(bool urlInvalid READ urlInvalid NOTIFY changed)
    Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY changed)
    Q_PROPERTY(QString attachmentName READ attachmentName NOTIFY changed)
    Q_PROPERTY(QString attachmentSize READ attachmentSize NOTIFY changed)
    Q_PROPERTY(QString attachmentExtension READ attachmentExtension NOTIFY changed)
    Q_PROPERTY(QString attachmentIcon READ attachmentIcon NOTIFY changed)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY changed)
    Q_PROPERTY(bool isTeamTarget READ isTeamTarget NOTIFY changed)
    Q_PROPERTY(bool showPrivateSwitch READ showPrivateSwitch NOTIFY changed)
    Q_PROPERTY(bool showAttachmentNote READ showAttachmentNote NOTIFY changed)
    // Add mode: the target workspace shown (chosen, else resolved), and the choices [{id, name, kind}].
    Q_PROPERTY(QString selectedWorkspaceId READ selectedWorkspaceId NOTIFY changed)
    Q_PROPERTY(QVariantList workspaceOptions READ workspaceOptions NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool workspacesLoading READ workspacesLoading NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(QString contentLanguage READ contentLanguage NOTIFY changed)
    // [{code, label}]: label "" for the unknown choice.
    Q_PROPERTY(QVariantList languageChoices READ languageChoices NOTIFY changed)
    // [{id, name}]
    Q_PROPERTY(QVariantList selectedTags READ selectedTags NOTIFY changed)
    // The chosen tags, for a view that follows them row by row.
    Q_PROPERTY(qn::LinkEditorTags* chosenTags READ chosenTags CONSTANT)
    // The tags of the target workspace the tag field suggests from.
    Q_PROPERTY(qn::TagListModel* tagCatalog READ tagCatalog NOTIFY tagCatalogChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool isProcessingAi READ isProcessingAi NOTIFY changed)
    Q_PROPERTY(bool canOfferFirstProcess READ canOfferFirstProcess NOTIFY changed)
    // Edit mode: the entry's workspace (its user id without one), and whether that is a team.
    Q_PROPERTY(QString sourceWorkspaceId READ sourceWorkspaceId NOTIFY changed)
    Q_PROPERTY(bool sourceIsTeam READ sourceIsTeam NOTIFY changed)
    Q_PROPERTY(bool entryIsPrivate READ entryIsPrivate NOTIFY changed)
    // Edit mode: the teams are loaded and a workspace other than the entry's is there to go to.
    Q_PROPERTY(bool hasMoveTarget READ hasMoveTarget NOTIFY changed)
    // Edit mode, a team source: the user's role there ("" while the members load or when not listed).
    Q_PROPERTY(QString sourceRole READ sourceRole NOTIFY changed)
    Q_PROPERTY(QString entrySourceType READ entrySourceType NOTIFY changed)
    // The user has typed or chosen something since the editor opened (a prefill is not input).
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY dirtyChanged)

public:
    enum class DuplicateAction { cancel = 0, viewExisting = 1, reprocess = 2 };
    Q_ENUM(DuplicateAction)
    // What the page shows. The kinds QML compares with are capitalised: QML reads an enum's keys
    // only when they start with a capital.
    enum class Body { Loading, Error, NotFound, Form };
    Q_ENUM(Body)
    // The snack bars the editor asks for (LinkEditorTexts gives their texts).
    enum class Notice { SaveFailed, ReprocessQueued, AiStarted, AiFailed, FileTooLarge };
    Q_ENUM(Notice)

    struct Deps {
        SessionScope* session = nullptr;
        AddLinkSessionNotifier* addLinkSession = nullptr;
        // Edit mode: the entry's detail (loading, failure, the entry); null in add mode.
        LinkDetail* detail = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<LocalFileService> files;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TaskScope> tasks;
        // The tag catalogue of a workspace (owned by the caller's parent argument).
        std::function<TagListModel*(QString workspaceId, bool includeUnscoped, QObject* parent)> tagCatalog;
        // Where a new entry goes by default (active team, else the default save team, else the user id).
        std::function<QString()> resolveCaptureWorkspaceId;
        // The personal workspace and the teams as loaded (none / empty while they load).
        std::function<std::optional<WorkspaceEntity>()> personalWorkspace;
        std::function<std::optional<QList<WorkspaceEntity>>()> teamWorkspaces;
        std::function<QString()> activeWorkspaceId;
        std::function<bool(QString sourceType)> initialIsPrivateFor;
        // "granted", "denied" or "not_asked"; grant and deny store the answer.
        std::function<QString()> aiConsentStatus;
        std::function<QCoro::Task<>(bool granted)> storeAiConsent;
        std::function<QCoro::Task<std::optional<QString>>(QString url)> fetchPageTitle;
        // The ids of the named tags in the workspace, creating the missing ones.
        std::function<QCoro::Task<QStringList>(bool includeUnscoped, QStringList names, QString userId,
                                               QString workspaceId)>
            resolveTagIds;
        // Replaces the entry's tags; a failure stays with the tag actions and does not reach here.
        std::function<QCoro::Task<>(QString linkId, QStringList tagIds)> setTagsForLink;
        // Stores which of the entry's fields the user set (typed title, description typed or
        // cleared, category picked); a failure fails the save.
        std::function<void(QString linkId, UserSetOutputs fields)> markUserSet;
        std::function<QCoro::Task<bool>(QString linkId)> onEntryCreated;
        std::function<QCoro::Task<bool>(QString linkId)> pushLinkIfOnline;
        std::function<QCoro::Task<>()> triggerBackgroundSync;
        std::function<QCoro::Task<>()> triggerProcessingIfIdle;
        std::function<void(QString linkId)> invalidateDetail;
        std::function<QCoro::Task<>(QString workspaceId)> switchWorkspace;
        // The member list of a team (owned by `parent`); optional: without it no role is known.
        std::function<TeamMembersModel*(QString workspaceId, QObject* parent)> teamMembers;
        // Told the prefill's identity key when an add-mode editor opened with a prefill closes
        // without having saved it; optional.
        std::function<void(QString identityKey)> onPrefillDropped;
    };

    // Add mode without a link id; the prefill (a PendingAddLinkPrefill, or nothing) counts only
    // there. Throws std::invalid_argument when a collaborator is missing.
    LinkEditorController(Deps deps, QString linkId, QVariant prefill, QObject* parent = nullptr);
    ~LinkEditorController() override;

    bool isEditMode() const { return !m_linkId.isEmpty(); }
    QString linkId() const { return m_linkId; }
    Body body() const;
    QString loadErrorText() const;
    QString titleText() const { return m_fields->title(); }
    QString urlText() const { return m_fields->shownUrl(); }
    QString descriptionText() const { return m_fields->description(); }
    bool settingTitle() const { return m_fields->settingTitle(); }
    int titleMaxLength() const { return m_fields->titleMaxLength(); }
    int urlMaxLength() const { return m_fields->urlMaxLength(); }
    QString titleHint() const { return defaultCaptureTitle(m_openedAt, m_isFileMode); }
    bool isFileMode() const { return m_isFileMode; }
    bool showModeSelector() const { return !isEditMode() && !m_attachment.storedPath(); }
    bool urlInvalid() const { return m_fields->urlInvalid(); }
    bool hasAttachment() const { return m_attachment.has(); }
    QString attachmentName() const { return m_attachment.name(); }
    QString attachmentSize() const { return m_attachment.size(); }
    QString attachmentExtension() const { return m_attachment.extension(); }
    QString attachmentIcon() const { return m_attachment.icon(); }
    bool isPrivate() const { return m_privacy.isPrivate; }
    bool isTeamTarget() const { return m_target->isTeamTarget(); }
    bool showPrivateSwitch() const;
    bool showAttachmentNote() const { return m_privacy.showAttachmentNote; }
    QString selectedWorkspaceId() const { return m_target->selectedWorkspaceId(); }
    QVariantList workspaceOptions() const { return m_target->workspaceOptions(); }
    bool isGuest() const { return m_target->isGuest(); }
    bool workspacesLoading() const { return m_target->workspacesLoading(); }
    QString categoryId() const { return m_categoryId.value_or(QString()); }
    QString contentLanguage() const { return editorLanguageCode(m_contentLanguage); }
    QVariantList languageChoices() const;
    QVariantList selectedTags() const { return m_tags->chosenList(); }
    LinkEditorTags* chosenTags() const { return m_tags; }
    TagListModel* tagCatalog() const { return m_tags->catalog(); }
    bool busy() const { return m_isSaving; }
    bool isProcessingAi() const { return m_isProcessingAi; }
    bool canOfferFirstProcess() const;
    QString sourceWorkspaceId() const { return m_target->sourceWorkspaceId(); }
    bool sourceIsTeam() const { return m_target->sourceIsTeam(); }
    bool entryIsPrivate() const { return m_entry && m_entry->isPrivate; }
    bool hasMoveTarget() const { return m_target->hasMoveTarget(); }
    QString sourceRole() const { return m_target->sourceRole(); }
    QString entrySourceType() const { return m_entry ? m_entry->sourceType : QString(); }
    // The source type the privacy rules read: the applied prefill's, else the prefill's, else the
    // entry's, else "manual".
    QString editorSourceType() const;
    // Whether the editor was edited by the user.
    bool isDirty() const { return m_dirty; }
    const LinkEditorPrivacySession& privacy() const { return m_privacy; }
    // The moment the editor opened (UTC).
    QDateTime openedAt() const { return m_openedAt; }

    // ---- what the screen forwards ----
    // Right after the first frame: registers with the add-link session and, in add mode, claims it
    // and applies the prefill one frame later (the screen calls applyPrefill then).
    Q_INVOKABLE void firstFrame();
    Q_INVOKABLE void applyPrefill();
    // Edit mode: reads the entry again after a failed load.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void editTitle(const QString& text) { m_fields->editTitle(text); }
    // The user moved the cursor or selection in the title field.
    Q_INVOKABLE void touchTitle() { m_fields->touchTitle(); }
    Q_INVOKABLE void editUrl(const QString& text) { m_fields->editUrl(text); }
    Q_INVOKABLE void editDescription(const QString& text) { m_fields->editDescription(text); }
    Q_INVOKABLE void urlEditingFinished() { fillTitleFromPageIfEmpty(); }
    Q_INVOKABLE void setFileMode(bool fileMode);
    // A file the user picked (at most 10 MiB; a larger one is refused with FileTooLarge).
    QCoro::Task<> pickFile(QString path);
    Q_INVOKABLE QCoro::QmlTask pickFileAsync(const QString& path);
    QCoro::Task<> removeAttachment();
    Q_INVOKABLE QCoro::QmlTask removeAttachmentAsync();
    Q_INVOKABLE void selectWorkspace(const QString& workspaceId);
    Q_INVOKABLE void setPrivate(bool value);
    // "" for none.
    Q_INVOKABLE void setContentLanguage(const QString& code);
    Q_INVOKABLE void setCategory(const QString& categoryId);
    // The tag field.
    Q_INVOKABLE QVariantList tagSuggestions(const QString& query) { return m_tags->suggestions(query); }
    Q_INVOKABLE void addTag(const QString& tagId) { m_tags->add(tagId); }
    Q_INVOKABLE void submitTag(const QString& text);
    Q_INVOKABLE void removeTag(const QString& tagId) { m_tags->remove(tagId); }
    // Save: true when the entry was written and the screen closes.
    QCoro::Task<bool> save();
    Q_INVOKABLE QCoro::QmlTask saveAsync();
    QCoro::Task<> processWithAi();
    Q_INVOKABLE QCoro::QmlTask processWithAiAsync();
    // Cancel (add mode): releases the session and asks for the screen to close.
    Q_INVOKABLE void cancel();
    // Leaving by a way back (Escape, Alt+Left, the Back key, the mouse's back button, the back
    // arrow): an editor holding the user's input asks first rather than throw it away; one without
    // input closes at once.
    Q_INVOKABLE void leave() {
        if (m_dirty) {
            // The question answers the way out asked last.
            m_quitAsked = false;
            emit leaveQuestionRequested();
        } else {
            requestClose();
        }
    }
    // Quitting the program (Ctrl+Q, closing the window) while the editor holds input: the same
    // question. Its Discard announces quitDiscarded instead of closing the screen: the program ends,
    // and nothing is to open in the editor's place.
    Q_INVOKABLE void askBeforeQuit() {
        m_quitAsked = true;
        emit leaveQuestionRequested();
    }
    // The answer to that question: discarding closes the editor as Cancel does (or lets the program
    // quit, when quitting asked); otherwise it stays.
    Q_INVOKABLE void answerLeave(bool discard) {
        if (std::exchange(m_quitAsked, false)) {
            if (discard) {
                emit quitDiscarded();
            }
            return;
        }
        if (discard) {
            releaseSession();
            requestClose();
        }
    }
    // The user's input would be lost with the editor: typed or chosen, and not yet saved, cancelled
    // or discarded.
    bool holdsUnsavedInput() const {
        return m_dirty && !m_closing && !m_shared->saved && !m_shared->closed;
    }
    // Whether the user may move the entry out of its workspace (their role there, or "" when not
    // known) while `online`.
    Q_INVOKABLE bool mayMove(const QString& role, bool online) const { return m_target->mayMove(role, online); }
    // A move or copy of the entry succeeded: the editor closes.
    Q_INVOKABLE void closeAfterMoveCopy() { requestClose(); }
    // The answers to the two questions.
    Q_INVOKABLE void answerDuplicate(int action);
    Q_INVOKABLE void answerConsent(bool accepted);
    // The screen is going (any way); also run by the destructor when the screen did not say.
    Q_INVOKABLE void screenClosed();

signals:
    void changed();
    void textsChanged();
    // Announced before the texts that need them, so a field takes a longer text whole.
    void limitsChanged();
    void tagCatalogChanged();
    void dirtyChanged();
    void duplicateDialogRequested(const QString& existingTitle);
    void consentDialogRequested();
    // Whether to throw the user's input away and leave (answered through answerLeave).
    void leaveQuestionRequested();
    // The screen closes (after a save, Cancel, a move/copy, or a way back).
    void closeRequested();
    // The user discarded the input to quit the program.
    void quitDiscarded();
    // The screen pushes a route above itself ("/link/<id>").
    void openRoute(const QString& location);
    // A snack bar; the detail is the error text of SaveFailed, "" otherwise.
    void notice(qn::LinkEditorController::Notice kind, const QString& detail);

private:
    using Shared = LinkEditorShared;
    LinkEditorSaveRequest saveRequest() const;
    LinkEditorSave::Deps saveDeps() const;
    LinkEditorSave::Editor saveEditor();
    static QCoro::Task<bool> abortSaveForDuplicate(QPointer<LinkEditorController> self, Deps deps,
                                                   std::optional<QString> hash, std::optional<QString> editedId,
                                                   QString userId, std::optional<QString> workspaceId);
    static QCoro::Task<bool> ensureAiConsent(QPointer<LinkEditorController> self, Deps deps);
    static QCoro::Task<> fetchTitle(QPointer<LinkEditorController> self, Deps deps, QString url);
    static QCoro::Task<> loadExistingFileSize(QPointer<LinkEditorController> self, Deps deps, QString relativePath);

    void checkDeps() const;
    // The screen is to close: what the editor holds is saved or given up from now on.
    void requestClose() {
        m_closing = true;
        emit closeRequested();
    }
    void markDirty();
    void releaseSession();
    void fillTitleFromPageIfEmpty();
    void initFromExisting(const LinkEntity& entry);
    void onDetailChanged();
    void resolveTargetIfNeeded();
    void applyTeamPrivacy(bool team);
    void applyNewEntryDefault();
    void rebuildTagCatalog();
    QString tagWorkspaceId() const;
    bool tagIncludeUnscoped() const;
    void setSaving(bool saving);

    Deps m_deps;
    QString m_linkId;
    std::optional<PendingAddLinkPrefill> m_prefill;
    std::shared_ptr<Shared> m_shared;

    // The editor's parts: the text fields, the target workspace, the tags (children of this
    // object) and the attachment.
    LinkEditorFields* m_fields = nullptr;
    LinkEditorTarget* m_target = nullptr;
    LinkEditorTags* m_tags = nullptr;
    LinkEditorAttachment m_attachment;
    QDateTime m_openedAt;
    bool m_isFileMode = false;
    std::optional<QString> m_categoryId;
    std::optional<QString> m_originalCategoryId;
    std::optional<QString> m_contentLanguage;
    std::optional<QString> m_originalContentLanguage;
    QString m_originalDescription;
    bool m_isSaving = false;
    bool m_isProcessingAi = false;
    bool m_initialisedFromEntry = false;
    bool m_prefillApplied = false;
    bool m_sessionClaimed = false;
    bool m_sessionReleased = false;
    bool m_sessionRead = false;
    std::optional<QString> m_prefillSourceType;
    bool m_dirty = false;
    // The editor asked its screen to close.
    bool m_closing = false;
    // The open leave question was asked for quitting the program.
    bool m_quitAsked = false;
    LinkEditorPrivacySession m_privacy;
    std::optional<LinkEntity> m_entry;
    // The question open to the screen; its answer is -1 when the editor went first.
    LinkEditorQuestion m_question;
};

} // namespace qn
