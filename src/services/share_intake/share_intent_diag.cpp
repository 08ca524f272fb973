/*
 * Shortens values for titles and log lines and writes the lines of share intake to AppLogger; clip
 * trims first and leaves the cutting to cutWithEllipsis.
 */
#include "services/share_intake/share_intent_diag.h"

#include "core/utils/app_logger.h"

namespace qn {

QString cutWithEllipsis(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars) {
        return text;
    }
    // The ellipsis takes one place: with maxChars 5, "abcdefg" becomes "abcd…". The text is longer
    // than maxChars here, so position keep exists for the check below.
    qsizetype keep = std::max<qsizetype>(maxChars - 1, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

void ShareIntentDiag::log(const QString& message, const std::optional<QString>& detail, const QString& tag) {
    if (detail && !detail->isEmpty()) {
        AppLogger::log(message + QLatin1Char('\n') + *detail, tag);
    } else {
        AppLogger::log(message, tag);
    }
}

QString ShareIntentDiag::clip(const std::optional<QString>& value, qsizetype maxChars) {
    const QString trimmed = value ? value->trimmed() : QString();
    if (trimmed.isEmpty()) {
        return QStringLiteral("(empty)");
    }
    return cutWithEllipsis(trimmed, maxChars);
}

} // namespace qn
