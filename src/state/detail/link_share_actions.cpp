/*
 * Finds the ways that suit an entry and hands the entry to the share service, with a fresh read
 * for each call. The two public calls are plain functions: they gather the repository, the service
 * and the current user id and pass them to coroutines outside the class. One table pairs modes
 * with names and serves the lookup in both directions.
 */
#include "state/detail/link_share_actions.h"

#include "core/domain/repositories/link_repository.h"
#include "core/utils/app_logger.h"
#include "services/share/link_outbound_share_service.h"
#include "state/common/session_scope.h"

#include <array>
#include <stdexcept>

namespace qn {

namespace {

struct LinkShareModeName {
    LinkShareOutboundMode mode;
    const char* name;
};

// A mode without a row here gets an empty name and cannot be found by name, so a new one needs a
// row and a higher count in the array type.
constexpr std::array<LinkShareModeName, 6> kLinkShareModeNames{{
    {LinkShareOutboundMode::linkWithTitle, "linkWithTitle"},
    {LinkShareOutboundMode::shareLocalImageWithCaption, "shareLocalImageWithCaption"},
    {LinkShareOutboundMode::shareLocalDocumentFile, "shareLocalDocumentFile"},
    {LinkShareOutboundMode::exportMarkdown, "exportMarkdown"},
    {LinkShareOutboundMode::exportHtml, "exportHtml"},
    {LinkShareOutboundMode::downloadLocalFile, "downloadLocalFile"},
}};

// The arguments come by value because the coroutine frame must own them across the await. No
// member is used, so the task does not depend on the LinkShareActions staying alive.
QCoro::Task<std::vector<LinkShareOutboundMode>> linkShareModesOf(std::shared_ptr<LinkRepository> links, QString linkId,
                                                                 QString userId) {
    // An exception from this read is not caught and reaches whoever awaits the modes, unlike the
    // read in linkShareHandOver.
    const std::optional<LinkEntity> entry = co_await links->getLinkById(linkId, userId);
    if (!entry) {
        co_return std::vector<LinkShareOutboundMode>{};
    }
    co_return orderedShareModes(*entry);
}

QCoro::Task<LinkShareResult> linkShareHandOver(std::shared_ptr<LinkRepository> links,
                                    std::shared_ptr<LinkOutboundShareService> service, QString linkId, QString userId,
                                    LinkShareOutboundMode mode, QString saveTitle,
                                    LinkShareExportSectionTitles titles) {
    std::optional<LinkEntity> entry;
    // A failed read ends in the same default result as a missing entry; the log line is what tells
    // the two apart.
    try {
        entry = co_await links->getLinkById(linkId, userId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Reading the entry to share failed"), QStringLiteral("LinkShare"),
                         std::current_exception());
        co_return LinkShareResult{};
    }
    if (!entry) {
        co_return LinkShareResult{};
    }
    co_return co_await service->share(std::move(*entry), mode, saveTitle, titles);
}

} // namespace

LinkShareActions::LinkShareActions(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.links || !m_deps.makeService) {
        throw std::invalid_argument("LinkShareActions needs the session, the link repository and the share service");
    }
}

QString LinkShareActions::modeName(LinkShareOutboundMode mode) {
    for (const LinkShareModeName& entry : kLinkShareModeNames) {
        if (entry.mode == mode) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

std::optional<LinkShareOutboundMode> LinkShareActions::modeFromName(const QString& name) {
    for (const LinkShareModeName& entry : kLinkShareModeNames) {
        if (name == QLatin1String(entry.name)) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::vector<LinkShareOutboundMode>> LinkShareActions::modes(QString linkId) {
    return linkShareModesOf(m_deps.links, std::move(linkId), m_deps.session->userId());
}

QCoro::Task<LinkShareResult> LinkShareActions::share(QString linkId, LinkShareOutboundMode mode, QString saveTitle,
                                          LinkShareExportSectionTitles titles) {
    return linkShareHandOver(m_deps.links, m_deps.makeService(), std::move(linkId), m_deps.session->userId(), mode,
                             std::move(saveTitle), std::move(titles));
}

} // namespace qn
