#pragma once

// The rules of the team screens that depend on data only: how a member is labelled, how many days
// an invite has left and whether it may still be handed out, the caps of the text fields, the
// dissolve progress, who owns the team and which workspace row is the selected one; an invite's
// address and the token in a pasted or scanned one.

#include "core/domain/entities/team_invite_entity.h"
#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/workspace_entity.h"
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qn {

// The token in a pasted invite address, a text holding "/join/<token>", or a bare token of at least
// 8 characters. A token that is not well formed (the router's rule: length, URL-safe characters,
// not "." or "..") gives none as well, so nothing malformed is ever sent or stored.
std::optional<QString> parseInviteTokenInput(const QString& input);

// The web site's base address, "/join/" and the token as it is.
QString teamInviteDeepLink(const QString& token);
QString teamInviteDeepLink(const QString& webSiteUrl, const QString& token);
// The address the backend gave (trimmed) when it is not blank; else the address built from the
// trimmed token when that is not empty; else none.
std::optional<QString> resolveTeamInviteLink(const std::optional<QString>& deepLink,
                                             const std::optional<QString>& token);

} // namespace qn

namespace qn::team_rules {

// The longest team name, and the longest pasted invite, in user-perceived characters.
inline constexpr int kTeamNameMaxGraphemes = 64;
inline constexpr int kJoinInputMaxGraphemes = 128;
// Without a known team record a team takes this many members.
inline constexpr int kDefaultMaxTeamSize = 5;

// The trimmed display name; else the trimmed e-mail; else the id when shorter than 8 characters;
// else "User " and the id's first 8 characters.
QString memberLabel(const QString& displayName, const QString& email, const QString& userId);
// Whole days from now to the time (truncated toward zero), kept within 0..365.
int daysUntil(const QDateTime& time, const QDateTime& nowUtc);
// The number of user-perceived characters (a base with its combining marks, an emoji sequence)
// of the text.
int graphemeCount(const QString& text);
// The text cut after `max` user-perceived characters (never inside one).
QString capGraphemes(const QString& text, int max);
// Usable for joining: not revoked and with uses left.
bool inviteHasUsesLeft(const TeamInviteEntity& invite);
// May be handed out again: usable, and not expired (an invite without a known expiry is not
// handed out again).
bool inviteIsShareable(const TeamInviteEntity& invite, const QDateTime& nowUtc);
// The first listed invite that is usable; its expiry is not looked at (an expired one shows 0 days).
std::optional<TeamInviteEntity> firstUsableInvite(const QList<TeamInviteEntity>& invites);
// The invite link to share: the deep link the server gave, else the one built from the token;
// none without either.
std::optional<QString> inviteLinkOf(const TeamInviteEntity& invite);

struct DissolveProgress {
    int done = 0;
    int total = 0;
    double fraction = 0;
};
// Total kept to 0..999999 and done to 0..total; the fraction is 0 without a total.
DissolveProgress dissolveProgress(int done, int total);

// The viewer owns the team: a loaded member list names them owner; else the team record says so
// (its role, or its owner id). No user: never.
bool resolveIsOwner(const std::optional<QList<TeamMemberEntity>>& members, const std::optional<WorkspaceEntity>& team,
                    const QString& currentUserId);

// Whether the switcher's row is the active workspace: same id; or both personal and either id is
// the user's.
bool isSelectedWorkspace(const QString& rowId, const QString& rowKind, const QString& activeId,
                         const QString& activeKind, const QString& currentUserId);

} // namespace qn::team_rules
