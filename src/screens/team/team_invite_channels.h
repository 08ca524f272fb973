#pragma once

// The window's own channels for handing a team invite out: the e-mail and share-sheet hand-overs of
// team_invite_share.h, with the invite's words from the window's catalogue.

#include "state/team/team_invite_handover.h"

namespace qn {

// The desktop's mail program (through its "mailto:" handler) and the share sheet the caller hands
// in (the run's: the invite text goes to the clipboard), for each channel the given ones leave
// empty.
TeamInviteChannels withDesktopTeamInviteChannels(TeamInviteChannels given);

} // namespace qn
