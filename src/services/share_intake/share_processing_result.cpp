/*
 * Renders the outcome of a shared item as one line of text, by visiting the variant with a functor
 * that picks the wording for the alternative it holds.
 */
#include "services/share_intake/share_processing_result.h"

namespace qn {

namespace {

// Writes a dash for an absent text; a present but empty one adds nothing, so the two can be told
// apart.
QString orDash(const std::optional<QString>& text) { return text ? *text : QStringLiteral("-"); }

// std::visit needs an overload for each alternative, so adding one to ShareProcessingResult
// without extending this struct fails to compile.
struct Describe {
    QString operator()(const ShareSaved& r) const { return QStringLiteral("ShareSaved(title: ") + r.title + u')'; }
    QString operator()(const ShareDuplicate& r) const {
        return QStringLiteral("ShareDuplicate(id: ") + r.existingLinkId + QStringLiteral(", title: ") +
               r.existingLinkTitle + QStringLiteral(", url: ") + orDash(r.sharedUrl) + u')';
    }
    // The description is left out, so the line does not show whether one was passed on.
    QString operator()(const ShareOpenPrefillDialog& r) const {
        return QStringLiteral("ShareOpenPrefillDialog(url: ") + orDash(r.url) + QStringLiteral(", title: ") +
               orDash(r.title) + QStringLiteral(", file: ") + orDash(r.localFilePath) + QStringLiteral(", source: ") +
               orDash(r.sourceType) + u')';
    }
    QString operator()(const ShareTooLarge& r) const {
        return QStringLiteral("ShareTooLarge(bytes: %1)").arg(r.sizeBytes);
    }
    QString operator()(const ShareInvalidPayload& r) const {
        return QStringLiteral("ShareInvalidPayload(reason: ") + r.reason + u')';
    }
    QString operator()(const ShareUnsupportedType&) const { return QStringLiteral("ShareUnsupportedType"); }
    QString operator()(const ShareEmpty&) const { return QStringLiteral("ShareEmpty"); }
    QString operator()(const ShareError& r) const { return QStringLiteral("ShareError(") + r.message + u')'; }
};

} // namespace

QString describeShareResult(const ShareProcessingResult& result) { return std::visit(Describe{}, result); }

} // namespace qn
