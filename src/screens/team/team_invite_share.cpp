#include "screens/team/team_invite_share.h"

#include "core/config/build_settings.h"
#include "core/routing/invite_join_redirect.h"
#include "l10n/app_localizations.h"

#include <QVariant>

namespace qn {

namespace {

const QString kJoin = QStringLiteral("/join/");

QString productName() { return QString::fromLatin1(kTeamInviteProductName); }

// What follows the first "/join/" when it is not empty and holds no "/".
std::optional<QString> afterJoin(const QString& text, bool stopAtSeparators) {
    const qsizetype at = text.indexOf(kJoin);
    if (at < 0) {
        return std::nullopt;
    }
    QString rest = text.mid(at + kJoin.size());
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

std::optional<QString> candidateToken(const QString& text) {
    const QUrl address(text, QUrl::StrictMode);
    // The path as written (still percent-encoded): a decoded "%2F" must not split a token.
    const QString path = address.isValid() ? address.path(QUrl::FullyEncoded) : QString();
    if (!path.isEmpty()) {
        if (auto token = joinInviteTokenFromLocation(path)) {
            return token;
        }
        if (auto token = afterJoin(path, false)) {
            return token;
        }
    }
    if (text.contains(kJoin)) {
        if (auto token = afterJoin(text, true)) {
            return token;
        }
    }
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
    std::optional<QString> token = candidateToken(text);
    if (token && !isValidInviteToken(*token)) {
        return std::nullopt;
    }
    return token;
}

QString composeTeamInviteEmail(const QString& senderLabel, const AppLocalizations& messages, const QString& link,
                               const QString& teamName) {
    return messages.teamInviteEmailHello() + QStringLiteral("\n\n") +
           messages.teamInviteEmailBody(teamName, productName(), senderLabel, link);
}

QString teamInviteSenderLabel(const std::optional<QString>& name, const std::optional<QString>& email) {
    const QString n = name.value_or(QString()).trimmed();
    const QString e = email.value_or(QString()).trimmed();
    if (!n.isEmpty() && !e.isEmpty() && n.compare(e, Qt::CaseInsensitive) != 0) {
        return n + QStringLiteral(" (") + e + u')';
    }
    if (!n.isEmpty()) {
        return n;
    }
    return e.isEmpty() ? productName() : e;
}

QUrl teamInviteMailtoUrl(const QString& subject, const QString& body) {
    const QString encoded = QStringLiteral("mailto:?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                            QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(encoded, QUrl::StrictMode);
}

QCoro::Task<bool> shareTeamInviteLink(std::shared_ptr<ShareSheet> sheet, std::optional<QRectF> anchor,
                                      const QString& link, const AppLocalizations& messages, const QString& teamName) {
    // The texts are made now: the catalogue need not outlive the sheet.
    return shareTeamInviteText(std::move(sheet), messages.teamInviteShareMessage(teamName, productName(), link),
                               messages.teamInviteEmailSubject(teamName, productName()), anchor);
}

QCoro::Task<bool> emailTeamInviteLink(ExternalLaunch launch, const QString& link, const QString& senderLabel,
                                      const AppLocalizations& messages, const QString& teamName) {
    if (!launch) {
        return launchTeamInviteMail(nullptr, QUrl());
    }
    const QString subject = messages.teamInviteEmailSubject(teamName, productName());
    const QString body = composeTeamInviteEmail(senderLabel, messages, link, teamName);
    return launchTeamInviteMail(std::move(launch), teamInviteMailtoUrl(subject, body));
}

} // namespace qn
