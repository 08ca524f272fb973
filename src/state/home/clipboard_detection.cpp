/*
 * Turns what is on the clipboard into an offer and, once the user takes it, into a save or an
 * editor prefill. checkOnResume() asks the detection service for content, drops an address that is
 * already in the list or on the open page, and publishes the rest through setOffer(). Taking the
 * offer goes through accept(), which withdraws it first. takeOffer() then lets
 * clipboardAcceptance() choose between a file save, a direct link save and the editor, and spawns
 * the saves as tasks. acceptOffer() returns the content without acting on it.
 */
#include "state/home/clipboard_detection.h"

#include "core/utils/app_logger.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "core/utils/task_scope.h"
#include "state/settings/preference_notifiers.h"
#include "state/detail/open_link_original_url_notifier.h"
#include "state/common/session_scope.h"

#include <QFileInfo>

#include <stdexcept>

namespace qn {

namespace {

const QString kClipboardDetectionTag = QStringLiteral("ClipboardDetection");

// "url", "image" or "document".
QString typeName(ClipboardContentType type) { return toString(type).section(QLatin1Char('.'), 1); }

// The saves of a taken offer run for the home screen's prompt; their failures are logged as its.
const QString kClipboardAcceptTag = QStringLiteral("HomeScreen");
const QString kClipboardSourceType = QStringLiteral("clipboard");

// Expects text already in lower case, as the endings are compared exactly.
bool clipboardPathEndsWithAny(const QString& lower, std::initializer_list<const char*> endings) {
    for (const char* ending : endings) {
        if (lower.endsWith(QLatin1String(ending))) {
            return true;
        }
    }
    return false;
}

// The coroutine owns the service pointer and the request, so a spawned save does not depend on the
// ClipboardDetection that started it.
QCoro::Task<> clipboardSavePrefill(std::shared_ptr<ShareIntentService> share, SharePrefillSaveRequest request) {
    co_await share->saveFromPrefill(std::move(request));
}

QCoro::Task<> clipboardSaveSharedFile(std::shared_ptr<ShareIntentService> share, SharedMediaFile file) {
    co_await share->processSharedFile(std::move(file));
}

} // namespace

// Gives the absolute path of a copied file, or an empty text when the copied text is not one. The
// ending is tested before the disk is touched, and it must suit the offer: with an existing,
// readable file, " /tmp/Photo.PNG " gives "/tmp/Photo.PNG" for "image" but nothing for "document".
QString copiedFilePath(const QString& offerType, const QString& rawText) {
    const QString path = rawText.trimmed();
    // Lower case serves the ending test alone; the path keeps its own case, which matters on
    // case-sensitive file systems.
    const QString lower = path.toLower();
    const bool typed = offerType == QLatin1String("image")
                           ? clipboardPathEndsWithAny(lower, {".png", ".jpg", ".jpeg", ".gif", ".webp"})
                       : offerType == QLatin1String("document")
                           ? clipboardPathEndsWithAny(lower, {".pdf", ".txt", ".md", ".markdown"})
                           : false;
    if (!typed) {
        return {};
    }
    const QFileInfo info(path);
    // A relative path would be resolved against the working directory of the application, which
    // says nothing about where the text was copied. isFile() rules out a folder with a name such
    // as "notes.md".
    if (!info.isAbsolute() || !info.exists() || !info.isFile() || !info.isReadable()) {
        return {};
    }
    return info.absoluteFilePath();
}

// Decides without saving anything itself. At most one of file, save and editor is set in the
// result; none is set when a link offer has a blank address.
ClipboardAcceptance clipboardAcceptance(const ClipboardContent& content, bool directAdd,
                                        const std::function<QString()>& defaultSaveWorkspaceId) {
    ClipboardAcceptance out;
    if (content.type != ClipboardContentType::url) {
        const QString type = content.type == ClipboardContentType::image ? QStringLiteral("image")
                                                                          : QStringLiteral("document");
        const QString path = copiedFilePath(type, content.rawText);
        if (!path.isEmpty()) {
            SharedMediaFile file;
            file.path = path;
            file.type = content.type == ClipboardContentType::image ? SharedMediaType::image : SharedMediaType::file;
            out.file = std::move(file);
            return out;
        }
        // An image or document offer that names no usable file still reaches the user: its text
        // opens the editor as the description, untrimmed.
        PendingAddLinkPrefill prefill;
        prefill.description = content.rawText;
        prefill.sourceType = kClipboardSourceType;
        out.editor = std::move(prefill);
        return out;
    }
    const QString url = content.url.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        return out;
    }
    if (directAdd) {
        SharePrefillSaveRequest request;
        request.url = url;
        request.isPrivate = false;
        // The workspace is asked for here, at the moment of a direct save, so it reflects the
        // current default; without the function the id stays empty.
        request.workspaceId = defaultSaveWorkspaceId ? defaultSaveWorkspaceId() : QString();
        request.sourceType = kClipboardSourceType;
        out.save = std::move(request);
        return out;
    }
    PendingAddLinkPrefill prefill;
    prefill.url = url;
    prefill.sourceType = kClipboardSourceType;
    out.editor = std::move(prefill);
    return out;
}

