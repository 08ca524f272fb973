/*
 * Backs the QML rules that reach beyond the data rules; no token becomes an empty string.
 */
#include "screens/team/team_screen_rules.h"

#include "core/routing/invite_join_redirect.h"
#include "screens/team/team_invite_share.h"

namespace qn {

QString TeamRules::inviteTokenFromText(const QString& text) { return parseInviteTokenInput(text).value_or(QString()); }

// The qualifier selects the free function; without it this method would call itself.
QString TeamRules::joinInvitePath(const QString& token) { return qn::joinInvitePath(token); }

bool TeamRules::dissolveFinished(const WorkspaceDissolveController* controller) {
    return controller && controller->stage() == WorkspaceDissolveStage::done;
}

} // namespace qn
