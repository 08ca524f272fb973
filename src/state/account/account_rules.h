#pragma once

// The rules of the account screens that decide a text or a flag: the initials and shown name of the
// profile, the agreement phrase of the account deletion, the grouping of a pairing code, the
// message of a failed pairing, what counts as a cancelled sign-in, the sign-in diagnostics.

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace qn {

namespace account_rules {

// The longest display name, in user-perceived characters.
inline constexpr int kDisplayNameLimit = 100;
// The digits of a pairing code.
inline constexpr int kPairingCodeLength = 9;

// The display name, else the e-mail address, else "?".
QString shownName(const QString& displayName, const QString& email);
// The first characters of the first two words, upper-cased; "?" without words.
QString initialsOf(const QString& name);
// The text cut to the limit, counted in user-perceived characters (a flag or an accented letter
// made of several code points counts once).
QString capGraphemes(const QString& text, int limit);
int graphemeCount(const QString& text);
// The typed text, trimmed and lower-cased, is the phrase, trimmed and lower-cased.
bool deletePhraseMatches(const QString& typed, const QString& phrase);
// "123-456-789": a "-" before the 4th and the 7th digit where they exist.
QString pairingDisplay(const QString& code);
// The message of a failed pairing: a cool-down wait (`waitText` gets the rounded seconds), the
// server's message, else the error's own message or "Error".
struct PairingFailure {
    std::optional<qint64> retryAfterSeconds;
    QString message;
};
PairingFailure pairingFailureOf(const std::exception_ptr& error);
// A sign-in that the user called off: its text form holds "canceled" or "cancelled".
bool isCancelledSignIn(const QString& errorText);
// The error text a failed sign-in shows and keeps: the message of the application's own
// exceptions, the text form of anything else.
QString signInErrorText(const std::exception_ptr& error);

// What the sign-in diagnostics sheet lists.
struct SignInDiagnostics {
    QString appEnv;           // empty: not set
    QString appName;          // empty: not set
    QString apiBaseUrl;
    QString hostedUrl;
    QString userId;           // empty: nobody
    QString email;            // empty: none
    bool hasSession = false;
    QString sessionExpiry;    // empty: unknown
    QString lastSignInError;  // empty: none
};
QString diagnosticsText(const SignInDiagnostics& facts);

} // namespace account_rules

} // namespace qn
