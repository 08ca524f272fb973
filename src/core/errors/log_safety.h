#pragma once

#include <QString>

namespace qn {

class QuorvelinApiException;

// What a log line may carry of a server's text: anything that looks like a credential (a bearer
// header, a signed token, a long random-looking run such as a refresh token or key) is replaced by
// "***", and the text is cut to `limit` characters (marked with "…"). Servers echo what they were
// sent, so their texts never go to a log unmasked, and whole bodies never go at all.
inline constexpr qsizetype kLoggedServerTextLimit = 160;
QString maskedServerText(const QString& text, qsizetype limit = kLoggedServerTextLimit);

// Only the unmistakable credential shapes of a text (a bearer header's token, a signed token) as
// "***"; line ends, length and long names stay. For texts our own code wrote (log lines, error
// texts) on their way off the device.
QString maskedCredentials(const QString& text);

// The loggable summary of an API error: "HTTP <status>", " [<code>]" when one came, and ": " with the
// masked, shortened message. Details and bodies are left out.
QString apiErrorLogSummary(const QuorvelinApiException& error);

} // namespace qn
