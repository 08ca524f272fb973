/*
 * Words a team invite and passes it to the share sheet or the mail program. Both hand-overs are
 * plain functions that compose their texts before returning a task, so the strings and the
 * catalogue they take by reference are read only during the call. The product name stands in where
 * no sender is known.
 */
#include "screens/team/team_invite_share.h"

#include "core/config/build_settings.h"
#include "l10n/app_localizations.h"

#include <QVariant>

namespace qn {

namespace {

QString productName() { return QString::fromLatin1(kTeamInviteProductName); }

} // namespace

QString composeTeamInviteEmail(const QString& senderLabel, const AppLocalizations& messages, const QString& link,
                               const QString& teamName) {
    return messages.teamInviteEmailHello() + QStringLiteral("\n\n") +
           messages.teamInviteEmailBody(teamName, productName(), senderLabel, link);
}

QString teamInviteSenderLabel(const std::optional<QString>& name, const std::optional<QString>& email) {
    const QString n = name.value_or(QString()).trimmed();
    const QString e = email.value_or(QString()).trimmed();
    // Compared after trimming: the name " Ana " with the mail "ANA" gives just "Ana", not "Ana
    // (ANA)".
    if (!n.isEmpty() && !e.isEmpty() && n.compare(e, Qt::CaseInsensitive) != 0) {
        return n + QStringLiteral(" (") + e + u')';
    }
    if (!n.isEmpty()) {
        return n;
    }
    return e.isEmpty() ? productName() : e;
}

QUrl teamInviteMailtoUrl(const QString& subject, const QString& body) {
    // Each part is encoded by itself, so a "&" in a team name becomes "%26" and cannot end the
    // subject early; line breaks in the body survive as escapes.
    const QString encoded = QStringLiteral("mailto:?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                            QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    // The text is already encoded, so strict parsing takes it as it stands instead of trying to
    // correct it.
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
