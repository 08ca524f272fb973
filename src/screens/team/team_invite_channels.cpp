/*
 * Fills the empty slots of a set of team invite channels with the desktop's own hand-overs and
 * keeps those already given. Both defaults answer with a task even when they cannot run, so the
 * caller awaits a result in either case.
 */
#include "screens/team/team_invite_channels.h"

#include "l10n/app_localizations.h"
#include "screens/team/team_invite_share.h"

#include <QUrl>

namespace qn {

namespace {

QCoro::Task<bool> refusedTeamInviteChannel() { co_return false; }

} // namespace

TeamInviteChannels withDesktopTeamInviteChannels(TeamInviteChannels given) {
    if (!given.email) {
        given.email = [](QString link, QString senderLabel, QString teamName, const AppLocalizations* messages) {
            if (!messages) {
                return refusedTeamInviteChannel();
            }
            return emailTeamInviteLink(ExternalLaunch(openTeamInviteMailAddress), link, senderLabel, *messages,
                                       teamName);
        };
    }
    if (!given.share) {
        given.share = [](std::shared_ptr<ShareSheet> sheet, QString link, QString teamName,
                         const AppLocalizations* messages) {
            // The catalogue is dereferenced below, so a null one ends here as false.
            if (!messages || !sheet) {
                return refusedTeamInviteChannel();
            }
            return shareTeamInviteLink(std::move(sheet), std::nullopt, link, *messages, teamName);
        };
    }
    return given;
}

} // namespace qn
