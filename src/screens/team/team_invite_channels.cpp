#include "screens/team/team_invite_channels.h"

#include "l10n/app_localizations.h"
#include "screens/team/team_invite_share.h"
#include "state/team_invite_handover.h"

#include <QUrl>

namespace qn {

namespace {

QCoro::Task<bool> refused() { co_return false; }

} // namespace

TeamInviteChannels& TeamInviteChannels::current() {
    static TeamInviteChannels channels{
        [](QString link, QString senderLabel, QString teamName, const AppLocalizations* messages) {
            if (!messages) {
                return refused();
            }
            return emailTeamInviteLink(ExternalLaunch(openTeamInviteMailAddress), link, senderLabel, *messages, teamName);
        },
        [](std::shared_ptr<ShareSheet> sheet, QString link, QString teamName, const AppLocalizations* messages) {
            if (!messages || !sheet) {
                return refused();
            }
            return shareTeamInviteLink(std::move(sheet), std::nullopt, link, *messages, teamName);
        },
    };
    return channels;
}

} // namespace qn
