#include "state/editor/link_editor_save.h"

#include "core/constants/app_constants.h"
#include "core/domain/repositories/link_repository.h"
#include "core/utils/capture_content_hash.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/files/local_file_service.h"
#include "state/editor/link_editor_rules.h"

#include <QFuture>
#include <QPromise>
#include <QUuid>

#include <qcoro/qcorofuture.h>

namespace qn {

namespace {

const QString kLinkEditorSaveTag = QStringLiteral("LinkEditor");
constexpr std::chrono::milliseconds kLinkEditorSaveAttachmentPathLimit{2000};

std::optional<QString> linkEditorSaveNonEmpty(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The document folder's absolute path of an attachment, or none when it takes longer than the
// limit or fails: the hash then goes without the file.
QCoro::Task<std::optional<QString>> linkEditorSaveAttachmentPathWithin(std::shared_ptr<LocalFileService> files,
                                                                       std::shared_ptr<Clock> clock,
                                                                       QString relativePath) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    auto settled = std::make_shared<bool>(false);
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    auto finish = [promise, settled](std::optional<QString> value) {
        if (*settled) {
            return;
        }
        *settled = true;
        promise->addResult(std::move(value));
        promise->finish();
    };
    ScopedTimer limit(clock, kLinkEditorSaveAttachmentPathLimit, [finish] { finish(std::nullopt); });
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

// The hash to store: of the URL when there is one, else of the file's bytes; an edited entry keeps
// its own when the form gives none.
QCoro::Task<std::optional<QString>> linkEditorSaveHash(LinkEditorSave::Deps deps, LinkEditorSaveRequest in) {
    std::optional<QString> attachmentPath;
    if (in.isFileMode) {
        if (in.pickedFilePath) {
            attachmentPath = in.pickedFilePath;
        } else if (in.storedMediaPath) {
            attachmentPath = co_await linkEditorSaveAttachmentPathWithin(deps.files, deps.clock, *in.storedMediaPath);
        }
    }
    const std::optional<QString> hash = co_await resolveCaptureContentHash(attachmentPath, in.url);
    co_return contentHashToStore(hash, in.entry ? in.entry->contentHash : std::optional<QString>());
}

// Where a duplicate counts: the entry's workspace, else the target, else the active workspace.
std::optional<QString> linkEditorSaveDuplicateScope(const LinkEditorSave::Deps& deps, const LinkEditorSaveRequest& in) {
    if (in.entry && in.entry->workspaceId) {
        return in.entry->workspaceId;
    }
    if (in.selectedWorkspaceId) {
        return in.selectedWorkspaceId;
    }
    return linkEditorSaveNonEmpty(deps.activeWorkspaceId());
}

struct LinkEditorSaveMedia {
    std::optional<QString> mediaPath;
    QString sourceType;
    // The copy this save made (deleted again when the write fails).
    std::optional<QString> copied;
};

// The media path and the source type; a picked file is copied (off the UI thread).
QCoro::Task<LinkEditorSaveMedia> linkEditorSaveAttachment(LinkEditorSave::Deps deps, LinkEditorSaveRequest in) {
    LinkEditorSaveMedia out;
    out.mediaPath = in.isFileMode ? in.storedMediaPath : std::nullopt;
    out.sourceType = in.entry ? in.entry->sourceType : in.prefillSourceType.value_or(QStringLiteral("manual"));
    if (!in.isFileMode && AppConstants::isFileCapture(out.sourceType)) {
        out.sourceType = QStringLiteral("manual");
    }
    if (in.isFileMode && in.pickedFilePath) {
        const QString name = in.attachmentName.value_or(fileNameOf(*in.pickedFilePath));
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        if (isImageExtension(extension)) {
            out.copied = co_await deps.files->saveImageFromPath(*in.pickedFilePath);
            if (!in.entry) {
                out.sourceType = AppConstants::kSourceTypeImage;
            }
        } else {
            out.copied = co_await deps.files->saveDocumentFromPath(*in.pickedFilePath, name);
            out.sourceType = sourceTypeForExtension(extension);
        }
        out.mediaPath = out.copied;
    } else if (!in.storedMediaPath && in.entry && in.entry->localMediaPath) {
        // The user removed the stored entry's attachment.
        out.mediaPath.reset();
        if (AppConstants::isDocumentType(out.sourceType)) {
            out.sourceType = QStringLiteral("manual");
        }
    }
    co_return out;
}

// What the write leaves for the steps after it.
struct LinkEditorSaveWritten {
    QString linkId;
    QString entryWorkspace;
    QString tagWorkspace;
    bool tagUnscoped = false;
};

struct LinkEditorSaveValues {
    bool isPrivate = false;
    bool wantsAi = false;
    QDateTime now;
    std::optional<QString> hashToStore;
    LinkEditorSaveMedia media;
};

// The fields this save sets as the user's: a typed title; a description typed at creation, or
// changed or cleared in an edit; a category picked at creation, or changed or removed in an edit.
// What the user only kept from the loaded entry stays whosever it was.
UserSetOutputs linkEditorSaveUserSet(const LinkEditorSaveRequest& in) {
    UserSetOutputs fields;
    fields.title = in.titleUserEdited;
    fields.description = in.editMode ? in.descriptionText != in.originalDescription : in.description.has_value();
    fields.category = in.editMode ? in.categoryId != in.originalCategoryId : in.categoryId.has_value();
    return fields;
}

QCoro::Task<LinkEditorSaveWritten> linkEditorSaveWriteNew(LinkEditorSave::Deps deps, LinkEditorSaveRequest in,
                                                          LinkEditorSaveValues v) {
    LinkEntity link;
    link.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    link.userId = in.userId;
    link.workspaceId = in.selectedWorkspaceId
                           ? in.selectedWorkspaceId
                           : std::optional<QString>(linkEditorSaveNonEmpty(deps.activeWorkspaceId()).value_or(in.userId));
    link.url = in.url;
    link.title = in.title;
    link.description = in.description;
    link.contentFormat = in.description ? std::optional<QString>(QStringLiteral("plain")) : std::nullopt;
    link.categoryId = in.categoryId;
    link.localMediaPath = v.media.mediaPath;
    link.sourceType = v.media.sourceType;
    link.isPrivate = v.isPrivate;
    link.createdAt = v.now;
    link.updatedAt = v.now;
    link.aiProcessingState = v.wantsAi ? QStringLiteral("pending") : QStringLiteral("none");
    link.contentHash = v.hashToStore;
    link.contentLanguage = in.contentLanguage;
    LinkEditorSaveWritten out;
    out.linkId = co_await deps.links->saveLink(link);
    out.entryWorkspace = *link.workspaceId;
    out.tagWorkspace = out.entryWorkspace;
    out.tagUnscoped = !in.isTeamTarget;
    co_return out;
}

// An edit writes over the stored row as it is now: what processing or sync stored meanwhile in a
// field the user did not touch stays.
QCoro::Task<LinkEditorSaveWritten> linkEditorSaveWriteEdit(LinkEditorSave::Deps deps, LinkEditorSaveRequest in,
                                                           LinkEditorSaveValues v) {
    const LinkEntity formEntry = *in.entry;
    std::optional<LinkEntity> stored = co_await deps.links->getLinkById(formEntry.id, formEntry.userId);
    const LinkEntity base = stored.value_or(formEntry);
    LinkEntityChanges changes;
    changes.title = in.title;
    changes.url = in.url;
    changes.description = in.descriptionText == in.originalDescription ? base.description : in.description;
    if (!formEntry.description && !formEntry.contentSummary) {
        changes.contentFormat = in.description ? std::optional<QString>(QStringLiteral("plain")) : std::optional<QString>();
    }
    changes.categoryId = editorFieldToSave(base.categoryId, in.categoryId, in.originalCategoryId);
    changes.sourceType = v.media.sourceType;
    changes.localMediaPath = v.media.mediaPath;
    changes.isPrivate = v.isPrivate;
    changes.contentHash = v.hashToStore;
    changes.contentLanguage = editorFieldToSave(base.contentLanguage, in.contentLanguage, in.originalContentLanguage);
    changes.updatedAt = v.now;
    co_await deps.links->updateLink(base.copyWith(changes));
    LinkEditorSaveWritten out;
    out.linkId = formEntry.id;
    out.entryWorkspace = formEntry.workspaceId.value_or(formEntry.userId);
    out.tagWorkspace = out.entryWorkspace;
    out.tagUnscoped = !formEntry.workspaceId || *formEntry.workspaceId == formEntry.userId;
    co_return out;
}

// The write; a copy made for it goes again when it fails.
QCoro::Task<LinkEditorSaveWritten> linkEditorSaveWrite(LinkEditorSave::Deps deps, LinkEditorSaveRequest in,
                                                       LinkEditorSaveValues v) {
    std::exception_ptr failure;
    try {
        co_return in.editMode ? co_await linkEditorSaveWriteEdit(deps, in, v)
                              : co_await linkEditorSaveWriteNew(deps, in, v);
    } catch (...) {
        failure = std::current_exception();
    }
    if (v.media.copied) {
        deps.tasks->spawn(deps.files->deleteFile(*v.media.copied), kLinkEditorSaveTag,
                          QStringLiteral("delete the copy of a file whose entry was not written"));
    }
    std::rethrow_exception(failure);
}

// A failed lookup of the tags stops the save; a failed replacement does not (it stays with the
// tag actions).
QCoro::Task<> linkEditorSaveTags(LinkEditorSave::Deps deps, LinkEditorSaveRequest in, LinkEditorSaveWritten w) {
    QStringList names;
    for (const TagEntity& tag : std::as_const(in.tags)) {
        names.append(tag.name);
    }
    QStringList tagIds;
    if (!names.isEmpty()) {
        tagIds = co_await deps.resolveTagIds(w.tagUnscoped, names, in.userId, w.tagWorkspace);
    }
    co_await deps.setTagsForLink(w.linkId, tagIds);
}

QCoro::Task<> linkEditorSaveHandOver(LinkEditorSave::Deps deps, QString linkId, bool ai) {
    if (ai && co_await deps.onEntryCreated(linkId)) {
        co_return;
    }
    co_await deps.pushLinkIfOnline(linkId);
}

QCoro::Task<> linkEditorSaveBackgroundSync(LinkEditorSave::Deps deps) { co_await deps.triggerBackgroundSync(); }

} // namespace

QCoro::Task<bool> LinkEditorSave::run(Deps deps, Editor editor, LinkEditorSaveRequest in) {
    LinkEditorSaveValues v;
    v.isPrivate = nextIsPrivate(in.sessionPrivate, in.isTeamTarget, in.editorSourceType);
    v.now = deps.clock->now().toUTC();
    v.hashToStore = co_await linkEditorSaveHash(deps, in);

    const std::optional<QString> scope = linkEditorSaveDuplicateScope(deps, in);
    if (!editor.isOpen()) {
        co_return false;
    }
    const std::optional<QString> editedId = in.entry ? std::optional<QString>(in.entry->id) : std::nullopt;
    if (co_await editor.abortForDuplicate(v.hashToStore, editedId, in.userId, scope)) {
        co_return false;
    }

    if (!in.editMode && !in.sessionPrivate) {
        if (!editor.isOpen()) {
            co_return false;
        }
        v.wantsAi = co_await editor.ensureAiConsent();
        if (!editor.isOpen()) {
            co_return false;
        }
    }

    v.media = co_await linkEditorSaveAttachment(deps, in);
    const LinkEditorSaveWritten written = co_await linkEditorSaveWrite(deps, in, v);
    editor.written(v.media.mediaPath);

    co_await linkEditorSaveTags(deps, in, written);
    if (!in.editMode && deps.activeWorkspaceId() != written.entryWorkspace) {
        // The user lands where the entry went.
        co_await deps.switchWorkspace(written.entryWorkspace);
    }
    if (const UserSetOutputs fields = linkEditorSaveUserSet(in); fields.any()) {
        deps.markUserSet(written.linkId, fields);
    }

    // Not awaited: they run on after the screen has closed. The file goes up with the next sync,
    // which starts now rather than after the push (which may wait on the network).
    deps.tasks->spawn(linkEditorSaveHandOver(deps, written.linkId, !in.editMode && v.wantsAi), kLinkEditorSaveTag,
                      QStringLiteral("hand the saved entry on"));
    if (v.media.mediaPath) {
        deps.tasks->spawn(linkEditorSaveBackgroundSync(deps), kLinkEditorSaveTag,
                          QStringLiteral("sync the saved entry's file"));
    }

    if (in.contentLanguage != in.originalContentLanguage) {
        try {
            co_await deps.links->setContentLanguage(written.linkId, in.contentLanguage);
        } catch (...) {
            // The language reaches the backend with the next sync of the row anyway.
        }
    }
    deps.invalidateDetail(written.linkId);
    co_return true;
}

} // namespace qn
