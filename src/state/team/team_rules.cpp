/*
 * Stateless helpers for invite links, member labels, text limits, progress, ownership and row
 * selection. Pasted or scanned text is trimmed, searched for a token and then validated; the
 * reverse path builds a link from a token. The current time and user come in as arguments, so
 * results follow from the inputs, apart from the default web address, which comes from the build
 * settings.
 */
#include "state/team/team_rules.h"

#include "core/config/build_settings.h"
#include "core/routing/invite_join_redirect.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace qn {

namespace {

const QString kInviteJoinSegment = QStringLiteral("/join/");

// What follows the first "/join/" when it is not empty and holds no "/".
std::optional<QString> inviteTokenAfterJoin(const QString& text, bool stopAtSeparators) {
    const qsizetype at = text.indexOf(kInviteJoinSegment);
    if (at < 0) {
        return std::nullopt;
    }
    QString rest = text.mid(at + kInviteJoinSegment.size());
    // Raw text may run on after the token, so it is cut at the first space, "#" or "?": "see
    // /join/abc12345 now" gives "abc12345". A URL path has already lost its query and fragment and
    // needs no cut. In both cases "/join/abc/def" is refused for its second slash.
    if (stopAtSeparators) {
        qsizetype end = 0;
        while (end < rest.size() && !rest.at(end).isSpace() && rest.at(end) != u'#' && rest.at(end) != u'?') {
            ++end;
        }
        rest.truncate(end);
    }
    if (rest.isEmpty() || rest.contains(u'/')) {
        return std::nullopt;
    }
    return rest;
}

// Tries the forms from strictest to loosest: the path of a valid URL, then "/join/" anywhere in
// the text, then the whole text as a bare token. The first hit wins, and its characters are
// checked by the caller.
std::optional<QString> inviteTokenCandidate(const QString& text) {
    const QUrl address(text, QUrl::StrictMode);
    // The path as written (still percent-encoded): a decoded "%2F" must not split a token.
    const QString path = address.isValid() ? address.path(QUrl::FullyEncoded) : QString();
    if (!path.isEmpty()) {
        if (auto token = joinInviteTokenFromLocation(path)) {
            return token;
        }
        if (auto token = inviteTokenAfterJoin(path, false)) {
            return token;
        }
    }
    if (text.contains(kInviteJoinSegment)) {
        if (auto token = inviteTokenAfterJoin(text, true)) {
            return token;
        }
    }
    // Eight is inclusive: "abcd1234" passes this step, "abc1234" does not. A slash or space marks
    // the text as an address or a sentence.
    if (!text.contains(u'/') && !text.contains(u' ') && text.size() >= 8) {
        return text;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> parseInviteTokenInput(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QString> token = inviteTokenCandidate(text);
    // A malformed candidate ends the search; the looser forms are not tried after it.
    if (token && !isValidInviteToken(*token)) {
        return std::nullopt;
    }
    return token;
}

QString teamInviteDeepLink(const QString& webSiteUrl, const QString& token) {
    return webSiteUrl + QStringLiteral("/join/") + token;
}

QString teamInviteDeepLink(const QString& token) {
    return teamInviteDeepLink(BuildSettings::compiled().webSiteUrl, token);
}

std::optional<QString> resolveTeamInviteLink(const std::optional<QString>& deepLink,
                                             const std::optional<QString>& token) {
    if (deepLink && !deepLink->trimmed().isEmpty()) {
        return deepLink->trimmed();
    }
    if (token && !token->trimmed().isEmpty()) {
        return teamInviteDeepLink(token->trimmed());
    }
    return std::nullopt;
}

} // namespace qn

namespace qn::team_rules {

QString memberLabel(const QString& displayName, const QString& email, const QString& userId) {
    const QString name = displayName.trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    const QString mail = email.trimmed();
    if (!mail.isEmpty()) {
        return mail;
    }
    // A seven-character id is shown bare, while "0123456789" becomes "User 01234567".
    if (userId.size() < 8) {
        return userId;
    }
    return QStringLiteral("User ") + userId.left(8);
}

int daysUntil(const QDateTime& time, const QDateTime& nowUtc) {
    if (!time.isValid() || !nowUtc.isValid()) {
        return 0;
    }
    const qint64 seconds = nowUtc.toUTC().secsTo(time.toUTC());
    const qint64 days = seconds / 86400; // truncates toward zero
    // For example, 90000 seconds give 1 day, 86399 give 0, and a past time gives 0 instead of a
    // negative count. Clamping before the cast keeps a far-off date from overflowing int.
    return static_cast<int>(std::clamp<qint64>(days, 0, 365));
}

namespace {

// The positions at which user-perceived characters begin, after the first one.
template <typename Visit>
void forEachGraphemeEnd(const QString& text, Visit visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    // The finder answers -1 past the last boundary, which ends the loop; an empty text is never
    // visited and so counts as 0.
    while (finder.toNextBoundary() > 0) {
        if (!visit(finder.position())) {
            return;
        }
    }
}

} // namespace

int graphemeCount(const QString& text) {
    int count = 0;
    forEachGraphemeEnd(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString capGraphemes(const QString& text, int max) {
    if (max <= 0) {
        return QString();
    }
    int count = 0;
    // Stays at the full length when the text has fewer than max characters, so short texts come
    // back whole. With max 2, "abc" stops at position 2 and gives "ab".
    qsizetype cut = text.size();
    forEachGraphemeEnd(text, [&](qsizetype end) {
        if (++count == max) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.left(cut);
}

bool inviteHasUsesLeft(const TeamInviteEntity& invite) { return !invite.revokedAt && invite.uses < invite.maxUses; }

// An expiry equal to now already counts as expired. An invite from which no link can be made is
// refused as well, as there would be nothing to hand out.
bool inviteIsShareable(const TeamInviteEntity& invite, const QDateTime& nowUtc) {
    return inviteHasUsesLeft(invite) && invite.expiresAt && invite.expiresAt->isValid() &&
           *invite.expiresAt > nowUtc && inviteLinkOf(invite).has_value();
}

std::optional<TeamInviteEntity> firstUsableInvite(const QList<TeamInviteEntity>& invites) {
    for (const TeamInviteEntity& invite : invites) {
        if (inviteHasUsesLeft(invite)) {
            return invite;
        }
    }
    return std::nullopt;
}

std::optional<QString> inviteLinkOf(const TeamInviteEntity& invite) {
    return resolveTeamInviteLink(invite.deepLink, invite.token);
}

DissolveProgress dissolveProgress(int done, int total) {
    DissolveProgress p;
    // The total is settled first because it is the upper bound for done: 7 of 5 becomes 5 of 5
    // with fraction 1.0, and 3 of -1 becomes 0 of 0 with fraction 0.
    p.total = std::clamp(total, 0, 999999);
    p.done = std::clamp(done, 0, p.total);
    p.fraction = p.total >= 1 ? static_cast<double>(p.done) / p.total : 0.0;
    return p;
}

bool resolveIsOwner(const std::optional<QList<TeamMemberEntity>>& members, const std::optional<WorkspaceEntity>& team,
                    const QString& currentUserId) {
    // Without this guard an empty user id would match a record whose owner id is empty too.
    if (currentUserId.isEmpty()) {
        return false;
    }
    if (members) {
        for (const TeamMemberEntity& member : *members) {
            if (member.userId == currentUserId && member.role == QLatin1String("owner")) {
                return true;
            }
        }
    }
    // Reached also when the list was loaded but does not name the user as owner, so the team
    // record can still grant ownership.
    if (!team) {
        return false;
    }
    return team->role.value_or(QString()) == QLatin1String("owner") || team->ownerId == currentUserId;
}

bool isSelectedWorkspace(const QString& rowId, const QString& rowKind, const QString& activeId,
                         const QString& activeKind, const QString& currentUserId) {
    if (activeId.isEmpty()) {
        return false;
    }
    if (rowId == activeId) {
        return true;
    }
    const QString personal = QStringLiteral("personal");
    // A personal workspace may be known by its own id on one side and by the user's id on the
    // other. With user "u7", the personal row "p1" matches the active personal id "u7".
    return rowKind == personal && activeKind == personal && (activeId == currentUserId || rowId == currentUserId);
}

} // namespace qn::team_rules
