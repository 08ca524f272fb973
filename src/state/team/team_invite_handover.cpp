/*
 * Passes an invite to the share sheet or a mail program and reduces the result to a bool. The
 * sheet and the launch are passed in by the caller, and a missing one gives false.
 */
#include "state/team/team_invite_handover.h"

#include "services/share/share_sheet.h"

#include <QDesktopServices>

namespace qn {

QCoro::Task<bool> shareTeamInviteText(std::shared_ptr<ShareSheet> sheet, QString text, QString subject,
                                      std::optional<QRectF> anchor) {
    if (!sheet) {
        co_return false;
    }
    try {
        const ShareSheetOutcome outcome = co_await sheet->shareText(std::move(text), std::move(subject), anchor);
        co_return outcome != ShareSheetOutcome::unavailable;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> launchTeamInviteMail(ExternalLaunch launch, QUrl address) {
    if (!launch) {
        co_return false;
    }
    try {
        // Awaited inside the try, so a failure raised while the launch runs becomes false too, not
        // just one raised by calling it.
        co_return co_await launch(std::move(address));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> openTeamInviteMailAddress(QUrl address) {
    // Only the "mailto:" address the invite helpers build is handed to the desktop.
    co_return address.scheme() == QLatin1String("mailto") && QDesktopServices::openUrl(address);
}

} // namespace qn
