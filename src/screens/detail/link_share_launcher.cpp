#include "screens/detail/link_share_launcher.h"

#include "core/domain/repositories/link_repository.h"
#include "core/utils/app_logger.h"
#include "l10n/app_localizations.h"
#include "services/share/link_outbound_share_service.h"
#include "state/link_detail.h"
#include "state/qml_action.h"
#include "state/session_scope.h"

#include <QPointer>
#include <QVariantMap>

#include <array>
#include <stdexcept>

namespace qn {

namespace {

struct ModeName {
    LinkShareOutboundMode mode;
    const char* name;
};

constexpr std::array<ModeName, 6> kModeNames{{
    {LinkShareOutboundMode::linkWithTitle, "linkWithTitle"},
    {LinkShareOutboundMode::shareLocalImageWithCaption, "shareLocalImageWithCaption"},
    {LinkShareOutboundMode::shareLocalDocumentFile, "shareLocalDocumentFile"},
    {LinkShareOutboundMode::exportMarkdown, "exportMarkdown"},
    {LinkShareOutboundMode::exportHtml, "exportHtml"},
    {LinkShareOutboundMode::downloadLocalFile, "downloadLocalFile"},
}};

} // namespace

LinkShareLauncher::LinkShareLauncher(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.links || !m_deps.makeService) {
        throw std::invalid_argument("LinkShareLauncher needs the session, the link repository and the share service");
    }
}

QString LinkShareLauncher::modeName(LinkShareOutboundMode mode) {
    for (const ModeName& entry : kModeNames) {
        if (entry.mode == mode) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

std::optional<LinkShareOutboundMode> LinkShareLauncher::modeFromName(const QString& name) {
    for (const ModeName& entry : kModeNames) {
        if (name == QLatin1String(entry.name)) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

QString LinkShareLauncher::modeLabel(const AppLocalizations& messages, LinkShareOutboundMode mode) {
    switch (mode) {
    case LinkShareOutboundMode::linkWithTitle:
        return messages.linkShareModeLinkTitle();
    case LinkShareOutboundMode::shareLocalImageWithCaption:
        return messages.linkShareModeImageFile();
    case LinkShareOutboundMode::shareLocalDocumentFile:
        return messages.linkShareModeDocumentFile();
    case LinkShareOutboundMode::exportMarkdown:
        return messages.linkShareModeMarkdown();
    case LinkShareOutboundMode::exportHtml:
        return messages.linkShareModeHtml();
    case LinkShareOutboundMode::downloadLocalFile:
        return messages.linkShareModeDownloadFile();
    }
    return {};
}

LinkShareExportSectionTitles LinkShareLauncher::sectionTitles(const AppLocalizations& messages) {
    return LinkShareExportSectionTitles{messages.linkShareExportHeadingUrl(), messages.linkShareExportHeadingSummary(),
                                        messages.linkShareExportHeadingContent(),
                                        messages.linkShareExportHeadingExtractedUrls()};
}

QVariantList LinkShareLauncher::choicesFor(const AppLocalizations& messages, const LinkEntity& entry) {
    QVariantList choices;
    for (const LinkShareOutboundMode mode : orderedShareModes(entry)) {
        choices.append(QVariantMap{{QStringLiteral("mode"), modeName(mode)},
                                   {QStringLiteral("label"), modeLabel(messages, mode)}});
    }
    return choices;
}

QVariantList LinkShareLauncher::choicesOf(const AppLocalizations* messages, LinkDetail* detail) const {
    if (!messages || !detail) {
        return {};
    }
    const std::optional<LinkEntity> entry = detail->entity();
    return entry ? choicesFor(*messages, *entry) : QVariantList();
}

QCoro::Task<QVariantList> LinkShareLauncher::choices(const AppLocalizations* messages, QString linkId) {
    QPointer<const AppLocalizations> texts(messages);
    std::shared_ptr<LinkRepository> links = m_deps.links;
    const std::optional<LinkEntity> entry = co_await links->getLinkById(linkId, m_deps.session->userId());
    if (!entry || !texts) {
        co_return QVariantList();
    }
    co_return choicesFor(*texts, *entry);
}

QCoro::QmlTask LinkShareLauncher::choicesAsync(const AppLocalizations* messages, const QString& linkId) {
    return qmlAction(this, choices(messages, linkId));
}

QCoro::Task<bool> LinkShareLauncher::share(const AppLocalizations* messages, QString linkId, QString mode) {
    const std::optional<LinkShareOutboundMode> chosen = modeFromName(mode);
    if (!messages || !chosen) {
        co_return false;
    }
    // The texts are taken before the first wait: the catalogue may be replaced meanwhile.
    const QString saveTitle = messages->linkShareModeDownloadFile();
    const LinkShareExportSectionTitles titles = sectionTitles(*messages);
    std::shared_ptr<LinkRepository> links = m_deps.links;
    std::shared_ptr<LinkOutboundShareService> service = m_deps.makeService();
    std::optional<LinkEntity> entry;
    try {
        entry = co_await links->getLinkById(linkId, m_deps.session->userId());
    } catch (...) {
        AppLogger::error(QStringLiteral("Reading the entry to share failed"), QStringLiteral("LinkShare"),
                         std::current_exception());
        co_return false;
    }
    if (!entry) {
        co_return false;
    }
    co_return co_await service->share(std::move(*entry), *chosen, saveTitle, titles);
}

QCoro::QmlTask LinkShareLauncher::shareAsync(const AppLocalizations* messages, const QString& linkId,
                                             const QString& mode) {
    return qmlAction(this, share(messages, linkId, mode));
}

} // namespace qn
