#include "core/errors/log_safety.h"

#include "core/errors/quorvelin_api_exception.h"

#include <QRegularExpression>

namespace qn {

QString maskedCredentials(const QString& text) {
    static const QRegularExpression bearer(QStringLiteral("(?i)bearer\\s+\\S+"));
    // A signed token: three base64url parts joined by dots.
    static const QRegularExpression jwt(QStringLiteral("[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}"));
    QString masked = text;
    masked.replace(bearer, QStringLiteral("Bearer ***"));
    masked.replace(jwt, QStringLiteral("***"));
    return masked;
}

QString maskedServerText(const QString& text, qsizetype limit) {
    // Refresh tokens, keys, ids of secrets: long runs without spaces of letters, digits and the
    // token alphabets' signs.
    static const QRegularExpression longRun(QStringLiteral("[A-Za-z0-9_\\-+/=]{24,}"));
    // The value a server echoes after a credential's name ("refresh_token=…", "\"password\": \"…\""),
    // however short: the name says what it is. Only the name itself, not one inside a longer word.
    static const QRegularExpression namedValue(
        QStringLiteral("(?i)(?<![A-Za-z0-9_-])(refresh_token|access_token|token|code|password|secret|api_key|apikey)"
                       "(['\"]?\\s*[=:]\\s*['\"]?)[^\\s\"'&]+"));
    QString masked = maskedCredentials(text);
    masked.replace(namedValue, QStringLiteral("\\1\\2***"));
    masked.replace(longRun, QStringLiteral("***"));
    masked.replace(QLatin1Char('\n'), QLatin1Char(' '));
    masked.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (masked.size() <= limit) {
        return masked;
    }
    qsizetype cut = limit;
    if (cut > 0 && masked.at(cut - 1).isHighSurrogate()) {
        --cut; // never half a character
    }
    return masked.left(cut) + QChar(0x2026);
}

QString apiErrorLogSummary(const QuorvelinApiException& error) {
    QString summary = error.statusCode() ? QStringLiteral("HTTP ") + QString::number(*error.statusCode())
                                         : QStringLiteral("no answer");
    if (error.code()) {
        summary += QStringLiteral(" [") + maskedServerText(*error.code(), 60) + QLatin1Char(']');
    }
    if (!error.message().isEmpty()) {
        summary += QStringLiteral(": ") + maskedServerText(error.message());
    }
    return summary;
}

} // namespace qn
