/*
 * Decides whether the clipboard's content becomes the current offer, and hands that offer over
 * when it is taken. A check asks the detection service for content, drops a web address that is
 * already open or saved, and passes the rest to setOffer(), the single place that changes the
 * offer and signals it. Coroutines copy the shared pointers they need before they wait, since this
 * object may be destroyed meanwhile.
 */
#include "state/clipboard_detection.h"

#include "core/utils/app_logger.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "state/open_link_original_url_notifier.h"
#include "state/session_scope.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kClipboardDetectionTag = QStringLiteral("ClipboardDetection");

// "url", "image" or "document".
QString typeName(ClipboardContentType type) { return toString(type).section(QLatin1Char('.'), 1); }

} // namespace

ClipboardDetection::ClipboardDetection(Deps deps, QObject* parent)
    : QObject(parent),
      m_openLinkUrl(deps.openLinkUrl),
      m_session(deps.session),
      m_links(std::move(deps.links)) {
    // Tests m_links and not deps.links, which the initialiser above has already moved from and
    // left null.
    if (!deps.clipboard || !deps.openLinkUrl || !deps.session || !m_links) {
        throw std::invalid_argument("ClipboardDetection needs the clipboard, the open page's address, the session "
                                    "and the link repository");
    }
    m_service = std::make_shared<ClipboardDetectionService>(std::move(deps.clipboard));
}

QString ClipboardDetection::offerType() const { return m_offer ? typeName(m_offer->type) : QString(); }

void ClipboardDetection::setOffer(std::optional<ClipboardContent> offer) {
    // An equal offer is dropped without a signal, so repeated checks of the same content do not
    // disturb the screen.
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
    // Only an address is looked up; an image or document goes straight to the offer. The
    // conditions run left to right, so the lookup is not started without a url.
    if (content && content->type == ClipboardContentType::url && content->url &&
        co_await self->urlAlreadyPresent(*content->url)) {
        AppLogger::log(QStringLiteral("Clipboard URL already in the active list or on the open link page"), kClipboardDetectionTag);
        // The service is told to forget the text as it was not offered after all; otherwise its
        // memory of it could hold back a later offer.
        service->resetDedup();
        content.reset();
    }
    // Tested a second time because the lookup above is another wait. Empty content is passed on
    // too, which clears an earlier offer.
    if (self) {
        self->setOffer(std::move(content));
    }
}

std::optional<ClipboardContent> ClipboardDetection::accept() {
    // Copied before setOffer() clears the member. Unlike dismiss(), this also resets the service's
    // memory.
    std::optional<ClipboardContent> taken = m_offer;
    setOffer(std::nullopt);
    m_service->resetDedup();
    return taken;
}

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
    // Everything needed from this object is read before the wait, and nothing of it is touched
    // afterwards. If the session is gone, the guest's id stands in for both the user and the
    // workspace.
    const std::optional<QString> openUrl = m_openLinkUrl ? m_openLinkUrl->url() : std::nullopt;
    const QString userId = m_session ? m_session->userId() : kGuestUserId;
    const LinkListScope scope = m_session ? m_session->linkListWorkspaceScope() : LinkListScope{userId, true};
    std::shared_ptr<LinkRepository> links = m_links;
    QList<std::optional<QString>> urls;
    try {
        LinkListFilter filter;
        filter.includeLegacyPersonal = scope.treatNullAsPersonal;
        // Takes just the first list of a live stream, so one lookup is one snapshot and does not
        // keep watching.
        const QList<LinkEntity> saved = co_await links->watchAllLinks(userId, scope.workspaceId, filter).first();
        urls.reserve(saved.size());
        for (const LinkEntity& link : saved) {
            urls.append(link.url);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Clipboard duplicate lookup failed"), kClipboardDetectionTag, std::current_exception());
        // Any addresses gathered before the error are discarded, so the answer then rests on the
        // open page's address alone.
        urls.clear();
    }
    co_return clipboardUrlAlreadyPresent(url, urls, openUrl);
}

} // namespace qn
