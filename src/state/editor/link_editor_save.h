#pragma once

// The link editor's save as one use case: what the form holds in, a stored entry out. The steps, in
// the order in which each relies on what the earlier ones wrote: content hash (a file digested off
// the UI thread), duplicate guard, AI consent for a new entry, file copy, write, tags, workspace
// switch, title lock, hand-over (AI processing or push) with a background sync beside it when a file
// is involved, content language, detail refresh.
//
// The editor keeps its two questions (a duplicate, the consent) and says whether it is still open:
// a closed editor stops the save before the duplicate guard and at the consent question; once the
// write is under way it runs to its end. Any failure after that propagates to the caller; a copy
// made for an entry whose write then fails is deleted again.

#include "core/domain/entities/tag_entity.h"
#include "core/models/user_set_outputs.h"
#include "state/editor/pending_add_link_prefill.h"
#include "core/domain/entities/link_entity.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class LinkRepository;
class LocalFileService;
class TaskScope;

// What the form holds at the moment Save is pressed.
struct LinkEditorSaveRequest {
    // The signed-in user's id, or the guest id.
    QString userId;
    bool editMode = false;
    // Edit mode: the entry the form shows.
    std::optional<LinkEntity> entry;
    // The title to store (the typed one trimmed, else the default capture title).
    QString title;
    std::optional<QString> url;
    std::optional<QString> description;
    // The description field as it is now and as it was loaded (edit mode keeps a stored text the
    // user did not touch).
    QString descriptionText;
    QString originalDescription;
    bool isFileMode = false;
    bool sessionPrivate = false;
    bool isTeamTarget = false;
    // The source type the privacy rule reads.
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
};

class LinkEditorSave {
public:
    struct Deps {
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<LocalFileService> files;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TaskScope> tasks;
        std::function<QString()> activeWorkspaceId;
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
        std::function<void(QString linkId)> invalidateDetail;
        std::function<QCoro::Task<>(QString workspaceId)> switchWorkspace;
    };

    // The editor's side of the save.
    struct Editor {
        // False once the screen has gone.
        std::function<bool()> isOpen;
        // True when an entry with the hash exists in the scope and the save stops there (the
        // editor asks the user what to do with it).
        std::function<QCoro::Task<bool>(std::optional<QString> hash, std::optional<QString> editedId, QString userId,
                                        std::optional<QString> workspaceId)>
            abortForDuplicate;
        // Whether AI processing may take the new entry (asks when the user was never asked).
        std::function<QCoro::Task<bool>()> ensureAiConsent;
        // The entry was written with this media path (before its tags and the rest).
        std::function<void(std::optional<QString> mediaPath)> written;
    };

    // True when the entry was written and every step after it ran; false when the save stopped
    // (a duplicate, or the editor closed before the write). Throws what a step after the hash
    // throws.
    static QCoro::Task<bool> run(Deps deps, Editor editor, LinkEditorSaveRequest request);
};

} // namespace qn