ClipboardDetection::ClipboardDetection(Deps deps, QObject* parent)
    : QObject(parent),
      m_openLinkUrl(deps.openLinkUrl),
      m_session(deps.session),
      m_links(std::move(deps.links)),
      m_shareIntent(std::move(deps.shareIntent)),
      m_tasks(std::move(deps.tasks)),
      m_shareBehaviour(deps.shareBehaviour),
      m_defaultSaveWorkspaceId(std::move(deps.defaultSaveWorkspaceId)) {
    // m_links is tested instead of deps.links, which has already been moved from. The share
    // intake, the task scope and the share behaviour may be missing; takeOffer() checks for them.
    if (!deps.clipboard || !deps.openLinkUrl || !deps.session || !m_links) {
        throw std::invalid_argument("ClipboardDetection needs the clipboard, the open page's address, the session "
                                    "and the link repository");
    }
    // Held as a shared pointer so that checkOnResume() can keep the service alive across its
    // await.
    m_service = std::make_shared<ClipboardDetectionService>(std::move(deps.clipboard));
}

QString ClipboardDetection::offerType() const { return m_offer ? typeName(m_offer->type) : QString(); }

void ClipboardDetection::setOffer(std::optional<ClipboardContent> offer) {
    // An equal offer is not announced again, so resuming with the same content does not disturb
    // the views.
    if (offer == m_offer) {
        return;
    }
    m_offer = std::move(offer);
    emit offerChanged();
}

QCoro::Task<> ClipboardDetection::checkOnResume() {
    QPointer<ClipboardDetection> self(this);
    std::shared_ptr<ClipboardDetectionService> service = m_service;
    std::optional<ClipboardContent> content = co_await service->checkClipboard();
    if (!self) {
        co_return;
    }
    // The lookup stands last in the condition, so images, documents and an empty clipboard skip
    // the database query.
    if (content && content->type == ClipboardContentType::url && content->url &&
        co_await self->urlAlreadyPresent(*content->url)) {
        AppLogger::log(QStringLiteral("Clipboard URL already in the active list or on the open link page"), kClipboardDetectionTag);
        service->resetDedup();
        content.reset();
    }
    // The lookup may have suspended, so the object has to be checked a second time. Empty content
    // is passed on too, which withdraws an offer from an earlier check.
    if (self) {
        self->setOffer(std::move(content));
    }
}

std::optional<ClipboardContent> ClipboardDetection::accept() {
    // Copied before setOffer() clears the member. With no offer this returns none.
    std::optional<ClipboardContent> taken = m_offer;
    setOffer(std::nullopt);
    m_service->resetDedup();
    return taken;
}

// A returned prefill is for the editor. None means that there was no offer, that a save was
// started instead, or that nothing could be done with the content.
std::optional<PendingAddLinkPrefill> ClipboardDetection::takeOffer() {
    const std::optional<ClipboardContent> content = accept();
    if (!content) {
        return std::nullopt;
    }
    // Without a share behaviour the link goes to the editor, where the user confirms it.
    const bool directAdd = m_shareBehaviour && m_shareBehaviour->behaviour() == ShareBehaviour::directAdd;
    ClipboardAcceptance acceptance = clipboardAcceptance(*content, directAdd, m_defaultSaveWorkspaceId);
    // Just the two saves need the share intake and the task scope; an editor prefill passes
    // without them.
    if ((acceptance.file || acceptance.save) && (!m_shareIntent || !m_tasks)) {
        AppLogger::error(QStringLiteral("Clipboard offer taken without the share intake to save it"),
                         kClipboardDetectionTag);
        return std::nullopt;
    }
    if (acceptance.file) {
        // The save runs on after this method has returned, so the caller gets none before the
        // outcome is known.
        m_tasks->spawn(clipboardSaveSharedFile(m_shareIntent, std::move(*acceptance.file)), kClipboardAcceptTag,
                       QStringLiteral("copied file"));
    } else if (acceptance.save) {
        m_tasks->spawn(clipboardSavePrefill(m_shareIntent, std::move(*acceptance.save)), kClipboardAcceptTag,
                       QStringLiteral("copied link"));
    }
    return std::move(acceptance.editor);
}

// The form for screens: with no offer the map is empty, and a missing address becomes an empty
// text. Unlike takeOffer(), it starts no save.
QVariantMap ClipboardDetection::acceptOffer() {
    const std::optional<ClipboardContent> taken = accept();
    if (!taken) {
        return {};
    }
    return {{QStringLiteral("type"), typeName(taken->type)},
            {QStringLiteral("url"), taken->url.value_or(QString())},
            {QStringLiteral("rawText"), taken->rawText}};
}

QCoro::Task<bool> ClipboardDetection::urlAlreadyPresent(QString url) {
    const std::optional<QString> openUrl = m_openLinkUrl ? m_openLinkUrl->url() : std::nullopt;
    const QString userId = m_session ? m_session->userId() : kGuestUserId;
    const LinkListScope scope = m_session ? m_session->linkListWorkspaceScope() : LinkListScope{userId, true};
    // Everything needed from the object is read before the await below. Nothing after it touches a
    // member, so the lookup can finish even if the object is destroyed meanwhile.
    std::shared_ptr<LinkRepository> links = m_links;
    QList<std::optional<QString>> urls;
    try {
        LinkListFilter filter;
        filter.includeLegacyPersonal = scope.treatNullAsPersonal;
        // first() takes one list from the live stream instead of staying subscribed. The filter is
        // built here, so the choices the user made to narrow the visible list do not affect the
        // search.
        const QList<LinkEntity> saved = co_await links->watchAllLinks(userId, scope.workspaceId, filter).first();
        urls.reserve(saved.size());
        for (const LinkEntity& link : saved) {
            urls.append(link.url);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Clipboard duplicate lookup failed"), kClipboardDetectionTag, std::current_exception());
        // After a failed lookup the address is compared with the open page alone. The offer may
        // then repeat a saved link, but a database error does not suppress it.
        urls.clear();
    }
    co_return clipboardUrlAlreadyPresent(url, urls, openUrl);
}

} // namespace qn
