/*
 * Puts link sharing into the form QML screens use: lists of {mode, label} maps to pick from, and a
 * result map once a share has run. An entry already at hand gets its list at once, while one known
 * only by id has its modes awaited from LinkShareActions; both routes end in the same list
 * builder. The mode name a screen picks comes back to share(), which parses it and awaits the
 * actions object with texts copied from the catalogue.
 */
#include "screens/detail/link_share_launcher.h"

#include "l10n/app_localizations.h"
#include "state/detail/link_detail.h"
#include "state/common/qml_action.h"

#include <QPointer>

namespace qn {

// The actions object is a child of the launcher, so Qt deletes it along with the launcher and the
// raw pointer needs no cleanup.
LinkShareLauncher::LinkShareLauncher(Deps deps, QObject* parent)
    : QObject(parent), m_actions(new LinkShareActions(std::move(deps), this)) {}

QString LinkShareLauncher::modeName(LinkShareOutboundMode mode) { return LinkShareActions::modeName(mode); }

std::optional<LinkShareOutboundMode> LinkShareLauncher::modeFromName(const QString& name) {
    return LinkShareActions::modeFromName(name);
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
    // Reached only by a value outside the enumerators above; the label is then empty.
    return {};
}

LinkShareExportSectionTitles LinkShareLauncher::sectionTitles(const AppLocalizations& messages) {
    // The titles are matched by position: URL, summary, content, extracted URLs.
    return LinkShareExportSectionTitles{messages.linkShareExportHeadingUrl(), messages.linkShareExportHeadingSummary(),
                                        messages.linkShareExportHeadingContent(),
                                        messages.linkShareExportHeadingExtractedUrls()};
}

namespace {

QVariantList linkShareChoicesOf(const AppLocalizations& messages, const std::vector<LinkShareOutboundMode>& modes) {
    QVariantList choices;
    for (const LinkShareOutboundMode mode : modes) {
        // The name must be one modeFromName() reads back, since screens return it to share(). The
        // order of the modes is kept.
        choices.append(QVariantMap{{QStringLiteral("mode"), LinkShareLauncher::modeName(mode)},
                                   {QStringLiteral("label"), LinkShareLauncher::modeLabel(messages, mode)}});
    }
    return choices;
}

} // namespace

QVariantList LinkShareLauncher::choicesFor(const AppLocalizations& messages, const LinkEntity& entry) {
    return linkShareChoicesOf(messages, orderedShareModes(entry));
}

QVariantList LinkShareLauncher::choicesOf(const AppLocalizations* messages, LinkDetail* detail) const {
    if (!messages || !detail) {
        return {};
    }
    const std::optional<LinkEntity> entry = detail->entity();
    return entry ? choicesFor(*messages, *entry) : QVariantList();
}

QCoro::Task<QVariantList> LinkShareLauncher::choices(const AppLocalizations* messages, QString linkId) {
    // The catalogue can be destroyed during the wait; QPointer then turns null, where the raw
    // pointer would dangle.
    QPointer<const AppLocalizations> texts(messages);
    const std::vector<LinkShareOutboundMode> modes = co_await m_actions->modes(std::move(linkId));
    if (modes.empty() || !texts) {
        co_return QVariantList();
    }
    co_return linkShareChoicesOf(*texts, modes);
}

QCoro::QmlTask LinkShareLauncher::choicesAsync(const AppLocalizations* messages, const QString& linkId) {
    // The coroutine takes its strings by value, so they outlive the caller's references while it
    // is suspended.
    return qmlAction(this, choices(messages, linkId));
}

QCoro::Task<QVariantMap> LinkShareLauncher::share(const AppLocalizations* messages, QString linkId, QString mode) {
    // An unknown name or a null catalogue ends here, before the actions object is called.
    const std::optional<LinkShareOutboundMode> chosen = modeFromName(mode);
    if (!messages || !chosen) {
        co_return QVariantMap{{QStringLiteral("handedOver"), false}};
    }
    // The texts are taken before the first wait: the catalogue may be replaced meanwhile. For the
    // same reason a failure travels back as its kind, worded by the catalogue of the moment.
    const QString saveTitle = messages->linkShareModeDownloadFile();
    LinkShareExportSectionTitles titles = sectionTitles(*messages);
    const LinkShareResult result = co_await m_actions->share(std::move(linkId), *chosen, saveTitle, std::move(titles));
    QVariantMap answer{{QStringLiteral("handedOver"), result.handedOver}};
    // Both keys are added together, so a reader can take the presence of notWrittenIn as proof
    // that failure is there too. The enum goes out as a plain int.
    if (result.notWrittenIn) {
        answer.insert(QStringLiteral("notWrittenIn"), *result.notWrittenIn);
        answer.insert(QStringLiteral("failure"), static_cast<int>(result.failure));
    }
    co_return answer;
}

QCoro::QmlTask LinkShareLauncher::shareAsync(const AppLocalizations* messages, const QString& linkId,
                                             const QString& mode) {
    return qmlAction(this, share(messages, linkId, mode));
}

} // namespace qn
