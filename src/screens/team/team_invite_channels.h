#pragma once

// Where the team settings screen hands an invite out: the e-mail and share-sheet hand-overs of
// team_invite_share.h, behind one seam so tests can stand in for the mail program and the sheet.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class AppLocalizations;
class ShareSheet;

struct TeamInviteChannels {
    // Opens a new mail with the invite; false when no mail program could be opened.
    std::function<QCoro::Task<bool>(QString link, QString senderLabel, QString teamName,
                                    const AppLocalizations* messages)>
        email;
    // Hands the invite to the run's share sheet; false when sharing is unavailable or failed.
    std::function<QCoro::Task<bool>(std::shared_ptr<ShareSheet> sheet, QString link, QString teamName,
                                    const AppLocalizations* messages)>
        share;

    // The channels in use: the desktop's mail program (through its "mailto:" handler) and the
    // share sheet the caller hands in (the run's: the invite text goes to the clipboard).
    static TeamInviteChannels& current();
};

} // namespace qn
