#pragma once

#include <QString>

#include <optional>

namespace qn {

// Keeps at most maxChars characters: a longer text becomes its first maxChars - 1 characters and
// "…". The cut never splits a surrogate pair.
QString cutWithEllipsis(const QString& text, qsizetype maxChars);

// Log lines of share intake.
class ShareIntentDiag {
public:
    static inline const QString kDefaultTag = QStringLiteral("ShareIntentService");

    // An information line; a non-empty detail follows the message on its own line.
    static void log(const QString& message, const std::optional<QString>& detail = std::nullopt,
                    const QString& tag = kDefaultTag);
    // A value for a log line: trimmed, "(empty)" when empty, cut to maxChars.
    static QString clip(const std::optional<QString>& value, qsizetype maxChars = 120);
};

} // namespace qn
