/*
 * Pure functions that turn account data and exceptions into the texts and flags the account
 * screens show. They share no mutable state and can be called in any order. Lengths and initials
 * are measured in grapheme clusters rather than QChars, so a composed character is never cut in
 * half. The error functions rethrow the given exception to find its type, so they need a non-null
 * pointer.
 */
#include "state/account/account_rules.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/json.h"
#include "core/domain/entities/user_entity.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace qn::account_rules {

// Only an empty string falls through to the next choice; a name made of blanks is returned as it
// is.
QString shownName(const QString& displayName, const QString& email) {
    if (!displayName.isEmpty()) {
        return displayName;
    }
    if (!email.isEmpty()) {
        return email;
    }
    return QStringLiteral("?");
}

namespace {

// The first user-perceived character of the word.
QString firstGrapheme(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    // toNextBoundary gives -1 when there is no further boundary; the fallback of 1 then takes a
    // single QChar, or nothing from an empty word.
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

} // namespace

// Words after the second are ignored: "ada maria lovelace" gives "AM", and a single word gives one
// initial.
QString initialsOf(const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return QStringLiteral("?");
    }
    QString initials = firstGrapheme(words[0]);
    if (words.size() > 1) {
        initials += firstGrapheme(words[1]);
    }
    return initials.toUpper();
}

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns -1 past the end. An "e" with a combining accent followed
    // by "a" has boundaries at 2 and 3, so the count is 2; empty text counts 0.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString capGraphemes(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    // For "abcd" and limit 2, end moves to 1, then 2, and "ab" is returned. With limit 5 the
    // finder runs out first and the whole text comes back. A limit of 0 or less skips the loop and
    // gives an empty text.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0) {
            return text;
        }
        end = next;
        ++count;
    }
    return text.left(end);
}

// Blanks inside the phrase still have to match exactly.
bool deletePhraseMatches(const QString& typed, const QString& phrase) {
    return typed.trimmed().toLower() == phrase.trimmed().toLower();
}

QString pairingDisplay(const QString& code) {
    QString out;
    for (qsizetype i = 0; i < code.size(); ++i) {
        // The dash is added before the character at index 3 or 6, so a partly typed code never
        // ends in one: "123" stays "123", and "1234567" becomes "123-456-7".
        if (i == 3 || i == 6) {
            out += u'-';
        }
        out += code[i];
    }
    return out;
}

PairingFailure pairingFailureOf(const std::exception_ptr& error) {
    PairingFailure failure;
    try {
        std::rethrow_exception(error);
    } catch (const QuorvelinApiException& e) {
        // The client keeps the structured error's "details" as JSON text.
        if (e.details()) {
            // The inner try is needed because an exception thrown inside a handler is not caught
            // by the handlers beside it; malformed details would otherwise escape instead of
            // falling back to the message.
            try {
                const Json details = Json::parse(e.details()->toStdString());
                if (details.is_object()) {
                    const auto seconds = details.find("retry_after_seconds");
                    // Only a JSON number counts as a wait: 12.6 gives 13 seconds with an empty
                    // message, while the string "12" leads to the server's message.
                    if (seconds != details.end() && seconds->is_number()) {
                        failure.retryAfterSeconds = std::llround(seconds->get<double>());
                        return failure;
                    }
                }
            } catch (const Json::exception&) {
                // Details that are not JSON carry no wait.
            }
        }
        failure.message = e.message();
    } catch (const AppException& e) {
        failure.message = e.message();
    } catch (const std::exception& e) {
        failure.message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (failure.message.isEmpty()) {
        failure.message = QStringLiteral("Error");
    }
    return failure;
}

// The comparison is case-sensitive, and both spellings are needed because neither contains the
// other.
bool isCancelledSignIn(const QString& errorText) {
    return errorText.contains(QLatin1String("canceled")) || errorText.contains(QLatin1String("cancelled"));
}

QString signInErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (...) {
        return describeError(std::current_exception());
    }
}

QString diagnosticsText(const SignInDiagnostics& facts) {
    const QString env = facts.appEnv.isEmpty() ? QStringLiteral("develop") : facts.appEnv;
    QStringList lines;
    // Anything but exactly "production" is marked DEV, so "staging" reads "staging (DEV)" and an
    // unset environment "develop (DEV)".
    lines << QStringLiteral("Environment: ") + env + QStringLiteral(" (") +
                 (env == QLatin1String("production") ? QStringLiteral("PROD") : QStringLiteral("DEV")) +
                 QStringLiteral(")");
    lines << QStringLiteral("App: ") + (facts.appName.isEmpty() ? QStringLiteral("Quorvelin") : facts.appName);
    lines << QStringLiteral("API: ") + facts.apiBaseUrl;
    // Only the host is listed. Text without a scheme can parse as a valid relative URL with an
    // empty host, which is why the host is tested as well as validity.
    const QUrl hosted(facts.hostedUrl, QUrl::StrictMode);
    lines << QStringLiteral("Supabase host: ") +
                 (hosted.isValid() && !hosted.host().isEmpty() ? hosted.host() : QStringLiteral("(invalid URL)"));
    const bool guest = facts.userId == kGuestUserId;
    lines << QStringLiteral("User: ") + (facts.userId.isEmpty() ? QStringLiteral("null") : facts.userId) +
                 (guest ? QStringLiteral(" (guest)") : QString());
    if (!facts.email.isEmpty()) {
        lines << QStringLiteral("Email: ") + facts.email;
    }
    lines << QStringLiteral("Session: ") + (facts.hasSession ? QStringLiteral("active") : QStringLiteral("none"));
    // The expiry line appears only with a session, so "unknown" means a session without a known
    // expiry, not a missing session.
    if (facts.hasSession) {
        lines << QStringLiteral("Access expires: ") +
                     (facts.sessionExpiry.isEmpty() ? QStringLiteral("unknown") : facts.sessionExpiry);
    }
    if (!facts.lastSignInError.isEmpty()) {
        lines << QStringLiteral("Last sign-in error:\n") + facts.lastSignInError;
    }
    return lines.join(u'\n');
}

} // namespace qn::account_rules
