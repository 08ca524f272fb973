#include "screens/team/team_invite_channels.h"

#include "core/routing/invite_join_redirect.h"

#include <QRegularExpression>

namespace qn {

std::optional<QString> inviteTokenFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype join = trimmed.indexOf(QStringLiteral("/join/"));
    if (join >= 0) {
        QString rest = trimmed.mid(join + 6);
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[\\s#?]")));
        if (end >= 0) {
            rest = rest.left(end);
        }
        if (!rest.isEmpty() && !rest.contains(u'/') && isValidInviteToken(rest)) {
            return rest;
        }
        return std::nullopt;
    }
    if (trimmed.size() >= 8 && !trimmed.contains(u'/') && isValidInviteToken(trimmed)) {
        return trimmed;
    }
    return std::nullopt;
}

TeamInviteChannels& TeamInviteChannels::current() {
    static TeamInviteChannels channels{
        [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
        [](QString, QString) -> QCoro::Task<bool> { co_return false; },
    };
    return channels;
}

} // namespace qn
