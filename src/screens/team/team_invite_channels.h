#pragma once

// Where the team settings screen hands an invite out: the e-mail and share-sheet hand-overs of
// team_invite_share.h, behind one seam so tests can stand in for the mail program and the sheet.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace qn {

class AppLocalizations;

struct TeamInviteChannels {
    // Opens a new mail with the invite; false when no mail program could be opened.
    std::function<QCoro::Task<bool>(QString link, QString senderLabel, QString teamName,
                                    const AppLocalizations* messages)>
        email;
    // Hands the invite to the system share sheet; false when sharing is unavailable or failed.
    std::function<QCoro::Task<bool>(QString link, QString teamName, const AppLocalizations* messages)> share;

    // The channels in use: the desktop's mail program (through its "mailto:" handler) and its
    // share sheet (this desktop has none, so sharing reports that it is unavailable).
    static TeamInviteChannels& current();
};

} // namespace qn
