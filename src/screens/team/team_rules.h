#pragma once

// The rules of the team screens that depend on data only: how a member is labelled, how many days
// an invite has left and whether it may still be handed out, the caps of the text fields, the
// dissolve progress, who owns the team and which workspace row is the selected one. QML reads them
// through the `TeamRules` singleton.

#include "core/domain/entities/team_invite_entity.h"
#include "core/domain/entities/team_member_entity.h"
#include "core/domain/entities/workspace_entity.h"
#include "state/workspace_dissolve_controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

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

namespace qn {

class TeamRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int teamNameMax READ teamNameMax CONSTANT)
    Q_PROPERTY(int joinInputMax READ joinInputMax CONSTANT)

public:
    explicit TeamRules(QObject* parent = nullptr) : QObject(parent) {}

    static int teamNameMax() { return team_rules::kTeamNameMaxGraphemes; }
    static int joinInputMax() { return team_rules::kJoinInputMaxGraphemes; }
    Q_INVOKABLE static QString memberLabel(const QString& displayName, const QString& email, const QString& userId) {
        return team_rules::memberLabel(displayName, email, userId);
    }
    Q_INVOKABLE static QString capGraphemes(const QString& text, int max) {
        return team_rules::capGraphemes(text, max);
    }
    Q_INVOKABLE static int dissolveDone(int done, int total) { return team_rules::dissolveProgress(done, total).done; }
    Q_INVOKABLE static int dissolveTotal(int done, int total) {
        return team_rules::dissolveProgress(done, total).total;
    }
    Q_INVOKABLE static double dissolveFraction(int done, int total) {
        return team_rules::dissolveProgress(done, total).fraction;
    }
    // The invite token in pasted or scanned text; empty for none.
    Q_INVOKABLE static QString inviteTokenFromText(const QString& text);
    // "/join/" and the token: the invite screen's location.
    Q_INVOKABLE static QString joinInvitePath(const QString& token);
    // The dissolve of the controller has reached its end.
    Q_INVOKABLE static bool dissolveFinished(const qn::WorkspaceDissolveController* controller);
    // A route's parameter or query value as text ("" when missing), and as a flag.
    Q_INVOKABLE static QString textOf(const QVariantMap& values, const QString& key) {
        return values.value(key).toString();
    }
    Q_INVOKABLE static bool flagOf(const QVariantMap& values, const QString& key) { return values.value(key).toBool(); }
    Q_INVOKABLE static bool isSelectedWorkspace(const QString& rowId, const QString& rowKind, const QString& activeId,
                                                const QString& activeKind, const QString& currentUserId) {
        return team_rules::isSelectedWorkspace(rowId, rowKind, activeId, activeKind, currentUserId);
    }
};

} // namespace qn
