#pragma once

// Handing a team invite to another application: the share sheet with the invite's text and
// subject, or the mail program with a prepared "mailto:" address. The texts come from the caller.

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

// Opens an address in another application (the mail application for "mailto:"); false when it
// could not.
using ExternalLaunch = std::function<QCoro::Task<bool>(QUrl)>;

// Shares the text and subject through the sheet, anchored at the calling view's box on screen when
// it has one. False when there is no sheet, the sheet is unavailable or the call fails; true when it
// was shown (shared or dismissed). Never throws.
QCoro::Task<bool> shareTeamInviteText(std::shared_ptr<ShareSheet> sheet, QString text, QString subject,
                                      std::optional<QRectF> anchor);

// Opens the address through the launch; false when there is no launch or it fails. Never throws.
QCoro::Task<bool> launchTeamInviteMail(ExternalLaunch launch, QUrl address);

// The desktop's mail program for a "mailto:" address; any other address is refused (false).
QCoro::Task<bool> openTeamInviteMailAddress(QUrl address);

// Where the team settings hand an invite out: a new mail with it, or the share sheet. The run's come
// in through the composition root (tests stand in for the mail program and the sheet there); a
// channel left empty is the window's own.
struct TeamInviteChannels {
    // Opens a new mail with the invite; false when no mail program could be opened.
    std::function<QCoro::Task<bool>(QString link, QString senderLabel, QString teamName,
                                    const AppLocalizations* messages)>
        email;
    // Hands the invite to the run's share sheet; false when sharing is unavailable or failed.
    std::function<QCoro::Task<bool>(std::shared_ptr<ShareSheet> sheet, QString link, QString teamName,
                                    const AppLocalizations* messages)>
        share;
};

} // namespace qn
