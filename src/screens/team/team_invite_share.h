#pragma once

// Handing out and taking in team invites: reduce what a user pasted (or a scanner read) to an
// invite token, build an invite's web address, share it through the share sheet or a prepared
// e-mail, and word who sent it.

#include "state/team/team_invite_handover.h"
#include "state/team/team_rules.h"

#include <QRectF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppLocalizations;
class ShareSheet;

// The product name the invite texts carry.
inline constexpr const char* kTeamInviteProductName = "Quorvelin Professional";

// Reading the token in pasted text (parseInviteTokenInput) and the invite's address
// (teamInviteDeepLink, resolveTeamInviteLink) come from state/team_rules.h.

// "Hi,", a blank line and the invite body with the team, the product, the sender and the address.
QString composeTeamInviteEmail(const QString& senderLabel, const AppLocalizations& messages, const QString& link,
                               const QString& teamName);

// "Name (mail)" when both are given and differ (ignoring case), else whichever is given, else the
// product name.
QString teamInviteSenderLabel(const std::optional<QString>& name, const std::optional<QString>& email);

// "mailto:?subject=…&body=…" with both parts percent-encoded as address components and no
// recipient.
QUrl teamInviteMailtoUrl(const QString& subject, const QString& body);

// The hand-overs themselves (ExternalLaunch, the sheet's call) are in state/team_invite_handover.h.

// Shares the invite text and subject through the sheet, anchored at the calling view's box on
// screen when it has one. False when the sheet is unavailable or the call fails; true when it was
// shown (shared or dismissed). Never throws.
QCoro::Task<bool> shareTeamInviteLink(std::shared_ptr<ShareSheet> sheet, std::optional<QRectF> anchor,
                                      const QString& link, const AppLocalizations& messages, const QString& teamName);

// Opens the mail application with the invite's subject and body. False when the launch fails.
// Never throws.
QCoro::Task<bool> emailTeamInviteLink(ExternalLaunch launch, const QString& link, const QString& senderLabel,
                                      const AppLocalizations& messages, const QString& teamName);

} // namespace qn
