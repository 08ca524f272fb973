#pragma once

// Where the team screens hand invites out (e-mail, the share sheet) and take them in (pasted or
// scanned text). The full sharing functions live with the invite-sharing helpers; these are the
// call sites the team screens use, kept in one place so they can be pointed at those helpers.
// Tests replace the channels with their own.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qn {

// The invite token in pasted or scanned text: the token of a "/join/<token>" address or path (a
// query or fragment after it is left off), or a bare token of at least 8 characters; none for
// anything else.
std::optional<QString> inviteTokenFromText(const QString& text);

struct TeamInviteChannels {
    // Opens a new mail with the invite; false when no mail program could be opened.
    std::function<QCoro::Task<bool>(QString link, QString senderLabel, QString teamName)> email;
    // Hands the invite to the system share sheet; false when sharing is unavailable or failed.
    std::function<QCoro::Task<bool>(QString link, QString teamName)> share;

    // The channels in use (both answer false until pointed elsewhere: this desktop has neither a
    // share sheet nor, yet, a mail hand-over).
    static TeamInviteChannels& current();
};

} // namespace qn
